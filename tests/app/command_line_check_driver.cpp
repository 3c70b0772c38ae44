// The command-line check as the program runs it, pointed at a stand-in on the address in
// CHECK_DRIVER_BASE_URL (the program itself only knows the address its build was given). With
// CHECK_DRIVER_STORED_USER (a user record's JSON) it starts from that stored session, kept in
// memory for the run, instead of the real preferences file and keychain. With
// CHECK_DRIVER_PEAK_FILE it writes its peak resident size in KiB to that file as it ends.
#include "command_line_check.h"

#include "fake_credential_store.h"
#include "json.h"
#include "memory_preferences_store.h"
#include "session_record.h"
#include "session_storage.h"
#include "user_record.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    AppRoot::Pieces pieces;
    pieces.client.baseAddress = qEnvironmentVariable("CHECK_DRIVER_BASE_URL");
    if (const QByteArray stored = qgetenv("CHECK_DRIVER_STORED_USER"); !stored.isEmpty()) {
        auto store = std::make_shared<MemoryPreferencesStore>();
        auto credentials = std::make_shared<FakeCredentialStore>();
        SessionRecord record;
        record.userInfo = std::make_shared<UserRecord>(
            UserRecord::fromJson(Json::parse(stored.toStdString())));
        SessionStorage(*store, *credentials)
            .save(record, {QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("F")});
        pieces.store = std::move(store);
        pieces.credentials = std::move(credentials);
    }
    const int status = CommandLineCheck::run(QCoreApplication::arguments(), std::move(pieces));
    if (const QString peakFile = qEnvironmentVariable("CHECK_DRIVER_PEAK_FILE");
        !peakFile.isEmpty()) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        QFile file(peakFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::number(qint64(usage.ru_maxrss)));
    }
    return status;
}
