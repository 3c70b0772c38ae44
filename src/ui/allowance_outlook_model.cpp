/*
 * Builds the allowance outlook shown beside the home page: a warning level, a used-percentage
 * text, a progress bar, pace lines, a spending chart and, when useful, the result kept from an
 * earlier check. It hears of changes through the panel it is given once and through that panel's
 * home page and check run. Each of those signals reruns _update, which recomputes every output
 * from scratch and emits one changed signal. Kept results come from the result store through
 * RunArchive, and their counted services stay in _keptServices so that the detail labels and
 * detail models line up by index.
 */
#include "allowance_outlook_model.h"

#include "allowance_pace.h"
#include "app_context.h"
#include "home_page_model.h"
#include "money.h"
#include "preferences_store.h"
#include "result_store.h"
#include "run_archive.h"
#include "run_result.h"
#include "service_kind.h"
#include "session.h"
#include "ui_logging.h"
#include "user_record.h"

#include <algorithm>

#include <cmath>

namespace {

// The counted orders kept for the chart.
QList<SpendingSeries::ServiceOrders> keptOrders(const QList<RunArchive::KeptService> &services)
{
    // Every service of the archive goes into the chart input, in archive order, with its kept
    // records.
    QList<SpendingSeries::ServiceOrders> orders;
    for (const RunArchive::KeptService &service : services)
        orders.append({service.service, service.records});
    return orders;
}

QString nameOf(const QString &service)
{
    // An unknown code is shown as it stands, e.g. "X" stays "X".
    const ServiceKind *kind = serviceKind(service);
    return kind ? kind->displayName : service;
}

} // namespace

AllowanceOutlookModel::AllowanceOutlookModel(QObject *parent)
    : QObject(parent), _chart(new SpendingChartModel(this))
{
}

void AllowanceOutlookModel::setPanel(AllowancePanelModel *panel)
{
    // A null panel, or the same panel again, changes nothing.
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
    // A panel that already has its home page is watched at once rather than at its next
    // homeChanged.
    _watchHome();
}

void AllowanceOutlookModel::_watchHome()
{
    HomePageModel *home = _panel->home();
    // Only the first home page is connected; a later, different one is not watched, though _update
    // still reads whatever the panel holds.
    if (home && !_home) {
        _home = home;
        connect(home, &HomePageModel::signedInChanged, this, &AllowanceOutlookModel::_update);
        for (auto signal :
             {&CheckRun::periodChanged, &CheckRun::busyChanged, &CheckRun::totalChanged,
              &CheckRun::attemptChanged})
            connect(home->checkRun(), signal, this, &AllowanceOutlookModel::_update);
    }
    _update();
}

QString AllowanceOutlookModel::keepFailure() const
{
    const HomePageModel *home = _panel ? _panel->home() : nullptr;
    return home ? home->checkRun()->keepFailure() : QString();
}

void AllowanceOutlookModel::_update()
{
    HomePageModel *home = _panel ? _panel->home() : nullptr;
    const CheckRun *checkRun = home ? home->checkRun() : nullptr;
    const AppContext *app = home ? home->app() : nullptr;
    // Without a valid total and a run result there is no current run to show, only what was kept.
    const bool hasTotal =
        checkRun && app && checkRun->total().isValid() && checkRun->result().has_value();

    QString level = QStringLiteral("normal");
    QString percentText;
    bool showsBar = false;
    double barValue = 0.0;
    QStringList paceLines;
    QString paceNote;
    bool showsChart = false;
    QStringList keptLines;
    // Cleared before _showKept appends, so labels and details never mix entries from two updates.
    _keptServices.clear();
    // No run result yet: show the kept result of the period the check run is set to, with its
    // chart if that result was complete.
    if (!hasTotal && checkRun && app)
        keptLines = _showKept(*app, checkRun->periodStart().date(), false, showsChart);
    // A run that could not count everything is shown beside the complete result kept of its
    // period, never in its place.
    else if (hasTotal && !checkRun->result()->failedServices().isEmpty())
        keptLines = _showKept(*app, checkRun->result()->periodStart.date(), true, showsChart);
    if (hasTotal) {
        const RunResult &run = *checkRun->result();
        const double spent = run.total;
        const double cap = app->config()->cap();
        const QDateTime now = app->now();
        const QStringList failed = run.failedServices();
        const bool complete = failed.isEmpty();
        // For example, a run over T, P and F where all three failed counts nothing; one that
        // counted only P still has a lower bound to judge.
        const bool anyCounted = std::ranges::any_of(
            run.services, [&](const ServiceOutcome &s) { return !failed.contains(s.service); });
        const AllowancePace pace =
            AllowancePace::of(run.periodStart.date(), run.periodEnd.date(), now.date(), spent, cap);
        // A total missing a service is a lower bound: the warnings it reaches hold, its pace
        // would pass for the whole spending and is not worked out.
        if (anyCounted) {
            // Over maps to "error" and every other non-normal pace level to "warning"; without any
            // counted service the level stays "normal".
            if (pace.level == AllowancePace::Level::Over)
                level = QStringLiteral("error");
            else if (pace.level != AllowancePace::Level::Normal)
                level = QStringLiteral("warning");
            // The text appears from 80 percent up, e.g. 85 reads "đã dùng 85 % hạn mức", with "ít
            // nhất" added when a service is missing.
            if (pace.percentUsed && *pace.percentUsed >= 80)
                percentText = (complete ? QStringLiteral("đã dùng ")
                                        : QStringLiteral("đã dùng ít nhất ")) +
                              QString::number(*pace.percentUsed) + QStringLiteral(" % hạn mức");
            // A zero or negative cap shows no bar; otherwise the share is clamped, e.g. 2,500,000
            // spent of 2,000,000 fills the bar at 1.0 instead of 1.25.
            showsBar = cap > 0.0;
            barValue = showsBar ? std::clamp(spent / cap, 0.0, 1.0) : 0.0;
        }
        const QDate today = now.date();
        // Pace only matters while today lies inside the run's period; a past period shows no pace
        // lines and no note.
        const bool currentMonth =
            today >= run.periodStart.date() && today <= run.periodEnd.date();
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
        // Only a complete run draws the chart; an incomplete one leaves showsChart false, since
        // _showKept does not draw beside a run.
        if (complete) {
            QList<SpendingSeries::ServiceOrders> orders;
            for (const ServiceOutcome &outcome : run.services)
                orders.append({outcome.service, outcome.orders});
            _chart->setSeries(SpendingSeries::of(run.periodStart, run.periodEnd, now, orders, cap),
                              run.periodStart, now);
            showsChart = true;
        }
    }
    // Every output is replaced together and announced by one signal, so a screen never reads half
    // an update.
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

QStringList AllowanceOutlookModel::keptDetailLabels() const
{
    QStringList labels;
    for (const KeptService &kept : _keptServices) {
        const ServiceKind *kind = serviceKind(kept.service);
        // Labels follow _keptServices in order, so label i belongs to keptDetail(i).
        labels.append(QStringLiteral("Chi tiết ") + (kind ? kind->displayName : kept.service));
    }
    return labels;
}

DetailListModel *AllowanceOutlookModel::keptDetail(int index) const
{
    // An index outside the kept services, e.g. -1 or one past the end, gives null.
    if (index < 0 || index >= _keptServices.size())
        return nullptr;
    const KeptService &kept = _keptServices.at(index);
    // No parent: the detail screen's JavaScript side owns it.
    auto *detail = new DetailListModel(kept.records, kept.service, kept.total);
    detail->setPeriod(kept.periodStart, kept.periodEnd);
    return detail;
}

QStringList AllowanceOutlookModel::_showKept(const AppContext &app, const QDate &periodStart,
                                             bool besideRun, bool &showsChart)
{
    const auto &user = app.config()->userInfo();
    // Nobody signed in, or no result store: there is nothing kept to show.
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
    // The kept result must belong to the signed-in user, and beside a run only a complete one is
    // shown.
    if (!kept || kept->userId != user->userId || (besideRun && !kept->complete))
        return {};
    const std::optional<QList<RunArchive::KeptService>> services = RunArchive::read(*kept);
    if (!services) {
        qCWarning(lcHome, "The kept result of the period cannot be read");
        return {QStringLiteral("Kết quả đã lưu của tháng này không đọc được, bấm Check để tính lại")};
    }
    QStringList lines{QStringLiteral("Kết quả đã lưu, check lúc ") +
                      kept->finishedAt.toString(u"HH:mm dd/MM"_qs)};
    QStringList missing;
    QStringList serviceLines;
    for (const RunArchive::KeptService &service : *services) {
        const QString name = nameOf(service.service);
        // A failed service gets no entry in _keptServices, so it has no detail label or detail
        // model.
        if (!service.failure.isNull()) {
            missing.append(name);
            serviceLines.append(name + QStringLiteral(": lỗi (") + service.failure + u')');
            continue;
        }
        _keptServices.append({service.service, service.records, service.total,
                              QDateTime(kept->periodStart, QTime(0, 0)),
                              QDateTime(kept->periodEnd, QTime(23, 59, 59))});
        serviceLines.append(name + QStringLiteral(": %1 chuyến | ").arg(service.records.size()) +
                            Money::format(service.total));
    }
    // With every service counted, the total and remainder are shown, e.g. cap 2,000,000 and total
    // 2,300,000 give -300,000 left. With one of three missing, the total reads "ít nhất"; with all
    // missing it reads "chưa biết", and the remainder is not given.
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
        // Reached only for an attempt that finished after the kept result; its failed services are
        // listed, or the line says its archive could not be read.
        const std::optional<QList<RunArchive::KeptService>> tried = RunArchive::read(*attempt);
        QStringList notCounted;
        for (const RunArchive::KeptService &service : tried.value_or(QList<RunArchive::KeptService>())) {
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
