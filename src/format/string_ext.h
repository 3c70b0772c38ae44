#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

// A null QString stands for an absent text throughout.
namespace StringExt {

// Strict "yyyy-MM-dd HH:mm:ss" as local time; anything else (trailing text included) gives nullopt.
std::optional<QDateTime> toDateWithFormat(const QString &text);
// Reverses UTF-16 code units.
QString reverse(const QString &text);
// reverse, then Base64 (RFC 4648), then UTF-8. Throws DecodeError on malformed input.
QString decodeBase64(const QString &text);

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace StringExt

bool isNotEmpty(const QString &text);
inline bool isEmpty(const QString &text) { return !isNotEmpty(text); }
