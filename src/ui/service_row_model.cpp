#include "service_row_model.h"

#include "check_context.h"
#include "date_format.h"
#include "detail_list_model.h"
#include "money.h"
#include "service_kind.h"

#include <chrono>

namespace {

// About ten progress changes a second: enough for a bar, far fewer than a cached scan makes.
constexpr std::chrono::milliseconds progressInterval(100);

} // namespace

ServiceRowModel::ServiceRowModel(QObject *parent) : ServiceRowModel(QString(), nullptr, parent) {}

ServiceRowModel::ServiceRowModel(const QString &service, CheckRun *checkRun, QObject *parent)
    : QObject(parent), _service(service)
{
    _progressInterval.setSingleShot(true);
    _progressInterval.setInterval(progressInterval);
    connect(&_progressInterval, &QTimer::timeout, this, [this] {
        if (!_progressPending)
            return;
        _announce();
        _progressInterval.start();
    });
    setCheckRun(checkRun);
}

void ServiceRowModel::_announce()
{
    _progressPending = false;
    _announcedScanning = summary().value_or(ServiceSummary()).scanning;
    emit statusChanged();
}

void ServiceRowModel::_onSummaryChanged()
{
    const ServiceSummary now = summary().value_or(ServiceSummary());
    const bool barFull = now.checkCandidates > 0 && now.checksDone == now.checkCandidates;
    if (!now.scanning || !_announcedScanning || barFull) {
        _announce();
        return;
    }
    if (_progressInterval.isActive()) {
        _progressPending = true;
        return;
    }
    _announce();
    _progressInterval.start();
}

void ServiceRowModel::_bindScan()
{
    ServiceScan *scan = _checkRun ? _checkRun->scan(_service) : nullptr;
    if (scan == _scan)
        return;
    disconnect(_scanSignal);
    _scan = scan;
    if (scan)
        _scanSignal =
            connect(scan, &ServiceScan::summaryChanged, this, &ServiceRowModel::_onSummaryChanged);
    _announce();
}

std::optional<ServiceSummary> ServiceRowModel::summary() const
{
    if (!_scan)
        return std::nullopt;
    if (!_checkRun || _checkRun->scannedInRun(_service))
        return _scan->summary();
    // Outside the run under way the row shows what the published run counted, which a later
    // scan does not change; a service that run did not count shows what its scan last showed.
    if (std::optional<ServiceSummary> published = _checkRun->resultOf(_service))
        return published;
    return _scan->summary();
}

bool ServiceRowModel::_fromAnotherRun() const
{
    if (!_scan || !_scan->summary() || !_checkRun || !_checkRun->total().isValid() ||
        _checkRun->scannedInRun(_service) || _checkRun->resultOf(_service))
        return false;
    return _checkRun->scanPeriodStart(_service).isValid() &&
           !_checkRun->scanOfPublishedRun(_service);
}

QString ServiceRowModel::_periodOfScan() const
{
    const QString pattern = QStringLiteral("dd/MM");
    return QStringLiteral("kỳ ") + DateFormat::format(_checkRun->scanPeriodStart(_service), pattern) +
           QStringLiteral(" -> ") + DateFormat::format(_checkRun->scanPeriodEnd(_service), pattern);
}

QString ServiceRowModel::displayNameOf(const QString &service)
{
    const ServiceKind *kind = serviceKind(service);
    return kind ? kind->displayName : service;
}

void ServiceRowModel::setService(const QString &service)
{
    if (service == _service)
        return;
    _service = service;
    _bindScan();
    emit serviceChanged();
    emit tickedChanged();
}

void ServiceRowModel::setCheckRun(CheckRun *checkRun)
{
    if (checkRun == _checkRun)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(_runSignals))
        disconnect(connection);
    _runSignals.clear();
    _checkRun = checkRun;
    _bindScan();
    if (checkRun) {
        _runSignals.append(
            connect(checkRun, &CheckRun::servicesChanged, this, &ServiceRowModel::tickedChanged));
        // What the line says depends on the published run and on the choice made since.
        for (auto signal : {&CheckRun::servicesChanged, &CheckRun::totalChanged,
                            &CheckRun::busyChanged, &CheckRun::periodChanged})
            _runSignals.append(connect(checkRun, signal, this, &ServiceRowModel::_announce));
    }
    emit checkRunChanged();
    emit tickedChanged();
}

bool ServiceRowModel::ticked() const
{
    return _checkRun && _checkRun->services().contains(service());
}

QString ServiceRowModel::statusText() const
{
    // A scan cut off by "Dừng" is stopped, whatever its late page brought, and a service the
    // stopped run never reached shows no earlier run's figure: the run is over.
    if (_stoppedByRun())
        return QStringLiteral("Đã dừng: bấm Dừng trước khi tính xong");
    const std::optional<ServiceSummary> summary = this->summary();
    if (!summary)
        return QString();
    if (summary->scanning)
        return QStringLiteral("...Đang tính toán");
    if (summary->stopped)
        return QStringLiteral("Đã dừng: bỏ chọn khi đang tính");
    if (summary->failed())
        return QStringLiteral("Lỗi: ") + summary->failure;
    const qsizetype counted = summary->records ? summary->records->size() : 0;
    const qsizetype excluded = summary->excluded.size();
    // The orders seen and not counted are named beside the count, so that a total that looks
    // low says there is more to look at.
    QString line;
    if (counted == 0 && excluded == 0)
        line = QStringLiteral("=> Chưa có chuyến nào");
    else if (counted == 0)
        line = QStringLiteral("=> Chưa có chuyến nào (%1 không tính)").arg(excluded);
    else if (excluded == 0)
        line = QStringLiteral("=> %1 chuyến | %2")
                   .arg(counted)
                   .arg(Money::format(summary->total.value_or(0.0)));
    else
        line = QStringLiteral("=> %1 tính, %2 không tính | %3")
                   .arg(counted)
                   .arg(excluded)
                   .arg(Money::format(summary->total.value_or(0.0)));
    // A figure of another run than the one on screen says which period it counted.
    if (_fromAnotherRun())
        return line + QStringLiteral(" (") + _periodOfScan() +
               (_checkRun->busy() ? QString() : QStringLiteral(", không tính vào tổng")) + u')';
    return _inTotal() ? line : line + QStringLiteral(" (không tính vào tổng)");
}

bool ServiceRowModel::_stoppedByRun() const
{
    if (!_checkRun || _checkRun->busy() || !_checkRun->result())
        return false;
    const ServiceOutcome *outcome = _checkRun->result()->outcome(service());
    return outcome && outcome->state == ServiceOutcome::State::Stopped;
}

bool ServiceRowModel::_hasResult() const
{
    const std::optional<ServiceSummary> summary = this->summary();
    return summary && !summary->scanning && !summary->stopped && !summary->failed() &&
           !_stoppedByRun();
}

bool ServiceRowModel::_inTotal() const
{
    if (_fromAnotherRun())
        return false;
    // Before the first run and while one is under way, a row's result is the latest there is.
    if (!_checkRun || _checkRun->busy() || !_checkRun->total().isValid())
        return true;
    const ServiceOutcome *outcome =
        _checkRun->result() ? _checkRun->result()->outcome(service()) : nullptr;
    return ticked() && outcome && !_checkRun->result()->failedServices().contains(service());
}

bool ServiceRowModel::isDimmed() const
{
    if (!summary().has_value() || !_checkRun || _checkRun->busy() ||
        !_checkRun->total().isValid())
        return false;
    return _checkRun->isResultStale() || (_hasResult() && !_inTotal());
}

bool ServiceRowModel::isError() const
{
    const std::optional<ServiceSummary> summary = this->summary();
    return summary && !summary->scanning && summary->failed() && !_stoppedByRun();
}

bool ServiceRowModel::isStopped() const
{
    const std::optional<ServiceSummary> summary = this->summary();
    return _stoppedByRun() || (summary && summary->stopped);
}

bool ServiceRowModel::showsDetail() const
{
    const std::optional<ServiceSummary> summary = this->summary();
    return summary && !summary->scanning && !summary->failed() && summary->records &&
           (!summary->records->isEmpty() || !summary->excluded.isEmpty()) && !_stoppedByRun();
}

std::pair<QDateTime, QDateTime> ServiceRowModel::_periodOfSummary() const
{
    if (!_checkRun)
        return {};
    // The published run's figure is of its own period, whatever the scan did since.
    if (!_checkRun->scannedInRun(_service) && _checkRun->resultOf(_service) &&
        _checkRun->result())
        return {_checkRun->result()->periodStart, _checkRun->result()->periodEnd};
    return {_checkRun->scanPeriodStart(_service), _checkRun->scanPeriodEnd(_service)};
}

bool ServiceRowModel::scanning() const
{
    return summary().value_or(ServiceSummary()).scanning && !_stoppedByRun();
}

double ServiceRowModel::progress() const
{
    const ServiceSummary summary = this->summary().value_or(ServiceSummary());
    if (!summary.scanning)
        return 0.0;
    if (summary.checkCandidates > 0)
        return 0.5 + 0.5 * summary.checksDone / summary.checkCandidates;
    // How many pages there are is not known ahead: each page closes half the gap to the middle.
    return 0.5 - 0.5 / (1 + summary.pagesFetched);
}

DetailListModel *ServiceRowModel::createDetail() const
{
    if (!showsDetail())
        return new DetailListModel({}, service(), 0.0);
    const ServiceSummary summary = this->summary().value_or(ServiceSummary());
    auto *detail = new DetailListModel(summary.records.value_or(QList<OrderRecord>()), service(),
                                       summary.total.value_or(0.0));
    detail->setExcluded(summary.excluded);
    // Always the period: the month chosen now may be another than the one the orders are of.
    const auto [start, end] = _periodOfSummary();
    detail->setPeriod(start, end);
    return detail;
}
