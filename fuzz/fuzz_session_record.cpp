// The session record reader, and reading back what it writes: a record that does not survive
// its own save would be lost at the next start.

#include "session_record.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<Json> record = FuzzInput::json(FuzzInput::bytes(data, size));
    if (!record)
        return 0;

    Json written;
    try {
        written = SessionRecord::fromJson(*record).toJson();
    } catch (const RecordError &) {
        return 0;
    }

    // Text as the session storage keeps it; any exception from here on is a fault.
    const std::string text = written.dump();
    const Json reread = SessionRecord::fromJson(JsonReader::parse(QByteArrayView(text))).toJson();
    FuzzInput::require(reread == written, "a written session record reads back unchanged");
    return 0;
}
