#include "check_run.h"

#include "check_context.h"
#include "check_logging.h"
#include "control_text.h"
#include "preferences_store.h"
#include "run_archive.h"
#include "run_report.h"
#include "service_kind.h"
#include "service_scan.h"
#include "share_facility.h"

#include <QCoroSignal>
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
            _scanRuns.insert(service, {_run.result.periodStart, _run.result.periodEnd,
                                       _run.result.startedAt});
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
    if (!_total.isValid() || !_published)
        return false;
    if (_published->periodStart != _periodStart || _published->periodEnd != _periodEnd)
        return true;
    // The order of the services changes what is shared, not what is counted.
    QStringList chosen = _services;
    QStringList counted = _published->codes();
    chosen.sort();
    counted.sort();
    return chosen != counted;
}

std::optional<ServiceSummary> CheckRun::resultOf(const QString &service) const
{
    if (!_total.isValid())
        return std::nullopt;
    const auto found = _publishedSummaries.constFind(service);
    if (found == _publishedSummaries.cend() || !*found)
        return std::nullopt;
    return **found;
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
    return _total.isValid() && _published && startedAt.isValid() &&
           startedAt == _published->startedAt;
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
    _stopped = false;
    _publishBusy(true);
    _scannedInRun.clear();
    _queue = _services;
    _run = Run();
    _run.result.periodStart = _periodStart;
    _run.result.periodEnd = _periodEnd;
    _run.result.startedAt = _now();
    _announceNextOrFinish();
}

QCoro::Task<RunResult> CheckRun::run()
{
    if (!_busy && _services.isEmpty()) {
        RunResult none;
        none.periodStart = _periodStart;
        none.periodEnd = _periodEnd;
        none.startedAt = none.endedAt = _now();
        co_return none;
    }
    // Asked for before the start: a run that ends at once (every code unknown) ends inside it.
    auto ended = qCoro(this, &CheckRun::finished);
    startToCheck();
    co_return co_await ended;
}

void CheckRun::stop()
{
    if (!_busy)
        return;
    qCInfo(lcScan).noquote()
        << QStringLiteral("CheckRun: run stopped before %1").arg(_queue.join(QStringLiteral(", ")));
    _stopped = true;
    for (const QString &service : std::as_const(_queue)) {
        ServiceOutcome outcome;
        outcome.service = service;
        outcome.state = serviceKind(service) ? ServiceOutcome::State::Stopped
                                             : ServiceOutcome::State::Unknown;
        _run.result.services.append(outcome);
    }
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
    _run.result.total += amount;
    _run.result.blocks += text;
    // Its state when it reported, unless it reported without scanning (unticked before its turn):
    // what it shows then is an earlier run's.
    const ServiceScan *reporter = scan(service);
    std::shared_ptr<const ServiceSummary> summary;
    if (reporter && reporter->summary() && _scannedInRun.contains(service)) {
        summary = std::make_shared<const ServiceSummary>(*reporter->summary());
        _run.summaries.insert(service, summary);
    }
    ServiceOutcome outcome;
    outcome.service = service;
    if (summary)
        outcome.excluded = summary->excluded;
    if (!failure.isNull()) {
        outcome.state = ServiceOutcome::State::Failed;
        outcome.failure = {failure, summary ? summary->failureKind : std::nullopt};
    } else if (summary && summary->records && !summary->stopped) {
        outcome.orders = *summary->records;
        outcome.total = amount;
    } else {
        outcome.state = ServiceOutcome::State::Unticked;
    }
    _run.result.services.append(outcome);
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
        ServiceOutcome outcome;
        outcome.service = unknown;
        outcome.state = ServiceOutcome::State::Unknown;
        _run.result.services.append(outcome);
    }
    if (_queue.isEmpty()) {
        _finish();
        return;
    }
    _announce(_queue.first());
}

void CheckRun::_finish()
{
    _run.result.endedAt = _now();
    const RunResult ended = _run.result;
    _keep(ended);
    // A run that could not count every service does not throw away a complete total of its
    // period: it is kept beside it.
    if (!ended.failedServices().isEmpty() && _total.isValid() && _published &&
        _published->failedServices().isEmpty() && _published->periodStart == ended.periodStart &&
        _published->periodEnd == ended.periodEnd) {
        qCInfo(lcScan).noquote() << QStringLiteral("CheckRun: incomplete run kept beside the "
                                                   "complete one of its period");
        _attempt = ended;
        if (!_disposed)
            emit attemptChanged();
        _publishBusy(false);
        if (!_disposed)
            emit finished(ended);
        return;
    }
    const bool hadAttempt = _attempt.has_value();
    _attempt.reset();
    const QStringList failedBefore = _published ? _published->failedServices() : QStringList();
    _published = ended;
    if (ended.failedServices() != failedBefore && !_disposed)
        emit failedServicesChanged();
    _publishedSummaries = _run.summaries;
    _publishTotal(ended.total);
    if (hadAttempt && !_disposed)
        emit attemptChanged();
    _publishBusy(false);
    if (!_disposed)
        emit finished(ended);
}

void CheckRun::_keep(const RunResult &result)
{
    RunArchive *archive = _context ? _context->archive() : nullptr;
    if (!archive)
        return;
    QString failure;
    try {
        archive->keep(result);
    } catch (const PreferencesError &error) {
        // The run stands; only its keeping failed, which the user hears too: a full disk is
        // theirs to mend.
        qCWarning(lcScan).noquote() << QString::fromUtf8(error.what());
        failure = error.diskFull() ? QStringLiteral("Ổ đĩa đầy, không lưu được kết quả")
                                   : QStringLiteral("Không lưu được kết quả: %1")
                                         .arg(QString::fromUtf8(error.what()));
    }
    _keepFailure = failure;
}

void CheckRun::logout()
{
    const bool hadFailed = _published && !_published->failedServices().isEmpty();
    _published.reset();
    if (hadFailed && !_disposed)
        emit failedServicesChanged();
    _publishedSummaries.clear();
    _attempt.reset();
    _publishTotal(QVariant());
}

std::optional<ShareOutcome> CheckRun::shareReport(double cap)
{
    // Before the first run, nothing under the month chosen now.
    RunResult chosen;
    chosen.periodStart = _periodStart;
    chosen.periodEnd = _periodEnd;
    const bool published = _total.isValid() && _published;
    const QString subject = RunReport::subject(published ? *_published : chosen);
    if (!_context) {
        qCWarning(lcScan, "CheckRun.shareReport: no context, nothing shared");
        return std::nullopt;
    }
    // The service's names and addresses, wherever the report goes (a terminal too), without the
    // controls that would rewrite a screen or reverse a text.
    const QString text = published ? RunReport::text(*_published, cap) : QString();
    return _context->share().share(ControlText::withoutControls(text, QStringLiteral("\n")),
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
