#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

class ApiService;
class RunArchive;
class ShareFacility;

// What the check coordinators work with: the service operations, the share facility and the
// clock. Made once by the application and handed to every coordinator.
class CheckContext : public QObject {
    Q_OBJECT

public:
    // Gives the current local date-time.
    using Clock = std::function<QDateTime()>;

    CheckContext(ApiService &api, ShareFacility &share, Clock clock = &QDateTime::currentDateTime,
                 QObject *parent = nullptr);

    ApiService &api() const { return _api; }
    ShareFacility &share() const { return _share; }
    QDateTime now() const { return _clock(); }
    // Where every run that ends is kept; none keeps nothing.
    RunArchive *archive() const { return _archive; }
    void setArchive(RunArchive *archive) { _archive = archive; }

private:
    ApiService &_api;
    ShareFacility &_share;
    Clock _clock;
    RunArchive *_archive = nullptr;
};
