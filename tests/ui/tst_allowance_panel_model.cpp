#include "allowance_panel_model.h"
#include "detail_list_model.h"
#include "double_parser.h"
#include "home_fixture.h"
#include "home_page_model.h"
#include "service_kind.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <map>

Q_IMPORT_QML_PLUGIN(TallyvanePlugin)

namespace {

QString money(double amount)
{
    return DoubleParser::toVexaCurrencyFormat(amount);
}

enum class Fault { None, CloseConnection, Refused };

} // namespace

class TestAllowancePanelModel : public QObject {
    Q_OBJECT

    const QDate _today = QDate::currentDate();
    StandInService _standIn{StandInOptions{.today = _today}};
    std::optional<HomeFixture> _f;
    std::unique_ptr<HomePageModel> _home;
    std::unique_ptr<AllowancePanelModel> _panel;

    // A signed-in home screen and its panel; false when the panel did not come.
    bool signIn(const QString &selection = QString())
    {
        _panel.reset();
        _home.reset();
        // A fixed day, so that the client and the stand-in agree on the month.
        _f.emplace(_standIn, [today = _today] { return QDateTime(today, QTime(12, 0)); });
        // The cap as the store writes it: a floating-point number.
        QString record = QStringLiteral(R"({"userInfo":{"user_name":"%2","user_id":"%1"},)"
                                        R"("maxVazaZoro":1500000.0)");
        if (!selection.isNull())
            record += QStringLiteral(R"(,"selectedService":"%1")").arg(selection);
        _f->storeRecord(record + u'}');
        _home = std::make_unique<HomePageModel>(&_f->context);
        _panel = std::make_unique<AllowancePanelModel>(_home.get());
        return QTest::qWaitFor([this] { return _home->showsAllowancePanel(); }, 20000);
    }

    bool runToTheEnd()
    {
        QSignalSpy ended(_home->bloc(), &MainBloc::totalChanged);
        _panel->check();
        return !ended.isEmpty() || ended.wait(60000);
    }

    StandInService::Expected expected(const QString &service) const
    {
        const MainBloc *bloc = _home->bloc();
        return _standIn.expected(service.at(0), bloc->periodStart(), bloc->periodEnd(),
                                 StandInService::demoAccount().userId);
    }

    static QString resultLine(const StandInService::Expected &figures)
    {
        return figures.count > 0
                   ? QStringLiteral("=> %1 chuyến | ").arg(figures.count) + money(figures.total)
                   : QStringLiteral("=> Chưa có chuyến nào");
    }

private slots:
    void initTestCase()
    {
        // Whole runs: every request and answer would drown the failures.
        QLoggingCategory::setFilterRules(QStringLiteral("tallyvane.*.debug=false"));
        _standIn.listen(0);
    }

    void init() { _standIn.reset(); }

    void cleanup()
    {
        _panel.reset();
        _home.reset();
        _f.reset();
    }

    void readCap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("cap"); // invalid: refused

        QTest::newRow("digits") << "1500000" << QVariant(1500000.0);
        QTest::newRow("blanks around") << "  2500000 \t" << QVariant(2500000.0);
        QTest::newRow("sign and fraction") << "-12.5" << QVariant(-12.5);
        QTest::newRow("point without fraction") << "+5." << QVariant(5.0);
        QTest::newRow("fraction alone") << ".25" << QVariant(0.25);
        QTest::newRow("exponent") << "1.5E6" << QVariant(1500000.0);
        QTest::newRow("signed exponent") << "25e-1" << QVariant(2.5);
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("blank") << "   " << QVariant();
        QTest::newRow("thousands with dots") << "1.500.000" << QVariant();
        QTest::newRow("thousands with commas") << "1,500,000" << QVariant();
        QTest::newRow("blank inside") << "1 500 000" << QVariant();
        QTest::newRow("letters") << "abc" << QVariant();
        QTest::newRow("hexadecimal") << "0x10" << QVariant();
        QTest::newRow("infinity") << "Infinity" << QVariant();
        QTest::newRow("not a number") << "NaN" << QVariant();
        QTest::newRow("point alone") << "." << QVariant();
        QTest::newRow("sign alone") << "-" << QVariant();
        QTest::newRow("exponent without digits") << "1e" << QVariant();
        QTest::newRow("exponent too large to hold") << "1e400" << QVariant();
        QTest::newRow("currency sign") << "1500000đ" << QVariant();
    }

    void readCap()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, cap);
        const std::optional<double> read = AllowancePanelModel::readCap(text);
        QCOMPARE(read.has_value(), cap.isValid());
        if (read)
            QCOMPARE(*read, cap.toDouble());
    }

    void maxCorpEdits_data()
    {
        QTest::addColumn<QStringList>("edits");  // the field's whole text after each edit
        QTest::addColumn<QList<double>>("caps"); // the stored cap after each edit

        QTest::newRow("1500000 typed one key at a time")
            << QStringList{"1", "15", "150", "1500", "15000", "150000", "1500000"}
            << QList<double>{1, 15, 150, 1500, 15000, 150000, 1500000};
        QTest::newRow("refused texts keep the last accepted cap")
            << QStringList{"7", "1.500.000", "abc", "0x10", "Infinity", ""}
            << QList<double>{7, 7, 7, 7, 7, 7};
        QTest::newRow("deleting back to empty keeps the last digit's cap")
            << QStringList{"25", "2", ""} << QList<double>{25, 2, 2};
    }

    void maxCorpEdits()
    {
        QFETCH(QStringList, edits);
        QFETCH(QList<double>, caps);
        QVERIFY(signIn());

        for (qsizetype i = 0; i < edits.size(); ++i) {
            const int savesBefore = _f->saves();
            const double capBefore = _f->config.maxVazaZoro();
            const bool accepted = _panel->editMaxCorp(edits.at(i));
            QCOMPARE(_f->config.maxVazaZoro(), caps.at(i));
            QCOMPARE(_f->storedRecord().value("maxVazaZoro").toDouble(), caps.at(i));
            // A refused text neither stores nor changes anything.
            QCOMPARE(_f->saves(), savesBefore + (accepted ? 1 : 0));
            if (!accepted)
                QCOMPARE(capBefore, caps.at(i));
        }
    }

    void greetingAndPeriodCaption()
    {
        QVERIFY(signIn());
        QCOMPARE(_panel->greeting(),
                 QStringLiteral("Chào mừng ") + StandInService::demoAccount().userName);
        const StandInService::Period period = StandInService::billingPeriod(_today);
        const auto caption = [](const QDate &start, const QDate &end) {
            return QStringLiteral("(tính từ 0 giờ %1 -> 23h59' %2)")
                .arg(start.toString(QStringLiteral("dd/MM")),
                     end.toString(QStringLiteral("dd/MM")));
        };
        QCOMPARE(_panel->periodCaption(),
                 caption(_home->bloc()->periodStart().date(), _home->bloc()->periodEnd().date()));
        QCOMPARE(_home->bloc()->periodStart().date(), period.start.date());

        QSignalSpy captionChanged(_panel.get(), &AllowancePanelModel::periodCaptionChanged);
        _panel->chooseMonth(HomePageModel::months().at(1));
        QCOMPARE(captionChanged.size(), 1);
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
        QVERIFY(_panel->row("T")->ticked());

        _panel->toggleService("T");
        QVERIFY(!_panel->row("T")->ticked());
        QCOMPARE(_f->storedRecord().value("selectedService").toString(), QStringLiteral("P,F"));
        _panel->toggleService("T");
        QVERIFY(_panel->row("T")->ticked());
        QCOMPARE(_home->bloc()->services(), (QStringList{"P", "F", "T"}));
        QCOMPARE(_f->storedRecord().value("selectedService").toString(), QStringLiteral("P,F,T"));

        QStringList announced;
        connect(_home->bloc(), &MainBloc::currentServiceAnnounced, this,
                [&](const QString &service) { announced.append(service); });
        QVERIFY(runToTheEnd());
        QCOMPARE(announced, (QStringList{"P", "F", "T"}));

        // Nothing selected: "Check" starts nothing.
        for (const QString &code : {u"P"_qs, u"F"_qs, u"T"_qs})
            _panel->toggleService(code);
        QSignalSpy busy(_home->bloc(), &MainBloc::busyChanged);
        _panel->check();
        QVERIFY(busy.isEmpty());
    }

    // What a run shows on the rows and in the result block, faults included.
    void runOutcomes_data()
    {
        QTest::addColumn<QString>("selection"); // stored; null: the default
        QTest::addColumn<QString>("faulty");    // the service whose history fails
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("failureLine"); // the faulty row's line; empty: any "Lỗi: "
        QTest::addColumn<QString>("incomplete");

        QTest::newRow("all three counted as the stand-in counts them")
            << QString() << QString() << int(Fault::None) << QString() << QString();
        QTest::newRow("parcel history cut off: named as a network failure")
            << QString() << "P" << int(Fault::CloseConnection) << QString()
            << QStringLiteral("Chưa tính: Giao hàng (lỗi mạng)");
        QTest::newRow("food service refuses: its message shown, the service named")
            << QString() << "F" << int(Fault::Refused) << QStringLiteral("Lỗi: Hệ thống bận")
            << QStringLiteral("Chưa tính: Giao đồ ăn (dịch vụ báo lỗi)");
        QTest::newRow("stored selection with a blank: the run ends, the code named")
            << "T, P" << QString() << int(Fault::None) << QString()
            << QStringLiteral("Chưa tính: \" P\" (mã không hợp lệ)");
    }

    void runOutcomes()
    {
        QFETCH(QString, selection);
        QFETCH(QString, faulty);
        QFETCH(int, fault);
        QFETCH(QString, failureLine);
        QFETCH(QString, incomplete);
        QVERIFY(signIn(selection));
        if (Fault(fault) == Fault::CloseConnection)
            _standIn.injectFault(configText(serviceKind(faulty)->historyPath),
                                 StandInService::Fault::closeConnection(), 10);
        else if (Fault(fault) == Fault::Refused)
            _standIn.injectFault(configText(serviceKind(faulty)->historyPath),
                                 StandInService::Fault::errorCode(500, "Hệ thống bận"), 10);
        QVERIFY(!_panel->showsResult());

        QVERIFY(runToTheEnd());
        QVERIFY(!_home->bloc()->busy());

        double sum = 0.0;
        for (const ServiceRowModel *row : _panel->rowList()) {
            const QString code = row->service();
            if (!_home->bloc()->services().contains(code)) {
                QVERIFY(!row->hasStatus());
                continue;
            }
            if (code == faulty) {
                QVERIFY(row->isError());
                QVERIFY(row->statusText().startsWith(QStringLiteral("Lỗi: ")));
                if (!failureLine.isEmpty())
                    QCOMPARE(row->statusText(), failureLine);
                QVERIFY(!row->showsDetail());
                continue;
            }
            const StandInService::Expected figures = expected(code);
            QVERIFY(!row->isError());
            QCOMPARE(row->statusText(), resultLine(figures));
            QCOMPARE(row->showsDetail(), figures.count > 0);
            const std::unique_ptr<DetailListModel> detail(row->createDetail());
            QStringList ids;
            for (int i = 0; i < detail->rowCount(); ++i)
                ids.append(detail->index(i).data(DetailListModel::EngagementIdRole).toString());
            QCOMPARE(ids, figures.ids);
            QCOMPARE(detail->title(), ServiceRowModel::displayNameOf(code));
            QCOMPARE(detail->totalText(), QStringLiteral("Total : ") + money(figures.total));
            sum += figures.total;
        }
        QVERIFY(_panel->showsResult());
        QCOMPARE(_panel->totalText(), QStringLiteral("Tổng cộng đã dùng : ") + money(sum));
        QCOMPARE(_panel->remainingText(),
                 QStringLiteral("Còn lại trong tháng : ") + money(1500000.0 - sum));
        QCOMPARE(_panel->incompleteText(), incomplete);
        QCOMPARE(_panel->showsIncomplete(), !incomplete.isEmpty());

        _panel->share();
        QCOMPARE(_f->share.shares.size(), 1);
        QVERIFY(!_f->share.shares.last().text.isEmpty());
    }

    // The remaining line takes a typed cap only at the next change of the screen, and goes
    // negative over the cap; a month choice leaves the shown totals alone.
    void remainingLineFollowsTheScreenNotTheTyping()
    {
        QVERIFY(signIn());
        QVERIFY(runToTheEnd());
        const double total = _home->bloc()->total().toDouble();
        QVERIFY(total > 1.0);
        const QString totalText = _panel->totalText();
        const QString shown = _panel->remainingText();

        QSignalSpy rendered(_panel.get(), &AllowancePanelModel::resultChanged);
        QVERIFY(_panel->editMaxCorp("1"));
        QCOMPARE(_panel->remainingText(), shown);
        QVERIFY(rendered.isEmpty());

        _panel->chooseMonth(HomePageModel::months().at(1));
        QCOMPARE(_panel->totalText(), totalText);
        QCOMPARE(_panel->remainingText(),
                 QStringLiteral("Còn lại trong tháng : ") + money(1 - total));
        QVERIFY(_panel->remainingText().contains(u'-'));
    }

    // Each row's bar fills from 0 towards 1 while it scans: pages first, then the checks.
    void progressRisesWhileScanning()
    {
        QVERIFY(signIn());
        std::map<QString, QList<double>> seen;
        for (ServiceRowModel *row : _panel->rowList()) {
            connect(row, &ServiceRowModel::statusChanged, this, [&seen, row] {
                if (row->scanning())
                    seen[row->service()].append(row->progress());
            });
        }
        QVERIFY(runToTheEnd());
        for (const auto &[service, values] : seen) {
            QVERIFY2(!values.isEmpty(), qPrintable(service));
            QCOMPARE(values.first(), 0.0);
            for (qsizetype i = 0; i < values.size(); ++i) {
                QVERIFY(values.at(i) >= 0.0 && values.at(i) <= 1.0);
                if (i > 0)
                    QVERIFY2(values.at(i) >= values.at(i - 1), qPrintable(service));
            }
        }
        // Trips are checked one by one once the pages are in: the bar reaches the end.
        QVERIFY(expected("T").count > 0);
        QCOMPARE(seen.at("T").last(), 1.0);
        for (const ServiceRowModel *row : _panel->rowList())
            QCOMPARE(row->progress(), 0.0);
    }

    // The page makes the panel with its home screen and reaches the rows and their details.
    void madeByQml()
    {
        QVERIFY(signIn());
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import Tallyvane\n"
                          "AllowancePanelModel {\n"
                          "    readonly property var names: [rows[0].displayName,\n"
                          "        rows[1].displayName, rows[2].displayName]\n"
                          "    readonly property string detailTitle: rows[2].createDetail().title\n"
                          "}",
                          QUrl());
        const std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("home"), QVariant::fromValue(_home.get())}}));
        auto *panel = qobject_cast<AllowancePanelModel *>(made.get());
        QVERIFY2(panel, qPrintable(component.errorString()));
        QCOMPARE(panel->property("names").toStringList(),
                 (QStringList{"Vận chuyển", "Giao hàng", "Giao đồ ăn"}));
        QCOMPARE(panel->property("detailTitle").toString(), QStringLiteral("Giao đồ ăn"));
        QCOMPARE(panel->row("F")->bloc()->mainBloc(), _home->bloc());
    }

    // Unticked while its scan runs, a row says the scan stopped, not an earlier result.
    void untickedDuringItsScanShowsStopped()
    {
        QVERIFY(signIn("T"));
        QVERIFY(runToTheEnd());
        ServiceRowModel *trips = _panel->row("T");
        QVERIFY(!trips->isStopped());

        _panel->toggleService("P");
        connect(trips, &ServiceRowModel::statusChanged, this, [&] {
            if (trips->scanning() && trips->ticked())
                _panel->toggleService("T");
        });
        QVERIFY(runToTheEnd());
        QVERIFY(trips->isStopped());
        QVERIFY(!trips->showsDetail());
        QCOMPARE(trips->statusText(), QStringLiteral("Đã dừng: bỏ chọn khi đang tính"));
        QCOMPARE(_panel->row("P")->statusText(), resultLine(expected("P")));
    }
};

QTEST_GUILESS_MAIN(TestAllowancePanelModel)
#include "tst_allowance_panel_model.moc"
