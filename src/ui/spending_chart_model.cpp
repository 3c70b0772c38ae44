/*
 * Turns a spending series of day offsets and amounts into pixel geometry and text for the chart
 * view. setSeries stores the series, builds the date, cap, today and projection labels, the legend
 * and a one-sentence description, then lays out; a new plot width or height lays out again.
 * _layOut maps each band's top points through toPlot, thins them to a few per pixel, closes each
 * line down to the axis as an area and hands the bands, in reverse of the series' order, to
 * ChartBandList, which resets only when the services or their order change.
 */
#include "spending_chart_model.h"

#include "date_format.h"
#include "money.h"
#include "service_kind.h"

#include <algorithm>
#include <cmath>

namespace {

// An unknown service code is shown as the code itself.
QString nameOf(const QString &service)
{
    const ServiceKind *kind = serviceKind(service);
    return kind ? kind->displayName : service;
}

// Room above the highest figure, so the cap line does not run along the top edge.
constexpr double headroom = 1.08;

} // namespace

int ChartBandList::rowCount(const QModelIndex &parent) const
{
    // A flat list: any valid parent has no rows under it.
    return parent.isValid() ? 0 : int(_bands.size());
}

QVariant ChartBandList::data(const QModelIndex &index, int role) const
{
    // Rejects out-of-range rows and child indexes before at() is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Band &band = _bands.at(index.row());
    switch (role) {
    case ServiceRole:
        return band.service;
    case AreaRole:
        return QVariant::fromValue(band.area);
    case LineRole:
        return QVariant::fromValue(band.line);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChartBandList::roleNames() const
{
    return {{ServiceRole, "service"}, {AreaRole, "area"}, {LineRole, "line"}};
}

void ChartBandList::replace(QList<Band> bands)
{
    // The four-iterator std::equal also compares lengths, so a band added or removed counts as a
    // change: services [A, B] against [A] resets the model.
    const bool sameServices =
        std::equal(bands.cbegin(), bands.cend(), _bands.cbegin(), _bands.cend(),
                   [](const Band &a, const Band &b) { return a.service == b.service; });
    if (!sameServices) {
        beginResetModel();
        _bands = std::move(bands);
        endResetModel();
        return;
    }
    // Same services in the same order: the rows stay and only their polygons are told as changed,
    // so the views drawing them are kept.
    _bands = std::move(bands);
    // An empty list has no index range to report.
    if (!_bands.isEmpty())
        emit dataChanged(index(0), index(int(_bands.size()) - 1), {AreaRole, LineRole});
}

SpendingChartModel::SpendingChartModel(QObject *parent)
    : QObject(parent), _bands(new ChartBandList(this))
{
}

void SpendingChartModel::setPlotWidth(qreal width)
{
    if (qFuzzyCompare(width, _width))
        return;
    _width = width;
    _layOut();
}

void SpendingChartModel::setPlotHeight(qreal height)
{
    if (qFuzzyCompare(height, _height))
        return;
    _height = height;
    _layOut();
}

QPointF SpendingChartModel::toPlot(const QPointF &point) const
{
    // A zero-day period or a zero highest figure falls back to 1 to avoid dividing by zero. With
    // 30 days, highest 1,000,000, width 300 and height 200, the point (15, 540,000) maps to x 150
    // and y 200 - 540,000 / 1,080,000 × 200 = 100: y grows downwards.
    const double days = _series.periodDays > 0.0 ? _series.periodDays : 1.0;
    const double top = _series.highest > 0.0 ? _series.highest * headroom : 1.0;
    return QPointF(point.x() / days * _width, _height - point.y() / top * _height);
}

qreal SpendingChartModel::capY() const
{
    return toPlot(QPointF(0.0, _series.cap)).y();
}

qreal SpendingChartModel::todayX() const
{
    return toPlot(QPointF(_series.today, 0.0)).x();
}

QPolygonF SpendingChartModel::projectionLine() const
{
    if (!_series.projected || _series.bands.isEmpty() || _width <= 0.0 || _height <= 0.0)
        return {};
    // The line starts at the last point of the last band, the top of the stack; none is drawn once
    // that point reaches the period's end.
    const QPointF from = _series.bands.constLast().top.constLast();
    if (from.x() >= _series.periodDays)
        return {};
    return {toPlot(from), toPlot(QPointF(_series.periodDays, *_series.projected))};
}

void SpendingChartModel::setSeries(const SpendingSeries &series, const QDateTime &periodStart,
                                   const QDateTime &now)
{
    _series = series;
    const QString pattern = QStringLiteral("dd/MM");
    _startLabel = DateFormat::format(periodStart, pattern);
    // The end label is the period's last day, periodDays - 1 after the start: 30 days from 26/10
    // ends on 24/11.
    _endLabel = DateFormat::format(periodStart.addDays(qint64(series.periodDays) - 1), pattern);
    _todayLabel = QStringLiteral("Hôm nay ") + DateFormat::format(now, pattern);
    _capLabel = QStringLiteral("Hạn mức ") + Money::format(series.cap);
    _projectionLabel = series.projected
                           ? QStringLiteral("Dự kiến cuối tháng: ") +
                                 Money::format(std::round(*series.projected))
                           : QString();
    double spent = 0.0;
    QStringList parts;
    _legend.clear();
    for (const SpendingSeries::Band &band : series.bands) {
        spent += band.total;
        parts.append(nameOf(band.service) + u' ' + Money::format(band.total));
        _legend.append(QVariantMap{
            {QStringLiteral("service"), band.service},
            {QStringLiteral("name"), nameOf(band.service)},
            {QStringLiteral("amount"), Money::format(band.total)},
        });
    }
    _description = QStringLiteral("Biểu đồ chi tiêu từ ") + _startLabel + QStringLiteral(" đến ") +
                   _endLabel + QStringLiteral(": đã dùng ") + Money::format(spent) +
                   QStringLiteral(" trên hạn mức ") + Money::format(series.cap) +
                   QStringLiteral(" sau %1 trên %2 ngày")
                       .arg(int(std::ceil(series.today)))
                       .arg(int(series.periodDays)) +
                   (parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(u"; "_qs) + u')') +
                   u'.' +
                   (_projectionLabel.isEmpty() ? QString() : u' ' + _projectionLabel + u'.');
    // seriesChanged goes first; _layOut then emits geometryChanged for the new scale.
    emit seriesChanged();
    _layOut();
}

QPolygonF SpendingChartModel::_thinned(const QList<QPointF> &points) const
{
    QPolygonF thinned;
    // At most about four points per pixel of width can survive thinning.
    thinned.reserve(std::min<qsizetype>(points.size(), qsizetype(_width * 4) + 4));
    qsizetype runStart = -1;
    for (const QPointF &point : points) {
        const QPointF onPlot = toPlot(point);
        // A point within half a pixel of its run's first point joins that run.
        if (runStart >= 0 && onPlot.x() - thinned.at(runStart).x() < 0.5) {
            // Still in the column: the run keeps its first point and its latest one.
            if (thinned.size() - runStart > 1)
                thinned.last() = onPlot;
            else
                thinned.append(onPlot);
            continue;
        }
        runStart = thinned.size();
        thinned.append(onPlot);
    }
    return thinned;
}

void SpendingChartModel::_layOut()
{
    QList<ChartBandList::Band> bands;
    // Before the view has given a size, the bands are laid out empty.
    if (_width > 0.0 && _height > 0.0) {
        // Reversed so the top band is the first row and each lower band is drawn over it.
        for (auto band = _series.bands.crbegin(); band != _series.bands.crend(); ++band) {
            const QPolygonF line = _thinned(band->top);
            QPolygonF area = line;
            if (!line.isEmpty()) {
                // Down to the bottom edge under the last point, back under the first, and closed
                // at the start.
                area.append(QPointF(line.last().x(), _height));
                area.append(QPointF(line.first().x(), _height));
                area.append(line.first());
            }
            bands.append({band->service, area, line});
        }
    }
    _bands->replace(std::move(bands));
    emit geometryChanged();
}
