#pragma once

#include "share_facility.h"

#include <QList>

// Share facility for tests: records every share in order.
class RecordingShareFacility : public ShareFacility {
public:
    struct Share {
        QString text;
        QString subject;
    };

    ShareOutcome share(const QString &text, const QString &subject) override;

    QList<Share> shares;
    // What every share answers.
    ShareOutcome outcome{true, true};
};
