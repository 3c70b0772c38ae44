#pragma once

#include <QString>

#include <stdexcept>

// The configuration texts of the build are kept reversed and Base64-encoded.
namespace Base64Text {

// Reverses UTF-16 code units.
QString reverse(const QString &text);
// reverse, then Base64 (RFC 4648), then UTF-8. Throws DecodeError on malformed input.
QString decodeReversed(const QString &text);

class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Base64Text
