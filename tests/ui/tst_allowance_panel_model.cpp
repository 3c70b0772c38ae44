/*
 * A Qt Test suite for AllowancePanelModel over a home screen and a StandInService on a local port.
 * It covers cap editing and storage, the greeting and period caption, service ticking order, run
 * outcomes under injected faults, sharing, saving and exporting reports, staleness after changes,
 * stopping a run, signing in again, progress bars, construction from QML and the daily check
 * timer. signIn rebuilds the fixture with a noon clock and a stored record that carries a cap of
 * 1500000 and, optionally, a selection. It builds the home, then the panel, and waits until the
 * panel shows. Tests compare the panel's texts with the figures the service computes. cleanup
 * drops the panel, then the home, then the fixture, and the timer last, since the fixture's
 * context holds the timer's pointer.
 */
#include "run_report.h"
#include "allowance_panel_model.h"
#include "cap_text.h"
#include "daily_check.h"
#include "detail_list_model.h"
#include "home_fixture.h"
#include "home_page_model.h"
#include "money.h"
#include "service_kind.h"
#include "systemd_user_timer.h"
#include "wait_for_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <map>

// Links the statically built QML module, so that "import Tallyvane" in madeByQml resolves.
Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

// Shorthand for the amount format that every expected text here uses.
QString money(double amount)
{
    return Money::format(amount);
}

// The kinds of fault runOutcomes injects. The data table carries them as int.
enum class Fault { None, CloseConnection, Refused, TokenRevoked };

} // namespace

class TestAllowancePanelModel : public QObject {
    Q_OBJECT

    const QDate _today = QDate::currentDate();
    // Built for today's date, so the client and the service agree on the billing period.
    StandInService _standIn{StandInOptions{.today = _today}};
    std::optional<HomeFixture> _f;
    std::unique_ptr<HomePageModel> _home;
    std::unique_ptr<AllowancePanelModel> _panel;
    // The daily job's, for a test that installs one.
    std::unique_ptr<SystemdUserTimer> _timer;

    // A signed-in home screen and its panel; false when the panel did not come.
    bool signIn(const QString &selection = QString())
    {
        _panel.reset();
        _home.reset();
        // A fixed day, so that the client and the stand-in agree on the month.
        _f.emplace(_standIn, [today = _today] { return QDateTime(today, QTime(12, 0)); });
        // Null unless the test made a timer. It is set before the home is built, so the home sees
        // it from the start.
        _f->context.setUserTimer(_timer.get());
        // The cap as the store writes it: a floating-point number.
        QString record = QStringLiteral(R"({"userInfo":{"user_name":"%2","user_id":"%1"},)"
                                        R"("maxVazaZoro":1500000.0)");
        // A null selection leaves the key out of the record, so the default selection applies.
        if (!selection.isNull())
            record += QStringLiteral(R"(,"selectedService":"%1")").arg(selection);
        // The record is closed only here, after the optional selection.
        _f->storeRecord(record + u'}');
        _home = std::make_unique<HomePageModel>(&_f->context);
        _panel = std::make_unique<AllowancePanelModel>(_home.get());
        // False when the panel did not show within 20 s.
        return QTest::qWaitFor([this] { return _home->showsAllowancePanel(); }, 20000);
    }

    // Delegates to the shared helper from home_fixture.h.
    bool runToTheEnd() { return ::runToTheEnd(*_home, *_panel); }

    StandInService::Expected expected(const QString &service) const
    {
        // Figures for one code, as expectedOf derives them from the service and the home screen.
        return expectedOf(_standIn, *_home, service);
    }

    // The row's line for the stand-in's figures, with the orders its scan did not count: at
    // least the period's own, which the stand-in knows, and those near the period's edges.
    QString resultLine(const QString &service) const
    {
        const StandInService::Expected figures = expected(service);
        // The row's own count of orders left out, or zero when the row has no summary.
        const qsizetype excluded =
            _panel->row(service)->summary().value_or(ServiceSummary()).excluded.size();
        if (excluded < figures.excluded.size())
            return QStringLiteral("(fewer orders not counted than the stand-in's %1)")
                .arg(figures.excluded.size());
        // Otherwise the line is built with the row's own count, which may be larger because of
        // orders near the period's edges.
        return expectedRowLine(figures.count, figures.total, excluded);
    }

private slots:
    void initTestCase()
    {
        // Whole runs: every request and answer would drown the failures.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        // Port 0 lets the system pick a free port.
        _standIn.listen(0);
    }

    // Each test starts from the service's reset state.
    void init() { _standIn.reset(); }

    void cleanup()
    {
        _panel.reset();
        _home.reset();
        _f.reset();
        // The timer goes last, after the context that held its pointer.
        _timer.reset();
    }

    void maxCorpCommits_data()
    {
        QTest::addColumn<QStringList>("commits"); // the field's whole text, left or entered
        QTest::addColumn<QList<double>>("caps");  // the stored cap after each

        // A dot-grouped cap is read as 2500000; plain digits then replace it.
        QTest::newRow("grouped, then plain digits")
            << QStringList{"2.500.000", "1500000"} << QList<double>{2500000, 1500000};
        // Only "7" is accepted. Every later text, the empty one included, is refused and leaves
        // the cap at 7.
        QTest::newRow("refused texts keep the last accepted cap")
            << QStringList{"7", "15tr", "2.500.00", "1,500,000", "abc", "0x10", "2.5", ""}
            << QList<double>{7, 7, 7, 7, 7, 7, 7, 7};
        // The same value written three ways. The cap stays 2000, so only the first commit saves.
        QTest::newRow("the same cap again, written otherwise")
            << QStringList{"2000", "2.000", "002 000đ"} << QList<double>{2000, 2000, 2000};
    }

    // Keystrokes store nothing; the whole text stores a cap, once, or stores nothing and is
    // flagged until a keystroke makes it a cap again.
    void maxCorpCommits()
    {
        QFETCH(QStringList, commits);
        QFETCH(QList<double>, caps);
        QVERIFY(signIn());

        for (qsizetype i = 0; i < commits.size(); ++i) {
            const QString &text = commits.at(i);
            const double before = _f->config.cap();
            const int savesBefore = _f->saves();
            // Every prefix, from the empty text to the whole, is reviewed as if typed, and the
            // stored cap must not move.
            for (qsizetype typed = 0; typed <= text.size(); ++typed) {
                _panel->reviewMaxCorp(text.left(typed));
                QCOMPARE(_f->config.cap(), before);
            }
            // Keystrokes alone never save the record.
            QCOMPARE(_f->saves(), savesBefore);

            const bool accepted = _panel->editMaxCorp(text);
            // editMaxCorp accepts exactly the texts that CapText::read can parse.
            QCOMPARE(accepted, CapText::read(text).has_value());
            QCOMPARE(_f->config.cap(), caps.at(i));
            QCOMPARE(_f->storedRecord().value("maxVazaZoro").toDouble(), caps.at(i));
            // A save is counted only when the value changed: "2.000" after "2000" saves nothing.
            QCOMPARE(_f->saves(), savesBefore + (caps.at(i) != before ? 1 : 0));
            QCOMPARE(_panel->capError(),
                     accepted ? QString() : QStringLiteral("Hạn mức không hợp lệ"));
        }
        // When the last commit was refused, a keystroke that forms a valid cap must clear the
        // error.
        if (!_panel->capError().isEmpty()) {
            _panel->reviewMaxCorp(u"1"_qs);
            QCOMPARE(_panel->capError(), QString());
        }
    }

    void greetingAndPeriodCaption()
    {
        QVERIFY(signIn());
        QCOMPARE(_panel->greeting(),
                 QStringLiteral("Chào mừng ") + StandInService::demoAccount().userName);
        // The service's billing period for today is the reference for the run's period start.
        const StandInService::Period period = StandInService::billingPeriod(_today);
        // The caption runs from 0 h of the start day to 23h59' of the end day, both written dd/MM.
        const auto caption = [](const QDate &start, const QDate &end) {
            return QStringLiteral("(tính từ 0 giờ %1 -> 23h59' %2)")
                .arg(start.toString(QStringLiteral("dd/MM")),
                     end.toString(QStringLiteral("dd/MM")));
        };
        QCOMPARE(_panel->periodCaption(), caption(_home->checkRun()->periodStart().date(),
                                                  _home->checkRun()->periodEnd().date()));
        QCOMPARE(_home->checkRun()->periodStart().date(), period.start.date());

        // Choosing the second month must change the caption exactly once.
        QSignalSpy captionChanged(_panel.get(), &AllowancePanelModel::periodCaptionChanged);
        _panel->chooseMonth(HomePageModel::months().at(1));
        QCOMPARE(captionChanged.size(), 1);
        // Offset 1 matches the month at index 1 of HomePageModel::months().
        const StandInService::Period before = StandInService::billingPeriod(_today, 1);
        QCOMPARE(_panel->periodCaption(), caption(before.start.date(), before.end.date()));
    }

    // Ticking order is the selection's order, stored at once; the rows stay T, P, F.
    void toggleKeepsTickingOrder()
    {
        QVERIFY(signIn());
        QStringList rowOrder;
        for (const ServiceRowModel *row : _panel->rowList())
            rowOrder.append(row->service());
        QCOMPARE(rowOrder, (QStringList{"T", "P", "F"}));
        // T is ticked in the default selection.
        QVERIFY(_panel->row("T")->ticked());

        _panel->toggleService("T");
        QVERIFY(!_panel->row("T")->ticked());
        // Unticking removes T from the stored selection at once.
        QCOMPARE(_f->storedRecord().value("selectedService").toString(), QStringLiteral("P,F"));
        _panel->toggleService("T");
        // Ticking T again appends it at the end, so both the run order and the stored selection
        // become P, F, T.
        QVERIFY(_panel->row("T")->ticked());
        QCOMPARE(_home->checkRun()->services(), (QStringList{"P", "F", "T"}));
        QCOMPARE(_f->storedRecord().value("selectedService").toString(), QStringLiteral("P,F,T"));

        QStringList announced;
        connect(_home->checkRun(), &CheckRun::currentServiceAnnounced, this,
                [&](const QString &service) { announced.append(service); });
        QVERIFY(runToTheEnd());
        // The run announces the services in the ticking order, not the row order.
        QCOMPARE(announced, (QStringList{"P", "F", "T"}));

        // Nothing selected: "Check" starts nothing.
        for (const QString &code : {u"P"_qs, u"F"_qs, u"T"_qs})
            _panel->toggleService(code);
        QSignalSpy busy(_home->checkRun(), &CheckRun::busyChanged);
        _panel->check();
        // No busyChanged shows that no run was started.
        QVERIFY(busy.isEmpty());
    }

    // What a run shows on the rows and in the result block, faults included: a total missing a
    // service says so on its own line, and one missing every service shows no amount at all.
    void runOutcomes_data()
    {
        QTest::addColumn<QString>("selection");  // stored; null: the default
        QTest::addColumn<QStringList>("faulty"); // the services whose history fails
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("failureLine"); // the faulty rows' line; empty: any "Lỗi: "
        QTest::addColumn<QString>("missing");     // named in the total line; empty: complete
        QTest::addColumn<QString>("incomplete");
        // Where the run's end sends the keyboard and a screen reader.
        QTest::addColumn<AllowancePanelModel::RunLanding>("landing");
        using Landing = AllowancePanelModel::RunLanding;

        QTest::newRow("all three counted as the stand-in counts them")
            << QString() << QStringList() << int(Fault::None) << QString() << QString()
            << QString() << Landing::Total;
        // P's display name is "Giao hàng". A network failure on it names it in the total line with
        // the reason "lỗi mạng".
        QTest::newRow("parcel history cut off: named as a network failure")
            << QString() << QStringList{"P"} << int(Fault::CloseConnection) << QString()
            << "Giao hàng" << QStringLiteral("Chưa tính: Giao hàng (lỗi mạng)")
            << Landing::Incomplete;
        // A 500 error carries the service's message into the row's line.
        QTest::newRow("food service refuses: its message shown, the service named")
            << QString() << QStringList{"F"} << int(Fault::Refused)
            << QStringLiteral("Lỗi: Hệ thống bận") << "Giao đồ ăn"
            << QStringLiteral("Chưa tính: Giao đồ ăn (dịch vụ báo lỗi)") << Landing::Incomplete;
        // With every service failed there is nothing to add up, so the total line says unknown
        // rather than giving an amount.
        QTest::newRow("every history cut off: no amount shown")
            << QString() << QStringList{"T", "P", "F"} << int(Fault::CloseConnection) << QString()
            << "Vận chuyển, Giao hàng, Giao đồ ăn"
            << QStringLiteral("Chưa tính: Vận chuyển (lỗi mạng), Giao hàng (lỗi mạng), "
                              "Giao đồ ăn (lỗi mạng)")
            << Landing::Incomplete;
        // Only T is selected, and revoking its token makes the run land on SessionExpired.
        QTest::newRow("token refused: the session is said to have expired")
            << "T" << QStringList{"T"} << int(Fault::TokenRevoked)
            << QStringLiteral("Lỗi: Access token không hợp lệ") << "Vận chuyển"
            << QStringLiteral("Chưa tính: Vận chuyển (phiên đăng nhập hết hạn)")
            << Landing::SessionExpired;
        // The space after the comma turns " P" into an invalid code, which is named in quotes.
        QTest::newRow("stored selection with a blank: the run ends, the code named")
            << "T, P" << QStringList() << int(Fault::None) << QString() << "\" P\""
            << QStringLiteral("Chưa tính: \" P\" (mã không hợp lệ)") << Landing::Incomplete;
        // A duplicate in the stored selection is counted once, and the run stays complete.
        QTest::newRow("stored T,T: transport counted once")
            << "T,T" << QStringList() << int(Fault::None) << QString() << QString() << QString()
            << Landing::Total;
        QTest::newRow("stored T,P,T: each counted once")
            << "T,P,T" << QStringList() << int(Fault::None) << QString() << QString() << QString()
            << Landing::Total;
    }

    void runOutcomes()
    {
        QFETCH(QString, selection);
        QFETCH(QStringList, faulty);
        QFETCH(int, fault);
        QFETCH(QString, failureLine);
        QFETCH(QString, missing);
        QFETCH(QString, incomplete);
        QFETCH(AllowancePanelModel::RunLanding, landing);
        QVERIFY(signIn(selection));
        // Faults are injected per history path. TokenRevoked injects nothing here; the token is
        // revoked once below.
        for (const QString &service : std::as_const(faulty)) {
            const QString path = configText(serviceKind(service)->historyPath);
            if (Fault(fault) == Fault::CloseConnection)
                _standIn.injectFault(path, StandInService::Fault::closeConnection(), 10);
            else if (Fault(fault) == Fault::Refused)
                _standIn.injectFault(path, StandInService::Fault::errorCode(500, "Hệ thống bận"),
                                     10);
        }
        if (Fault(fault) == Fault::TokenRevoked)
            _standIn.revokeToken(StandInService::demoAccount().accessToken);
        // No result is shown before the first run.
        QVERIFY(!_panel->showsResult());
        QSignalSpy ended(_panel.get(), &AllowancePanelModel::runEnded);

        QVERIFY(runToTheEnd());
        QVERIFY(!_home->checkRun()->busy());
        QCOMPARE(ended.size(), 1);
        // The signal's first argument is where the run's end sends focus.
        QCOMPARE(ended[0][0].value<AllowancePanelModel::RunLanding>(), landing);

        double sum = 0.0;
        for (const ServiceRowModel *row : _panel->rowList()) {
            const QString code = row->service();
            // Rows outside the run's services show no status at all.
            if (!_home->checkRun()->services().contains(code)) {
                QVERIFY(!row->hasStatus());
                continue;
            }
            QVERIFY(!row->isDimmed());
            // A failed row shows an error line starting "Lỗi: " and offers no detail. The exact
            // text is checked only when the row gives one.
            if (faulty.contains(code)) {
                QVERIFY(row->isError());
                QVERIFY(row->statusText().startsWith(QStringLiteral("Lỗi: ")));
                if (!failureLine.isEmpty())
                    QCOMPARE(row->statusText(), failureLine);
                QVERIFY(!row->showsDetail());
                continue;
            }
            const StandInService::Expected figures = expected(code);
            QVERIFY(!row->isError());
            QCOMPARE(row->statusText(), resultLine(code));
            // Detail is offered when orders were counted or some were left out.
            QCOMPARE(row->showsDetail(), figures.count > 0 || !row->summary()->excluded.isEmpty());
            const std::unique_ptr<DetailListModel> detail(row->createDetail());
            QStringList ids;
            for (int i = 0; i < detail->rowCount(); ++i)
                ids.append(detail->index(i).data(DetailListModel::EngagementIdRole).toString());
            // The ids must come in the service's own order; they are not sorted here.
            QCOMPARE(ids, figures.ids);
            // The orders' count and period: the run's, whatever month is chosen later.
            QCOMPARE(detail->title(),
                     QStringLiteral("%1 · %2 chuyến · kỳ %3 -> %4")
                         .arg(ServiceRowModel::displayNameOf(code))
                         .arg(figures.count)
                         .arg(_home->checkRun()->result()->periodStart.toString(u"dd/MM"_qs),
                              _home->checkRun()->result()->periodEnd.toString(u"dd/MM"_qs)));
            QCOMPARE(detail->totalText(), QStringLiteral("Total : ") + money(figures.total));
            sum += figures.total;
        }
        // True when every code of the result failed, for example three faulty out of three codes.
        const bool nothingCounted = faulty.size() == _home->checkRun()->result()->codes().size();
        // The stand-in's figures are over the cap: the line in words is shown too.
        QVERIFY(nothingCounted || sum > 1500000.0);
        QVERIFY(_panel->showsResult());
        QVERIFY(!_panel->isStale());
        // For a complete run, remaining goes negative and the over-cap line gives sum minus
        // 1,500,000.
        if (missing.isEmpty()) {
            QCOMPARE(_panel->totalText(), QStringLiteral("Tổng cộng đã dùng : ") + money(sum));
            QCOMPARE(_panel->remainingText(),
                     QStringLiteral("Còn lại trong tháng : ") + money(1500000.0 - sum));
            QCOMPARE(_panel->overCapText(),
                     QStringLiteral("Vượt hạn mức ") + money(sum - 1500000.0));
        } else {
            // For an incomplete run, the total says "ít nhất" (at least) before the partial sum,
            // or "chưa biết" when nothing was counted, and names the missing services.
            QCOMPARE(_panel->totalText(),
                     QStringLiteral("Tổng cộng đã dùng : ") +
                         (nothingCounted ? u"chưa biết"_qs : u"ít nhất "_qs + money(sum)) +
                         QStringLiteral(" (thiếu %1)").arg(missing));
            QCOMPARE(_panel->remainingText(), QStringLiteral("Còn lại trong tháng : chưa biết"));
            // With nothing counted, there is no over-cap line at all.
            QCOMPARE(_panel->overCapText(),
                     nothingCounted
                         ? QString()
                         : QStringLiteral("Vượt hạn mức ít nhất ") + money(sum - 1500000.0));
        }
        QCOMPARE(_panel->incompleteText(), incomplete);
        QCOMPARE(_panel->showsIncomplete(), !incomplete.isEmpty());
        QCOMPARE(_panel->sessionExpired(), Fault(fault) == Fault::TokenRevoked);
        // The noon clock makes the run time "12:00" on today's date.
        QCOMPARE(_panel->runTimeText(),
                 QStringLiteral("Check lúc 12:00 ") + _today.toString(QStringLiteral("dd/MM")));

        // Sharing works in every outcome and hands over one non-empty report.
        _panel->share();
        QCOMPARE(_f->share.shares.size(), 1);
        QVERIFY(!_f->share.shares.last().text.isEmpty());
    }

    void shareNotice_data()
    {
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("sendOffered");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("failed");

        QTest::newRow("copied, mail opened") << true << true << "Đã chép báo cáo" << false;
        QTest::newRow("copied, no mail program")
            << true << false << "Đã chép báo cáo (không mở được chương trình thư)" << false;
        QTest::newRow("clipboard refused")
            << false << false << "Không chép được báo cáo, hãy dùng \"Lưu báo cáo…\"" << true;
    }

    // "Share kết quả" says what became of the report, until the next run starts.
    void shareNotice()
    {
        QFETCH(bool, copied);
        QFETCH(bool, sendOffered);
        QFETCH(QString, notice);
        QFETCH(bool, failed);

        QVERIFY(signIn());
        QVERIFY(runToTheEnd());
        QCOMPARE(_panel->shareNotice(), QString());
        // The fixture's share outcome is set after the run: whether the copy succeeded, and
        // whether sending was offered.
        _f->share.outcome = {copied, sendOffered};

        _panel->share();

        QCOMPARE(_f->share.shares.size(), 1);
        // The summary against the stored cap, then the blocks.
        const QString report = RunReport::text(*_home->checkRun()->result(), _home->app()->config()->cap());
        QVERIFY(report.startsWith(u"Kỳ : "_qs) && report.endsWith(_home->checkRun()->result()->blocks));
        QCOMPARE(_f->share.shares[0].text, report);
        QCOMPARE(_panel->shareNotice(), notice);
        QCOMPARE(_panel->shareFailed(), failed);

        // Said again on a second share, though the words are the same.
        QSignalSpy again(_panel.get(), &AllowancePanelModel::shareNoticeChanged);
        // A single share gives two notice signals, so even a repeat of the same words is still
        // announced.
        _panel->share();
        QCOMPARE(again.size(), 2);
        QCOMPARE(_panel->shareNotice(), notice);

        QSignalSpy cleared(_panel.get(), &AllowancePanelModel::shareNoticeChanged);
        // The next run clears the notice with one signal.
        QVERIFY(runToTheEnd());
        QCOMPARE(_panel->shareNotice(), QString());
        QCOMPARE(cleared.size(), 1);
    }

    void saveReport_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("written");

        // Each button gets the same four cases, named by addRow's %s.
        for (const bool csv : {false, true}) {
            const char *what = csv ? "CSV" : "report";
            // A file name with non-ASCII letters.
            QTest::addRow("%s: new file", what) << csv << "báo cáo.txt" << true;
            // An existing file is overwritten.
            QTest::addRow("%s: file already there", what) << csv << "existing.txt" << true;
            QTest::addRow("%s: folder that does not exist", what)
                << csv << "missing/report.txt" << false;
            // Refused also to a user who may write anywhere.
            QTest::addRow("%s: under a plain file", what)
                << csv << "existing.txt/report.txt" << false;
        }
    }

    // "Lưu báo cáo…" writes the shared report as it is and "Xuất CSV" the CSV; each says where,
    // in the one notice under the buttons, or why it could not.
    void saveReport()
    {
        QFETCH(bool, csv);
        QFETCH(QString, relativePath);
        QFETCH(bool, written);

        QVERIFY(signIn());
        QVERIFY(runToTheEnd());
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        {
            // A 100,000-byte file: if an overwrite left old bytes behind, the exact content
            // comparison below would fail.
            QFile existing(folder.filePath(QStringLiteral("existing.txt")));
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write(QByteArray(100000, 'x'));
        }
        const QString path = folder.filePath(relativePath);

        // The other button's notice is there first: the new one replaces it.
        _panel->share();
        if (csv)
            _panel->exportCsv(QUrl::fromLocalFile(path));
        else
            _panel->saveReport(QUrl::fromLocalFile(path));

        // shareFailed is true exactly when nothing was written.
        QCOMPARE(_panel->shareFailed(), !written);
        if (!written) {
            const QString failed =
                csv ? u"Không xuất được CSV: "_qs : u"Không lưu được báo cáo: "_qs;
            QVERIFY2(_panel->shareNotice().startsWith(failed), qPrintable(_panel->shareNotice()));
            // The failure text carries a reason after its prefix.
            QVERIFY(_panel->shareNotice().size() > failed.size());
            // A failed save leaves nothing at the path.
            QVERIFY(!QFileInfo::exists(path));
            return;
        }
        // The path is shown with the platform's native separators.
        QCOMPARE(_panel->shareNotice(), (csv ? u"Đã xuất CSV vào "_qs : u"Đã lưu báo cáo vào "_qs) +
                                            QDir::toNativeSeparators(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray content = saved.readAll();
        if (csv) {
            // The CSV file holds exactly the panel's csvDocument bytes.
            QCOMPARE(content, _panel->csvDocument());
        } else {
            const QString report =
                RunReport::text(*_home->checkRun()->result(), _home->app()->config()->cap());
            // The saved report includes the cap line.
            QVERIFY(report.contains(u"Hạn mức : "_qs));
            QCOMPARE(QString::fromUtf8(content), report);
        }
        // Saving shares nothing more.
        QCOMPARE(_f->share.shares.size(), 1);
    }

    // A save dialog opens in the documents folder, or the home where there is none, on a name
    // saying the billing month.
    void savingSuggestsAFile()
    {
        QVERIFY(signIn());
        QVERIFY(runToTheEnd());
        QTemporaryDir home;
        // Both variables are restored when the scope guard is destroyed, even if a check returns
        // early.
        const QByteArray usualHome = qgetenv("HOME");
        const QByteArray usualConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", usualHome);
            qputenv("XDG_CONFIG_HOME", usualConfig);
        });
        // The temporary folder becomes the home, and the config folder is placed inside it, so the
        // documents folder is looked for only under the temporary home.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_qs)));
        // The suggested name is "tallyvane-" followed by the year and month of the period's end.
        const QString name =
            u"tallyvane-"_qs + _home->checkRun()->result()->periodEnd.toString(u"yyyy-MM"_qs);

        // With no Documents folder yet, the home is offered.
        QCOMPARE(_panel->saveFolder(), QUrl::fromLocalFile(home.path()));
        QCOMPARE(_panel->suggestedFile(u"txt"_qs),
                 QUrl::fromLocalFile(home.filePath(name + u".txt"_qs)));
        const QString documents = home.filePath(u"Documents"_qs);
        // Once Documents exists, it is offered, so the folder is looked up again on each call.
        QVERIFY(QDir().mkpath(documents));
        QCOMPARE(_panel->saveFolder(), QUrl::fromLocalFile(documents));
        QCOMPARE(_panel->suggestedFile(u"csv"_qs),
                 QUrl::fromLocalFile(documents + u'/' + name + u".csv"_qs));
    }

    // The remaining line follows the stored cap at once, and over the cap says so in words.
    void remainingLineFollowsTheStoredCap()
    {
        QVERIFY(signIn());
        QVERIFY(runToTheEnd());
        const double total = _home->checkRun()->total().toDouble();
        // The total must lie between the two caps set below, so one cap is above it and the other
        // below.
        QVERIFY(total > 1.0);
        QVERIFY(total < 900000000.0);

        // 900 million, dot-grouped: the total is under it, so there is no over-cap line.
        QVERIFY(_panel->editMaxCorp("900.000.000"));
        QCOMPARE(_panel->remainingText(),
                 QStringLiteral("Còn lại trong tháng : ") + money(900000000.0 - total));
        QCOMPARE(_panel->overCapText(), QString());

        // A cap of 1 puts the total over it: remaining is 1 − total, and the over-cap line says
        // total − 1.
        QVERIFY(_panel->editMaxCorp("1"));
        QCOMPARE(_panel->remainingText(),
                 QStringLiteral("Còn lại trong tháng : ") + money(1 - total));
        QCOMPARE(_panel->overCapText(), QStringLiteral("Vượt hạn mức ") + money(total - 1));
        // A refused edit leaves the line with the cap still stored.
        QVERIFY(!_panel->editMaxCorp("1,5"));
        QCOMPARE(_panel->overCapText(), QStringLiteral("Vượt hạn mức ") + money(total - 1));
        // A change of cap does not make the figures stale.
        QVERIFY(!_panel->isStale());
    }

    void changesAfterARunMarkItsFiguresStale_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QStringList>("notInTotal"); // rows saying their figure is left out

        // Another month makes every row stale, and no row is left out of the total.
        QTest::newRow("previous month chosen") << "month" << true << QStringList();
        QTest::newRow("parcel unticked") << "untick P" << true << QStringList{"P"};
        // Ticking P again restores the run's own selection, so nothing is stale.
        QTest::newRow("parcel unticked and ticked again")
            << "untick P, tick P" << false << QStringList();
        QTest::newRow("a new cap: the figures still answer it") << "cap" << false << QStringList();
        // Choosing the month already in use changes nothing.
        QTest::newRow("the same month chosen again") << "same month" << false << QStringList();
    }

    // After a run, a change of the choice leaves its figures dimmed under a line naming the run's
    // period, until the next run ends.
    void changesAfterARunMarkItsFiguresStale()
    {
        QFETCH(QString, change);
        QFETCH(bool, stale);
        QFETCH(QStringList, notInTotal);
        QVERIFY(signIn());
        QVERIFY(runToTheEnd());
        const QString period =
            QStringLiteral("%1 -> %2")
                .arg(_home->checkRun()->periodStart().toString(QStringLiteral("dd/MM")),
                     _home->checkRun()->periodEnd().toString(QStringLiteral("dd/MM")));
        // The total line from before the change; it must stay as it was.
        const QString total = _panel->totalText();

        if (change == u"month")
            _panel->chooseMonth(HomePageModel::months().at(1));
        else if (change == u"same month")
            _panel->chooseMonth(HomePageModel::months().at(0));
        else if (change == u"cap")
            QVERIFY(_panel->editMaxCorp("3.000.000"));
        else
            for (const QString &toggle : change.split(QStringLiteral(", ")))
                _panel->toggleService(toggle.section(u' ', 1));

        QCOMPARE(_panel->isStale(), stale);
        QCOMPARE(
            _panel->staleText(),
            stale
                ? QStringLiteral("Kết quả lần check trước: %1 — bấm Check để cập nhật").arg(period)
                : QString());
        QCOMPARE(_panel->totalText(), total);
        for (const ServiceRowModel *row : _panel->rowList()) {
            const bool left = notInTotal.contains(row->service());
            // When stale, every row is dimmed, not only the changed ones.
            QCOMPARE(row->isDimmed(), stale);
            // An unticked row's line gains the suffix saying it is not counted in the total.
            QCOMPARE(row->statusText().endsWith(u" (không tính vào tổng)"), left);
        }

        if (!stale)
            return;
        // The line stays while the next run is under way, until it ends.
        QList<bool> staleWhileRunning;
        // Records whether the panel is stale each time the next run announces a service.
        connect(_home->checkRun(), &CheckRun::currentServiceAnnounced, this,
                [&] { staleWhileRunning.append(_panel->isStale()); });
        QVERIFY(runToTheEnd());
        QVERIFY(!staleWhileRunning.isEmpty());
        QVERIFY(!staleWhileRunning.contains(false));
        QVERIFY(!_panel->isStale());
        QVERIFY(_panel->staleText().isEmpty());
        // After the new run, only rows that are still unticked stay dimmed.
        for (const ServiceRowModel *row : _panel->rowList())
            QCOMPARE(row->isDimmed(), notInTotal.contains(row->service()));
    }

    // "Dừng" ends a slow run at once: nothing is counted as done that was not, the answer still
    // in flight changes nothing, and the next run counts everything afresh.
    void stopEndsASlowRunAtOnce()
    {
        QVERIFY(signIn());
        // A 1500 ms delay on T's history keeps the run busy long enough to stop it.
        _standIn.injectFault(configText(serviceKind("T")->historyPath),
                             StandInService::Fault::latency(std::chrono::milliseconds(1500)));
        ServiceRowModel *trips = _panel->row("T");
        CheckRun *checkRun = _home->checkRun();
        QSignalSpy ended(checkRun, &CheckRun::finished);
        _panel->check();
        // While the run is under way, Check is disabled and T is scanning.
        QVERIFY(checkRun->busy());
        QVERIFY(!_panel->canCheck());
        QVERIFY(trips->scanning());

        QElapsedTimer clock;
        clock.start();
        // stop must end the run at once: under 1000 ms, sooner than the 1500 ms delay, with
        // finished emitted once.
        checkRun->stop();
        QVERIFY(!checkRun->busy());
        QVERIFY(clock.elapsed() < 1000);
        QCOMPARE(ended.size(), 1);
        const QString stoppedLine = QStringLiteral("Đã dừng: bấm Dừng trước khi tính xong");
        // The stopped state: all three services are named as stopped, the total and remaining are
        // unknown, and T is no longer scanning.
        const auto expectStopped = [&] {
            QCOMPARE(_panel->totalText(), QStringLiteral("Tổng cộng đã dùng : chưa biết (thiếu "
                                                         "Vận chuyển, Giao hàng, Giao đồ ăn)"));
            QCOMPARE(_panel->remainingText(), QStringLiteral("Còn lại trong tháng : chưa biết"));
            QCOMPARE(_panel->incompleteText(),
                     QStringLiteral("Chưa tính: Vận chuyển (đã dừng), Giao hàng (đã dừng), "
                                    "Giao đồ ăn (đã dừng)"));
            QCOMPARE(trips->statusText(), stoppedLine);
            QVERIFY(trips->isStopped());
            QVERIFY(!trips->scanning());
        };
        expectStopped();
        QVERIFY(_panel->canCheck());

        // The late page ends the scan as stopped; it reports into no run.
        QTRY_VERIFY_WITH_TIMEOUT(trips->summary().value_or(ServiceSummary()).stopped, 10000);
        QCOMPARE(ended.size(), 1);
        expectStopped();
        // A row the run never reached says so too, with nothing to open.
        QCOMPARE(_panel->row("P")->statusText(), stoppedLine);
        QVERIFY(!_panel->row("P")->showsDetail());

        // A new run counts every service in full.
        QVERIFY(runToTheEnd());
        double sum = 0.0;
        for (const ServiceRowModel *row : _panel->rowList()) {
            QCOMPARE(row->statusText(), resultLine(row->service()));
            sum += expected(row->service()).total;
        }
        // The total equals the sum of the service's own figures.
        QCOMPARE(_panel->totalText(), QStringLiteral("Tổng cộng đã dùng : ") + money(sum));
    }

    // "Check" needs a ticked service, and says so.
    void checkWantsATickedService()
    {
        // Only P is selected, so unticking it leaves none.
        QVERIFY(signIn("P"));
        QVERIFY(_panel->canCheck());
        QCOMPARE(_panel->checkHint(), QString());
        QSignalSpy changed(_panel.get(), &AllowancePanelModel::checkStateChanged);
        _panel->toggleService("P");
        // Unticking the last service must announce that Check's state changed.
        QVERIFY(changed.size() > 0);
        QVERIFY(!_panel->canCheck());
        QCOMPARE(_panel->checkHint(), QStringLiteral("Chọn ít nhất một dịch vụ"));
        QSignalSpy busy(_home->checkRun(), &CheckRun::busyChanged);
        _panel->check();
        // No busyChanged shows that no run was started.
        QVERIFY(busy.isEmpty());
    }

    // After a refused token, "Đăng nhập lại" signs out to the login panel; the cap and the
    // services stay stored.
    // The scans belong to the run, not to the rows showing them: a panel that goes while a run
    // is under way leaves the run to finish with every service counted.
    void runOutlivesItsPanel()
    {
        QVERIFY(signIn());
        CheckRun *checkRun = _home->checkRun();
        QSignalSpy ended(checkRun, &CheckRun::finished);
        _panel->check();
        QVERIFY(checkRun->busy());
        // The panel is destroyed while its run is busy.
        _panel.reset();

        // Waits up to 60 s, unless the run already finished.
        QVERIFY(!ended.isEmpty() || ended.wait(60000));
        QCOMPARE(checkRun->result()->failedServices(), QStringList());
        for (const QString &code : {u"T"_qs, u"P"_qs, u"F"_qs}) {
            // The scans are reached through the run, since the rows are gone.
            const std::optional<ServiceSummary> summary = checkRun->scan(code)->summary();
            QVERIFY(summary && !summary->scanning);
            QCOMPARE(summary->total.value_or(-1.0), expected(code).total);
        }
    }

    void signInAgainKeepsTheCapAndServices()
    {
        // A stored selection of F,T, and a new cap, both of which must survive signing in again.
        QVERIFY(signIn("F,T"));
        QVERIFY(_panel->editMaxCorp("2.500.000"));
        // Revoking the token makes the run end with the session expired.
        _standIn.revokeToken(StandInService::demoAccount().accessToken);
        QVERIFY(runToTheEnd());
        QVERIFY(_panel->sessionExpired());

        QSignalSpy replaced(_home.get(), &HomePageModel::newHomePageRequested);
        _panel->signInAgain();
        // The home may ask for its replacement at once or a little later.
        QVERIFY(replaced.size() == 1 || replaced.wait(5000));
        const QJsonObject stored = _f->storedRecord();
        // The user info is removed or nulled, while the cap and the selection stay stored and the
        // user's token is dropped from the credentials.
        QVERIFY(!stored.contains("userInfo") || stored.value("userInfo").isNull());
        QCOMPARE(stored.value("maxVazaZoro").toDouble(), 2500000.0);
        QCOMPARE(stored.value("selectedService").toString(), QStringLiteral("F,T"));
        QVERIFY(!_f->credentials.tokens.contains(StandInService::demoAccount().userId));
    }

    // Each row's bar fills from 0 towards 1 while it scans: pages first, then the checks.
    void progressRisesWhileScanning()
    {
        QVERIFY(signIn());
        std::map<QString, QList<double>> seen;
        for (ServiceRowModel *row : _panel->rowList()) {
            // Samples are taken only while the row is scanning.
            connect(row, &ServiceRowModel::statusChanged, this, [&seen, row] {
                if (row->scanning())
                    seen[row->service()].append(row->progress());
            });
        }
        QVERIFY(runToTheEnd());
        for (const auto &[service, values] : seen) {
            QVERIFY2(!values.isEmpty(), qPrintable(service));
            // Each bar starts at 0.
            QCOMPARE(values.first(), 0.0);
            for (qsizetype i = 0; i < values.size(); ++i) {
                QVERIFY(values.at(i) >= 0.0 && values.at(i) <= 1.0);
                if (i > 0)
                    QVERIFY2(values.at(i) >= values.at(i - 1), qPrintable(service));
            }
        }
        // Trips are checked one by one once the pages are in: the bar reaches the end.
        QVERIFY(expected("T").count > 0);
        // T's last sample while scanning is a full bar.
        QCOMPARE(seen.at("T").last(), 1.0);
        // After the run, every bar is back at 0.
        for (const ServiceRowModel *row : _panel->rowList())
            QCOMPARE(row->progress(), 0.0);
    }

    // The page makes the panel with its home screen and reaches the rows and their details.
    void madeByQml()
    {
        QVERIFY(signIn());
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // Inline QML with an empty URL. It reads the three rows' names and the title of F's
        // detail.
        component.setData("import Tallyvane\n"
                          "AllowancePanelModel {\n"
                          "    readonly property var names: [rows[0].displayName,\n"
                          "        rows[1].displayName, rows[2].displayName]\n"
                          "    readonly property string detailTitle: rows[2].createDetail().title\n"
                          "}",
                          QUrl());
        // The home screen is passed in as an initial property.
        const std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("home"), QVariant::fromValue(_home.get())}}));
        auto *panel = qobject_cast<AllowancePanelModel *>(made.get());
        // On failure, the component's errors are printed.
        QVERIFY2(panel, qPrintable(component.errorString()));
        QCOMPARE(panel->property("names").toStringList(),
                 (QStringList{"Vận chuyển", "Giao hàng", "Giao đồ ăn"}));
        // Before any run, F's detail counts 0 orders and shows no period.
        QCOMPARE(panel->property("detailTitle").toString(), QStringLiteral("Giao đồ ăn · 0 chuyến"));
        // The row's scan belongs to the home screen's CheckRun.
        QCOMPARE(panel->row("F")->scan()->checkRun(), _home->checkRun());
    }

    // Unticked while its scan runs, a row says the scan stopped, not an earlier result.
    void untickedDuringItsScanShowsStopped()
    {
        // With only T selected, one run gives T an earlier result.
        QVERIFY(signIn("T"));
        QVERIFY(runToTheEnd());
        ServiceRowModel *trips = _panel->row("T");
        QVERIFY(!trips->isStopped());

        // P is ticked so the next run still has a service once T is unticked.
        _panel->toggleService("P");
        // T is unticked on its first status change while scanning. The ticked() check stops it
        // from being toggled back.
        connect(trips, &ServiceRowModel::statusChanged, this, [&] {
            if (trips->scanning() && trips->ticked())
                _panel->toggleService("T");
        });
        QVERIFY(runToTheEnd());
        QVERIFY(trips->isStopped());
        QVERIFY(!trips->showsDetail());
        QCOMPARE(trips->statusText(), QStringLiteral("Đã dừng: bỏ chọn khi đang tính"));
        // P is counted normally in the same run.
        QCOMPARE(_panel->row("P")->statusText(), resultLine("P"));
    }

    void dailyCheckSaysWhenItsProgramIsGone_data()
    {
        QTest::addColumn<QString>("change"); // what became of the program the unit runs
        QTest::addColumn<QString>("fault");  // %1 the unit's program, %2 this one
        QTest::newRow("still there") << u"none"_qs << QString();
        // The link to this program is moved away.
        QTest::newRow("moved") << u"moved"_qs << u"không còn chương trình ở %1"_qs;
        QTest::newRow("deleted") << u"deleted"_qs << u"không còn chương trình ở %1"_qs;
        // /bin/sh is copied to the link's path, so another program sits there.
        QTest::newRow("another program in its place")
            << u"replaced"_qs << u"%1 không phải chương trình đang mở (%2)"_qs;
        // The installed service file is emptied, so no command can be read from it.
        QTest::newRow("unit without its command")
            << u"damaged"_qs << u"không đọc được lệnh đã cài"_qs;
    }

    // The daily job installed through a link to this program, which then goes: the panel says
    // the job cannot run and why, and "Cài lại" installs it for this program again.
    void dailyCheckSaysWhenItsProgramIsGone()
    {
        QFETCH(QString, change);
        QFETCH(QString, fault);
        QTemporaryDir folder;
        // This test's own executable.
        const QString program = QCoreApplication::applicationFilePath();
        const QString link = folder.filePath(u"bin/tallyvane"_qs);
        QVERIFY(QDir().mkpath(folder.filePath(u"bin"_qs)));
        // The job is installed through a symbolic link to it.
        QVERIFY(QFile::link(program, link));
        // Units go under the temporary folder, and a command runner returns 0 for every call
        // without running anything.
        _timer = std::make_unique<SystemdUserTimer>(
            folder.filePath(u"units"_qs),
            [](QString, QStringList) -> QCoro::Task<int> { co_return 0; });
        // Installed for hour 6 with the link's command. The install's result must be empty.
        QVERIFY(!waitForTask(_timer->install(6, DailyCheck::command(link))));

        if (change == u"moved")
            QVERIFY(QFile::rename(link, folder.filePath(u"tallyvane"_qs)));
        else if (change == u"deleted")
            QVERIFY(QFile::remove(link));
        else if (change == u"replaced")
            QVERIFY(QFile::remove(link) && QFile::copy(u"/bin/sh"_qs, link));
        else if (change == u"damaged")
            QVERIFY(QFile::resize(_timer->serviceFile(), 0));

        QVERIFY(signIn());
        // Availability is found out after sign-in, so it is polled.
        QTRY_VERIFY(_panel->dailyCheckAvailable());
        QVERIFY(_panel->dailyCheckOn());
        QCOMPARE(_panel->dailyCheckHour(), 6);
        QCOMPARE(_panel->dailyCheckBroken(), !fault.isNull());
        // In the expected notice, %1 becomes the link and %2 this program.
        QCOMPARE(_panel->dailyCheckNotice(),
                 fault.isNull()
                     ? QString()
                     : u"Tự check mỗi ngày không chạy được: "_qs +
                           QString(fault).replace(u"%1"_qs, link).replace(u"%2"_qs, program));
        if (fault.isNull())
            return;

        // Reinstalling runs in the background; its end is awaited through dailyCheckBusy.
        _panel->reinstallDailyCheck();
        QTRY_VERIFY(!_panel->dailyCheckBusy());
        QVERIFY(!_panel->dailyCheckBroken());
        QCOMPARE(_panel->dailyCheckNotice(), QString());
        // The hour is kept at 6, and the command now names this program directly.
        QCOMPARE(_timer->installedHour(), std::optional<int>(6));
        QCOMPARE(_timer->installedCommand(), DailyCheck::command(program));
    }
};

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestAllowancePanelModel)
#include "tst_allowance_panel_model.moc"
