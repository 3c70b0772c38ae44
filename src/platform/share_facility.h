#pragma once

#include <QString>

// What became of a shared text, for the screen to say.
struct ShareOutcome {
    // The whole text is on the clipboard.
    bool copied = false;
    // A program offered to send it (a new mail message).
    bool sendOffered = false;
};

class ShareFacility {
public:
    virtual ~ShareFacility() = default;
    virtual ShareOutcome share(const QString &text, const QString &subject) = 0;
};
