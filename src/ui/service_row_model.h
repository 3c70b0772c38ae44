#pragma once

#include "check_run.h"
#include "service_scan.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

class DetailListModel;

// One service's row on the allowance panel: turns the summary of the run's scan of its service
// into what the row shows.
class ServiceRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(CheckRun *checkRun READ checkRun WRITE setCheckRun NOTIFY checkRunChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY serviceChanged)
    // The coordinator's selected services hold this row's code.
    Q_PROPERTY(bool ticked READ ticked NOTIFY tickedChanged)

    // The line under the name; none before the first scan.
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    // The scan failed: the line is the failure, in the error colour.
    Q_PROPERTY(bool isError READ isError NOTIFY statusChanged)
    Q_PROPERTY(bool isStopped READ isStopped NOTIFY statusChanged)
    // The line shows what the published total does not hold now: a figure left out of it or
    // counted for another choice of month or services. Shown faded.
    Q_PROPERTY(bool isDimmed READ isDimmed NOTIFY statusChanged)
    // "Chi tiết" only for a finished scan that counted orders or left some out.
    Q_PROPERTY(bool showsDetail READ showsDetail NOTIFY statusChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY statusChanged)
    // 0 to 1 while scanning: the paging fills the first half, the payment checks the second.
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    // A scan publishes its progress after every page and check, thousands of times a second from
    // the cache: statusChanged tells of progress at most once per progressInterval. The start and
    // the end of a scan, a full bar and every change of the run are told at once.

public:
    explicit ServiceRowModel(QObject *parent = nullptr);
    ServiceRowModel(const QString &service, CheckRun *checkRun, QObject *parent = nullptr);

    // The display name of a code; an unknown code names itself.
    static QString displayNameOf(const QString &service);

    QString service() const { return _service; }
    void setService(const QString &service);
    CheckRun *checkRun() const { return _checkRun; }
    void setCheckRun(CheckRun *checkRun);
    // The run's scan of this row's service; null without a run or for a code not offered.
    ServiceScan *scan() const { return _scan; }
    // What the row shows: the scan's own state once the run under way has reached it, else
    // what the published run counted, else the scan's last state (absent until the first scan).
    std::optional<ServiceSummary> summary() const;
    QString displayName() const { return displayNameOf(service()); }
    bool ticked() const;

    bool hasStatus() const { return summary().has_value() || _stoppedByRun(); }
    QString statusText() const;
    bool isError() const;
    bool isStopped() const;
    bool isDimmed() const;
    bool showsDetail() const;
    bool scanning() const;
    double progress() const;

    // What "Chi tiết" opens: the counted and the excluded orders of the summary shown now, with
    // their period, kept as they are when a later scan starts. Owned by the caller (the QML engine when called from QML).
    Q_INVOKABLE DetailListModel *createDetail() const;

signals:
    void serviceChanged();
    void checkRunChanged();
    void tickedChanged();
    void statusChanged();

private:
    // The run was stopped while this service was being scanned or waited for its turn.
    bool _stoppedByRun() const;
    // The published total holds this row's finished figure and the row is still ticked.
    bool _inTotal() const;
    bool _hasResult() const;
    // The row shows a figure of neither the run under way nor the published one.
    bool _fromAnotherRun() const;
    // "kỳ 26/10 -> 25/11": the period of the run the scan's figure comes from.
    QString _periodOfScan() const;
    // The billing period of the orders summary() holds.
    std::pair<QDateTime, QDateTime> _periodOfSummary() const;

    void _bindScan();
    void _onSummaryChanged();
    // Tells of the status as it is now, progress held back included.
    void _announce();

    QString _service;
    QPointer<ServiceScan> _scan;
    QMetaObject::Connection _scanSignal;
    QPointer<CheckRun> _checkRun;
    QList<QMetaObject::Connection> _runSignals;
    // Progress arrived while the interval since the last progress told was running.
    QTimer _progressInterval;
    bool _progressPending = false;
    // The scan was running at the last statusChanged: a change within one scan is progress.
    bool _announcedScanning = false;
};
