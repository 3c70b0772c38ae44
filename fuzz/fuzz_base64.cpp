// StringExt::decodeBase64 over any text taken as Latin-1, as the client hands it its input.

#include "fuzz_input.h"
#include "string_ext.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        (void)StringExt::decodeBase64(QString::fromLatin1(FuzzInput::bytes(data, size)));
    } catch (const StringExt::DecodeError &) {
    }
    return 0;
}
