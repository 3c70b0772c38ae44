/*
 * Builds the context the screens share on top of CheckContext, owns the RunArchive made from the
 * result store, and holds the one notice the window shows at start. A reset and a locked store
 * both write that same notice, so whichever is reported later replaces the earlier text.
 */
#include "app_context.h"

#include "session.h"

AppContext::AppContext(ApiService &api, ShareFacility &share, Clock clock, Session &config,
                       SessionStorage &storage, UrlOpener &urlOpener, QObject *parent)
    : CheckContext(api, share, std::move(clock), parent), _config(config), _storage(storage),
      _urlOpener(urlOpener)
{
}

std::optional<bool> AppContext::desktopPrefersDark() const
{
    // With no scheme function set, the desktop counts as saying nothing, so callers get nullopt.
    return _desktopScheme ? _desktopScheme() : std::nullopt;
}

void AppContext::noteSessionReset(const QString &keptAt)
{
    _sessionResetNotice =
        QStringLiteral("Dữ liệu đã lưu bị hỏng nên Tallyvane bắt đầu lại từ đầu: hãy đăng nhập "
                       "lại. Bản cũ vẫn được giữ tại:\n%1")
            .arg(keptAt);
    emit sessionResetNoticeChanged();
}

void AppContext::noteStoreLocked(const QString &file)
{
    _sessionResetNotice =
        QStringLiteral("Dữ liệu đã lưu đang bị một chương trình khác khóa nên Tallyvane không lưu "
                       "được các thay đổi trong lần chạy này (đăng nhập, lựa chọn, kết quả kiểm "
                       "tra). Tệp bị khóa:\n%1")
            .arg(file);
    emit sessionResetNoticeChanged();
}

void AppContext::setResults(ResultStore *results)
{
    _results = results;
    // A null store leaves no archive, and the base context is then handed null as well.
    _archive = results ? std::make_unique<RunArchive>(*results, _config) : nullptr;
    setArchive(_archive.get());
}
