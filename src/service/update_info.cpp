/*
 * Turns the published update JSON into an UpdateInfo and picks the download link for a platform
 * name. The nested "download_links" object is checked before any field is read, so a document
 * without it throws and gives no partial result.
 */
#include "update_info.h"

#include "json.h"
#include "session_record.h"
#include "json_fields.h"

namespace {

QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? QStringLiteral("null") : JsonFields::textForm(*it);
}

} // namespace

UpdateInfo UpdateInfo::fromJson(const Json &object)
{
    const auto links = object.find("download_links");
    if (links == object.end() || !links->is_object())
        throw RecordError("\"download_links\" is missing or not an object");
    UpdateInfo updateInfo;
    updateInfo.latestVersion = textOf(object, "lastest_version");
    updateInfo.androidLink = textOf(*links, "android");
    updateInfo.macLink = textOf(*links, "mac");
    updateInfo.notes = textOf(object, "notes");
    return updateInfo;
}

QString UpdateInfo::getLinkDownload(const QString &productType) const
{
    if (productType == u"android")
        return androidLink;
    // Older Qt versions name macOS "osx".
    if (productType == u"macos" || productType == u"osx")
        return macLink;
    // Every other platform name, e.g. "windows" or "ios", gets the empty text rather than either
    // link.
    return QString();
}
