/*
 * Backs one home screen's allowance panel. It builds a row per service kind and, once the screen
 * is set, ties those rows and itself to the screen's check run. It turns that run's published
 * result into the strings of the result block. Every run or screen signal that can move the
 * figures calls _render, which works out the whole Result again and emits resultChanged only when
 * a field differs. Cap and selection edits are stored through the screen's cached configuration,
 * and share, save and CSV export all report through one notice. The daily check is made lazily
 * once the program has a user timer; its coroutines hold a shared pointer to it and a guarded
 * pointer to this model.
 */
#include "allowance_panel_model.h"

#include "app_context.h"
#include "cap_text.h"
#include "check_context.h"
#include "session.h"
#include "date_format.h"
#include "money.h"
#include "daily_check.h"
#include "order_csv.h"
#include "run_report.h"
#include "home_page_model.h"
#include "service_client.h"
#include "service_kind.h"
#include "session_storage.h"
#include "started_task.h"
#include "ui_logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

bool tokenRefused(const ServiceOutcome &outcome)
{
    // Comparing the optional kind with an enumerator is false when the kind is empty, so a failure
    // without a kind never counts as a refused token.
    return outcome.state == ServiceOutcome::State::Failed &&
           outcome.failure.kind == ServiceError::Kind::TokenRefused;
}

// Why a service was not counted, short enough for one line under the total.
QString reasonOf(const ServiceOutcome &outcome)
{
    // Stopped outcomes are worded by _failureText before this is reached; any other state that is
    // not Failed gets the bare word.
    if (outcome.state != ServiceOutcome::State::Failed)
        return QStringLiteral("lỗi");
    // A failure recorded without a kind is treated as bad data.
    if (!outcome.failure.kind)
        return QStringLiteral("dữ liệu lỗi");
    switch (*outcome.failure.kind) {
    case ServiceError::Kind::Transport:
    case ServiceError::Kind::Timeout:
        return QStringLiteral("lỗi mạng");
    case ServiceError::Kind::Rule:
        return QStringLiteral("dịch vụ báo lỗi");
    case ServiceError::Kind::TokenRefused:
        return QStringLiteral("phiên đăng nhập hết hạn");
    case ServiceError::Kind::Redirected:
        return QStringLiteral("dịch vụ chuyển hướng");
    case ServiceError::Kind::Decoding:
        return QStringLiteral("trả lời không đọc được");
    case ServiceError::Kind::Configuration:
        return QStringLiteral("thiếu cấu hình");
    case ServiceError::Kind::Incomplete:
        return QStringLiteral("lịch sử chưa đọc hết");
    }
    // Reached only for a kind value outside the enumerators listed, since each case returns.
    return QStringLiteral("lỗi");
}

// The model may be gone when the session answers: the check is kept alive by the task.
QCoro::Task<void> askDailyCheck(QPointer<AllowancePanelModel> model,
                                std::shared_ptr<DailyCheck> daily)
{
    co_await daily->refresh();
    // Tested after the await: the model can be destroyed while refresh is pending, and the
    // QPointer is then null.
    if (model)
        emit model->dailyCheckChanged();
}

QCoro::Task<void> changeDailyCheck(QPointer<AllowancePanelModel> model,
                                   std::shared_ptr<DailyCheck> daily, bool on, int hour)
{
    // setDailyCheck has already emitted for the start; this emission reports the end of the
    // install, move or removal.
    co_await daily->set(on, hour);
    if (model)
        emit model->dailyCheckChanged();
}

} // namespace

// setHome(nullptr) returns at once, so the rows exist but the panel stays unbound until the home
// property is set.
AllowancePanelModel::AllowancePanelModel(QObject *parent) : AllowancePanelModel(nullptr, parent) {}

AllowancePanelModel::AllowancePanelModel(HomePageModel *home, QObject *parent) : QObject(parent)
{
    // Rows follow the order of serviceKinds; they start without a check run and receive it in
    // setHome.
    for (const ServiceKind &kind : serviceKinds()) {
        auto *row = new ServiceRowModel(kind.code, nullptr, this);
        connect(row, &ServiceRowModel::statusChanged, this, &AllowancePanelModel::_render);
        _rows.append(row);
    }
    setHome(home);
}

void AllowancePanelModel::setHome(HomePageModel *home)
{
    // A null or repeated screen is a no-op, so setting the same value again from the panel emits
    // nothing.
    if (!home || home == _home)
        return;
    // A second, different screen only logs a warning; the rows keep the first screen's check run.
    if (_home) {
        qCWarning(lcHome, "AllowancePanelModel.home is set once; a different screen is ignored");
        return;
    }
    _home = home;
    CheckRun *checkRun = home->checkRun();
    for (ServiceRowModel *row : std::as_const(_rows))
        row->setCheckRun(checkRun);
    connect(checkRun, &CheckRun::periodChanged, this, &AllowancePanelModel::periodCaptionChanged);
    for (auto signal : {&CheckRun::servicesChanged, &CheckRun::busyChanged})
        connect(checkRun, signal, this, &AllowancePanelModel::checkStateChanged);
    // Several of these signals may fire together; _render compares against the last Result, so the
    // extra calls emit nothing.
    for (auto signal :
         {&CheckRun::periodChanged, &CheckRun::servicesChanged, &CheckRun::busyChanged,
          &CheckRun::totalChanged, &CheckRun::attemptChanged})
        connect(checkRun, signal, this, &AllowancePanelModel::_render);
    // A run starts the report afresh: what was said of the last one no longer holds. Its end,
    // once rendered above, sends the reader to what it found.
    connect(checkRun, &CheckRun::busyChanged, this, [this, checkRun] {
        // The notice is cleared as a success, so an already empty notice emits nothing.
        if (checkRun->busy()) {
            _runUnderWay = true;
            _setShareNotice(QString(), false);
            return;
        }
        // std::exchange clears the flag and returns its old value, so runEnded fires only once per
        // busy-then-idle pass seen here, and only if a result block exists.
        if (!std::exchange(_runUnderWay, false) || !showsResult())
            return;
        // The order sets the precedence: a refused token wins over an attempt, which wins over an
        // incomplete run.
        if (_result.sessionExpired)
            emit runEnded(RunLanding::SessionExpired);
        else if (showsAttempt())
            emit runEnded(RunLanding::Attempt);
        else if (showsIncomplete())
            emit runEnded(RunLanding::Incomplete);
        else
            emit runEnded(RunLanding::Total);
    });
    connect(home, &HomePageModel::signedInChanged, this, &AllowancePanelModel::greetingChanged);
    for (auto signal : {&HomePageModel::signedInChanged, &HomePageModel::bodyChanged,
                        &HomePageModel::selectedMonthChanged})
        connect(home, signal, this, &AllowancePanelModel::_render);
    // The getters now read from the screen, so every bound property is told at once.
    emit homeChanged();
    emit greetingChanged();
    emit periodCaptionChanged();
    emit checkStateChanged();
    // The daily job is found through the screen's program, which the page may hand it later:
    // the switch may have asked before.
    connect(home, &HomePageModel::appChanged, this, [this] {
        // _makeDailyCheck returns early once the check exists, so a later appChanged only
        // re-emits.
        _makeDailyCheck();
        emit dailyCheckChanged();
    });
    // The screen's program may already have its user timer.
    _makeDailyCheck();
    emit dailyCheckChanged();
    // A result that existed before the screen was bound shows at once.
    _render();
}

QQmlListProperty<ServiceRowModel> AllowancePanelModel::rows()
{
    return QQmlListProperty<ServiceRowModel>(this, &_rows);
}

ServiceRowModel *AllowancePanelModel::row(const QString &service) const
{
    // First row with that code; null for a code that has no row.
    for (ServiceRowModel *row : _rows) {
        if (row->service() == service)
            return row;
    }
    return nullptr;
}

QString AllowancePanelModel::greeting() const
{
    return QStringLiteral("Chào mừng ") + (_home ? _home->userName() : QString());
}

QString AllowancePanelModel::periodCaption() const
{
    if (!_home)
        return QString();
    // For a period from 1 to 30 November this reads "(tính từ 0 giờ 01/11 -> 23h59' 30/11)".
    const QString pattern = QStringLiteral("dd/MM");
    const CheckRun *checkRun = _home->checkRun();
    return QStringLiteral("(tính từ 0 giờ ") +
           DateFormat::format(checkRun->periodStart(), pattern) +
           QStringLiteral(" -> 23h59' ") +
           DateFormat::format(checkRun->periodEnd(), pattern) + u')';
}

bool AllowancePanelModel::editMaxCorp(const QString &text)
{
    // Without a screen or a program nothing can be stored: false, but no error line is shown.
    if (!_home || !_home->app())
        return false;
    const std::optional<double> cap = CapText::read(text);
    // A refused text leaves the stored cap as it was.
    if (!cap) {
        _setCapError(QStringLiteral("Hạn mức không hợp lệ"));
        return false;
    }
    _setCapError(QString());
    Session *config = _home->app()->config();
    // An unchanged cap still clears the error and returns true, but writes nothing and skips the
    // re-render.
    if (*cap != config->cap()) {
        config->setMaxVazaZoro(*cap);
        _save();
        _render();
    }
    return true;
}

void AllowancePanelModel::reviewMaxCorp(const QString &text)
{
    // This only lifts a flag; partial text that does not yet read as a cap leaves any flag where
    // it is.
    if (CapText::read(text))
        _setCapError(QString());
}

void AllowancePanelModel::_setCapError(const QString &text)
{
    // Unchanged text emits nothing.
    if (text == _capError)
        return;
    _capError = text;
    emit capErrorChanged();
}

void AllowancePanelModel::chooseMonth(const QString &month)
{
    if (_home)
        _home->setSelectedMonth(month);
}

void AllowancePanelModel::toggleService(const QString &service)
{
    if (!_home)
        return;
    CheckRun *checkRun = _home->checkRun();
    // With ["P", "T"], toggling "P" gives ["T"], and toggling "F" then gives ["T", "F"]: a code
    // rejoins at the end, not in row order.
    QStringList services = checkRun->services();
    if (services.contains(service))
        services.removeOne(service);
    else
        services.append(service);
    checkRun->setServices(services);
    _save();
}

bool AllowancePanelModel::canCheck() const
{
    // Requires a screen, no run under way and at least one selected service.
    return _home && !_home->checkRun()->busy() && !_home->checkRun()->services().isEmpty();
}

QString AllowancePanelModel::checkHint() const
{
    // The hint speaks only of an empty selection; a run under way disables Check with no hint.
    return _home && _home->checkRun()->services().isEmpty() ? QStringLiteral("Chọn ít nhất một dịch vụ")
                                                        : QString();
}

void AllowancePanelModel::check()
{
    // Guarded so that a click during a run, or with nothing selected, does nothing.
    if (canCheck())
        _home->checkRun()->startToCheck();
}

void AllowancePanelModel::signInAgain()
{
    if (_home)
        _home->logout();
}

void AllowancePanelModel::share()
{
    if (!_home)
        return;
    // When shareReport gives no outcome, the notice is left as it was.
    const std::optional<ShareOutcome> outcome = _home->checkRun()->shareReport(_cap());
    if (!outcome)
        return;
    // Only a failed copy counts as a failure; whether mail was offered is looked at only after a
    // successful copy.
    if (!outcome->copied)
        _setShareNotice(QStringLiteral("Không chép được báo cáo, hãy dùng \"Lưu báo cáo…\""), true);
    else if (!outcome->sendOffered)
        _setShareNotice(QStringLiteral("Đã chép báo cáo (không mở được chương trình thư)"), false);
    else
        _setShareNotice(QStringLiteral("Đã chép báo cáo"), false);
}

void AllowancePanelModel::saveReport(const QUrl &file)
{
    if (!_home)
        return;
    // A URL that is not a local file is used as its string form.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QSaveFile out(path);
    // QSaveFile replaces the target only on commit, so a failed open, write or commit leaves any
    // existing file untouched.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(_reportText().toUtf8()) < 0 || !out.commit()) {
        _setShareNotice(QStringLiteral("Không lưu được báo cáo: ") + out.errorString(), true);
        return;
    }
    _setShareNotice(QStringLiteral("Đã lưu báo cáo vào ") + QDir::toNativeSeparators(path), false);
}

QString AllowancePanelModel::_reportText() const
{
    // Called only after _home is checked. With no published run or no valid total the text is
    // empty.
    const std::optional<RunResult> &run = _home->checkRun()->result();
    return run && _home->checkRun()->total().isValid() ? RunReport::text(*run, _cap()) : QString();
}

double AllowancePanelModel::_cap() const
{
    // 0.0 when there is no screen or no program.
    return _home && _home->app() ? _home->app()->config()->cap() : 0.0;
}

void AllowancePanelModel::_setShareNotice(const QString &text, bool failed)
{
    // Clearing a notice that is already clear emits nothing.
    if (text == _shareNotice && failed == _shareFailed) {
        if (text.isEmpty())
            return;
        // The same words again, as after a second share: taken away and shown anew, so that a
        // screen reader says them again.
        _shareNotice.clear();
        emit shareNoticeChanged();
    }
    _shareNotice = text;
    _shareFailed = failed;
    emit shareNoticeChanged();
}

QByteArray AllowancePanelModel::csvDocument() const
{
    // Without a screen the document is still built, from an empty list.
    if (!_home)
        return OrderCsv::document({});
    const std::optional<RunResult> &run = _home->checkRun()->result();
    return OrderCsv::document(run ? OrderCsv::countedOrders(*run) : QList<OrderCsv::ServiceOrders>());
}

PeriodHistoryModel *AllowancePanelModel::periodHistory() const
{
    // No parent: the screen's JavaScript side owns it.
    auto *model = new PeriodHistoryModel;
    // The model receives a null program when there is no screen.
    model->setApp(_home ? _home->app() : nullptr);
    return model;
}

void AllowancePanelModel::exportCsv(const QUrl &file)
{
    // Unlike saveReport there is no screen check here; csvDocument copes without one.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(csvDocument()) < 0 || !out.commit()) {
        _setShareNotice(QStringLiteral("Không xuất được CSV: ") + out.errorString(), true);
        return;
    }
    _setShareNotice(QStringLiteral("Đã xuất CSV vào ") + QDir::toNativeSeparators(path), false);
}

QUrl AllowancePanelModel::saveFolder() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Falls back to the home folder when the documents location is unset or is not a directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QUrl::fromLocalFile(folder);
}

QUrl AllowancePanelModel::suggestedFile(const QString &suffix) const
{
    // With no result the period end is invalid and suffix "csv" gives "tallyvane.csv"; with a
    // result whose period ends in December 2026 it gives "tallyvane-2026-12.csv".
    const QDateTime end = _home && _home->checkRun()->result()
                              ? _home->checkRun()->result()->periodEnd
                              : QDateTime();
    const QString month = end.isValid() ? end.toString(u"yyyy-MM") : QString();
    const QString name = month.isEmpty() ? QStringLiteral("tallyvane.%1").arg(suffix)
                                         : QStringLiteral("tallyvane-%1.%2").arg(month, suffix);
    return QUrl::fromLocalFile(QDir(saveFolder().toLocalFile()).filePath(name));
}

void AllowancePanelModel::_makeDailyCheck()
{
    // Made at most once, and only when the screen, its program and the program's user timer all
    // exist.
    if (_dailyCheck || !_home || !_home->app() || !_home->app()->userTimer())
        return;
    _dailyCheck = std::make_shared<DailyCheck>(*_home->app()->userTimer(),
                                               QCoreApplication::applicationFilePath());
    // The last callback re-emits dailyCheckChanged, so the switch reads the check's state again.
    keepWatching(askDailyCheck(this, _dailyCheck), lcHome,
                 QStringLiteral("Asking whether the session runs a daily check"), this,
                 [this](const QString &) { emit dailyCheckChanged(); });
}

bool AllowancePanelModel::dailyCheckAvailable() const
{
    return _dailyCheck && _dailyCheck->available();
}

bool AllowancePanelModel::dailyCheckOn() const
{
    return _dailyCheck && _dailyCheck->enabled();
}

int AllowancePanelModel::dailyCheckHour() const
{
    // Before the check exists the hour shown is 20.
    return _dailyCheck ? _dailyCheck->hour() : 20;
}

QString AllowancePanelModel::dailyCheckNotice() const
{
    return _dailyCheck ? _dailyCheck->notice() : QString();
}

bool AllowancePanelModel::dailyCheckBusy() const
{
    return _dailyCheck && _dailyCheck->busy();
}

bool AllowancePanelModel::dailyCheckEditable() const
{
    // A change is taken only when the session can run the check and no request is under way.
    return dailyCheckAvailable() && !dailyCheckBusy();
}

bool AllowancePanelModel::dailyCheckBroken() const
{
    return _dailyCheck && _dailyCheck->broken();
}

void AllowancePanelModel::reinstallDailyCheck()
{
    // Goes through setDailyCheck, so it is refused the same way when the switch is not editable.
    setDailyCheck(true, dailyCheckHour());
}

void AllowancePanelModel::setDailyCheck(bool on, int hour)
{
    // The task keeps the check through its shared pointer and reaches the model only through a
    // guarded pointer.
    if (dailyCheckEditable())
        keepWatching(changeDailyCheck(this, _dailyCheck, on, hour), lcHome,
                     QStringLiteral("Changing the daily check"), this,
                     [this](const QString &) { emit dailyCheckChanged(); });
    // Also when refused: the switch goes back to what is installed.
    emit dailyCheckChanged();
}

void AllowancePanelModel::_save()
{
    // Without a program there is nothing to cache into.
    if (_home && _home->app())
        _home->cacheConfig();
}

QString AllowancePanelModel::_nameOf(const QString &service) const
{
    const ServiceRowModel *row = this->row(service);
    // A code with no row is shown in quotes.
    return row ? row->displayName() : u'"' + service + u'"';
}

QString AllowancePanelModel::_failureText(const ServiceOutcome &outcome) const
{
    const ServiceRowModel *row = this->row(outcome.service);
    // A code with no row is shown quoted and marked invalid instead of being given a reason.
    if (!row)
        return u'"' + outcome.service + QStringLiteral("\" (mã không hợp lệ)");
    const QString reason = outcome.state == ServiceOutcome::State::Stopped
                               ? QStringLiteral("đã dừng")
                               : reasonOf(outcome);
    return row->displayName() + QStringLiteral(" (") + reason + u')';
}

AllowancePanelModel::Result AllowancePanelModel::_workOutResult() const
{
    Result result;
    const CheckRun *checkRun = _home ? _home->checkRun() : nullptr;
    // An empty Result makes showsResult false and clears the block.
    if (!checkRun || !checkRun->total().isValid() || !checkRun->result())
        return result;
    const RunResult &run = *checkRun->result();
    const auto money = [](double amount) { return Money::format(amount); };
    const double spent = run.total;
    const double cap = _cap();

    result.runTime = QStringLiteral("Check lúc ") +
                     DateFormat::format(run.startedAt, u"HH:mm dd/MM"_qs);
    // Also while the next run is under way: the figures are replaced only when it ends.
    if (checkRun->isResultStale()) {
        const QString pattern = QStringLiteral("dd/MM");
        result.stale = QStringLiteral("Kết quả lần check trước: ") +
                       DateFormat::format(run.periodStart, pattern) + QStringLiteral(" -> ") +
                       DateFormat::format(run.periodEnd, pattern) +
                       QStringLiteral(" — bấm Check để cập nhật");
    }

    // A service counts unless its code is among the failed ones; anyCounted is false when every
    // service failed or none were run.
    const QStringList failed = run.failedServices();
    const bool anyCounted = std::ranges::any_of(
        run.services, [&](const ServiceOutcome &s) { return !failed.contains(s.service); });
    QStringList missing;
    QStringList reasons;
    for (const ServiceOutcome &outcome : run.services) {
        if (!failed.contains(outcome.service))
            continue;
        missing.append(_nameOf(outcome.service));
        reasons.append(_failureText(outcome));
        // A refused token in either the published run or the later attempt sets sessionExpired.
        result.sessionExpired = result.sessionExpired || tokenRefused(outcome);
    }
    // Only the attempt's failures are listed; its counted services do not change the figures
    // above.
    if (const std::optional<RunResult> &attempt = checkRun->attempt()) {
        QStringList attemptReasons;
        const QStringList attemptFailed = attempt->failedServices();
        for (const ServiceOutcome &outcome : attempt->services) {
            if (!attemptFailed.contains(outcome.service))
                continue;
            attemptReasons.append(_failureText(outcome));
            result.sessionExpired = result.sessionExpired || tokenRefused(outcome);
        }
        result.attempt = QStringLiteral("Lần check lúc %1 chưa tính: %2. Kết quả trên là lần "
                                        "check đầy đủ trước đó.")
                             .arg(DateFormat::format(attempt->startedAt, u"HH:mm dd/MM"_qs),
                                  attemptReasons.join(QStringLiteral(", ")));
    }
    const QString spentLabel = QStringLiteral("Tổng cộng đã dùng : ");
    const QString leftLabel = QStringLiteral("Còn lại trong tháng : ");
    // With a cap of 5,000,000 and 5,600,000 spent, the remainder is formatted from -600,000 and
    // overCap from 600,000.
    if (missing.isEmpty()) {
        result.total = spentLabel + money(spent);
        result.remaining = leftLabel + money(cap - spent);
        if (spent > cap)
            result.overCap = QStringLiteral("Vượt hạn mức ") + money(spent - cap);
        return result;
    }
    // Names the missing services, for example " (thiếu " plus two names joined by ", " and ")".
    const QString lacking = QStringLiteral(" (thiếu ") + missing.join(QStringLiteral(", ")) + u')';
    // Every service missing: no amount at all, not even zero, passes for what was spent.
    result.total = spentLabel +
                   (anyCounted ? QStringLiteral("ít nhất ") + money(spent) : u"chưa biết"_qs) +
                   lacking;
    result.remaining = leftLabel + QStringLiteral("chưa biết");
    // Only when something was counted and the partial sum already passes the cap is the excess
    // given as a lower bound.
    if (anyCounted && spent > cap)
        result.overCap = QStringLiteral("Vượt hạn mức ít nhất ") + money(spent - cap);
    result.incomplete = QStringLiteral("Chưa tính: ") + reasons.join(QStringLiteral(", "));
    return result;
}

void AllowancePanelModel::_render()
{
    const Result result = _workOutResult();
    // The defaulted == compares every field, so a signal that changes nothing visible emits
    // nothing.
    if (result == _result)
        return;
    _result = result;
    emit resultChanged();
}
