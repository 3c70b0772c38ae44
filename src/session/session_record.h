#pragma once

#include "json_fwd.h"
#include "user_record.h"

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

// A stored record whose fields have other kinds than the reader allows.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session record kept between runs.
struct SessionRecord {
    std::optional<QString> flavor = QStringLiteral("qa");
    std::shared_ptr<UserRecord> userInfo; // nobody signed in when null
    std::optional<QString> phone;
    double cap = 2000000.0;
    std::optional<QString> selectedService;

    // Throws RecordError on a field of the wrong kind.
    static SessionRecord fromJson(const Json &object);
    Json toJson() const;

    // userInfo compares by identity; cap and selectedService take no part.
    friend bool operator==(const SessionRecord &a, const SessionRecord &b);
};

size_t qHash(const SessionRecord &config, size_t seed = 0) noexcept;
