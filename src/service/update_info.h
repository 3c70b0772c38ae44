#pragma once

#include "json_fwd.h"

#include <QObject>
#include <QString>
#include <QSysInfo>

// The published update information.
struct UpdateInfo {
    Q_GADGET
    Q_PROPERTY(QString latestVersion MEMBER latestVersion)
    Q_PROPERTY(QString androidLink MEMBER androidLink)
    Q_PROPERTY(QString macLink MEMBER macLink)
    Q_PROPERTY(QString notes MEMBER notes)

public:
    QString latestVersion;
    QString androidLink;
    QString macLink;
    QString notes;

    // Absent values give the text "null". Throws RecordError when "download_links" is not an
    // object.
    static UpdateInfo fromJson(const Json &object);

    // The link for the running system; the empty text where none is published.
    Q_INVOKABLE QString getLinkDownload() const { return getLinkDownload(QSysInfo::productType()); }
    // `productType` as QSysInfo::productType() names it.
    QString getLinkDownload(const QString &productType) const;
};
