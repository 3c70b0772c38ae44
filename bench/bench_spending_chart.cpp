// The spending chart of a period with 3,000 counted orders: the time to build its series and lay
// it out, and the time of each frame while the window is resized, as the user-interface thread
// sees it (from the change to the frame's swap). Run under a display (Xvfb) or offscreen.
#include "spending_chart_model.h"
#include "spending_series.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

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

    QQmlEngine engine;
    // Where the program's own QML module lives among the resources.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tallyvane\nItem { required property "
                      "SpendingChartModel chart\n SpendingChart { width: parent.width; chart: "
                      "parent.chart } }",
                      QUrl(QStringLiteral("bench_spending_chart.qml")));
    if (component.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *chart = new SpendingChartModel(&engine);
    timer.restart();
    chart->setSeries(series, start, start.addDays(20));
    chart->setPlotWidth(380);
    chart->setPlotHeight(160);
    const double layOutMs = timer.nsecsElapsed() / 1e6;

    QQuickWindow window;
    window.resize(420, 260);
    QObject *object = component.createWithInitialProperties({{"chart", QVariant::fromValue(chart)}});
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto *root = qobject_cast<QQuickItem *>(object);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(420, 260));
    window.show();

    QList<double> frames;
    bool swapped = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    for (int frame = 0; frame < 120; ++frame) {
        swapped = false;
        timer.restart();
        // A new width lays the chart out again and redraws every band.
        root->setWidth(frame % 2 ? 420 : 1240);
        window.resize(int(root->width()), 260);
        while (!swapped)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        frames.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("orders %d, series %.2f ms, layout %.2f ms\n", orders, buildMs, layOutMs);
    std::printf("frames %lld: median %.2f ms, 95th %.2f ms, longest %.2f ms (budget 16 ms)\n",
                qlonglong(frames.size()), frames.at(frames.size() / 2),
                frames.at(frames.size() * 95 / 100), frames.last());
    delete object;
    return 0;
}
