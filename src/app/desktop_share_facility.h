#pragma once

#include "share_facility.h"

#include <memory>

class UrlOpener;

// Desktops have no share sheet: the text goes to the clipboard and into a new mail message.
class DesktopShareFacility : public ShareFacility {
public:
    // Opens the mail message with the desktop's URL opener.
    DesktopShareFacility();
    explicit DesktopShareFacility(std::shared_ptr<UrlOpener> opener);

    void share(const QString &text, const QString &subject) override;

private:
    std::shared_ptr<UrlOpener> _opener;
};
