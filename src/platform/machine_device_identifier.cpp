/*
 * Turns the platform's raw machine id into an id specific to this program, as a hex HMAC-SHA256
 * keyed with the program's name. The raw source defaults to QSysInfo::machineUniqueId.
 */
#include "machine_device_identifier.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

MachineDeviceIdentifier::MachineDeviceIdentifier(RawSource rawSource)
    : _rawSource(rawSource ? std::move(rawSource) : RawSource(&QSysInfo::machineUniqueId))
{
}

QString MachineDeviceIdentifier::deviceId()
{
    const QByteArray raw = _rawSource();
    if (raw.isEmpty())
        return QStringLiteral("");
    return QString::fromLatin1(QMessageAuthenticationCode::hash(raw, QByteArrayLiteral("Tallyvane"),
                                                                QCryptographicHash::Sha256)
                                   .toHex());
}
