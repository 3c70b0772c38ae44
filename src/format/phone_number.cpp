#include "phone_number.h"

namespace {

constexpr qsizetype subscriberDigits = 9;
// "84" and the subscriber digits: the longest of the forms.
constexpr qsizetype mostDigits = 2 + subscriberDigits;

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u'.' || c == u'-';
}

// The digits of `typed` and whether it opens with "+"; nothing when it holds anything else.
// Only ASCII digits: a digit of another script is no key on a phone pad.
std::optional<std::pair<QString, bool>> digitsOf(const QString &typed)
{
    QString digits;
    bool international = false;
    for (const QChar c : typed) {
        if (c >= u'0' && c <= u'9') {
            digits += c;
        } else if (c == u'+' && digits.isEmpty() && !international) {
            international = true;
        } else if (!isSeparator(c)) {
            return std::nullopt;
        }
    }
    return std::pair{digits, international};
}

} // namespace

namespace PhoneNumber {

std::optional<QString> national(const QString &typed)
{
    const auto parts = digitsOf(typed);
    if (!parts)
        return std::nullopt;
    const auto &[digits, international] = *parts;

    QString subscriber;
    if (digits.startsWith(u"84") && digits.size() == mostDigits)
        subscriber = digits.mid(2);
    else if (!international && digits.startsWith(u'0') && digits.size() == 1 + subscriberDigits)
        subscriber = digits.mid(1);
    // The trunk "0" is never the first digit of a subscriber number: "+840..." or "00..." is
    // a number typed wrong, not one to guess at.
    if (subscriber.size() != subscriberDigits || subscriber.startsWith(u'0'))
        return std::nullopt;
    return u'0' + subscriber;
}

bool mayBecomeNumber(const QString &typed)
{
    const auto parts = digitsOf(typed);
    return parts && parts->first.size() <= mostDigits;
}

} // namespace PhoneNumber
