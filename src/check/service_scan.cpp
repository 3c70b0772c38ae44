#include "service_scan.h"

#include "api_service.h"
#include "check_context.h"
#include "check_logging.h"
#include "date_format.h"
#include "money.h"
#include "service_client.h"
#include "check_run.h"
#include "started_task.h"

#include <QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>

namespace {

// How long the scan may hold the event loop between two suspensions. Answers from the cache
// complete at once, so a long list of checks would otherwise freeze the window until its end.
constexpr qint64 longestStretchMs = 4;

const QString upperBar = QStringLiteral("█▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n");
const QString lowerBar = QStringLiteral("█▄▄▄▄▄▄▄▄▄▄▄▄▄▄\n");

// What a row says of a failure: the service layer's own text, or for anything else a plain
// sentence, with the details in the log.
QString failureText(const std::exception &error)
{
    if (const auto *serviceError = dynamic_cast<const ServiceError *>(&error))
        return serviceError->text();
    qCWarning(lcScan).noquote() << QString::fromUtf8(error.what());
    return QStringLiteral("Dữ liệu của dịch vụ không đọc được");
}

std::optional<ServiceError::Kind> failureKindOf(const std::exception &error)
{
    const auto *serviceError = dynamic_cast<const ServiceError *>(&error);
    return serviceError ? std::optional(serviceError->kind()) : std::nullopt;
}

// Orders dated before this are the service's placeholder for a missing date (the epoch), not
// a real order: they cannot be placed in a period, nor end the walk back through the history.
const QDateTime earliestPlausible(QDate(2000, 1, 1), QTime(0, 0));

// The creation date the scan can use: absent when missing, unreadable or implausible.
std::optional<QDateTime> placeableDate(const OrderRecord &record)
{
    if (!record.createdDate || !record.createdDate->isValid() ||
        *record.createdDate < earliestPlausible)
        return std::nullopt;
    return record.createdDate;
}

bool hasUsableId(const OrderRecord &record)
{
    return !record.engagementId.trimmed().isEmpty();
}

// An order named for the user: by its id, or said to have none.
QString nameOf(const OrderRecord &record)
{
    return hasUsableId(record) ? record.engagementId : QStringLiteral("không có mã");
}

// An order named for the user when it has no id to name it by.
QString describeUnidentified(const OrderRecord &record)
{
    return QStringLiteral("Một đơn lúc %1 không có mã đơn")
        .arg(DateFormat::format(record.createdDateValue().toLocalTime(),
                                QStringLiteral("HH:mm dd/MM")));
}

// Why `counted` cannot make a total: an order without an id or with an amount that is not a
// number. Dropped or read as 0, either would make a total too low look complete.
std::optional<QString> unusableOrder(const QList<OrderRecord> &counted)
{
    for (const OrderRecord &record : counted) {
        if (!hasUsableId(record))
            return describeUnidentified(record);
        if (!record.totalReadable)
            return QStringLiteral("Đơn %1: số tiền không đọc được").arg(record.engagementId);
    }
    return std::nullopt;
}

// The service's banner: its code, and its name beside it for a reader who does not know the
// codes.
QString header(const QString &service)
{
    const ServiceKind *kind = serviceKind(service);
    const QString name = kind ? service + QStringLiteral(" · ") + kind->displayName : service;
    return upperBar + QStringLiteral("█  ") + name + u'\n' + lowerBar;
}

// One counted order in the report.
QString reportEntry(const OrderRecord &record, bool food)
{
    QString text = QStringLiteral("_____________________\n");
    text +=
        QStringLiteral("Ngày tạo : ") + DateFormat::orderTime(record.createdDateValue()) + u'\n';
    text += QStringLiteral("Enga/order id: ") + record.engagementId + u'\n';
    if (food)
        text += QStringLiteral("Nhà hàng : ") + record.restaurantNameValue() + u'\n';
    else
        text += QStringLiteral("Từ : ") + record.from + u'\n';
    text += QStringLiteral("Đến : ") + record.to + u'\n';
    if (food)
        text += QStringLiteral("Số món : ") + QString::number(record.numItem.value_or(0)) + u'\n';
    text += QStringLiteral("Tổng cộng : ") + Money::format(record.total) + u'\n';
    return text;
}

// Gives the event loop a turn: the window repaints and takes input, and "Dừng" can land.
QCoro::Task<void> letEventLoopRun()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Waits for every check, dropping what each answers or throws.
QCoro::Task<void> settle(std::deque<QCoro::Task<PaymentVerdict>> checks)
{
    for (QCoro::Task<PaymentVerdict> &check : checks) {
        try {
            co_await check;
        } catch (...) {
        }
    }
}

ExclusionReason reasonOf(PaymentVerdict verdict)
{
    switch (verdict) {
    case PaymentVerdict::Corporate:
    case PaymentVerdict::Personal:
        break;
    case PaymentVerdict::NotCompleted:
        return ExclusionReason::NotCompleted;
    case PaymentVerdict::OthersGroupOrder:
        return ExclusionReason::OthersGroupOrder;
    case PaymentVerdict::GiftFromOther:
        return ExclusionReason::Gift;
    }
    return ExclusionReason::PaidPersonally;
}

} // namespace

ServiceScan::ServiceScan(const QString &service, QObject *parent)
    : QObject(parent), _service(service)
{
}

void ServiceScan::setService(const QString &service)
{
    if (service == _service)
        return;
    _service = service;
    emit serviceChanged();
}

void ServiceScan::setCheckRun(CheckRun *checkRun)
{
    if (checkRun == _checkRun)
        return;
    disconnect(_announcement);
    _checkRun = checkRun;
    if (checkRun) {
        _announcement = connect(checkRun, &CheckRun::currentServiceAnnounced, this,
                                [this](const QString &service) {
                                    if (service != _service)
                                        return;
                                    // A scan that throws still reports, so the run ends.
                                    keepWatching(loadData(), lcScan,
                                                 QStringLiteral("The scan of ") + service, this,
                                                 [this](const QString &failure) {
                                                     if (_checkRun)
                                                         _fail(failure, std::nullopt);
                                                 });
                                });
    }
    emit checkRunChanged();
}

void ServiceScan::dispose()
{
    _disposed = true;
    ++_scan;
}

void ServiceScan::_publish(const ServiceSummary &summary)
{
    if (_disposed)
        return;
    _summary = summary;
    emit summaryChanged();
}

bool ServiceScan::isValidDate(const OrderRecord &record) const
{
    return _checkRun && record.createdDate && *record.createdDate > _checkRun->periodStart() &&
           *record.createdDate < _checkRun->periodEnd();
}

QCoro::Task<void> ServiceScan::loadData()
{
    QPointer<ServiceScan> self(this);
    if (!_checkRun || _disposed)
        co_return;
    const QString service = _service;
    if (!_checkRun->wantsScan(service)) {
        _reportNothing(service);
        co_return;
    }

    const quint64 scan = ++_scan;
    const auto stillCurrent = [&self, scan] {
        return self && self->_isCurrent(scan) && self->_checkRun;
    };
    _collected.clear();
    _collectedPositions.clear();
    _excluded.clear();
    _counted.clear();
    _serviceTotal = 0.0;
    _progress = ServiceSummary();
    _progress.scanning = true;
    _publish(_progress);

    QSet<QString> seen;
    const ServiceKind *kind = serviceKind(service);
    CheckContext *context = _checkRun->context();
    if (!kind || !context) {
        _fail(kind ? QStringLiteral("Không có gì để kiểm tra")
                   : QStringLiteral("Mã dịch vụ không hợp lệ: ") + service,
              ServiceError::Kind::Configuration);
        co_return;
    }
    ApiService &api = context->api();
    qint64 page = kind->firstPage();
    bool stalled = false; // the last page brought no order not seen before
    std::optional<QDateTime> oldestCollected;
    qint64 position = 0;
    try {
        for (int fetched = 0;; ++fetched) {
            if (!_checkRun->wantsScan(service)) {
                _stop(service);
                co_return;
            }
            if (fetched == maxPages)
                throw ServiceError(
                    ServiceError::Kind::Incomplete,
                    QStringLiteral("Lịch sử dài quá %1 trang, chưa đọc hết").arg(maxPages));
            const QList<OrderRecord> records = co_await api.fetchHistoryPage(service, page);
            if (!stillCurrent())
                co_return;

            ++_progress.pagesFetched;
            if (records.isEmpty())
                break;
            const qsizetype before = _collected.size();
            // The walk ends by the dates, so it relies on the history being newest first: an
            // order newer than one before it, on the page or in what was collected, leaves the
            // start of the period unknown.
            std::optional<QDateTime> previousOnPage;
            for (const OrderRecord &record : records) {
                // Orders without an id are all kept: merged under the empty id, two different
                // orders would count as one.
                const bool identified = hasUsableId(record);
                const bool isNew = !identified || !seen.contains(record.engagementId);
                if (const std::optional<QDateTime> date = placeableDate(record)) {
                    if ((previousOnPage && *date > *previousOnPage) ||
                        (isNew && oldestCollected && *date > *oldestCollected))
                        throw ServiceError(
                            ServiceError::Kind::Incomplete,
                            QStringLiteral("Lịch sử không theo thứ tự thời gian (đơn %1), không "
                                           "biết đã đọc hết tháng chưa")
                                .arg(nameOf(record)));
                    previousOnPage = date;
                    if (isNew)
                        oldestCollected = date;
                }
                if (isNew) {
                    if (identified)
                        seen.insert(record.engagementId);
                    _collected.append(record);
                    _collectedPositions.append(position);
                } else {
                    _exclude(position, record, ExclusionReason::Repeated);
                }
                ++position;
            }
            _progress.ordersCollected = int(_collected.size());
            _publish(_progress);
            // Checked to be newest first, the page reaches back before the period when its last
            // order that has a date does.
            if (previousOnPage && *previousOnPage < _checkRun->periodStart())
                break;
            if (kind->paging == ServiceKind::Paging::Offset) {
                if (_collected.size() > before) {
                    stalled = false;
                    page = qint64(_collected.size());
                } else if (!stalled) {
                    // Nothing new: an order repeated across a page boundary can leave the last
                    // page holding only orders already seen. The page after it tells: empty
                    // when the history ended, the same again when the offset is ignored.
                    stalled = true;
                    page += qint64(records.size());
                } else {
                    // The service ignores the offset, and the rest of the period cannot be
                    // reached. Counting what came would look complete.
                    throw ServiceError(
                        ServiceError::Kind::Incomplete,
                        QStringLiteral("Dịch vụ trả lại trang cũ, lịch sử chưa đọc hết"));
                }
            } else {
                // A page of orders seen before is the history shifting under the scan (new
                // orders pushed it back): the next page still holds older ones.
                ++page;
            }
        }
    } catch (const std::exception &error) {
        if (!stillCurrent())
            co_return;
        const QString text = failureText(error);
        qCDebug(lcScan).noquote() << QStringLiteral("ServiceScan.loadData: ") + text;
        _fail(text, failureKindOf(error));
        co_return;
    }
    co_await _handleFinish(*kind, scan);
}

QCoro::Task<ServiceScan::Going> ServiceScan::_breathe(QElapsedTimer &stretch, quint64 scan,
                                                      QString service)
{
    if (stretch.hasExpired(longestStretchMs)) {
        QPointer<ServiceScan> self(this);
        co_await letEventLoopRun();
        if (!self || !_isCurrent(scan) || !_checkRun)
            co_return Going::Gone;
        stretch.restart();
    }
    co_return _checkRun->wantsScan(service) ? Going::On : Going::Unwanted;
}

std::optional<ExclusionReason> ServiceScan::_notCandidate(const ServiceKind &kind,
                                                          const OrderRecord &record)
{
    switch (kind.decision) {
    case ServiceKind::Decision::TripDetail:
        if (record.debt_money.value_or(0.0) != 0.0)
            return ExclusionReason::UnpaidRemainder;
        // An amount that cannot be read may be a paid trip: it is asked about, and fails the
        // scan if it counts.
        if (record.totalReadable && !(record.total > 0.0))
            return ExclusionReason::NoAmount;
        return std::nullopt;
    case ServiceKind::Decision::FoodDetail:
        if (!record.foodDeliveryStatus.value_or(QString()).toLower().contains(u"thành công"))
            return ExclusionReason::NotCompleted;
        return std::nullopt;
    case ServiceKind::Decision::ParcelRecord:
        if (!record.is_paid.value_or(false))
            return ExclusionReason::NotPaid;
        return std::nullopt;
    }
    return ExclusionReason::PaidPersonally;
}

void ServiceScan::_exclude(qint64 position, const OrderRecord &record, ExclusionReason reason)
{
    // Orders outside the period are listed near its edges only: a month back through a long
    // history would bury the few that matter. One without a date is listed: nothing places it.
    if (const std::optional<QDateTime> date = placeableDate(record);
        date && !isValidDate(record) &&
        (*date < _checkRun->periodStart().addDays(-1) || *date > _checkRun->periodEnd().addDays(1)))
        return;
    _excluded.append({position, ExcludedOrder{record, reason}});
}

QList<ExcludedOrder> ServiceScan::_excludedInOrder() const
{
    QList<std::pair<qint64, ExcludedOrder>> sorted = _excluded;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<ExcludedOrder> result;
    result.reserve(sorted.size());
    for (const auto &entry : std::as_const(sorted))
        result.append(entry.second);
    return result;
}

QCoro::Task<void> ServiceScan::_handleFinish(const ServiceKind &kind, quint64 scan)
{
    QPointer<ServiceScan> self(this);
    // Since the last page came.
    QElapsedTimer stretch;
    stretch.start();
    const QString service = _service;
    ApiService &api = _checkRun->context()->api();
    QList<OrderRecord> counted;

    // An order without a usable date is outside the period when the history, newest first,
    // places it there: after an order older than the period's start, or before one newer than
    // its end. Any other may be in the period, so it is asked about like the period's orders and
    // fails the scan if it counts.
    const qsizetype collectedCount = _collected.size();
    QList<bool> afterTheStart(collectedCount, false);
    QList<bool> beforeTheEnd(collectedCount, false);
    for (qsizetype i = 1; i < collectedCount; ++i) {
        const std::optional<QDateTime> newer = placeableDate(_collected.at(i - 1));
        afterTheStart[i] = afterTheStart[i - 1] || (newer && *newer < _checkRun->periodStart());
    }
    for (qsizetype i = collectedCount - 2; i >= 0; --i) {
        const std::optional<QDateTime> older = placeableDate(_collected.at(i + 1));
        beforeTheEnd[i] = beforeTheEnd[i + 1] || (older && *older > _checkRun->periodEnd());
    }
    QList<OrderRecord> candidates;
    QList<bool> undatedCandidate;
    // Where the history listed each candidate.
    QList<qint64> candidatePositions;
    for (qsizetype i = 0; i < collectedCount; ++i) {
        const OrderRecord &record = _collected.at(i);
        const qint64 position = _collectedPositions.at(i);
        const bool unplaced = !placeableDate(record) && !afterTheStart.at(i) && !beforeTheEnd.at(i);
        if (!unplaced && !isValidDate(record)) {
            _exclude(position, record, ExclusionReason::OutsidePeriod);
        } else if (const std::optional<ExclusionReason> reason = _notCandidate(kind, record)) {
            _exclude(position, record, *reason);
        } else {
            candidates.append(record);
            undatedCandidate.append(unplaced);
            candidatePositions.append(position);
        }
        // A newer scan clears what this one collected.
        if (const Going going = co_await _breathe(stretch, scan, service); going != Going::On) {
            if (going == Going::Unwanted)
                _stop(service);
            co_return;
        }
    }
    // The first counted order that has no date to place it in the period.
    std::optional<OrderRecord> countedUndated;
    const auto count = [&](qsizetype candidate) {
        counted.append(candidates.at(candidate));
        if (undatedCandidate.at(candidate) && !countedUndated)
            countedUndated = candidates.at(candidate);
    };
    if (kind.decision == ServiceKind::Decision::ParcelRecord) {
        // The record itself says how it was paid: no call.
        const QString corpCode = api.corpPaymentCode();
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            if (candidates.at(i).payment_mode == corpCode)
                count(i);
            else
                _exclude(candidatePositions.at(i), candidates.at(i),
                         ExclusionReason::PaidPersonally);
        }
    } else {
        // An order without an id cannot be asked about, and may be a paid one.
        const auto unidentified = std::find_if_not(candidates.cbegin(), candidates.cend(),
                                                   hasUsableId);
        if (unidentified != candidates.cend()) {
            const qsizetype at = unidentified - candidates.cbegin();
            _exclude(candidatePositions.at(at), *unidentified,
                     ExclusionReason::PaymentCheckFailed);
            _fail(describeUnidentified(*unidentified) + QStringLiteral(", không kiểm tra được"),
                  ServiceError::Kind::Decoding, _excludedInOrder());
            co_return;
        }
        _progress.checkCandidates = int(candidates.size());
        _publish(_progress);
        // A few checks are in flight at once, but their answers are taken in the candidates'
        // order: the counted orders, the progress and the failure named are those of one check
        // after the other. Of two failing checks the earlier candidate's is named, also when the
        // later one fails first; no check is asked after a failure or a stop.
        const qsizetype inFlight = api.checkConcurrency();
        std::deque<QCoro::Task<PaymentVerdict>> pending;
        qsizetype asked = 0;
        qsizetype answered = 0;
        enum class Ending { Done, Failed, Stopped, Gone } ending = Ending::Done;
        QString failure;
        std::optional<ServiceError::Kind> failureKind;
        for (;;) {
            while (asked < candidates.size() && qsizetype(pending.size()) < inFlight)
                pending.push_back(api.paymentOf(candidates.at(asked++).engagementId, service));
            if (pending.empty())
                break;
            QCoro::Task<PaymentVerdict> next = std::move(pending.front());
            pending.pop_front();
            // An answer still on its way lets the event loop run while it comes.
            if (!next.isReady())
                stretch.restart();
            PaymentVerdict verdict = PaymentVerdict::Personal;
            bool failed = false;
            try {
                verdict = co_await next;
            } catch (const std::exception &error) {
                failed = true;
                failure = failureText(error);
                failureKind = failureKindOf(error);
            }
            if (!self || !_isCurrent(scan) || !_checkRun) {
                ending = Ending::Gone;
                break;
            }
            if (failed) {
                ending = Ending::Failed;
                break;
            }
            ++_progress.checksDone;
            _publish(_progress);
            if (verdict == PaymentVerdict::Corporate)
                count(answered);
            else
                _exclude(candidatePositions.at(answered), candidates.at(answered),
                         reasonOf(verdict));
            ++answered;
            if (const Going going = co_await _breathe(stretch, scan, service);
                going != Going::On) {
                ending = going == Going::Gone ? Ending::Gone : Ending::Stopped;
                break;
            }
        }
        // The checks still asked belong to this scan: it ends once they have, so that none
        // outlives it. What they answer is not used.
        co_await settle(std::move(pending));
        if (ending == Ending::Gone || !self || !_isCurrent(scan) || !_checkRun)
            co_return;
        if (ending == Ending::Stopped) {
            _stop(service);
            co_return;
        }
        if (ending == Ending::Failed) {
            qCDebug(lcScan).noquote() << QStringLiteral("ServiceScan._handleFinish: ") + failure;
            // Named beside the failure, never in its place: the scan still fails.
            _exclude(candidatePositions.at(answered), candidates.at(answered),
                     ExclusionReason::PaymentCheckFailed);
            _fail(failure, failureKind, _excludedInOrder());
            co_return;
        }
    }

    if (countedUndated) {
        // Dropped, it may be a paid order of the period; counted, one of another month.
        _fail(QStringLiteral("Đơn %1 của công ty không có ngày tạo đọc được, không biết có thuộc "
                             "tháng này không")
                  .arg(nameOf(*countedUndated)),
              ServiceError::Kind::Incomplete);
        co_return;
    }
    if (const std::optional<QString> problem = unusableOrder(counted)) {
        _fail(*problem, ServiceError::Kind::Decoding);
        co_return;
    }
    double total = 0.0;
    for (const OrderRecord &record : std::as_const(counted))
        total += record.total;
    // A sum past what a double holds exactly would be written rounded everywhere.
    if (!(total < OrderRecord::exactAmountLimit)) {
        _fail(QStringLiteral("Tổng tiền quá lớn, không tính được"), ServiceError::Kind::Decoding);
        co_return;
    }
    // Written before the result is published, so that the row and the run learn of it together.
    QString report = header(service);
    const bool food = kind.decision == ServiceKind::Decision::FoodDetail;
    for (const OrderRecord &record : std::as_const(counted)) {
        report += reportEntry(record, food);
        if (const Going going = co_await _breathe(stretch, scan, service); going != Going::On) {
            if (going == Going::Unwanted)
                _stop(service);
            co_return;
        }
    }
    _counted = counted;
    _serviceTotal = total;

    ServiceSummary finished = _progress;
    finished.scanning = false;
    finished.records = _counted;
    finished.total = _serviceTotal;
    finished.excluded = _excludedInOrder();
    _publish(finished);
    // Last: the coordinator may start the next scan, of this service too, before it returns.
    _checkRun->onFinishLoadService(service, _serviceTotal, _withoutSecrets(report));
}

void ServiceScan::_reportNothing(const QString &service)
{
    // Every scan ends in a report while a run is under way, or the run would wait for ever.
    if (_checkRun->busy())
        _checkRun->onFinishLoadService(service, 0.0, QString());
}

void ServiceScan::_stop(const QString &service)
{
    // Unticked during its scan: the row says the scan stopped. An earlier run's result shown
    // instead would pass for this run's.
    ServiceSummary stopped = _progress;
    stopped.scanning = false;
    stopped.stopped = true;
    _publish(stopped);
    _reportNothing(service);
}

QString ServiceScan::_withoutSecrets(const QString &text) const
{
    CheckContext *context = _checkRun ? _checkRun->context() : nullptr;
    return context ? context->api().http().hideSecrets(text) : text;
}

void ServiceScan::_fail(const QString &shownText, std::optional<ServiceError::Kind> kind,
                        QList<ExcludedOrder> excluded)
{
    const QString text = _withoutSecrets(shownText);
    _counted.clear();
    _serviceTotal = 0.0;
    ServiceSummary failed = _progress;
    failed.scanning = false;
    failed.records = QList<OrderRecord>();
    failed.total = 0.0;
    failed.failure = text.isNull() ? QStringLiteral("") : text;
    failed.failureKind = kind;
    failed.excluded = std::move(excluded);
    _publish(failed);
    _checkRun->onFinishLoadService(_service, 0.0,
                                   header(_service) + QStringLiteral("█  Lỗi: ") + text + u'\n',
                                   failed.failure);
}
