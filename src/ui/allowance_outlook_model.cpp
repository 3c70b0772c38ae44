#include "allowance_outlook_model.h"

#include "allowance_pace.h"
#include "app_context.h"
#include "home_page_model.h"
#include "money.h"
#include "preferences_store.h"
#include "result_store.h"
#include "service_kind.h"
#include "session.h"
#include "ui_logging.h"
#include "user_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

#include <cmath>

namespace {

QJsonObject recordJson(const OrderRecord &record)
{
    QJsonObject json{{u"id"_qs, record.engagementId},
                     {u"at"_qs, record.createdDateValue().toString(Qt::ISODateWithMs)},
                     {u"total"_qs, record.total},
                     {u"from"_qs, record.from},
                     {u"to"_qs, record.to}};
    if (record.restaurantName)
        json.insert(u"restaurantName"_qs, *record.restaurantName);
    if (record.numItem)
        json.insert(u"numItem"_qs, *record.numItem);
    return json;
}

OrderRecord keptRecord(const QJsonValue &json)
{
    OrderRecord record;
    record.engagementId = json[u"id"_qs].toString();
    record.createdDate = QDateTime::fromString(json[u"at"_qs].toString(), Qt::ISODateWithMs);
    record.total = json[u"total"_qs].toDouble();
    record.from = json[u"from"_qs].toString();
    record.to = json[u"to"_qs].toString();
    if (json[u"restaurantName"_qs].isString())
        record.restaurantName = json[u"restaurantName"_qs].toString();
    if (json[u"numItem"_qs].isDouble())
        record.numItem = qint64(json[u"numItem"_qs].toDouble());
    return record;
}

// One service of a kept run: its orders and total, or why it was not counted.
struct KeptServiceBody {
    QString service;
    QString failure; // null when counted
    QList<OrderRecord> records;
    double total = 0.0;
};

// Within a fraction of a đồng: the figures were written from the same sums.
bool sameAmount(double a, double b)
{
    return std::abs(a - b) < 0.005;
}

// The services of a kept run, or none when the row cannot be read whole: a body that is not the
// one written, or figures that do not add up, would show a figure that was never counted.
std::optional<QList<KeptServiceBody>> readKept(const StoredResult &kept)
{
    if (!kept.readable)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(kept.body.toUtf8(), &error);
    const QJsonValue services = document.object()[u"services"_qs];
    if (error.error != QJsonParseError::NoError || !services.isArray())
        return std::nullopt;
    QList<KeptServiceBody> read;
    double total = 0.0;
    bool anyFailed = false;
    for (const QJsonValue &service : services.toArray()) {
        KeptServiceBody body{service[u"service"_qs].toString(), {}, {}, 0.0};
        if (!serviceKind(body.service))
            return std::nullopt;
        if (service[u"failure"_qs].isString()) {
            body.failure = service[u"failure"_qs].toString();
            anyFailed = true;
            read.append(body);
            continue;
        }
        const QJsonValue records = service[u"records"_qs];
        if (!records.isArray() || !service[u"count"_qs].isDouble() ||
            !service[u"total"_qs].isDouble() ||
            service[u"count"_qs].toDouble() != double(records.toArray().size()))
            return std::nullopt;
        double sum = 0.0;
        for (const QJsonValue &json : records.toArray()) {
            if (!json[u"id"_qs].isString() || !json[u"total"_qs].isDouble())
                return std::nullopt;
            body.records.append(keptRecord(json));
            sum += body.records.constLast().total;
        }
        body.total = service[u"total"_qs].toDouble();
        if (!std::isfinite(body.total) || !sameAmount(sum, body.total))
            return std::nullopt;
        total += body.total;
        read.append(body);
    }
    if (anyFailed == kept.complete || !sameAmount(total, kept.total))
        return std::nullopt;
    return read;
}

// The counted orders kept for the chart.
QList<SpendingSeries::ServiceOrders> keptOrders(const QList<KeptServiceBody> &services)
{
    QList<SpendingSeries::ServiceOrders> orders;
    for (const KeptServiceBody &service : services)
        orders.append({service.service, service.records});
    return orders;
}

QString nameOf(const QString &service)
{
    const ServiceKind *kind = serviceKind(service);
    return kind ? kind->displayName : service;
}

// The published run, or the later attempt kept beside it, as it is kept between starts.
StoredResult storedRun(const CheckRun &checkRun, bool attempt)
{
    const QStringList services = attempt ? checkRun.attemptServices() : checkRun.runServices();
    const QStringList failed =
        attempt ? checkRun.attemptFailedServices() : checkRun.failedServices();
    const QStringList stopped =
        attempt ? checkRun.attemptStoppedServices() : checkRun.stoppedServices();
    bool complete = true;
    QJsonArray json;
    for (const QString &service : services) {
        const std::optional<ServiceSummary> summary =
            attempt ? checkRun.attemptResultOf(service) : checkRun.resultOf(service);
        QJsonObject entry{{u"service"_qs, service}};
        if (failed.contains(service) || !summary || !summary->records || summary->stopped) {
            // Also a service the run reported without counting (unticked during the run).
            complete = false;
            entry.insert(u"failure"_qs, stopped.contains(service) ? u"đã dừng"_qs
                                        : summary && summary->failed()
                                            ? summary->failure
                                            : u"không tính được"_qs);
        } else {
            QJsonArray records;
            for (const OrderRecord &record : *summary->records)
                records.append(recordJson(record));
            entry.insert(u"count"_qs, records.size());
            entry.insert(u"total"_qs, summary->total.value_or(0.0));
            entry.insert(u"records"_qs, records);
        }
        json.append(entry);
    }
    StoredResult result;
    result.periodStart = checkRun.runPeriodStart().date();
    result.periodEnd = checkRun.runPeriodEnd().date();
    result.total = attempt ? checkRun.attemptTotal() : checkRun.total().toDouble();
    result.complete = complete;
    result.body = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"services"_qs, json}}).toJson(QJsonDocument::Compact));
    return result;
}

} // namespace

AllowanceOutlookModel::AllowanceOutlookModel(QObject *parent)
    : QObject(parent), _chart(new SpendingChartModel(this))
{
}

void AllowanceOutlookModel::setPanel(AllowancePanelModel *panel)
{
    if (!panel || panel == _panel)
        return;
    if (_panel) {
        qWarning("AllowanceOutlookModel.panel is set once; a different panel is ignored");
        return;
    }
    _panel = panel;
    connect(panel, &AllowancePanelModel::resultChanged, this, &AllowanceOutlookModel::_update);
    connect(panel, &AllowancePanelModel::homeChanged, this, &AllowanceOutlookModel::_watchHome);
    emit panelChanged();
    _watchHome();
}

void AllowanceOutlookModel::_watchHome()
{
    HomePageModel *home = _panel->home();
    if (home && !_home) {
        _home = home;
        connect(home, &HomePageModel::signedInChanged, this, &AllowanceOutlookModel::_update);
        // The busy flag ends after the total is published: a run is kept only then.
        for (auto signal :
             {&CheckRun::periodChanged, &CheckRun::busyChanged, &CheckRun::totalChanged,
              &CheckRun::attemptChanged})
            connect(home->checkRun(), signal, this, &AllowanceOutlookModel::_update);
    }
    _update();
}

void AllowanceOutlookModel::_update()
{
    HomePageModel *home = _panel ? _panel->home() : nullptr;
    const CheckRun *checkRun = home ? home->checkRun() : nullptr;
    const AppContext *app = home ? home->app() : nullptr;
    const bool hasTotal = checkRun && app && checkRun->total().isValid();

    QString level = QStringLiteral("normal");
    QString percentText;
    bool showsBar = false;
    double barValue = 0.0;
    QStringList paceLines;
    QString paceNote;
    bool showsChart = false;
    QStringList keptLines;
    _keptServices.clear();
    if (!hasTotal && checkRun && app)
        keptLines = _showKept(*app, checkRun->periodStart().date(), false, showsChart);
    // A run that could not count everything is shown beside the complete result kept of its
    // period, never in its place.
    else if (hasTotal && !checkRun->failedServices().isEmpty())
        keptLines = _showKept(*app, checkRun->runPeriodStart().date(), true, showsChart);
    if (hasTotal) {
        const double spent = checkRun->total().toDouble();
        const double cap = app->config()->cap();
        const QDateTime now = app->now();
        const QStringList failed = checkRun->failedServices();
        const bool complete = failed.isEmpty();
        const bool anyCounted = std::ranges::any_of(
            checkRun->runServices(), [&](const QString &service) { return !failed.contains(service); });
        const AllowancePace pace =
            AllowancePace::of(checkRun->runPeriodStart().date(), checkRun->runPeriodEnd().date(),
                              now.date(), spent, cap);
        // A total missing a service is a lower bound: the warnings it reaches hold, its pace
        // would pass for the whole spending and is not worked out.
        if (anyCounted) {
            if (pace.level == AllowancePace::Level::Over)
                level = QStringLiteral("error");
            else if (pace.level != AllowancePace::Level::Normal)
                level = QStringLiteral("warning");
            if (pace.percentUsed && *pace.percentUsed >= 80)
                percentText = (complete ? QStringLiteral("đã dùng ")
                                        : QStringLiteral("đã dùng ít nhất ")) +
                              QString::number(*pace.percentUsed) + QStringLiteral(" % hạn mức");
            showsBar = cap > 0.0;
            barValue = showsBar ? std::clamp(spent / cap, 0.0, 1.0) : 0.0;
        }
        const QDate today = now.date();
        const bool currentMonth = today >= checkRun->runPeriodStart().date() &&
                                  today <= checkRun->runPeriodEnd().date();
        if (currentMonth && !complete) {
            paceNote = QStringLiteral("Chưa tính được tốc độ chi tiêu khi thiếu dịch vụ");
        } else if (currentMonth) {
            paceLines.append(QStringLiteral("Mỗi ngày còn: ") +
                             // Whole đồng, and never more than is really left.
                             (pace.leftPerDay ? Money::format(std::floor(*pace.leftPerDay))
                                              : QStringLiteral("không còn hạn mức")));
            paceLines.append(QStringLiteral("Còn %1 ngày (tính cả hôm nay)").arg(pace.daysLeft));
            paceLines.append(QStringLiteral("Dự kiến cuối tháng: ") + Money::format(std::round(pace.projected)));
            if (pace.projectedOvershoot)
                paceLines.append(QStringLiteral("Với tốc độ này sẽ vượt hạn mức khoảng ") +
                                 Money::format(std::round(*pace.projectedOvershoot)));
        }
        if (complete) {
            QList<SpendingSeries::ServiceOrders> orders;
            for (const QString &service : checkRun->runServices()) {
                const std::optional<ServiceSummary> summary = checkRun->resultOf(service);
                orders.append({service, summary && summary->records ? *summary->records
                                                                    : QList<OrderRecord>()});
            }
            _chart->setSeries(SpendingSeries::of(checkRun->runPeriodStart(),
                                                 checkRun->runPeriodEnd(), now, orders, cap),
                              checkRun->runPeriodStart(), now);
            showsChart = true;
        }
    }
    if (hasTotal && !checkRun->busy())
        _keep(*checkRun, *app);
    _level = level;
    _percentText = percentText;
    _showsBar = showsBar;
    _barValue = barValue;
    _paceLines = paceLines;
    _paceNote = paceNote;
    _showsChart = showsChart;
    _keptLines = keptLines;
    emit changed();
}

void AllowanceOutlookModel::_keep(const CheckRun &checkRun, const AppContext &app)
{
    const auto &user = app.config()->userInfo();
    const QDate today = app.now().date();
    if (!app.results() || !user || today < checkRun.runPeriodStart().date() ||
        today > checkRun.runPeriodEnd().date())
        return;
    // The published run once, and once a later attempt kept beside it: the store keeps the
    // complete result of the period whatever follows it.
    QList<StoredResult> toSave;
    if (checkRun.runTime() != _keptRunTime) {
        _keptRunTime = checkRun.runTime();
        toSave.append(storedRun(checkRun, false));
    }
    if (checkRun.hasAttempt() && checkRun.attemptTime() != _keptAttemptTime) {
        _keptAttemptTime = checkRun.attemptTime();
        toSave.append(storedRun(checkRun, true));
    }
    for (StoredResult &result : toSave) {
        result.userId = user->userId;
        result.finishedAt = app.now();
        result.cap = app.config()->cap();
        try {
            app.results()->save(result);
            _keepFailure.clear();
        } catch (const PreferencesError &error) {
            // The run stands on screen; only its keeping failed, which the user hears too: a
            // full disk is theirs to mend.
            qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
            _keepFailure = error.diskFull() ? QStringLiteral("Ổ đĩa đầy, không lưu được kết quả")
                                            : QStringLiteral("Không lưu được kết quả: %1")
                                                  .arg(QString::fromUtf8(error.what()));
        }
    }
}

bool AllowanceOutlookModel::canRead(const StoredResult &kept)
{
    return readKept(kept).has_value();
}

QStringList AllowanceOutlookModel::keptDetailLabels() const
{
    QStringList labels;
    for (const KeptService &kept : _keptServices) {
        const ServiceKind *kind = serviceKind(kept.service);
        labels.append(QStringLiteral("Chi tiết ") + (kind ? kind->displayName : kept.service));
    }
    return labels;
}

DetailListModel *AllowanceOutlookModel::keptDetail(int index) const
{
    if (index < 0 || index >= _keptServices.size())
        return nullptr;
    const KeptService &kept = _keptServices.at(index);
    // No parent: the detail screen's JavaScript side owns it.
    return new DetailListModel(kept.records, kept.service, kept.total);
}

QStringList AllowanceOutlookModel::_showKept(const AppContext &app, const QDate &periodStart,
                                             bool besideRun, bool &showsChart)
{
    const auto &user = app.config()->userInfo();
    if (!user || !app.results())
        return {};
    std::optional<StoredResult> kept;
    std::optional<StoredResult> attempt;
    try {
        kept = app.results()->latest(user->userId, periodStart);
        attempt = app.results()->laterAttempt(user->userId, periodStart);
    } catch (const PreferencesError &error) {
        qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
    }
    if (!kept || kept->userId != user->userId || (besideRun && !kept->complete))
        return {};
    const std::optional<QList<KeptServiceBody>> services = readKept(*kept);
    if (!services) {
        qCWarning(lcHome, "The kept result of the period cannot be read");
        return {QStringLiteral("Kết quả đã lưu của tháng này không đọc được, bấm Check để tính lại")};
    }
    QStringList lines{QStringLiteral("Kết quả đã lưu, check lúc ") +
                      kept->finishedAt.toString(u"HH:mm dd/MM"_qs)};
    QStringList missing;
    QStringList serviceLines;
    for (const KeptServiceBody &service : *services) {
        const QString name = nameOf(service.service);
        if (!service.failure.isNull()) {
            missing.append(name);
            serviceLines.append(name + QStringLiteral(": lỗi (") + service.failure + u')');
            continue;
        }
        _keptServices.append({service.service, service.records, service.total});
        serviceLines.append(name + QStringLiteral(": %1 chuyến | ").arg(service.records.size()) +
                            Money::format(service.total));
    }
    if (missing.isEmpty()) {
        lines.append(QStringLiteral("Tổng cộng đã dùng : ") + Money::format(kept->total));
        lines.append(QStringLiteral("Còn lại trong tháng : ") +
                     Money::format(kept->cap - kept->total));
    } else {
        // Nothing counted: no amount, not even zero, passes for what was spent.
        lines.append(QStringLiteral("Tổng cộng đã dùng : ") +
                     (missing.size() < services->size()
                          ? QStringLiteral("ít nhất ") + Money::format(kept->total)
                          : QStringLiteral("chưa biết")) +
                     QStringLiteral(" (thiếu ") + missing.join(u", "_qs) + u')');
        lines.append(QStringLiteral("Còn lại trong tháng : chưa biết"));
    }
    lines.append(serviceLines);
    // Beside a run on screen, that run is the later attempt.
    if (attempt && !besideRun && attempt->finishedAt > kept->finishedAt) {
        const std::optional<QList<KeptServiceBody>> tried = readKept(*attempt);
        QStringList notCounted;
        for (const KeptServiceBody &service : tried.value_or(QList<KeptServiceBody>())) {
            if (!service.failure.isNull())
                notCounted.append(nameOf(service.service));
        }
        lines.append(tried ? QStringLiteral("Lần check sau lúc %1 chưa tính: %2")
                                 .arg(attempt->finishedAt.toString(u"HH:mm dd/MM"_qs),
                                      notCounted.join(u", "_qs))
                           : QStringLiteral("Lần check sau lúc %1 không đọc được")
                                 .arg(attempt->finishedAt.toString(u"HH:mm dd/MM"_qs)));
    }
    // Beside a run the chart stays that run's to show.
    if (kept->complete && !besideRun) {
        const QDateTime start(kept->periodStart, QTime(0, 0));
        _chart->setSeries(SpendingSeries::of(start, QDateTime(kept->periodEnd, QTime(23, 59, 59)),
                                             app.now(), keptOrders(*services), kept->cap),
                          start, app.now());
        showsChart = true;
    }
    return lines;
}
