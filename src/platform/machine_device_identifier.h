#pragma once

#include "device_identifier.h"

#include <QByteArray>

#include <functional>

// The machine's unique id made specific to this program: the raw id must not be handed to a
// network peer, so what leaves the machine is a keyed hash of it.
class MachineDeviceIdentifier : public DeviceIdentifier {
public:
    using RawSource = std::function<QByteArray()>;

    explicit MachineDeviceIdentifier(RawSource rawSource = {});

    // Lowercase hex HMAC-SHA256 of the raw id keyed with the program's name; the empty text when
    // the platform has no id.
    QString deviceId() override;

private:
    RawSource _rawSource;
};
