#include "blank_text.h"

#include <algorithm>

// Same test of white space as QString::trimmed, without building the trimmed copy.
bool isNotEmpty(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); });
}
