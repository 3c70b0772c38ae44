// The spending chart of a period with 3,000 counted orders, as the user-interface thread lives
// it: how long that thread is kept from its event loop while the chart appears after a run,
// while the page carrying it scrolls, and while the window is dragged wider and narrower. A
// precise 1 ms timer ticks on that thread throughout; the gap between two ticks is how long the
// thread was busy (layout, bindings, polish, and the scene graph's sync or, with a render loop
// on this thread, the drawing itself). Run under a display (Xvfb) or offscreen.
#include "spending_chart_model.h"
#include "spending_series.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

constexpr int frameMs = 16;

// Gaps between the ticks of a 1 ms timer while `step` runs once a frame for `frames` frames
// (or once, at the start, when `frames` is 0) and the loop then idles for half a second.
QList<double> stallsWhile(int frames, const std::function<void(int)> &step)
{
    QList<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.append((now - last) / 1e6);
        last = now;
    });
    int frame = 0;
    QTimer stepper;
    stepper.setTimerType(Qt::PreciseTimer);
    stepper.setInterval(frameMs);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        if (frame < std::max(frames, 1))
            step(frame++);
    });
    QEventLoop loop;
    QTimer::singleShot(std::max(frames, 1) * frameMs + 500, &loop, &QEventLoop::quit);
    ticker.start();
    stepper.start();
    loop.exec();
    std::sort(gaps.begin(), gaps.end());
    return gaps;
}

void print(const char *phase, const QList<double> &gaps)
{
    if (gaps.isEmpty())
        return;
    const qsizetype over = std::count_if(gaps.cbegin(), gaps.cend(),
                                         [](double gap) { return gap > frameMs; });
    std::printf("%-22s longest %6.2f ms, 99th %5.2f ms, stalls over %d ms: %lld\n", phase,
                gaps.last(), gaps.at(gaps.size() * 99 / 100), frameMs, qlonglong(over));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int orders = 3000;
    const QDateTime start(QDate(2026, 11, 26), QTime(0, 0));
    const QDateTime end(QDate(2026, 12, 25), QTime(23, 59, 59));
    QRandomGenerator random(7);
    QList<SpendingSeries::ServiceOrders> services{{"T", {}}, {"P", {}}, {"F", {}}};
    for (int i = 0; i < orders; ++i) {
        OrderRecord record;
        record.createdDate = start.addSecs(random.bounded(30 * 86400));
        record.total = 10000 + random.bounded(200000);
        services[i % 3].records.append(record);
    }

    QElapsedTimer timer;
    timer.start();
    const SpendingSeries series =
        SpendingSeries::of(start, end, start.addDays(20), services, 500000000.0);
    const double buildMs = timer.nsecsElapsed() / 1e6;
    {
        SpendingChartModel model;
        model.setSeries(series, start, start.addDays(20));
        model.setPlotHeight(160);
        timer.restart();
        model.setPlotWidth(380);
        std::printf("orders %d: series %.2f ms, one layout %.2f ms\n", orders, buildMs,
                    timer.nsecsElapsed() / 1e6);
    }

    QQmlEngine engine;
    // Where the program's own QML module lives among the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // Under the chart, a line of the words and figures the program's window always shows
    // beside it (the rows, the totals): the text system draws each letter once per program, and
    // that first drawing belongs to whatever shows the letter first, not to the chart.
    component.setData(
        "import QtQuick\nimport QtQuick.Controls\nimport Tallyvane\nItem { required property "
        "SpendingChartModel chart\n SpendingChart { width: parent.width; chart: parent.chart }\n"
        " Label { y: 330; font.pixelSize: 11; text: 'Vận chuyển, Giao hàng, Giao đồ ăn: Tổng "
        "cộng đã dùng 1.234.567.890đ; Hạn mức 26/11 -> 25/12; Hôm nay' } }",
        QUrl(QStringLiteral("bench_spending_chart.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *chart = new SpendingChartModel(&engine);
    QQuickWindow window;
    window.resize(1280, 400);
    QObject *object = component.createWithInitialProperties({{"chart", QVariant::fromValue(chart)}});
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *root = qobject_cast<QQuickItem *>(object);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 260));
    window.show();
    stallsWhile(0, [](int) {}); // the window's own first frames
    // The same window with nothing changing: what the machine's other work costs this thread.
    print("nothing changes", stallsWhile(120, [](int) {}));

    // A run has ended: the series is built and handed to the chart, as the outlook does.
    double handOverMs = 0.0;
    print("chart appears", stallsWhile(0, [&](int) {
              QElapsedTimer handOver;
              handOver.start();
              chart->setSeries(SpendingSeries::of(start, end, start.addDays(20), services,
                                                  500000000.0),
                               start, start.addDays(20));
              handOverMs = handOver.nsecsElapsed() / 1e6;
          }));
    std::printf("  of which the series handed over (built, laid out, bound): %.2f ms\n",
                handOverMs);
    // The page scrolls the chart up and down through the window.
    print("page scrolled", stallsWhile(120, [&](int frame) {
              root->setY(-((frame * 6) % 240));
          }));
    // The chart is made from 420 to 1240 px wide and back, a few pixels each frame, as when the
    // window is dragged; the window itself keeps its size, so what is timed is the chart laid
    // out and drawn again, not the window system's resize.
    root->setY(0);
    print("chart resized", stallsWhile(120, [&](int frame) {
              root->setWidth(420 + 820 * (frame < 60 ? frame : 119 - frame) / 59);
          }));
    delete object;
    return 0;
}
