#pragma once

#include "base64_text.h"

#include <QString>

// One of the build's encoded configuration texts (EncodedConfig::...) in plain form. Decoded at
// each use, so that no plain value sits in memory longer than needed.
inline QString configText(const char *encoded)
{
    return Base64Text::decodeReversed(QString::fromLatin1(encoded));
}
