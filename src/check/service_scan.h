#pragma once

#include "excluded_order.h"
#include "order_record.h"
#include "service_client.h"
#include "check_run.h"
#include "service_kind.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

// A service's scan state for its row.
struct ServiceSummary {
    bool scanning = false;
    // The service was unticked while its scan ran: the scan ended without a result.
    bool stopped = false;
    // Both absent while scanning and once stopped.
    std::optional<QList<OrderRecord>> records;
    std::optional<double> total;
    // The orders the scan saw and did not count, each with its reason, in history order. Those
    // outside the period are listed only within a day of its edges; an order without a date to
    // place it is listed whatever it is. Empty while scanning; in a failed scan, what was
    // decided before the failure, the order whose check failed included.
    QList<ExcludedOrder> excluded;
    // Null unless the scan failed; a failed scan finishes with no records and total 0.
    QString failure;
    // What kind of failure, when the service layer said; absent for any other error.
    std::optional<ServiceError::Kind> failureKind;

    // Progress of the scan in flight, for a progress bar.
    int pagesFetched = 0;
    int ordersCollected = 0;
    int checksDone = 0;
    int checkCandidates = 0;

    bool failed() const { return !failure.isNull(); }
};

// The scan of one service's order history for one run of the coordinator: pages back to the
// start of the billing period, keeps the orders the corporate account paid, totals them and
// reports to the coordinator.
class ServiceScan : public QObject {
    Q_OBJECT

public:
    // A guard against a service that keeps sending new orders inside the period: the scan fails
    // rather than run for ever.
    static constexpr int maxPages = 500;

    explicit ServiceScan(const QString &service = QString(), QObject *parent = nullptr);

    QString service() const { return _service; }
    void setService(const QString &service);
    CheckRun *checkRun() const { return _checkRun; }
    // Scans start when the coordinator announces this service.
    void setCheckRun(CheckRun *checkRun);

    // Absent until the first scan starts.
    std::optional<ServiceSummary> summary() const { return _summary; }
    bool hasSummary() const { return _summary.has_value(); }
    ServiceSummary summaryValue() const { return _summary.value_or(ServiceSummary()); }

    // One whole scan: paging, filtering, totals, report. Completes once the coordinator has been
    // told; never throws.
    QCoro::Task<void> loadData();
    bool isValidDate(const OrderRecord &record) const;

    // No summary is published after this.
    void dispose();

signals:
    void serviceChanged();
    void checkRunChanged();
    void summaryChanged();

private:
    QCoro::Task<void> _handleFinish(const ServiceKind &kind, quint64 scan);
    // Whether the scan goes on after a stretch of work: it first lets the event loop run when
    // the stretch has held it long enough. Gone: overtaken by a newer scan, or disposed.
    // Unwanted: the run no longer wants it, so it is to say it stopped.
    enum class Going { On, Gone, Unwanted };
    QCoro::Task<Going> _breathe(QElapsedTimer &stretch, quint64 scan, QString service);
    // Why the record is not asked about or, for parcels, read; nothing for a candidate.
    static std::optional<ExclusionReason> _notCandidate(const ServiceKind &kind,
                                                        const OrderRecord &record);
    // Keeps an order the scan did not count; `position` is where the history listed it.
    void _exclude(qint64 position, const OrderRecord &record, ExclusionReason reason);
    // The orders excluded so far, in history order.
    QList<ExcludedOrder> _excludedInOrder() const;
    void _publish(const ServiceSummary &summary);
    void _fail(const QString &shownText, std::optional<ServiceError::Kind> kind,
               QList<ExcludedOrder> excluded = {});
    // What the service echoed of a secret stays out of the report and the row.
    QString _withoutSecrets(const QString &text) const;
    void _reportNothing(const QString &service);
    void _stop(const QString &service);
    bool _isCurrent(quint64 scan) const { return scan == _scan; }

    QString _service;
    QPointer<CheckRun> _checkRun;
    QMetaObject::Connection _announcement;

    // Each scan has its own number, so that one overtaken by a newer scan stops touching state.
    quint64 _scan = 0;
    QList<OrderRecord> _collected;
    // Where the history listed each collected order, counting every record of every page.
    QList<qint64> _collectedPositions;
    QList<std::pair<qint64, ExcludedOrder>> _excluded;
    QList<OrderRecord> _counted;
    double _serviceTotal = 0.0;
    ServiceSummary _progress;
    std::optional<ServiceSummary> _summary;
    bool _disposed = false;
};
