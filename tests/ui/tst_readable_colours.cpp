/*
 * Tests ReadableColours in two ways. It checks the contrast function against pairs whose ratio is
 * known, in both argument orders. It also checks that the error and warning colours reach a ratio
 * of at least 4.5 on background colours taken from the Material style itself. Those backgrounds
 * come from a small QML item built in a fresh engine for each theme. Theme names therefore pass
 * straight from the data rows into QML.
 */
#include "readable_colours.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// Error and warning words stay readable on every background the style draws in either theme, as
// the style itself reports those backgrounds.
class TestReadableColours : public QObject {
    Q_OBJECT

    // The style's backgrounds of `theme`: the window, a dialog, a popup, and the grey bar the
    // window keeps at its foot.
    static QList<QColor> backgrounds(const QString &theme)
    {
        // The engine is declared before the item, so the unique_ptr destroys the item first while
        // its engine still exists.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The theme string is spliced in as Material.%1, so it must be a Material theme enumerator
        // such as Dark or Light. The grey shade flips with it: Shade900 when dark, Shade200 when
        // light.
        component.setData(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls.Material
            Item {
                Material.theme: Material.%1
                readonly property var colours: [Material.backgroundColor, Material.dialogColor,
                    Material.color(Material.Grey, Material.theme === Material.Dark
                                   ? Material.Shade900 : Material.Shade200)]
            })")
                              .arg(theme)
                              .toUtf8(),
                          QUrl());
        const std::unique_ptr<QObject> item(component.create());
        // When the QML fails to load, the error is logged and an empty list is returned. The
        // caller's check for exactly three colours then fails, instead of looping over nothing and
        // passing.
        if (!item) {
            qWarning().noquote() << component.errorString();
            return {};
        }
        QList<QColor> colours;
        // Each entry of the QML var list arrives as a QVariant and is converted back to a QColor.
        for (const QVariant &colour : item->property("colours").toList())
            colours.append(colour.value<QColor>());
        return colours;
    }

private slots:
    void contrastOfKnownPairs_data()
    {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        // 21 and 1 are the two ends of the contrast scale: the darkest colour on the lightest, and
        // a colour on itself.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("the same colour") << QColor(0x30, 0x30, 0x30) << QColor(0x30, 0x30, 0x30)
                                         << 1.0;
        QTest::newRow("the style's red on its dark grey")
            << QColor(0xF4, 0x43, 0x36) << QColor(0x30, 0x30, 0x30) << 3.58;
    }

    void contrastOfKnownPairs()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        // Comparing at hundredths tolerates rounding. For example, any contrast from 3.575 up to
        // 3.585 becomes 358, which equals qRound(3.58 * 100).
        QCOMPARE(qRound(ReadableColours::contrast(first, second) * 100), qRound(ratio * 100));
        QCOMPARE(qRound(ReadableColours::contrast(second, first) * 100), qRound(ratio * 100));
    }

    void readableOnEveryBackground_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << QStringLiteral("Dark");
        QTest::newRow("light") << QStringLiteral("Light");
    }

    void readableOnEveryBackground()
    {
        QFETCH(QString, theme);
        // The same flag chooses the dark or light variant of the error and warning colours, so
        // words and backgrounds always come from one theme.
        const bool dark = theme == QStringLiteral("Dark");
        const QList<QColor> colours = backgrounds(theme);
        QCOMPARE(colours.size(), 3);
        for (const QColor &background : colours) {
            // Both colours are tried on all three backgrounds, making six checks per theme. A
            // failure message names both colours and the ratio found.
            for (const QColor &words : {ReadableColours::error(dark), ReadableColours::warning(dark)})
                QVERIFY2(ReadableColours::contrast(words, background) >= 4.5,
                         qPrintable(QStringLiteral("%1 on %2: %3")
                                        .arg(words.name(), background.name())
                                        .arg(ReadableColours::contrast(words, background))));
        }
    }
};

QTEST_MAIN(TestReadableColours)
#include "tst_readable_colours.moc"
