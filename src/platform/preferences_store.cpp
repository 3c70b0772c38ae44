/*
 * Checks a stored value against the kind the caller asks for. The held kind is returned and an
 * empty slot gives nothing. The other kind throws PreferencesError naming the key.
 */
#include "preferences_store.h"

template <typename T>
std::optional<T> preferenceOfKind(const PreferenceValue &value, const QString &key)
{
    if (const auto *held = std::get_if<T>(&value))
        return *held;
    if (std::holds_alternative<std::monostate>(value))
        return std::nullopt;
    const auto text = std::is_same_v<T, QString>
                          ? QStringLiteral("The preference \"%1\" holds an integer, not a text")
                          : QStringLiteral("The preference \"%1\" holds a text, not an integer");
    throw PreferencesError(text.arg(key).toStdString());
}

// Explicit instantiations for the two kinds, since the template's body is only in this file.
template std::optional<QString> preferenceOfKind<QString>(const PreferenceValue &, const QString &);
template std::optional<qint64> preferenceOfKind<qint64>(const PreferenceValue &, const QString &);
