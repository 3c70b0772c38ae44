#include "check_run.h"

#include "check_context.h"
#include "check_logging.h"
#include "control_text.h"
#include "date_format.h"
#include "money.h"
#include "service_kind.h"
#include "service_scan.h"
#include "share_facility.h"

#include <QDebug>

namespace {

// The local date-time of `day` in month `month` of `year`, with a month outside 1 to 12 carried
// into the neighbouring years as the calendar does.
QDateTime localDateTime(int year, int month, int day, QTime time)
{
    const int months = year * 12 + (month - 1);
    const int carriedYear = months >= 0 ? months / 12 : (months - 11) / 12;
    const int carriedMonth = months - carriedYear * 12 + 1;
    return QDateTime(QDate(carriedYear, carriedMonth, day), time, Qt::LocalTime);
}

} // namespace

CheckRun::CheckRun(QObject *parent) : CheckRun(nullptr, parent) {}

CheckRun::CheckRun(CheckContext *context, QObject *parent) : QObject(parent), _context(context)
{
    // Every service the program offers is selected until a stored selection says otherwise.
    for (const ServiceKind &kind : serviceKinds()) {
        _services.append(kind.code);
        auto *scan = new ServiceScan(kind.code, this);
        scan->setCheckRun(this);
        _scans.append(scan);
        connect(scan, &ServiceScan::summaryChanged, this, [this, scan] {
            const QString service = scan->service();
            // A late state of a scan the run no longer waits for belongs to no run.
            if (!_busy || _queue.isEmpty() || _queue.first() != service)
                return;
            _scannedInRun.insert(service);
            _scanRuns.insert(service, _run);
        });
    }
    setDate(0);
}

CheckRun::~CheckRun()
{
    // A scan in flight stops touching state before the run goes.
    for (ServiceScan *scan : std::as_const(_scans))
        scan->dispose();
}

ServiceScan *CheckRun::scan(const QString &service) const
{
    for (ServiceScan *scan : _scans) {
        if (scan->service() == service)
            return scan;
    }
    return nullptr;
}

void CheckRun::setContext(CheckContext *context)
{
    if (context == _context)
        return;
    _context = context;
    setDate(0);
    emit contextChanged();
}

QDateTime CheckRun::_now() const
{
    return _context ? _context->now() : QDateTime::currentDateTime();
}

void CheckRun::setServices(const QStringList &services)
{
    // A service listed twice would be scanned and counted twice.
    QStringList unique;
    for (const QString &service : services) {
        if (!unique.contains(service))
            unique.append(service);
    }
    if (unique == _services)
        return;
    _services = unique;
    emit servicesChanged();
}

bool CheckRun::isResultStale() const
{
    if (!_total.isValid())
        return false;
    if (_published.periodStart != _periodStart || _published.periodEnd != _periodEnd)
        return true;
    // The order of the services changes what is shared, not what is counted.
    QStringList chosen = _services;
    QStringList counted = _published.services;
    chosen.sort();
    counted.sort();
    return chosen != counted;
}

std::optional<ServiceSummary> CheckRun::_resultIn(const Run &run, const QString &service)
{
    const auto found = run.results.constFind(service);
    if (found == run.results.cend() || !*found)
        return std::nullopt;
    return **found;
}

std::optional<ServiceSummary> CheckRun::resultOf(const QString &service) const
{
    return _total.isValid() ? _resultIn(_published, service) : std::nullopt;
}

bool CheckRun::scannedInRun(const QString &service) const
{
    return _busy && _scannedInRun.contains(service);
}

QDateTime CheckRun::scanPeriodStart(const QString &service) const
{
    return _scanRuns.value(service).periodStart;
}

QDateTime CheckRun::scanPeriodEnd(const QString &service) const
{
    return _scanRuns.value(service).periodEnd;
}

bool CheckRun::scanOfPublishedRun(const QString &service) const
{
    const QDateTime startedAt = _scanRuns.value(service).startedAt;
    return _total.isValid() && startedAt.isValid() && startedAt == _published.startedAt;
}

QDateTime CheckRun::attemptTime() const
{
    return _attempt ? _attempt->startedAt : QDateTime();
}

QStringList CheckRun::attemptServices() const
{
    return _attempt ? _attempt->services : QStringList();
}

QStringList CheckRun::attemptFailedServices() const
{
    return _attempt ? _attempt->failed : QStringList();
}

QStringList CheckRun::attemptStoppedServices() const
{
    return _attempt ? _attempt->stopped : QStringList();
}

double CheckRun::attemptTotal() const
{
    return _attempt ? _attempt->total : 0.0;
}

std::optional<ServiceSummary> CheckRun::attemptResultOf(const QString &service) const
{
    return _attempt ? _resultIn(*_attempt, service) : std::nullopt;
}

bool CheckRun::wantsScan(const QString &service) const
{
    if (_stopped || !_services.contains(service))
        return false;
    return !_busy || (!_queue.isEmpty() && _queue.first() == service);
}

int CheckRun::_getMonthToCheck(const QDate &today) const
{
    return today.day() <= 25 ? today.month() : today.month() + 1;
}

void CheckRun::setDate(int offset)
{
    const QDate today = _now().date();
    const int month = _getMonthToCheck(today);
    _periodStart = localDateTime(today.year(), month - offset - 1, 26, QTime(0, 0));
    _periodEnd = localDateTime(today.year(), month - offset, 25, QTime(23, 59, 59));
    emit periodChanged();
}

void CheckRun::startToCheck()
{
    // A second start during a run would let the scan in progress report into the new run.
    if (_services.isEmpty() || _busy)
        return;
    _text.clear();
    _stopped = false;
    _publishBusy(true);
    _runningTotal = 0.0;
    _failedInRun.clear();
    _stoppedInRun.clear();
    _scannedInRun.clear();
    _queue = _services;
    _run = Run();
    _run.services = _services;
    _run.periodStart = _periodStart;
    _run.periodEnd = _periodEnd;
    _run.startedAt = _now();
    _announceNextOrFinish();
}

void CheckRun::stop()
{
    if (!_busy)
        return;
    qCInfo(lcScan).noquote()
        << QStringLiteral("CheckRun: run stopped before %1").arg(_queue.join(QStringLiteral(", ")));
    _stopped = true;
    _stoppedInRun = _queue;
    _failedInRun += _queue;
    _queue.clear();
    _finish();
}

void CheckRun::onFinishLoadService(const QString &service, double amount, const QString &text,
                                   const QString &failure)
{
    if (!_busy || _queue.isEmpty() || _queue.first() != service) {
        qCDebug(lcScan).noquote()
            << QStringLiteral("CheckRun: report of \"%1\" outside its turn, dropped").arg(service);
        return;
    }
    _runningTotal += amount;
    _text += text;
    // Its state when it reported, unless it reported without scanning (unticked before its turn):
    // what it shows then is an earlier run's.
    const ServiceScan *reporter = scan(service);
    if (reporter && reporter->summary() && _scannedInRun.contains(service))
        _run.results.insert(service, std::make_shared<const ServiceSummary>(*reporter->summary()));
    if (!failure.isNull())
        _failedInRun.append(service);
    _queue.removeOne(service);
    _announceNextOrFinish();
}

void CheckRun::_announceNextOrFinish()
{
    // No scan answers a code the program does not offer (a stored selection with a blank, or a
    // service since removed): waiting for its report would keep the run busy for ever.
    while (!_queue.isEmpty() && !serviceKind(_queue.first())) {
        const QString unknown = _queue.takeFirst();
        qCWarning(lcScan).noquote()
            << QStringLiteral("CheckRun: no service \"%1\", not checked").arg(unknown);
        _failedInRun.append(unknown);
    }
    if (_queue.isEmpty()) {
        _finish();
        return;
    }
    _announce(_queue.first());
}

void CheckRun::_finish()
{
    _run.total = _runningTotal;
    _run.failed = _failedInRun;
    _run.stopped = _stoppedInRun;
    _run.report = _text;
    // A run that could not count every service does not throw away a complete total of its
    // period: it is kept beside it.
    if (!_run.failed.isEmpty() && _total.isValid() && _failedServices.isEmpty() &&
        _published.periodStart == _run.periodStart && _published.periodEnd == _run.periodEnd) {
        qCInfo(lcScan).noquote() << QStringLiteral("CheckRun: incomplete run kept beside the "
                                                   "complete one of its period");
        _attempt = _run;
        if (!_disposed)
            emit attemptChanged();
        _publishBusy(false);
        return;
    }
    const bool hadAttempt = _attempt.has_value();
    _attempt.reset();
    _published = _run;
    _stoppedServices = _stoppedInRun;
    _publishFailedServices(_failedInRun);
    _publishTotal(_runningTotal);
    if (hadAttempt && !_disposed)
        emit attemptChanged();
    _publishBusy(false);
}

void CheckRun::logout()
{
    _runningTotal = 0.0;
    _published = Run();
    _attempt.reset();
    _stoppedServices.clear();
    _publishFailedServices({});
    _publishTotal(QVariant());
}

QString CheckRun::reportSummary(double cap) const
{
    if (!_total.isValid())
        return QString();
    const auto money = [](double amount) { return Money::format(amount); };
    QString text = QStringLiteral("Kỳ : %1 -> %2\n")
                       .arg(DateFormat::format(_published.periodStart, u"dd/MM/yyyy"_qs),
                            DateFormat::format(_published.periodEnd, u"dd/MM/yyyy"_qs));
    text +=
        QStringLiteral("Check lúc : %1\n")
            .arg(DateFormat::format(_published.startedAt.toLocalTime(), u"HH:mm dd/MM/yyyy"_qs));

    QStringList missing;
    QStringList reasons;
    bool anyCounted = false;
    for (const QString &service : _published.services) {
        const ServiceKind *kind = serviceKind(service);
        const QString name = kind ? kind->displayName : service;
        const std::optional<ServiceSummary> result = _resultIn(_published, service);
        if (!_published.failed.contains(service) && result && result->records) {
            anyCounted = true;
            text += QStringLiteral("%1 (%2) : %3 đơn, %4\n")
                        .arg(name, service)
                        .arg(result->records->size())
                        .arg(money(result->total.value_or(0.0)));
            continue;
        }
        QString reason;
        if (!kind)
            reason = QStringLiteral("mã không hợp lệ");
        else if (_published.stopped.contains(service))
            reason = QStringLiteral("đã dừng");
        else if (result && result->failed())
            reason = result->failure.isEmpty() ? QStringLiteral("lỗi") : result->failure;
        else
            // Unticked while the run went on: it reported nothing, and nothing is not zero.
            reason = QStringLiteral("bỏ chọn trong lúc check");
        text += QStringLiteral("%1 (%2) : chưa tính (%3)\n").arg(name, service, reason);
        missing.append(name);
        reasons.append(name + QStringLiteral(" (") + reason + u')');
    }

    const double spent = _published.total;
    if (missing.isEmpty()) {
        text += QStringLiteral("Tổng cộng đã dùng : ") + money(spent) + u'\n';
        text += QStringLiteral("Hạn mức : ") + money(cap) + u'\n';
        text += QStringLiteral("Còn lại trong tháng : ") + money(cap - spent) + u'\n';
        if (spent > cap)
            text += QStringLiteral("Vượt hạn mức ") + money(spent - cap) + u'\n';
        return text;
    }
    // A total that lacks a service is said to be one, never passed off as the month's.
    const QString lacking = QStringLiteral(" (thiếu ") + missing.join(QStringLiteral(", ")) + u')';
    text += QStringLiteral("Tổng cộng đã dùng : ") +
            (anyCounted ? QStringLiteral("ít nhất ") + money(spent) : u"chưa biết"_qs) + lacking +
            u'\n';
    text += QStringLiteral("Hạn mức : ") + money(cap) + u'\n';
    text += QStringLiteral("Còn lại trong tháng : chưa biết\n");
    if (anyCounted && spent > cap)
        text += QStringLiteral("Vượt hạn mức ít nhất ") + money(spent - cap) + u'\n';
    text += QStringLiteral("Lần check này chưa đầy đủ, chưa tính: ") +
            reasons.join(QStringLiteral(", ")) + u'\n';
    return text;
}

QString CheckRun::report(double cap) const
{
    const QString summary = reportSummary(cap);
    return summary.isEmpty() ? _published.report : summary + u'\n' + _published.report;
}

std::optional<ShareOutcome> CheckRun::shareReport(double cap)
{
    const QString pattern = QStringLiteral("dd/MM");
    // The report's own period: after a month switch the one chosen now is another.
    const bool published = _total.isValid();
    const QString subject =
        QStringLiteral("Check vexacorp [") +
        DateFormat::format(published ? _published.periodStart : _periodStart, pattern) +
        QStringLiteral(" -> ") +
        DateFormat::format(published ? _published.periodEnd : _periodEnd, pattern) +
        QStringLiteral("]");
    if (!_context) {
        qCWarning(lcScan, "CheckRun.shareReport: no context, nothing shared");
        return std::nullopt;
    }
    // The service's names and addresses, wherever the report goes (a terminal too), without the
    // controls that would rewrite a screen or reverse a text.
    return _context->share().share(ControlText::withoutControls(report(cap), QStringLiteral("\n")),
                                   subject);
}

void CheckRun::dispose()
{
    _disposed = true;
}

void CheckRun::_announce(const QString &service)
{
    emit currentServiceAnnounced(service);
}

void CheckRun::_publishBusy(bool busy)
{
    if (_disposed || busy == _busy)
        return;
    _busy = busy;
    emit busyChanged();
}

void CheckRun::_publishTotal(const QVariant &total)
{
    if (_disposed)
        return;
    _total = total;
    emit totalChanged();
}

void CheckRun::_publishFailedServices(const QStringList &services)
{
    if (_disposed || services == _failedServices)
        return;
    _failedServices = services;
    emit failedServicesChanged();
}
