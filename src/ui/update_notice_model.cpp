#include "update_notice_model.h"

#include "api_service.h"
#include "app_context.h"
#include "blank_text.h"
#include "ui_logging.h"
#include "url_opener.h"
#include "version.h"

#include <QSysInfo>
#include <QUrl>

namespace {

// Only an address a browser opens: anything else would hand the opener a file or a program.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

} // namespace

UpdateNoticeModel::UpdateNoticeModel(QObject *parent)
    : QObject(parent), _productType(QSysInfo::productType())
{
}

QString UpdateNoticeModel::updateNoticeTitle() const
{
    return _updateInfo ? QStringLiteral("CÓ PHIÊN BẢN MỚI (") + _updateInfo->latestVersion + u')'
                       : QString();
}

QCoro::Task<void> UpdateNoticeModel::check(AppContext *app)
{
    QPointer<UpdateNoticeModel> self(this);
    _app = app;
    std::optional<UpdateInfo> updateInfo;
    try {
        updateInfo = co_await app->api().getUpdateInfo();
    } catch (...) {
        // Nothing is shown for an update check that failed; the service layer has logged it.
    }
    if (!self || _retired) {
        qCDebug(lcHome) << "The answer to" << "the update check"
                        << "came after its home screen was replaced; ignored";
        co_return;
    }
    if (!updateInfo)
        co_return;
    _updateInfo = std::move(updateInfo);
    emit updateInfoChanged();
    // Any difference, an older published version included, calls for the notice.
    if (_updateInfo->latestVersion != QString::fromLatin1(Tallyvane::version)) {
        _showsUpdateNotice = true;
        emit showsUpdateNoticeChanged();
    }
}

void UpdateNoticeModel::downloadUpdate()
{
    if (_showsUpdateNotice) {
        _showsUpdateNotice = false;
        emit showsUpdateNoticeChanged();
    }
    if (!_updateInfo || !_app)
        return;
    const QString link = _updateInfo->getLinkDownload(_productType);
    if (isEmpty(link))
        return;
    const QUrl url(link, QUrl::StrictMode);
    if (!isWebAddress(url))
        return;
    _app->urlOpener().openUrl(url);
}

void UpdateNoticeModel::remindLater()
{
    // This screen only: the next start asks for the published version again.
    if (!_showsUpdateNotice)
        return;
    _showsUpdateNotice = false;
    emit showsUpdateNoticeChanged();
}
