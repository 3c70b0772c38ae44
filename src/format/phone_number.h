#pragma once

#include <QString>

#include <optional>

// Vietnamese phone numbers as people type them into the login panel.
namespace PhoneNumber {

// The national form, "0" and nine digits, of a number typed as "0901234567", "+84901234567" or
// "84901234567", with spaces, dots or hyphens between the digits; nothing for any other text.
std::optional<QString> national(const QString &typed);

// False as soon as the text holds what no phone number has (a letter, a "+" after the start,
// more digits than any form): a number still being typed passes.
bool mayBecomeNumber(const QString &typed);

} // namespace PhoneNumber
