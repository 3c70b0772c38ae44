#include "desktop_share_facility.h"

#include "desktop_url_opener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrlQuery>

namespace {

QUrl mailtoUrl(const QString &text, const QString &subject)
{
    // Encoded up front so that '+' is not read as a space and no delimiter is left bare.
    const auto encoded = [](const QString &value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), encoded(subject));
    query.addQueryItem(QStringLiteral("body"), encoded(text));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setQuery(query);
    return url;
}

} // namespace

DesktopShareFacility::DesktopShareFacility()
    : DesktopShareFacility(std::make_shared<DesktopUrlOpener>())
{
}

DesktopShareFacility::DesktopShareFacility(std::shared_ptr<UrlOpener> opener)
    : _opener(std::move(opener))
{
}

void DesktopShareFacility::share(const QString &text, const QString &subject)
{
    // Mail handlers may cut a long body short; the clipboard keeps the whole report.
    QGuiApplication::clipboard()->setText(text);
    _opener->openUrl(mailtoUrl(text, subject));
}
