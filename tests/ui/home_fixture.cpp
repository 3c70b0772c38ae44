#include "home_fixture.h"

#include "allowance_panel_model.h"
#include "check_run.h"
#include "home_page_model.h"
#include "money.h"
#include "wait_for_task.h"

#include <QJsonDocument>
#include <QSignalSpy>

HomeFixture::HomeFixture(const StandInService &standIn, std::function<QDateTime()> clock)
    : StandInClient(standIn), storage(*store, credentials),
      context(api, share, std::move(clock), config, storage, opener)
{
    config.setFlavor(QStringLiteral("prod"));
}

void HomeFixture::storeRecord(const QString &record)
{
    const StandInAccount demo = StandInService::demoAccount();
    // The demo account is substituted only when the record holds a %, so a literal record is
    // stored unchanged.
    store->values.insert(SessionStorage::recordKey,
                         record.contains(u'%') ? record.arg(demo.userId, demo.userName) : record);
    credentials.tokens.insert(demo.userId, demo.accessToken);
    if (std::optional<SessionRecord> stored = waitForTask(storage.restore()))
        config.replace(std::move(*stored));
    config.setFlavor(QStringLiteral("prod"));
}

QJsonObject HomeFixture::storedRecord() const
{
    // A missing key reads as an empty string and gives an empty object; a key holding an integer
    // makes std::get throw.
    const QString text = std::get<QString>(store->values.value(SessionStorage::recordKey));
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

int HomeFixture::saves() const
{
    return int(store->writes.count("set " + SessionStorage::recordKey));
}

bool runToTheEnd(HomePageModel &home, AllowancePanelModel &panel)
{
    QSignalSpy ended(home.checkRun(), &CheckRun::finished);
    panel.check();
    // The spy exists before the press, so a run that finishes inside check() is already caught;
    // otherwise it waits up to 60000 ms.
    return !ended.isEmpty() || ended.wait(60000);
}

QString expectedRowLine(qsizetype count, double total, qsizetype excluded)
{
    // For example, 0 counted and 2 excluded gives "=> Chưa có chuyến nào (2 không tính)"; 3 and 1
    // give "=> 3 tính, 1 không tính | " followed by the formatted total.
    if (count == 0)
        return excluded == 0
                   ? QStringLiteral("=> Chưa có chuyến nào")
                   : QStringLiteral("=> Chưa có chuyến nào (%1 không tính)").arg(excluded);
    return (excluded == 0
                ? QStringLiteral("=> %1 chuyến | ").arg(count)
                : QStringLiteral("=> %1 tính, %2 không tính | ").arg(count).arg(excluded)) +
           Money::format(total);
}

StandInService::Expected expectedOf(const StandInService &standIn, const HomePageModel &home,
                                    const QString &service)
{
    const CheckRun *checkRun = home.checkRun();
    return standIn.expected(service.at(0), checkRun->periodStart(), checkRun->periodEnd(),
                            StandInService::demoAccount().userId);
}
