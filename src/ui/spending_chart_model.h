#pragma once

#include "spending_series.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPolygonF>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>

// The bands of the chart as laid out, top band first so each lower band is drawn over the one
// above it. A new width or height changes the rows' polygons in place: the views drawing them
// stay, and only their paths are redrawn.
class ChartBandList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { ServiceRole = Qt::UserRole + 1, AreaRole, LineRole };

    struct Band {
        QString service;
        // Closed down to the axis.
        QPolygonF area;
        // Its top edge.
        QPolygonF line;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Band> &bands() const { return _bands; }
    void replace(QList<Band> bands);

private:
    QList<Band> _bands;
};

// The spending chart in pixels: the view sets the plot's size and draws the polygons and lines
// given here as they are.
class SpendingChartModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the allowance outlook")
    Q_PROPERTY(qreal plotWidth READ plotWidth WRITE setPlotWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal plotHeight READ plotHeight WRITE setPlotHeight NOTIFY geometryChanged)
    Q_PROPERTY(ChartBandList *bands READ bands CONSTANT)
    // {service, name, amount} of each band, bottom first, as the eye reads the stack upwards.
    Q_PROPERTY(QVariantList legend READ legend NOTIFY seriesChanged)
    Q_PROPERTY(qreal capY READ capY NOTIFY geometryChanged)
    Q_PROPERTY(qreal todayX READ todayX NOTIFY geometryChanged)
    // Today is marked only inside the period.
    Q_PROPERTY(bool todayShown READ todayShown NOTIFY seriesChanged)
    // The month-end projection: a dashed line on from the stack's top at today, empty when none.
    // (A variant holding a QPolygonF, which the view's path takes as it is.)
    Q_PROPERTY(QVariant projectionPath READ projectionPath NOTIFY geometryChanged)
    Q_PROPERTY(bool showsProjection READ showsProjection NOTIFY geometryChanged)
    Q_PROPERTY(QString projectionLabel READ projectionLabel NOTIFY seriesChanged)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY seriesChanged)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY seriesChanged)
    Q_PROPERTY(QString capLabel READ capLabel NOTIFY seriesChanged)
    Q_PROPERTY(QString todayLabel READ todayLabel NOTIFY seriesChanged)
    // The chart in one sentence, for a screen reader.
    Q_PROPERTY(QString description READ description NOTIFY seriesChanged)

public:
    explicit SpendingChartModel(QObject *parent = nullptr);

    qreal plotWidth() const { return _width; }
    void setPlotWidth(qreal width);
    qreal plotHeight() const { return _height; }
    void setPlotHeight(qreal height);

    ChartBandList *bands() const { return _bands; }
    QVariantList legend() const { return _legend; }
    qreal capY() const;
    qreal todayX() const;
    QString startLabel() const { return _startLabel; }
    QString endLabel() const { return _endLabel; }
    QString capLabel() const { return _capLabel; }
    QString todayLabel() const { return _todayLabel; }
    bool todayShown() const { return _series.todayInPeriod; }
    QPolygonF projectionLine() const;
    QVariant projectionPath() const { return QVariant::fromValue(projectionLine()); }
    bool showsProjection() const { return !projectionLine().isEmpty(); }
    QString projectionLabel() const { return _projectionLabel; }
    QString description() const { return _description; }

    const SpendingSeries &series() const { return _series; }
    void setSeries(const SpendingSeries &series, const QDateTime &periodStart,
                   const QDateTime &now);

    // A point of the series on the plot.
    QPointF toPlot(const QPointF &point) const;

signals:
    void geometryChanged();
    void seriesChanged();

private:
    void _layOut();
    // Steps closer than half a pixel apart share one column: only the first and last are kept,
    // so thousands of orders draw as at most a few points per pixel.
    QPolygonF _thinned(const QList<QPointF> &points) const;

    SpendingSeries _series;
    qreal _width = 0.0;
    qreal _height = 0.0;
    ChartBandList *_bands;
    QVariantList _legend;
    QString _startLabel;
    QString _endLabel;
    QString _capLabel;
    QString _todayLabel;
    QString _projectionLabel;
    QString _description;
};
