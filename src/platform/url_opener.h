/*
 * Interface for opening a URL; openUrl reports whether it was opened.
 */
#pragma once

#include <QUrl>

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};
