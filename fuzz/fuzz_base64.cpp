// Base64Text::decodeReversed over any text taken as Latin-1, as the client hands it its input.

#include "fuzz_input.h"
#include "base64_text.h"
#include "blank_text.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        (void)Base64Text::decodeReversed(QString::fromLatin1(FuzzInput::bytes(data, size)));
    } catch (const Base64Text::DecodeError &) {
    }
    return 0;
}
