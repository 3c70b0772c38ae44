/*
 * Checks that MachineDeviceIdentifier turns a raw machine id into a keyed SHA-256 hash in
 * lowercase hex and gives the empty text when there is no raw id. On this machine it must return
 * the same value each time, never the raw id. The constructor can take a function that supplies
 * the raw id, which lets the first test fix its input.
 */
#include "machine_device_identifier.h"

#include <QRegularExpression>
#include <QTest>

class TestMachineDeviceIdentifier : public QObject {
    Q_OBJECT

private slots:
    void keyedHashOfTheRawId_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no machine id gives the empty text") << QByteArray() << QString();
        // HMAC-SHA256 with key "Tallyvane", computed independently.
        QTest::newRow("machine id")
            << QByteArray("4c1b2f0e9a8d47e6b3c5a1f2d0e9c8b7")
            << QStringLiteral("7206dd968fb72a474e7a3e0a464c9164b065087f4d2b3e64f7d8d2fc987639be");
    }

    void keyedHashOfTheRawId()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        // The lambda holds a copy of raw, so the identifier hashes the row's value instead of this
        // machine's id.
        MachineDeviceIdentifier identifier([raw] { return raw; });
        QCOMPARE(identifier.deviceId(), expected);
    }

    void thisMachineIsStableAndNeverRaw()
    {
        MachineDeviceIdentifier identifier;
        const QString id = identifier.deviceId();
        // A second call must return the same id.
        QCOMPARE(identifier.deviceId(), id);
        if (id.isEmpty())
            QSKIP("this machine has no unique id");
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
        QVERIFY2(hex.match(id).hasMatch(), qPrintable(id));
        // The raw id must not appear anywhere in the result.
        QVERIFY(!id.contains(QString::fromLatin1(QSysInfo::machineUniqueId())));
    }
};

QTEST_GUILESS_MAIN(TestMachineDeviceIdentifier)
#include "tst_machine_device_identifier.moc"
