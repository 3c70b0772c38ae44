// The update document: the first line is the Content-Type header, the rest the body, decoded
// and read as getUpdateInfo does.

#include "api_service.h"
#include "session_record.h"
#include "fuzz_input.h"
#include "service_client.h"
#include "update_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input = FuzzInput::bytes(data, size);
    // Without a newline the whole input is the header and the body is empty, so inputs of one line
    // still reach decodeBody with no body.
    const qsizetype lineEnd = input.indexOf('\n');
    const QByteArrayView header = lineEnd < 0 ? input : input.first(lineEnd);
    const QByteArrayView body = lineEnd < 0 ? QByteArrayView() : input.sliced(lineEnd + 1);

    QString text;
    try {
        text = ApiService::decodeBody(body.toByteArray(), QString::fromLatin1(header));
    } catch (const ServiceError &) {
        return 0;
    }
    // The decoded text goes back to UTF-8 for FuzzInput::json, and only a JSON object goes on to
    // UpdateInfo::fromJson.
    const std::optional<Json> document = FuzzInput::json(text.toUtf8());
    if (!document || !document->is_object())
        return 0;
    // A RecordError from reading or from either link lookup ends the run quietly; any other
    // exception escapes to the fuzzer.
    try {
        const UpdateInfo updateInfo = UpdateInfo::fromJson(*document);
        (void)updateInfo.getLinkDownload(QStringLiteral("android"));
        (void)updateInfo.getLinkDownload(QStringLiteral("macos"));
    } catch (const RecordError &) {
    }
    return 0;
}
