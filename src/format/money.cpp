#include "money.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>

#include <memory>
#include <stdexcept>

namespace {

// Built once per thread: loading the locale data costs far more than a format call, and ICU
// formatters are not meant to be shared across threads without care.
const icu::DecimalFormat &currencyFormatter()
{
    thread_local const std::unique_ptr<const icu::DecimalFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale("vi_VN"), status);
        auto format = std::make_unique<icu::DecimalFormat>(icu::UnicodeString("#,##0.#"),
                                                           symbols.release(), status);
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("amount format unavailable: ") +
                                     u_errorName(status));
        // Half away from zero, as money is rounded by hand: 0.25 -> 0,3 and -0.25 -> -0,3.
        format->setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
        return format;
    }();
    return *formatter;
}

// ICU keeps the sign of -0.0 and of amounts that round to zero ("-0"); an amount shown as zero
// carries no sign.
bool showsZero(const icu::UnicodeString &text)
{
    bool hasDigit = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        const UChar c = text.charAt(i);
        if (c >= u'1' && c <= u'9')
            return false;
        hasDigit = hasDigit || c == u'0';
    }
    return hasDigit;
}

} // namespace

namespace Money {

QString format(double amount)
{
    icu::UnicodeString text;
    currencyFormatter().format(amount, text);
    if (text.charAt(0) == u'-' && showsZero(text))
        text.remove(0, 1);
    text.append(u'đ');
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace Money
