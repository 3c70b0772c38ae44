#include "session_storage.h"

#include "credential_store.h"
#include "preferences_store.h"

#include <QtGlobal>

namespace {

DevConfig parseRecord(const QString &text)
{
    Json object;
    try {
        object = Json::parse(text.toStdString());
    } catch (const Json::parse_error &error) {
        // The parser's own message quotes the text, which may hold a token.
        throw RecordError("The text is not JSON (error at byte " + std::to_string(error.byte) + ")");
    }
    return DevConfig::fromJson(object);
}

// The backup of an unreadable record must not keep a token in the clear; a record that is at least
// JSON loses its inline token, anything else is kept as it was found.
QString withoutInlineToken(const QString &text)
{
    Json object = Json::parse(text.toStdString(), nullptr, false);
    if (!object.is_object() || !object.contains("userInfo") || !object["userInfo"].is_object())
        return text;
    Json &user = object["userInfo"];
    if (!user.contains("access_token") || user["access_token"].is_null())
        return text;
    user["access_token"] = nullptr;
    return QString::fromStdString(object.dump());
}

} // namespace

SessionStorage::SessionStorage(PreferencesStore &store, CredentialStore &credentials)
    : _store(store)
    , _credentials(credentials)
{
}

QCoro::Task<std::optional<DevConfig>> SessionStorage::readStored()
{
    const std::optional<QString> text = _store.getString(recordKey);
    if (!text)
        co_return std::nullopt;
    DevConfig config = parseRecord(*text);
    if (config.userInfo && !config.userInfo->accessToken)
        config.userInfo->accessToken = co_await _credentials.readToken();
    co_return config;
}

QCoro::Task<std::optional<DevConfig>> SessionStorage::restore()
{
    std::string failure;
    try {
        co_return co_await readStored();
    } catch (const RecordError &error) {
        failure = error.what();
    }
    if (const std::optional<QString> text = _store.getString(recordKey))
        _store.setString(unreadableKey, withoutInlineToken(*text));
    qWarning().noquote() << QStringLiteral("The stored session record cannot be read (%1); it is kept under \"%2\" and the "
                                               "program starts with the defaults.")
                                .arg(QString::fromStdString(failure), unreadableKey);
    co_return std::nullopt;
}

void SessionStorage::save(DevConfig &config, const QStringList &services)
{
    config.selectedService = services.join(u',');

    if (config.userInfo && config.userInfo->accessToken)
        _credentials.writeToken(*config.userInfo->accessToken);
    else
        _credentials.clearToken();

    Json object = config.toJson();
    if (object["userInfo"].is_object())
        object["userInfo"]["access_token"] = nullptr;
    try {
        _store.setString(recordKey, QString::fromStdString(object.dump()));
    } catch (const PreferencesError &error) {
        qWarning().noquote() << QStringLiteral("The session could not be saved: %1").arg(QString::fromUtf8(error.what()));
    }
}
