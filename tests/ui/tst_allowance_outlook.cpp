/*
 * A Qt Test suite that runs a signed-in home screen, its AllowancePanelModel and an
 * AllowanceOutlookModel through whole check runs against a StandInService on a local port. It
 * compares the outlook's level, percentage, bar, pace lines, chart and kept-result lines with
 * figures that the service and AllowancePace compute on their own. signIn rebuilds the fixture and
 * then the three models in dependency order (home, panel, outlook wired to the panel), and waits
 * for the panel to show. Tear-down runs in the reverse order. One MemoryResultStore is kept across
 * the sign-ins of a test, so a result kept by one run is seen at the next sign-in; init empties it
 * before each test.
 */
#include "allowance_outlook_model.h"
#include "allowance_pace.h"
#include "allowance_panel_model.h"
#include "home_fixture.h"
#include "home_page_model.h"
#include "memory_result_store.h"
#include "money.h"
#include "service_kind.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

// The share of the cap, the pace and the chart after real runs against the stand-in, checked
// against the figures the stand-in's own generator gives.
class TestAllowanceOutlook : public QObject {
    Q_OBJECT

    const QDate _today = QDate::currentDate();
    // Built for today's date, so the service's billing period matches the period of the fixture's
    // clock.
    StandInService _standIn{StandInOptions{.today = _today}};
    // Optional, so that each signIn can emplace a new fixture in place of the last one.
    std::optional<HomeFixture> _f;
    std::unique_ptr<HomePageModel> _home;
    std::unique_ptr<AllowancePanelModel> _panel;
    std::unique_ptr<AllowanceOutlookModel> _outlook;
    // Outlives the screens, as the store file outlives a start.
    MemoryResultStore _results;

    // A signed-in home screen over `standIn`; `userId`, another of the stand-in's accounts, signs
    // in someone else.
    bool signIn(const StandInService *standIn = nullptr, const QString &userId = QString())
    {
        // Reverse order of construction: the outlook points at the panel, and the panel at the
        // home, so none of them outlives what it uses.
        _outlook.reset();
        _panel.reset();
        _home.reset();
        // The clock is always noon today. This makes the run time predictable ("12:00" in the kept
        // lines) and keeps the day inside the service's period.
        _f.emplace(standIn ? *standIn : _standIn,
                   [today = _today] { return QDateTime(today, QTime(12, 0)); });
        // The shared store goes into the new context, so a run's result is kept where the next
        // sign-in will look for it.
        _f->context.setResults(&_results);
        if (userId.isNull()) {
            _f->storeRecord(QStringLiteral(R"({"userInfo":{"user_name":"%2","user_id":"%1"}})"));
        } else {
            // Another account's access token is looked up among the service's accounts and put
            // into the fixture's credentials. An id that matches no account adds no token.
            for (const StandInAccount &account : StandInService::accounts())
                if (account.userId == userId)
                    _f->credentials.tokens.insert(userId, account.accessToken);
            _f->storeRecord(
                QStringLiteral(R"({"userInfo":{"user_name":"Khác","user_id":"%1"}})").arg(userId));
        }
        // Built in this order because each model takes the one before it.
        _home = std::make_unique<HomePageModel>(&_f->context);
        _panel = std::make_unique<AllowancePanelModel>(_home.get());
        _outlook = std::make_unique<AllowanceOutlookModel>();
        _outlook->setPanel(_panel.get());
        // Callers QVERIFY this: false means the panel did not show within 20 s.
        return QTest::qWaitFor([this] { return _home->showsAllowancePanel(); }, 20000);
    }

    // Delegates to the shared helper from home_fixture.h with this test's home and panel.
    bool runToTheEnd() { return ::runToTheEnd(*_home, *_panel); }

    StandInService::Expected expected(const QString &service) const
    {
        // Figures for one service code, as expectedOf derives them from the service and the home
        // screen's current state.
        return expectedOf(_standIn, *_home, service);
    }

    double expectedTotal() const
    {
        // The total that a complete run of the three codes T, P and F should report.
        double total = 0.0;
        for (const QString &service : {u"T"_qs, u"P"_qs, u"F"_qs})
            total += expected(service).total;
        return total;
    }

private slots:
    void initTestCase()
    {
        // Turns off debug output for every tallyvane category.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        // Port 0 lets the system pick a free port.
        _standIn.listen(0);
    }

    void init()
    {
        _standIn.reset();
        // A fresh, empty store, so no result kept by an earlier test shows up in this one.
        _results = MemoryResultStore();
    }

    void cleanup()
    {
        // Same reverse order as in signIn; the fixture goes last because the models use its
        // context.
        _outlook.reset();
        _panel.reset();
        _home.reset();
        _f.reset();
    }

    // Each row gives the share of the cap that the run's total should reach, and the outlook's
    // level, percentage text and over-cap flag expected for it.
    void shareOfTheCapAndPace_data()
    {
        // The cap as the total divided by this share, so the percentage is known whatever the
        // stand-in generates today.
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("percentText");
        QTest::addColumn<bool>("overCap");

        // At 30.5 % the total is too far below the cap for a warning, so no percentage is written.
        QTest::newRow("well under the cap: no warning, no percentage")
            << 0.305 << "normal" << QString() << false;
        // Each share ends in .5, and the expected text shows the whole percentage below it (85.5 %
        // reads "85 %"). The half keeps the rounded cap from tipping the share onto another whole
        // number.
        QTest::newRow("past 80 %: warning, the share written out")
            << 0.855 << "warning" << u"đã dùng 85 % hạn mức"_qs << false;
        QTest::newRow("past 90 %: warning")
            << 0.925 << "warning" << u"đã dùng 92 % hạn mức"_qs << false;
        // A share above 1 means the cap is below the total: the level is error and the panel's
        // over-cap line appears.
        QTest::newRow("cap below the total: error, said in words")
            << 1.205 << "error" << u"đã dùng 120 % hạn mức"_qs << true;
    }

    void shareOfTheCapAndPace()
    {
        QFETCH(double, share);
        QFETCH(QString, level);
        QFETCH(QString, percentText);
        QFETCH(bool, overCap);
        QVERIFY(signIn());
        // With a small total, rounding the cap to whole đồng could move the share far enough to
        // change the shown percentage.
        const double total = expectedTotal();
        if (total < 100000.0)
            QSKIP("The stand-in has too little in this period for percentages");
        // For example, a total of 1,000,000 and a share of 0.855 give a cap of round(1,169,590.6)
        // = 1,169,591.
        const double cap = std::round(total / share);
        // Plain digits, a form that editMaxCorp accepts.
        QVERIFY(_panel->editMaxCorp(QString::number(qint64(cap))));
        QVERIFY(runToTheEnd());
        // The run must find exactly the service's total; otherwise the expected percentage and
        // pace below would not hold.
        QCOMPARE(_home->checkRun()->total().toDouble(), total);

        QCOMPARE(_outlook->level(), level);
        QCOMPARE(_outlook->percentText(), percentText);
        QVERIFY(_outlook->showsBar());
        // The bar stops at 1: with a share of 1.205 it is full, not 1.205.
        QCOMPARE(_outlook->barValue(), std::min(1.0, total / cap));
        QCOMPARE(_panel->overCapText().startsWith(u"Vượt hạn mức"_qs), overCap);

        const CheckRun *checkRun = _home->checkRun();
        // An independent AllowancePace, built from the run's period, today, the total and the cap,
        // gives the expected numbers for the pace lines.
        const AllowancePace pace = AllowancePace::of(checkRun->periodStart().date(),
                                                     checkRun->periodEnd().date(), _today, total,
                                                     cap);
        const QStringList lines = _outlook->paceLines();
        // On failure, the message shows every line joined by '|'.
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(u'|')));
        // Whole đồng: what is left per day rounded down, the projections to the nearest.
        QCOMPARE(lines.at(0),
                 u"Mỗi ngày còn: "_qs +
                     (overCap ? u"không còn hạn mức"_qs
                              : Money::format(std::floor((cap - total) / pace.daysLeft))));
        QCOMPARE(lines.at(1), u"Còn %1 ngày (tính cả hôm nay)"_qs.arg(pace.daysLeft));
        QCOMPARE(lines.at(2), u"Dự kiến cuối tháng: "_qs + Money::format(std::round(pace.projected)));
        // A fourth line appears exactly when the projected month-end spending goes past the cap.
        QCOMPARE(lines.size() == 4, pace.projected > cap);
        // Its text is checked only for the over-cap row. Elsewhere only its presence is tied to
        // the projection.
        if (overCap)
            QCOMPARE(lines.at(3), u"Với tốc độ này sẽ vượt hạn mức khoảng "_qs +
                                      Money::format(std::round(pace.projected - cap)));
        // No line may contain a comma, so no amount here is written with comma grouping.
        for (const QString &line : lines)
            QVERIFY2(!line.contains(u','), qPrintable(line));
        // A complete run of the running month has nothing to explain, so it has no note.
        QVERIFY(_outlook->paceNote().isEmpty());
    }

    void chartHoldsTheCountedOrders()
    {
        QVERIFY(signIn());
        // A known cap, so that series.cap and the chart description can be checked against it.
        QVERIFY(_panel->editMaxCorp(u"2000000"_qs));
        QVERIFY(runToTheEnd());
        QVERIFY(_outlook->showsChart());
        const SpendingSeries &series = _outlook->chart()->series();
        // One band for each service the run counted.
        QCOMPARE(series.bands.size(), 3);
        double stacked = 0.0;
        for (const SpendingSeries::Band &band : series.bands) {
            // Each band must hold the whole total the service gives for that code.
            const StandInService::Expected figures = expected(band.service);
            QCOMPARE(band.total, figures.total);
            // One step of two points per order of this band or one under it, plus both ends.
            stacked += figures.total;
            // Bands are stacked, so the last point of each band sits at the running sum: if T is
            // 300,000 and P is 200,000, the P band ends at 500,000.
            QCOMPARE(band.top.constLast().y(), stacked);
        }
        QCOMPARE(series.cap, 2000000.0);
        const QString description = _outlook->chart()->description();
        // The description must name both the stacked total and the cap.
        QVERIFY2(description.contains(Money::format(stacked)), qPrintable(description));
        QVERIFY2(description.contains(Money::format(2000000.0)), qPrintable(description));

        // Laid out at a phone's width, then wider, as a window is dragged: every point inside
        // the plot each time, the cap line inside it, and the bands changed in place (a reset
        // would make the view build its shapes again on every frame of the drag).
        ChartBandList *bands = _outlook->chart()->bands();
        // Set before the spies exist, so only the layout changes made in the loop are counted.
        _outlook->chart()->setPlotHeight(160);
        _outlook->chart()->setPlotWidth(380);
        QSignalSpy resets(bands, &QAbstractItemModel::modelReset);
        QSignalSpy changes(bands, &QAbstractItemModel::dataChanged);
        // The first width equals the one already set, so it changes nothing. The 1200 and 420
        // layouts each give one dataChanged, which is why two changes are expected below.
        for (const qreal width : {380.0, 1200.0, 420.0}) {
            _outlook->chart()->setPlotWidth(width);
            QCOMPARE(bands->rowCount(), 3);
            for (int row = 0; row < bands->rowCount(); ++row) {
                const QPolygonF area =
                    bands->data(bands->index(row), ChartBandList::AreaRole).value<QPolygonF>();
                QVERIFY(!area.isEmpty());
                // The margin of 0.01 allows for floating-point error at the plot's edges.
                QVERIFY(QRectF(0, 0, width, 160).adjusted(-0.01, -0.01, 0.01, 0.01)
                            .contains(area.boundingRect()));
                // From the period's start to today, where the projection takes over.
                QCOMPARE(area.boundingRect().width(),
                         _outlook->chart()->toPlot(series.bands.constLast().top.constLast()).x());
            }
            // The cap line must lie strictly inside the 160-pixel plot at every width.
            QVERIFY(_outlook->chart()->capY() > 0 && _outlook->chart()->capY() < 160);
        }
        // The bands are changed in place and never reset, as the test's own comment asks.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 2);
    }

    void keptResultAtTheNextStartForItsUserOnly()
    {
        QVERIFY(signIn());
        // The store is empty and no run has happened yet, so nothing is kept for this user.
        QVERIFY(!_outlook->showsKept());
        QVERIFY(runToTheEnd());
        const double total = expectedTotal();
        // The fixture's clock always reads noon, so the kept run's time is written "12:00".
        const QString time = QTime(12, 0).toString(u"HH:mm"_qs);

        // The next start, with the service gone: the kept result at once, with its time.
        auto stopped = std::make_unique<StandInService>();
        stopped->listen(0);
        QVERIFY(signIn(stopped.get()));
        // Destroyed once the panel has shown, so what follows comes only from the result store.
        stopped.reset();
        // No run has happened at this start, so there is no fresh result.
        QVERIFY(!_panel->showsResult());
        QVERIFY(_outlook->showsKept());
        const QStringList lines = _outlook->keptLines();
        QVERIFY2(lines.value(0).contains(time), qPrintable(lines.join(u'|')));
        // The kept total must equal the complete total of the earlier run.
        QCOMPARE(lines.value(1), u"Tổng cộng đã dùng : "_qs + Money::format(total));
        QVERIFY(_outlook->showsChart());
        QCOMPARE(_outlook->chart()->series().bands.size(), 3);
        // Each counted service's orders open in a detail list as the run found them.
        const QStringList codes{u"T"_qs, u"P"_qs, u"F"_qs};
        // One label for each counted code, in the order T, P, F.
        QCOMPARE(_outlook->keptDetailLabels().size(), codes.size());
        for (int i = 0; i < codes.size(); ++i) {
            QCOMPARE(_outlook->keptDetailLabels().at(i),
                     u"Chi tiết "_qs + serviceKind(codes.at(i))->displayName);
            // keptDetail hands back a model this test owns, so it is held in a unique_ptr and
            // freed at the end of the loop.
            const std::unique_ptr<DetailListModel> detail(_outlook->keptDetail(i));
            QVERIFY(detail);
            QStringList ids;
            for (int row = 0; row < detail->rowCount(); ++row)
                ids.append(detail->index(row).data(DetailListModel::EngagementIdRole).toString());
            QStringList expectedIds = expected(codes.at(i)).ids;
            // Both lists are sorted, because only the set of ids matters here.
            ids.sort();
            expectedIds.sort();
            QCOMPARE(ids, expectedIds);
        }
        // An index one past the last code gives no list.
        QVERIFY(!_outlook->keptDetail(int(codes.size())));

        // Someone else signing in sees none of it.
        QVERIFY(signIn(nullptr, StandInService::directAccount().userId));
        QVERIFY(!_outlook->showsKept());
        QVERIFY(_outlook->keptLines().isEmpty());
        QVERIFY(_outlook->keptDetailLabels().isEmpty());
        QVERIFY(!_outlook->showsChart());
    }

    void keptIncompleteRunSaysSo()
    {
        QVERIFY(signIn());
        // A fault that closes the connection on the F service's history path leaves the run
        // incomplete.
        _standIn.injectFault(configText(serviceKind(u"F"_qs)->historyPath),
                             StandInService::Fault::closeConnection(), 10);
        QVERIFY(runToTheEnd());
        // A new sign-in over the same store reads back the incomplete result that was kept.
        QVERIFY(signIn());
        const QStringList lines = _outlook->keptLines();
        // An incomplete kept result gives its total as "ít nhất" (at least), ends a later line
        // with "chưa biết" (unknown), and draws no chart.
        QVERIFY2(lines.value(1).contains(u"ít nhất"_qs), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.value(2).endsWith(u"chưa biết"_qs), qPrintable(lines.join(u'|')));
        QVERIFY(!_outlook->showsChart());
    }

    void keepingThatFailsIsSaid_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("said");
        QTest::newRow("a full disk, in words") << true << u"Ổ đĩa đầy, không lưu được kết quả"_qs;
        QTest::newRow("another failure, with the store's reason")
            << false << u"Không lưu được kết quả: cannot save a result: database is locked"_qs;
    }

    // The run stands on screen when it cannot be kept, and the screen says it was not.
    void keepingThatFailsIsSaid()
    {
        QFETCH(bool, diskFull);
        QFETCH(QString, said);
        QVERIFY(signIn());
        // Set after sign-in, so the refusal applies to the save at the end of the run. A disk-full
        // error gets fixed words; any other error has the store's message put after the prefix.
        _results.refusal =
            PreferencesError(diskFull ? "cannot save a result: database or disk is full"
                                      : "cannot save a result: database is locked",
                             diskFull);
        QVERIFY(runToTheEnd());
        // The run's result stays on screen even though it could not be kept.
        QVERIFY(_panel->showsResult());
        QCOMPARE(_outlook->keepFailure(), said);
        // Nothing was kept for the demo account in the run's period.
        QVERIFY(!_results.latest(StandInService::demoAccount().userId,
                                 _home->checkRun()->result()->periodStart.date()));
    }

    void noPaceWhenItWouldMislead_data()
    {
        QTest::addColumn<bool>("lastMonth");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("note");

        QTest::newRow("last month is over: no pace") << true << false << false;
        QTest::newRow("a service failed: no pace, said why, no chart") << false << true << true;
    }

    void noPaceWhenItWouldMislead()
    {
        QFETCH(bool, lastMonth);
        QFETCH(bool, failing);
        QFETCH(bool, note);
        QVERIFY(signIn());
        // Last month's period is over, so there is no pace and nothing to explain.
        if (lastMonth)
            _panel->chooseMonth(u"Tháng trước"_qs);
        if (failing)
            _standIn.injectFault(configText(serviceKind(u"P"_qs)->historyPath),
                                 StandInService::Fault::closeConnection(), 10);
        QVERIFY(runToTheEnd());
        QVERIFY(_panel->showsResult());
        QVERIFY(_outlook->paceLines().isEmpty());
        // A note explaining the missing pace is present only when a service failed.
        QCOMPARE(!_outlook->paceNote().isEmpty(), note);
        // The chart is drawn only when no service failed.
        QCOMPARE(_outlook->showsChart(), !failing);
    }

    // Today and the month-end projection belong to the running period only; the projection says
    // the pace's own figure.
    void todayAndProjectionOnlyInsideThePeriod_data()
    {
        QTest::addColumn<bool>("lastMonth");

        QTest::newRow("this month: today marked, the pace's projection drawn on") << false;
        QTest::newRow("last month: neither") << true;
    }

    void todayAndProjectionOnlyInsideThePeriod()
    {
        QFETCH(bool, lastMonth);
        QVERIFY(signIn());
        if (lastMonth)
            _panel->chooseMonth(u"Tháng trước"_qs);
        QVERIFY(runToTheEnd());
        QVERIFY(_outlook->showsChart());
        SpendingChartModel *chart = _outlook->chart();
        chart->setPlotHeight(160);
        chart->setPlotWidth(400);
        // The today marker is shown only inside the running month.
        QCOMPARE(chart->todayShown(), !lastMonth);
        const QPolygonF projection = chart->projectionLine();
        if (lastMonth) {
            QVERIFY(projection.isEmpty());
            QVERIFY(chart->projectionLabel().isEmpty());
            QVERIFY2(!chart->description().contains(u"Dự kiến"_qs), qPrintable(chart->description()));
            // The bands run to the period's end.
            QCOMPARE(chart->series().bands.constLast().top.constLast().x(),
                     chart->series().periodDays);
            return;
        }
        // The projection is a single segment.
        QCOMPARE(projection.size(), 2);
        // From the top of the stack at today (or at an order stamped later today).
        QCOMPARE(projection.first(), chart->toPlot(chart->series().bands.constLast().top.constLast()));
        QVERIFY(projection.first().x() >= chart->todayX());
        // It ends at the right edge of the 400-pixel plot.
        QCOMPARE(projection.last().x(), 400.0);
        // The chart's projection label must be one of the outlook's pace lines, so both say the
        // same figure. On failure, the label and the lines are printed.
        QVERIFY2(_outlook->paceLines().contains(chart->projectionLabel()),
                 qPrintable(chart->projectionLabel() + u" | "_qs + _outlook->paceLines().join(u'|')));
        QVERIFY(chart->description().contains(chart->projectionLabel()));
    }
};

// QTEST_MAIN runs the private slots in declaration order, with init and cleanup around each one.
QTEST_MAIN(TestAllowanceOutlook)
#include "tst_allowance_outlook.moc"
