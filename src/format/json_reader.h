#pragma once

#include "json_fwd.h"

#include <QByteArrayView>

#include <stdexcept>
#include <string>

// Reading JSON from outside the program with bounds, so that a hostile or broken answer fails as
// one error instead of exhausting memory or the stack of whatever walks the value afterwards.
namespace JsonReader {

inline constexpr qsizetype defaultMaxBytes = 8 * 1024 * 1024;
inline constexpr int defaultMaxDepth = 128;

struct Limits {
    qsizetype maxBytes = defaultMaxBytes;
    // Levels of arrays and objects; a lone number or text is level 0, "[]" is level 1.
    int maxDepth = defaultMaxDepth;
};

// The message never quotes the input, which may hold a secret.
class Error : public std::runtime_error {
public:
    enum class Kind { TooLarge, TooDeep, NotUtf8, NotJson };
    Error(Kind kind, const std::string &message);
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// Parses strict UTF-8 bytes (a leading byte order mark is skipped) as one JSON value of any kind.
// Checks the size, then the nesting and UTF-8 in one pass that does not recurse, before the
// parser builds anything. Messages name the byte, counted from 1, where reading stopped. Throws
// Error.
Json parse(QByteArrayView bytes, const Limits &limits = {});

} // namespace JsonReader
