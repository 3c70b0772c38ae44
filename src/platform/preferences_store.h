#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <variant>

class PreferencesError : public std::runtime_error {
public:
    explicit PreferencesError(const std::string &what, bool diskFull = false)
        : std::runtime_error(what), _diskFull(diskFull)
    {
    }
    // The disk had no room for the write: something the user can mend, so said in words.
    bool diskFull() const { return _diskFull; }

private:
    bool _diskFull;
};

// Key-value store of texts and integers. Values keep their kind: reading a key as the other kind
// throws PreferencesError. Payment-check answers live in a namespace of their own, so an order
// identifier can never overwrite one of the program's keys.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString &key) = 0;
    virtual std::optional<qint64> getInt(const QString &key) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setInt(const QString &key, qint64 value) = 0;
    virtual void remove(const QString &key) = 0;
    // Sets `key` to `value` when neither it nor any key of `takenBy` holds a value, whatever
    // value that is, in one transaction: of several programs claiming the same key at once, one
    // only is told true. Throws PreferencesError when the store cannot be read or written.
    virtual bool claim(const QString &key, const QString &value,
                       const QStringList &takenBy = {}) = 0;

    virtual std::optional<QString> getCachedAnswer(const QString &orderId) = 0;
    virtual void setCachedAnswer(const QString &orderId, const QString &json) = 0;
};

// What a key holds; monostate when nothing is stored.
using PreferenceValue = std::variant<std::monostate, QString, qint64>;

// The value as kind T (QString or qint64), nothing when absent. Throws PreferencesError naming
// `key` when it holds the other kind.
template <typename T>
std::optional<T> preferenceOfKind(const PreferenceValue &value, const QString &key);
