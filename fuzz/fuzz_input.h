#pragma once

#include "json.h"
#include "json_reader.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

// What every target shares: the input as bytes, the client's way into JSON, and a failed
// expectation that libFuzzer keeps as a crash.
namespace FuzzInput {

inline QByteArrayView bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArrayView(data, static_cast<qsizetype>(size));
}

// The value as the client reads an answer, or nothing when JsonReader rejects it.
inline std::optional<Json> json(QByteArrayView bytes)
{
    try {
        return JsonReader::parse(bytes);
    } catch (const JsonReader::Error &) {
        return std::nullopt;
    }
}

inline void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz: expectation failed: %s\n", what);
        std::abort();
    }
}

} // namespace FuzzInput
