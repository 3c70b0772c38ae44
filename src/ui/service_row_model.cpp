#include "service_row_model.h"

#include "check_context.h"
#include "detail_list_model.h"
#include "double_parser.h"
#include "service_kind.h"

ServiceRowModel::ServiceRowModel(QObject *parent) : ServiceRowModel(QString(), nullptr, parent) {}

ServiceRowModel::ServiceRowModel(const QString &service, MainBloc *mainBloc, QObject *parent)
    : QObject(parent), _bloc(new ServiceBloc(service, this))
{
    connect(_bloc, &ServiceBloc::serviceChanged, this, &ServiceRowModel::serviceChanged);
    connect(_bloc, &ServiceBloc::serviceChanged, this, &ServiceRowModel::tickedChanged);
    connect(_bloc, &ServiceBloc::summaryChanged, this, &ServiceRowModel::statusChanged);
    setMainBloc(mainBloc);
}

ServiceRowModel::~ServiceRowModel()
{
    // The scan in flight, if any, stops touching this row.
    _bloc->dispose();
}

QString ServiceRowModel::displayNameOf(const QString &service)
{
    const ServiceKind *kind = serviceKind(service);
    return kind ? kind->displayName : service;
}

void ServiceRowModel::setService(const QString &service)
{
    _bloc->setService(service);
}

void ServiceRowModel::setMainBloc(MainBloc *mainBloc)
{
    if (mainBloc == _mainBloc)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(_runSignals))
        disconnect(connection);
    _runSignals.clear();
    _mainBloc = mainBloc;
    _bloc->setMainBloc(mainBloc);
    if (mainBloc) {
        _runSignals.append(
            connect(mainBloc, &MainBloc::servicesChanged, this, &ServiceRowModel::tickedChanged));
        // What the line says depends on the published run and on the choice made since.
        for (auto signal : {&MainBloc::servicesChanged, &MainBloc::totalChanged,
                            &MainBloc::busyChanged, &MainBloc::periodChanged})
            _runSignals.append(connect(mainBloc, signal, this, &ServiceRowModel::statusChanged));
    }
    emit mainBlocChanged();
    emit tickedChanged();
}

bool ServiceRowModel::ticked() const
{
    return _mainBloc && _mainBloc->services().contains(service());
}

QString ServiceRowModel::statusText() const
{
    const std::optional<ServiceSummary> summary = _bloc->summary();
    if (!summary)
        return QString();
    // A scan cut off by "Dừng" is stopped, whatever its late page brought: the run is over.
    if ((summary->scanning || summary->stopped || summary->failed()) && _stoppedByRun())
        return QStringLiteral("Đã dừng: bấm Dừng trước khi tính xong");
    if (summary->scanning)
        return QStringLiteral("...Đang tính toán");
    if (summary->stopped)
        return QStringLiteral("Đã dừng: bỏ chọn khi đang tính");
    if (summary->failed())
        return QStringLiteral("Lỗi: ") + summary->failure;
    const qsizetype counted = summary->records ? summary->records->size() : 0;
    const QString line = counted == 0
                             ? QStringLiteral("=> Chưa có chuyến nào")
                             : QStringLiteral("=> ") + QString::number(counted) +
                                   QStringLiteral(" chuyến | ") +
                                   DoubleParser::toVexaCurrencyFormat(summary->total.value_or(0.0));
    return _inTotal() ? line : line + QStringLiteral(" (không tính vào tổng)");
}

bool ServiceRowModel::_stoppedByRun() const
{
    return _mainBloc && !_mainBloc->busy() && _mainBloc->stoppedServices().contains(service());
}

bool ServiceRowModel::_hasResult() const
{
    const std::optional<ServiceSummary> summary = _bloc->summary();
    return summary && !summary->scanning && !summary->stopped && !summary->failed();
}

bool ServiceRowModel::_inTotal() const
{
    // Before the first run and while one is under way, a row's result is the latest there is.
    if (!_mainBloc || _mainBloc->busy() || !_mainBloc->total().isValid())
        return true;
    return ticked() && _mainBloc->runServices().contains(service()) &&
           !_mainBloc->failedServices().contains(service());
}

bool ServiceRowModel::isDimmed() const
{
    if (!_bloc->hasSummary() || !_mainBloc || _mainBloc->busy() || !_mainBloc->total().isValid())
        return false;
    return _mainBloc->isResultStale() || (_hasResult() && !_inTotal());
}

bool ServiceRowModel::isError() const
{
    const std::optional<ServiceSummary> summary = _bloc->summary();
    return summary && !summary->scanning && summary->failed() && !_stoppedByRun();
}

bool ServiceRowModel::isStopped() const
{
    const std::optional<ServiceSummary> summary = _bloc->summary();
    return summary &&
           (summary->stopped || ((summary->scanning || summary->failed()) && _stoppedByRun()));
}

QString ServiceRowModel::undatedText() const
{
    const int undated = _bloc->summaryValue().undatedOrders;
    return undated > 0 ? QString::number(undated) + QStringLiteral(" đơn không có ngày, không tính")
                       : QString();
}

bool ServiceRowModel::showsUndated() const
{
    return _bloc->summaryValue().undatedOrders > 0;
}

bool ServiceRowModel::showsDetail() const
{
    const std::optional<ServiceSummary> summary = _bloc->summary();
    return summary && !summary->scanning && !summary->failed() && summary->records &&
           !summary->records->isEmpty();
}

bool ServiceRowModel::scanning() const
{
    return _bloc->summaryValue().scanning && !_stoppedByRun();
}

double ServiceRowModel::progress() const
{
    const ServiceSummary summary = _bloc->summaryValue();
    if (!summary.scanning)
        return 0.0;
    if (summary.checkCandidates > 0)
        return 0.5 + 0.5 * summary.checksDone / summary.checkCandidates;
    // How many pages there are is not known ahead: each page closes half the gap to the middle.
    return 0.5 - 0.5 / (1 + summary.pagesFetched);
}

DetailListModel *ServiceRowModel::createDetail() const
{
    const ServiceSummary summary = _bloc->summaryValue();
    return new DetailListModel(summary.records.value_or(QList<GenericHistoryModel>()),
                               displayName(), summary.total.value_or(0.0));
}
