#pragma once

#include <QString>

class DeviceIdentifier {
public:
    virtual ~DeviceIdentifier() = default;
    // The empty text when the platform cannot tell.
    virtual QString deviceId() = 0;
};
