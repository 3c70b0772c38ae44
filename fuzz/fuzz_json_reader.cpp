// JsonReader against the unbounded parser and the client's UTF-8 decoder. Small limits, so that
// inputs of fuzzing size reach both bounds.

#include "fuzz_input.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using FuzzInput::require;
using Kind = JsonReader::Error::Kind;

constexpr JsonReader::Limits limits{1024, 8};

// Without recursion: the unbounded parser can build values deeper than any stack allows.
int depthOf(const Json &root)
{
    int deepest = 0;
    std::vector<std::pair<const Json *, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json &element : *value)
            pending.emplace_back(&element, depth + 1);
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes = FuzzInput::bytes(data, size);
    std::optional<Json> read;
    std::optional<Kind> failure;
    try {
        read = JsonReader::parse(bytes, limits);
    } catch (const JsonReader::Error &error) {
        failure = error.kind();
    }

    if (bytes.size() > limits.maxBytes) {
        require(failure == Kind::TooLarge, "input over the size limit fails as too large");
        return 0;
    }
    require(failure != Kind::TooLarge, "input within the size limit is not too large");

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        require(failure.has_value(), "what the client's decoder rejects fails");
        return 0;
    }
    require(failure != Kind::NotUtf8, "what the client's decoder takes is UTF-8");

    // The parser stops at a NUL byte as at the end of the input; JSON has none.
    if (bytes.contains('\0')) {
        require(failure.has_value(), "a NUL byte fails");
        return 0;
    }
    const Json plain = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (plain.is_discarded()) {
        require(failure.has_value(), "what the parser rejects fails");
        return 0;
    }
    const bool tooDeep = depthOf(plain) > limits.maxDepth;
    require(tooDeep == (failure == Kind::TooDeep), "too deep exactly when nested beyond the limit");
    require(tooDeep || (read && *read == plain),
            "JSON within the limits reads as the parser reads it");
    return 0;
}
