/*
 * Reads the published update JSON into an Updater and chooses the download link for a platform
 * name. fromJson rejects a document whose "download_links" is missing or not an object before
 * reading anything; the version and notes come from the top level, the two links from inside that
 * object.
 */
#include "updater.h"

#include "dev_config.h"
#include "map_parser.h"

namespace {

QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? QStringLiteral("null") : MapParser::textForm(*it);
}

} // namespace

Updater Updater::fromJson(const Json &object)
{
    const auto links = object.find("download_links");
    if (links == object.end() || !links->is_object())
        throw RecordError("\"download_links\" is missing or not an object");
    Updater updater;
    updater.lastestVersion = textOf(object, "lastest_version");
    updater.androidLink = textOf(*links, "android");
    updater.macLink = textOf(*links, "mac");
    updater.notes = textOf(object, "notes");
    return updater;
}

QString Updater::getLinkDownload(const QString &productType) const
{
    if (productType == u"android")
        return androidLink;
    // Older Qt versions name macOS "osx".
    if (productType == u"macos" || productType == u"osx")
        return macLink;
    return QString();
}
