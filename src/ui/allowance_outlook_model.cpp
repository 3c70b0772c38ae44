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

// The counted orders kept for the chart.
QList<SpendingSeries::ServiceOrders> keptOrders(const QJsonArray &services)
{
    QList<SpendingSeries::ServiceOrders> orders;
    for (const QJsonValue &service : services) {
        SpendingSeries::ServiceOrders kept{service[u"service"_qs].toString(), {}};
        for (const QJsonValue &json : service[u"records"_qs].toArray())
            kept.records.append(keptRecord(json));
        orders.append(kept);
    }
    return orders;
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
             {&CheckRun::periodChanged, &CheckRun::busyChanged, &CheckRun::totalChanged})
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
        keptLines = _showKept(*checkRun, *app, showsChart);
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
                const ServiceRowModel *row = _panel->row(service);
                const std::optional<ServiceSummary> summary =
                    row ? row->summary() : std::optional<ServiceSummary>();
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
    if (!app.results() || !user || checkRun.runTime() == _keptRunTime ||
        today < checkRun.runPeriodStart().date() || today > checkRun.runPeriodEnd().date())
        return;
    _keptRunTime = checkRun.runTime();
    const QStringList failed = checkRun.failedServices();
    QJsonArray services;
    for (const QString &service : checkRun.runServices()) {
        const ServiceRowModel *row = _panel->row(service);
        const std::optional<ServiceSummary> summary =
            row ? row->summary() : std::optional<ServiceSummary>();
        QJsonObject json{{u"service"_qs, service}};
        if (failed.contains(service)) {
            json.insert(u"failure"_qs, summary && summary->failed() ? summary->failure
                                                                    : u"không tính được"_qs);
        } else if (summary && summary->records) {
            QJsonArray records;
            for (const OrderRecord &record : *summary->records)
                records.append(recordJson(record));
            json.insert(u"count"_qs, records.size());
            json.insert(u"total"_qs, summary->total.value_or(0.0));
            json.insert(u"records"_qs, records);
        }
        services.append(json);
    }
    StoredResult result;
    result.userId = user->userId;
    result.periodStart = checkRun.runPeriodStart().date();
    result.periodEnd = checkRun.runPeriodEnd().date();
    result.finishedAt = app.now();
    result.total = checkRun.total().toDouble();
    result.cap = app.config()->cap();
    result.complete = failed.isEmpty();
    result.body = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"services"_qs, services}}).toJson(QJsonDocument::Compact));
    try {
        app.results()->save(result);
    } catch (const PreferencesError &error) {
        // The run stands on screen; only its keeping failed.
        qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
    }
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

QStringList AllowanceOutlookModel::_showKept(const CheckRun &checkRun, const AppContext &app,
                                             bool &showsChart)
{
    const auto &user = app.config()->userInfo();
    if (!user || !app.results())
        return {};
    std::optional<StoredResult> kept;
    try {
        kept = app.results()->latest(user->userId, checkRun.periodStart().date());
    } catch (const PreferencesError &error) {
        qCWarning(lcHome).noquote() << QString::fromUtf8(error.what());
    }
    if (!kept || kept->userId != user->userId)
        return {};
    const QJsonArray services =
        QJsonDocument::fromJson(kept->body.toUtf8()).object()[u"services"_qs].toArray();
    QStringList lines{QStringLiteral("Kết quả đã lưu, check lúc ") +
                      kept->finishedAt.toString(u"HH:mm dd/MM"_qs)};
    QStringList missing;
    QStringList serviceLines;
    for (const QJsonValue &service : services) {
        const QString code = service[u"service"_qs].toString();
        const ServiceKind *kind = serviceKind(code);
        const QString name = kind ? kind->displayName : code;
        if (service[u"failure"_qs].isString()) {
            missing.append(name);
            serviceLines.append(name + QStringLiteral(": lỗi (") +
                                service[u"failure"_qs].toString() + u')');
        } else {
            KeptService kept{code, {}, service[u"total"_qs].toDouble()};
            for (const QJsonValue &json : service[u"records"_qs].toArray())
                kept.records.append(keptRecord(json));
            _keptServices.append(kept);
            serviceLines.append(name + QStringLiteral(": %1 chuyến | ")
                                           .arg(service[u"count"_qs].toInt()) +
                                Money::format(service[u"total"_qs].toDouble()));
        }
    }
    if (missing.isEmpty()) {
        lines.append(QStringLiteral("Tổng cộng đã dùng : ") + Money::format(kept->total));
        lines.append(QStringLiteral("Còn lại trong tháng : ") +
                     Money::format(kept->cap - kept->total));
    } else {
        lines.append(QStringLiteral("Tổng cộng đã dùng : ít nhất ") + Money::format(kept->total) +
                     QStringLiteral(" (thiếu ") + missing.join(u", "_qs) + u')');
        lines.append(QStringLiteral("Còn lại trong tháng : chưa biết"));
    }
    lines.append(serviceLines);
    if (kept->complete) {
        const QDateTime start(kept->periodStart, QTime(0, 0));
        _chart->setSeries(SpendingSeries::of(start, QDateTime(kept->periodEnd, QTime(23, 59, 59)),
                                             app.now(), keptOrders(services), kept->cap),
                          start, app.now());
        showsChart = true;
    }
    return lines;
}
