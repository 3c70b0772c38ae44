#include "desktop_share_facility.h"

#include "desktop_url_opener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrlQuery>

namespace {

QUrl mailtoUrl(const QString &subject)
{
    // Encoded up front so that '+' is not read as a space and no delimiter is left bare.
    const auto encoded = [](const QString &value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), encoded(subject));
    query.addQueryItem(QStringLiteral("body"), encoded(DesktopShareFacility::mailBody()));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setQuery(query);
    return url;
}

bool copyToClipboard(const QString &text)
{
    // No clipboard without a GUI application (the command line).
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    // A clipboard the desktop refuses to hand over (no focus on some compositors) reads back
    // something else.
    return clipboard->text() == text;
}

} // namespace

QString DesktopShareFacility::mailBody()
{
    return QStringLiteral("Báo cáo đã được chép vào bộ nhớ tạm: dán (Ctrl+V) vào đây.\n");
}

DesktopShareFacility::DesktopShareFacility()
    : DesktopShareFacility(std::make_shared<DesktopUrlOpener>())
{
}

DesktopShareFacility::DesktopShareFacility(std::shared_ptr<UrlOpener> opener, Copy copy)
    : _opener(std::move(opener)), _copy(copy ? std::move(copy) : Copy(&copyToClipboard))
{
}

ShareOutcome DesktopShareFacility::share(const QString &text, const QString &subject)
{
    ShareOutcome outcome;
    outcome.copied = _copy(text);
    // Without the text on the clipboard the message would point at nothing.
    if (outcome.copied)
        outcome.sendOffered = _opener->openUrl(mailtoUrl(subject));
    return outcome;
}
