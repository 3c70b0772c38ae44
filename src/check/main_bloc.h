#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <QPointer>

class CheckContext;

// The check coordinator of one home screen: walks the selected services one after another,
// adds up what each scan reports and publishes the grand total and the report to share.
class MainBloc : public QObject {
    Q_OBJECT
    // Set once, before the first run; the period is worked out again from its clock.
    Q_PROPERTY(CheckContext *context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(QStringList services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // A number once a run has ended; undefined before the first run and after logout.
    Q_PROPERTY(QVariant total READ total NOTIFY totalChanged)
    // The services whose scan failed in the run that published the total, and selected codes
    // the program does not offer, so the screen can tell an incomplete total; changed just
    // before the total.
    Q_PROPERTY(QStringList failedServices READ failedServices NOTIFY failedServicesChanged)
    Q_PROPERTY(QDateTime periodStart READ periodStart NOTIFY periodChanged)
    Q_PROPERTY(QDateTime periodEnd READ periodEnd NOTIFY periodChanged)

public:
    explicit MainBloc(QObject *parent = nullptr);
    explicit MainBloc(CheckContext *context, QObject *parent = nullptr);

    CheckContext *context() const { return _context; }
    void setContext(CheckContext *context);

    QStringList services() const { return _services; }
    void setServices(const QStringList &services);
    bool busy() const { return _busy; }
    QVariant total() const { return _total; }
    QStringList failedServices() const { return _failedServices; }
    QDateTime periodStart() const { return _periodStart; }
    QDateTime periodEnd() const { return _periodEnd; }

    // 0 for the current billing month, 1 for the one before.
    Q_INVOKABLE void setDate(int offset);
    // Ignored with no selected service or while a run is under way.
    Q_INVOKABLE void startToCheck();
    // Called once by the scan of `service` when it has finished; `failure` is null unless the
    // scan failed, and then says why.
    Q_INVOKABLE void onFinishLoadService(const QString &service, double amount, const QString &text,
                                         const QString &failure = QString());
    Q_INVOKABLE void logout();
    Q_INVOKABLE void sendEmail();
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
    bool _busy = false;
    bool _disposed = false;
};
