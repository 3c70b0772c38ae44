// parseIso8601 over any text, as it reads "created_at" of a parcel order.

#include "fuzz_input.h"
#include "order_record.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(FuzzInput::bytes(data, size));
    if (const std::optional<QDateTime> dateTime = parseIso8601(text))
        FuzzInput::require(dateTime->isValid(), "a date-time read from ISO 8601 is valid");
    return 0;
}
