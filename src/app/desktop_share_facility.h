#pragma once

#include "share_facility.h"

#include <functional>
#include <memory>

class UrlOpener;

// Desktops have no share sheet: the text goes to the clipboard, and a new mail message with the
// subject says to paste it. The text itself never goes into the address: mail programs cut long
// bodies short, and a desktop with no mail program writes the address it could not open to the
// log.
class DesktopShareFacility : public ShareFacility {
public:
    // Puts the text on the clipboard; whether it is there afterwards.
    using Copy = std::function<bool(const QString &)>;

    // The body of the mail message.
    static QString mailBody();

    // Opens the mail message with the desktop's URL opener.
    DesktopShareFacility();
    // `copy` defaults to the application's clipboard.
    explicit DesktopShareFacility(std::shared_ptr<UrlOpener> opener, Copy copy = {});

    ShareOutcome share(const QString &text, const QString &subject) override;

private:
    std::shared_ptr<UrlOpener> _opener;
    Copy _copy;
};
