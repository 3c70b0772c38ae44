#pragma once

#include "url_opener.h"

// Opens addresses with the desktop's default handler for their scheme.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};
