#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <QPointer>

class CheckContext;

// The check coordinator of one home screen: walks the selected services one after another,
// adds up what each scan reports and publishes the grand total and the report to share.
class CheckRun : public QObject {
    Q_OBJECT
    // Set once, before the first run; the period is worked out again from its clock.
    Q_PROPERTY(CheckContext *context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(QStringList services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // A number once a run has ended; undefined before the first run and after logout.
    Q_PROPERTY(QVariant total READ total NOTIFY totalChanged)
    // The services the run that published the total could not count: scans that failed, codes
    // the program does not offer, and the services a stopped run did not finish; changed just
    // before the total.
    Q_PROPERTY(QStringList failedServices READ failedServices NOTIFY failedServicesChanged)
    // Of those, the ones left unfinished because the run was stopped.
    Q_PROPERTY(QStringList stoppedServices READ stoppedServices NOTIFY totalChanged)
    // The run that published the total: its services in run order, its period and when it
    // started.
    Q_PROPERTY(QStringList runServices READ runServices NOTIFY totalChanged)
    Q_PROPERTY(QDateTime runPeriodStart READ runPeriodStart NOTIFY totalChanged)
    Q_PROPERTY(QDateTime runPeriodEnd READ runPeriodEnd NOTIFY totalChanged)
    Q_PROPERTY(QDateTime runTime READ runTime NOTIFY totalChanged)
    Q_PROPERTY(QDateTime periodStart READ periodStart NOTIFY periodChanged)
    Q_PROPERTY(QDateTime periodEnd READ periodEnd NOTIFY periodChanged)

public:
    explicit CheckRun(QObject *parent = nullptr);
    explicit CheckRun(CheckContext *context, QObject *parent = nullptr);

    CheckContext *context() const { return _context; }
    void setContext(CheckContext *context);

    QStringList services() const { return _services; }
    // A code given twice is kept once, where it first comes.
    void setServices(const QStringList &services);
    bool busy() const { return _busy; }
    QVariant total() const { return _total; }
    QStringList failedServices() const { return _failedServices; }
    QStringList stoppedServices() const { return _stoppedServices; }
    QStringList runServices() const { return _published.services; }
    QDateTime runPeriodStart() const { return _published.periodStart; }
    QDateTime runPeriodEnd() const { return _published.periodEnd; }
    QDateTime runTime() const { return _published.startedAt; }
    // The published total was counted for another month or another set of services than the
    // ones chosen now. False with no total.
    bool isResultStale() const;
    // Whether the scan of `service` is to go on: it is selected, and, during a run, it is the
    // one the run waits for. A stopped run wants no scan until the next run starts.
    bool wantsScan(const QString &service) const;
    QDateTime periodStart() const { return _periodStart; }
    QDateTime periodEnd() const { return _periodEnd; }

    // 0 for the current billing month, 1 for the one before.
    Q_INVOKABLE void setDate(int offset);
    // Ignored with no selected service or while a run is under way.
    Q_INVOKABLE void startToCheck();
    // Ends the run under way at once: the scan in progress and the services not reached yet are
    // not counted, and the total is published as it stands.
    Q_INVOKABLE void stop();
    // Called once by the scan of `service` when it has finished; `failure` is null unless the
    // scan failed, and then says why. Only the service the run waits for is taken; a late report
    // of a stopped run is dropped.
    Q_INVOKABLE void onFinishLoadService(const QString &service, double amount, const QString &text,
                                         const QString &failure = QString());
    Q_INVOKABLE void logout();
    Q_INVOKABLE void shareReport();
    // Ends the busy flag and the total: no further values are published on them.
    Q_INVOKABLE void dispose();

signals:
    void contextChanged();
    void servicesChanged();
    void busyChanged();
    void totalChanged();
    void failedServicesChanged();
    void periodChanged();
    // Every announcement, also one that repeats the previous code.
    void currentServiceAnnounced(const QString &service);

private:
    void _announce(const QString &service);
    void _announceNextOrFinish();
    void _finish();
    void _publishBusy(bool busy);
    void _publishTotal(const QVariant &total);
    void _publishFailedServices(const QStringList &services);
    int _getMonthToCheck(const QDate &today) const;

    QDateTime _now() const;

    QPointer<CheckContext> _context;

    QStringList _services{QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("F")};
    QStringList _queue;
    QDateTime _periodStart;
    QDateTime _periodEnd;
    double _runningTotal = 0.0;
    QString _text;
    QVariant _total;
    QStringList _failedInRun;
    QStringList _failedServices;
    QStringList _stoppedInRun;
    QStringList _stoppedServices;
    // The run under way, and the one whose total is published.
    struct Run {
        QStringList services;
        QDateTime periodStart;
        QDateTime periodEnd;
        QDateTime startedAt;
    };
    Run _run;
    Run _published;
    bool _stopped = false;
    bool _busy = false;
    bool _disposed = false;
};
