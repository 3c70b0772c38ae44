#pragma once

#include "url_opener.h"

#include <QList>

// URL opener for tests: records every address it is asked to open, in order.
class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }

    QList<QUrl> opened;
};
