// The error rule over an answer, as ServiceClient::request applies it to every decoded object.

#include "fuzz_input.h"
#include "service_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Json> answer = FuzzInput::json(FuzzInput::bytes(data, size));
    if (!answer || !answer->is_object())
        return 0;
    (void)ServiceClient::_parseError(QStringLiteral("history"), *answer);
    return 0;
}
