#pragma once

#include "json.h"
#include "user_model.h"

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
struct DevConfig {
    std::optional<QString> flavor = QStringLiteral("qa");
    std::shared_ptr<UserModel> userInfo; // nobody signed in when null
    std::optional<QString> phone;
    double maxVazaZoro = 2000000.0;
    std::optional<QString> selectedService;

    // Throws RecordError on a field of the wrong kind.
    static DevConfig fromJson(const Json &object);
    Json toJson() const;

    // userInfo compares by identity; maxVazaZoro and selectedService take no part.
    friend bool operator==(const DevConfig &a, const DevConfig &b);
};

size_t qHash(const DevConfig &config, size_t seed = 0) noexcept;
