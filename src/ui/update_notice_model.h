#pragma once

#include "update_info.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

class AppContext;

// The update notice of one home screen: asks once for the published version and offers it when
// it differs from this one, until "TẢI NGAY" is pressed.
class UpdateNoticeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a home screen")
    // The published update information, empty until it has arrived.
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY updateInfoChanged)
    Q_PROPERTY(QString updateNotes READ updateNotes NOTIFY updateInfoChanged)
    Q_PROPERTY(QString updateNoticeTitle READ updateNoticeTitle NOTIFY updateInfoChanged)
    // The published version differs from this one and "TẢI NGAY" has not been pressed.
    Q_PROPERTY(bool showsUpdateNotice READ showsUpdateNotice NOTIFY showsUpdateNoticeChanged)

public:
    explicit UpdateNoticeModel(QObject *parent = nullptr);

    QString latestVersion() const { return _updateInfo ? _updateInfo->latestVersion : QString(); }
    QString updateNotes() const { return _updateInfo ? _updateInfo->notes : QString(); }
    QString updateNoticeTitle() const;
    bool showsUpdateNotice() const { return _showsUpdateNotice; }

    // The platform whose download link "TẢI NGAY" opens, as QSysInfo::productType() names it;
    // the running system's unless told otherwise.
    void setProductType(const QString &productType) { _productType = productType; }

    // Asks the service for the published version; an answer that comes once the screen is
    // retired, or this is gone, is dropped. Never throws.
    QCoro::Task<void> check(AppContext *app);
    // The screen was logged out of: nothing changes from then on.
    void retire() { _retired = true; }

    // "TẢI NGAY" in the update notice.
    Q_INVOKABLE void downloadUpdate();
    // Escape in the update notice: put off until the next start, nothing opened.
    Q_INVOKABLE void remindLater();

signals:
    void updateInfoChanged();
    void showsUpdateNoticeChanged();

private:
    QPointer<AppContext> _app;
    std::optional<UpdateInfo> _updateInfo;
    bool _showsUpdateNotice = false;
    bool _retired = false;
    QString _productType;
};
