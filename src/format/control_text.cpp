/*
 * Removes characters a terminal would run as commands, or that reverse text direction, from a
 * text, keeping only the ones the caller names in `kept`.
 */
#include "control_text.h"

namespace ControlText {

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // One range, 0x7F to 0x9F, covers DEL and every C1 control.
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

QString withoutControls(const QString &text, const QString &kept)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c) || kept.contains(c))
            result.append(c);
    return result;
}

} // namespace ControlText
