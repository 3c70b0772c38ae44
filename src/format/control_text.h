#pragma once

#include <QString>

// Text from the service made safe to hand to a terminal or a spreadsheet: a terminal runs C0
// and C1 controls as commands (an escape sequence can rewrite the screen or the window title),
// and bidirectional overrides make a text read otherwise than it is.
namespace ControlText {

// C0 and C1 controls, DEL, and the bidirectional embeddings, overrides and isolates.
bool isControl(QChar c);
// `text` without its controls, except those listed in `kept` ("\n" for a report's lines).
QString withoutControls(const QString &text, const QString &kept = QString());

} // namespace ControlText
