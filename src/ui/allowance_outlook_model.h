#pragma once

#include "allowance_panel_model.h"
#include "detail_list_model.h"
#include "spending_chart_model.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

struct StoredResult;

// Where the last run's spending stands and heads: the share of the cap with its warning, the
// pace lines of the current month and the spending chart. Worked out from the panel's screen
// whenever its result changes.
class AllowanceOutlookModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AllowancePanelModel *panel READ panel WRITE setPanel NOTIFY panelChanged)
    // "normal", "warning" (80 % of the cap or more) or "error" (over it).
    Q_PROPERTY(QString level READ level NOTIFY changed)
    // "đã dùng 92 % hạn mức" from 80 % on, so the colour is never the only sign.
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    // Spent against the cap, 0 to 1, for the bar under the total; absent with no cap or total.
    Q_PROPERTY(bool showsBar READ showsBar NOTIFY changed)
    Q_PROPERTY(double barValue READ barValue NOTIFY changed)
    // Only for a complete run of the month under way.
    Q_PROPERTY(QStringList paceLines READ paceLines NOTIFY changed)
    // Why a run of this month shows no pace.
    Q_PROPERTY(QString paceNote READ paceNote NOTIFY changed)
    Q_PROPERTY(bool showsChart READ showsChart NOTIFY changed)
    Q_PROPERTY(SpendingChartModel *chart READ chart CONSTANT)
    // The result kept from an earlier start for this user and period, with its time: before the
    // screen's first run, and beside a run that could not count every service.
    Q_PROPERTY(bool showsKept READ showsKept NOTIFY changed)
    Q_PROPERTY(QStringList keptLines READ keptLines NOTIFY changed)
    // "Chi tiết" and the name of each service the kept result counted, in its order.
    Q_PROPERTY(QStringList keptDetailLabels READ keptDetailLabels NOTIFY changed)
    // Why the last finished run could not be kept for the next start; empty when it was.
    Q_PROPERTY(QString keepFailure READ keepFailure NOTIFY changed)

public:
    explicit AllowanceOutlookModel(QObject *parent = nullptr);

    AllowancePanelModel *panel() const { return _panel; }
    void setPanel(AllowancePanelModel *panel);

    QString level() const { return _level; }
    QString percentText() const { return _percentText; }
    bool showsBar() const { return _showsBar; }
    double barValue() const { return _barValue; }
    QStringList paceLines() const { return _paceLines; }
    QString paceNote() const { return _paceNote; }
    bool showsChart() const { return _showsChart; }
    SpendingChartModel *chart() const { return _chart; }
    bool showsKept() const { return !_keptLines.isEmpty(); }
    QStringList keptLines() const { return _keptLines; }
    QStringList keptDetailLabels() const;
    QString keepFailure() const;
    // The kept orders of the service at `index` of keptDetailLabels, for a detail screen that
    // owns the list; null for an index out of range.
    Q_INVOKABLE DetailListModel *keptDetail(int index) const;

signals:
    void panelChanged();
    void changed();

private:
    void _watchHome();
    void _update();
    // The lines of the kept result of the period starting `periodStart`; none when there is
    // none. Beside a run only a complete one, and without its chart.
    QStringList _showKept(const AppContext &app, const QDate &periodStart, bool besideRun,
                          bool &showsChart);

    QPointer<AllowancePanelModel> _panel;
    QPointer<HomePageModel> _home;
    SpendingChartModel *_chart;
    QString _level = QStringLiteral("normal");
    QString _percentText;
    bool _showsBar = false;
    double _barValue = 0.0;
    QStringList _paceLines;
    QString _paceNote;
    bool _showsChart = false;
    QStringList _keptLines;
    struct KeptService {
        QString service;
        QList<OrderRecord> records;
        double total = 0.0;
        // The kept run's period, which the detail screen names.
        QDateTime periodStart;
        QDateTime periodEnd;
    };
    QList<KeptService> _keptServices;
};
