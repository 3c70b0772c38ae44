#pragma once

#include "run_result.h"
#include "share_facility.h"

#include <QCoroTask>

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <QHash>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>

class CheckContext;
class ServiceScan;
struct ServiceSummary;

// The check coordinator of one home screen: walks the selected services one after another,
// adds up what each scan reports and publishes the grand total and the report to share. It owns
// one scan per service kind the program offers; the selection decides which of them run.
class CheckRun : public QObject {
    Q_OBJECT
    // What the screens read: the overlay of a run follows `busy` and its "Dừng" calls stop().
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit CheckRun(QObject *parent = nullptr);
    explicit CheckRun(CheckContext *context, QObject *parent = nullptr);

    ~CheckRun() override;

    // Set once, before the first run; the period is worked out again from its clock.
    CheckContext *context() const { return _context; }
    // Every service kind's scan, in the order of the table of service kinds.
    const QList<ServiceScan *> &scans() const { return _scans; }
    // Null for a code the program does not offer.
    ServiceScan *scan(const QString &service) const;
    void setContext(CheckContext *context);

    QStringList services() const { return _services; }
    // A code given twice is kept once, where it first comes.
    void setServices(const QStringList &services);
    bool busy() const { return _busy; }
    // A number once a run has ended; undefined before the first run and after logout.
    QVariant total() const { return _total; }
    // The run that published the total; absent before the first run and after logout.
    const std::optional<RunResult> &result() const { return _published; }
    // Why the last finished run could not be kept, in words; empty when it was.
    QString keepFailure() const { return _keepFailure; }
    // A later run of the published total's period that could not count every service. It does
    // not take the place of a complete total: it is kept beside it until the next run ends.
    const std::optional<RunResult> &attempt() const { return _attempt; }
    // What the scan of `service` ended with in the run that published the total; absent for a
    // service that run did not scan to its end (stopped, not reached, not in the run). A later
    // scan does not change it.
    std::optional<ServiceSummary> resultOf(const QString &service) const;
    // The run under way has reached `service`: its scan shows this run's state.
    bool scannedInRun(const QString &service) const;
    // The period of the run in which the scan of `service` last showed something, and whether
    // that run is the one that published the total; invalid for a scan no run started.
    QDateTime scanPeriodStart(const QString &service) const;
    QDateTime scanPeriodEnd(const QString &service) const;
    bool scanOfPublishedRun(const QString &service) const;
    // The published total was counted for another month or another set of services than the
    // ones chosen now. False with no total.
    bool isResultStale() const;
    // Whether the scan of `service` is to go on: it is selected, and, during a run, it is the
    // one the run waits for. A stopped run wants no scan until the next run starts.
    bool wantsScan(const QString &service) const;
    QDateTime periodStart() const { return _periodStart; }
    QDateTime periodEnd() const { return _periodEnd; }

    // 0 for the current billing month, 1 for the one before.
    void setDate(int offset);
    // Ignored with no selected service or while a run is under way.
    void startToCheck();
    // A run of the selected services to its end, stopped or not. With no service selected its
    // result names none (and is not complete); during a run, it is that run's.
    QCoro::Task<RunResult> run();
    // Ends the run under way at once: the scan in progress and the services not reached yet are
    // not counted, and the total is published as it stands.
    Q_INVOKABLE void stop();
    // Called once by the scan of `service` when it has finished; `failure` is null unless the
    // scan failed, and then says why. Only the service the run waits for is taken; a late report
    // of a stopped run is dropped.
    void onFinishLoadService(const QString &service, double amount, const QString &text,
                                         const QString &failure = QString());
    void logout();
    // The published run's report, handed to the context's share facility; nothing without a
    // context.
    std::optional<ShareOutcome> shareReport(double cap);
    // Ends the busy flag and the total: no further values are published on them.
    void dispose();

signals:
    void contextChanged();
    void servicesChanged();
    void busyChanged();
    void totalChanged();
    // The published run's failed services changed; just before the total.
    void failedServicesChanged();
    void periodChanged();
    void attemptChanged();
    // Every run's end, after what it published: also a run kept as an attempt, or one stopped.
    void finished(const RunResult &result);
    // Every announcement, also one that repeats the previous code.
    void currentServiceAnnounced(const QString &service);

private:
    void _announce(const QString &service);
    void _announceNextOrFinish();
    void _finish();
    void _keep(const RunResult &result);
    void _publishBusy(bool busy);
    void _publishTotal(const QVariant &total);
    int _getMonthToCheck(const QDate &today) const;

    QDateTime _now() const;

    QPointer<CheckContext> _context;

    QList<ServiceScan *> _scans;
    QStringList _services;
    QStringList _queue;
    QDateTime _periodStart;
    QString _keepFailure;
    QDateTime _periodEnd;
    QVariant _total;
    // The run under way: its outcome so far, and each scan's state as it reported, which the
    // rows show once the next run starts.
    struct Run {
        RunResult result;
        QHash<QString, std::shared_ptr<const ServiceSummary>> summaries;
    };
    Run _run;
    std::optional<RunResult> _published;
    QHash<QString, std::shared_ptr<const ServiceSummary>> _publishedSummaries;
    std::optional<RunResult> _attempt;
    // The services whose scan has shown something in the run under way, and for each scan the
    // run it last showed something in.
    struct ScanRun {
        QDateTime periodStart;
        QDateTime periodEnd;
        QDateTime startedAt;
    };
    QSet<QString> _scannedInRun;
    QHash<QString, ScanRun> _scanRuns;
    bool _stopped = false;
    bool _busy = false;
    bool _disposed = false;
};
