#pragma once

#include <QString>

class ShareFacility {
public:
    virtual ~ShareFacility() = default;
    virtual void share(const QString &text, const QString &subject) = 0;
};
