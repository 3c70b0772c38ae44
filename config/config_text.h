#pragma once

#include "string_ext.h"

#include <QString>

// One of the build's encoded configuration texts (EncodedConfig::...) in plain form. Decoded at
// each use, so that no plain value sits in memory longer than needed.
inline QString configText(const char *encoded)
{
    return StringExt::decodeBase64(QString::fromLatin1(encoded));
}
