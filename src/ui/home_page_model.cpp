/*
 * Drives one home screen, starting up only once a context is set and QML construction has
 * finished. Start-up restores the session's cap and service selection, then runs the stored-token
 * check and the update check as watched coroutine tasks. Each login path passes _mayStartLogin,
 * holds a LoginUnderWay guard while it awaits the API, and then drops the answer if the screen was
 * retired or destroyed. Otherwise it signs in through storage or shows the failure. Log-out sets
 * _retired before awaiting the sign-out, so late answers are ignored, and then asks for a new
 * screen. Setters emit only on a real change.
 */
#include "home_page_model.h"

#include "api_service.h"
#include "config_text.h"
#include "session.h"
#include "encoded_config.h"
#include "service_client.h"
#include "phone_number.h"
#include "session_storage.h"
#include "started_task.h"
#include "ui_logging.h"
#include "base64_text.h"
#include "blank_text.h"
#include "version.h"

#include <QFile>
#include <QLoggingCategory>

#include <cmath>
#include <exception>

namespace {

const QString thisMonth = QStringLiteral("Tháng này");
const QString invalidPhoneText = QStringLiteral("Số điện thoại không hợp lệ");

// The cap as the Max corp field shows it: the whole-number part in plain digits.
QString capText(double cap)
{
    // trunc drops the fraction toward zero: 5000000.7 gives 5000000, and -0.4 gives -0.0.
    double whole = std::trunc(cap);
    // -0.0 compares equal to 0.0, so this assignment turns a negative zero into a positive one
    // before formatting.
    if (whole == 0.0)
        whole = 0.0; // no "-0" for a cap between -1 and 0
    // Format 'f' with precision 0 prints neither an exponent nor decimals, so 2e7 reads
    // "20000000".
    return QString::number(whole, 'f', 0);
}

// Logs an answer that a retired or destroyed screen dropped instead of applying.
void noteIgnored(const char *answer)
{
    qCDebug(lcHome) << "The answer to" << answer
                    << "came after its home screen was replaced; ignored";
}

} // namespace

// _selectedMonth starts at the first entry of months(), so selectedMonthIndex is 0 before any
// choice.
HomePageModel::HomePageModel(QObject *parent)
    : QObject(parent), _checkRun(new CheckRun(this)), _updateNotice(new UpdateNoticeModel(this)),
      _selectedMonth(thisMonth)
{
    _checkRun->setObjectName(QStringLiteral("checkRun"));
}

// Outside QML, _building is false, so setApp runs the start-up steps right here.
HomePageModel::HomePageModel(AppContext *app, QObject *parent) : HomePageModel(parent)
{
    setApp(app);
}

HomePageModel::~HomePageModel()
{
    // Set first: an answer resuming while the children are torn down still finds self valid,
    // because QPointer clears only in QObject's destructor, so it must see _retired.
    _retired = true;
    _updateNotice->retire();
    _checkRun->dispose();
}

void HomePageModel::setApp(AppContext *app)
{
    // The same context again is a no-op, so a QML rebinding emits nothing.
    if (app == _app)
        return;
    // After one context, a different one, null included, is refused and the old one kept.
    if (_app) {
        qCWarning(lcHome, "HomePageModel: the context is set once; a second one is ignored");
        return;
    }
    _app = app;
    _checkRun->setContext(app);
    if (app)
        connect(app->config(), &Session::userChanged, this, [this] {
            emit signedInChanged();
            emit bodyChanged();
        });
    emit appChanged();
    emit signedInChanged();
    emit bodyChanged();
    // Start-up may still wait here if QML is mid-construction.
    _startUpOnce();
}

void HomePageModel::classBegin()
{
    // QML sets properties in any order between classBegin and componentComplete; this holds
    // start-up back until all are in.
    _building = true;
}

void HomePageModel::componentComplete()
{
    // If no context was set, start-up waits for setApp instead.
    _building = false;
    _startUpOnce();
}

QString HomePageModel::version()
{
    return QString::fromLatin1(Tallyvane::version);
}

// Reads the resource on each call; a missing or unreadable file gives an empty text.
QString HomePageModel::changeLog()
{
    // Kept as a text of its own, so that a release's notes are written without touching code.
    QFile file(QStringLiteral(":/tallyvane/change_log.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Order matters: setSelectedMonth maps the first entry to period 0 and any other text to 1.
QStringList HomePageModel::months()
{
    return {thisMonth, QStringLiteral("Tháng trước")};
}

bool HomePageModel::signedIn() const
{
    // False while there is no context.
    return _app && _app->config()->signedIn();
}

QString HomePageModel::userName() const
{
    return _app ? _app->config()->userName() : QString();
}

bool HomePageModel::showsErrorMessage() const
{
    return isNotEmpty(_errorMessage);
}

// A refusal from "Login" outranks the live check; otherwise the hint flags text that cannot become
// a number.
QString HomePageModel::phoneHint() const
{
    if (!_phoneRefusal.isEmpty())
        return _phoneRefusal;
    return PhoneNumber::mayBecomeNumber(_phoneText) ? QString() : invalidPhoneText;
}

void HomePageModel::setLoginByPhone(bool byPhone)
{
    if (byPhone == _isLoginByPhone)
        return;
    _isLoginByPhone = byPhone;
    emit isLoginByPhoneChanged();
}

void HomePageModel::setPhoneText(const QString &text)
{
    // The refusal clears before the field changes, so _setPhoneField compares hints without it.
    _setPhoneRefusal(QString());
    _setPhoneField(text);
    // The field follows typing even without a context or after log-out; only the session write is
    // skipped, so a retired screen stores nothing.
    if (!_app || _retired)
        return;
    // Every keystroke is stored, so a half-typed number is what the next start finds.
    _app->config()->setPhone(text);
    // Each keystroke therefore saves and refreshes the disk-full notice.
    cacheConfig();
}

void HomePageModel::setPinText(const QString &text)
{
    if (text == _pinText)
        return;
    _pinText = text;
    emit pinTextChanged();
}

void HomePageModel::setTokenText(const QString &text)
{
    if (text == _tokenText)
        return;
    _tokenText = text;
    emit tokenTextChanged();
}

// Any month other than thisMonth, even one not in months(), sets period 1.
void HomePageModel::setSelectedMonth(const QString &month)
{
    if (month != _selectedMonth) {
        _selectedMonth = month;
        emit selectedMonthChanged();
    }
    // Choosing the month already shown works the period out again as well.
    _checkRun->setDate(month == thisMonth ? 0 : 1);
}

void HomePageModel::_startUpOnce()
{
    // Whichever of setApp and componentComplete comes last gets through; _started makes it once
    // per object.
    if (_started || _building || !_app)
        return;
    _started = true;

    // The loading overlay follows each check run; a starting run clears the unreachable notice.
    connect(_checkRun, &CheckRun::busyChanged, this, [this] {
        if (_checkRun->busy()) {
            // The run's own result says what the service answers now.
            _setUnreachableNotice(QString());
            emit showLoading();
        } else {
            emit hideLoading();
        }
    });
    // Done synchronously first, so the check run's services are set before the token check can
    // sign out with them.
    _applyStoredSelection();
    // Both are in flight together; each is handled when it comes.
    _watch(_revalidateStoredToken(), QStringLiteral("The check of the stored session"),
           [this](const QString &failure) { _failStartUp(failure); });
    // Nothing waits for the update check: a failure is only logged.
    _watch(_updateNotice->check(_app), QStringLiteral("The update check"), {});
}

void HomePageModel::_watch(QCoro::Task<void> task, const QString &what,
                           std::function<void(const QString &)> onFailure)
{
    keepWatching(std::move(task), lcHome, what, this, std::move(onFailure));
}

void HomePageModel::_failStartUp(const QString &failure)
{
    // Ends the spinner body so a panel shows even though the check failed.
    _setLoading(false);
    emit simpleDialogRequested(QStringLiteral("Khởi động không xong: ") + failure,
                               QStringLiteral("Lỗi"));
}

void HomePageModel::_applyStoredSelection()
{
    // The session was restored and its environment chosen once, at the program's start
    // (AppRoot::start); a screen made after a log-out finds it as the log-out left it.
    Session &config = *_app->config();
    // For example a cap of 5000000.4 shows as "5000000".
    _setMaxCorpText(capText(config.cap()));

    // With no stored selection the check run's current services are kept.
    const QString selection = config.value().selectedService.value_or(QString());
    QStringList services = _checkRun->services();
    // Without this test an empty selection would split into one empty name.
    if (isNotEmpty(selection))
        services = selection.split(u',');
    // removeOne drops only the first match, so a name listed twice keeps one copy.
    for (const char *retired : {EncodedConfig::removedService1, EncodedConfig::removedService2,
                                EncodedConfig::removedService3})
        services.removeOne(configText(retired));
    _checkRun->setServices(services);
    // The cleaned list is saved back, so the removed services do not return at the next start.
    cacheConfig();

    // Signed out, the field stays empty even if the session holds a number, which _phoneForLogin
    // still sends.
    if (config.signedIn() && config.phone())
        _setPhoneField(*config.phone());
}

QCoro::Task<void> HomePageModel::_revalidateStoredToken()
{
    // Guards are taken before the await; the screen or the context may be gone when the call
    // returns.
    QPointer<HomePageModel> self(this);
    QPointer<AppContext> app = _app;
    // The shared record is compared by pointer afterwards to tell whether another sign-in replaced
    // it meanwhile.
    const std::shared_ptr<UserRecord> user = app->config()->userInfo();
    // No stored user means nothing to check: loading ends at once.
    if (!user) {
        _setLoading(false);
        co_return;
    }

    bool refused = false;
    bool unconfirmed = false;
    try {
        // A missing token is sent as an empty text.
        co_await app->api().loginByToken(user->accessToken.value_or(QString()));
    } catch (const ServiceError &error) {
        // Only the service's word that the token is no longer valid ends the session: a machine
        // offline or a service down must not cost the user a credential that still works.
        refused = error.kind() == ServiceError::Kind::TokenRefused;
        unconfirmed = !refused;
    } catch (...) {
        unconfirmed = true;
    }
    if (!self || !app || _retired) {
        noteIgnored("the token check");
        co_return;
    }
    // The session is kept unless the token was refused and the same record is still in use; a
    // refusal after someone else signed in changes nothing.
    if (!refused || app->config()->userInfo() != user) {
        // A success leaves no notice; only an unconfirmed check of the still-current record sets
        // one.
        if (unconfirmed && app->config()->userInfo() == user)
            _setUnreachableNotice(
                QStringLiteral("Không kết nối được dịch vụ, phiên đăng nhập vẫn được giữ"));
        _setLoading(false);
        co_return;
    }
    // The user is gone from the record in use at once; the body follows in the same turn.
    QCoro::Task<void> signingOut = app->storage().signOut(app->config(), _checkRun->services());
    // Loading ends before the rest of the sign-out is awaited, so the login panel shows without
    // waiting for it.
    _setLoading(false);
    co_await std::move(signingOut);
}

HomePageModel::LoginUnderWay::LoginUnderWay(HomePageModel *model) : model(model)
{
    // Made before the login's await and destroyed when its coroutine ends, on every path.
    model->_loginUnderWay = true;
}

HomePageModel::LoginUnderWay::~LoginUnderWay()
{
    // Null when the screen was destroyed while the coroutine lived on, so nothing is written to a
    // freed object.
    if (model)
        model->_loginUnderWay = false;
}

bool HomePageModel::_mayStartLogin() const
{
    // Refuses both a login while signed in and a second click during a call, either of which could
    // send another code.
    if (signedIn() || _loginUnderWay) {
        qCDebug(lcHome) << "A login asked while" << (signedIn() ? "signed in" : "one is on its way")
                        << "is refused";
        return false;
    }
    return true;
}

void HomePageModel::onUserLogin()
{
    if (!_app || _retired || !_mayStartLogin())
        return;
    if (_isLoginByPhone) {
        // Only an empty PIN is refused here; one of blanks goes to the service.
        if (_pinText.isEmpty()) {
            emit simpleDialogRequested(QStringLiteral("Vui lòng nhập PIN"), QStringLiteral("Lỗi"));
            return;
        }
        // Nothing when the number is not one; the hint already says why and no call is made.
        if (const std::optional<QString> phone = _phoneForLogin())
            _watch(_loginByPhone(*phone, _pinText), QStringLiteral("A PIN login"),
                   [this](const QString &failure) { _handleError(failure); });
    } else {
        if (_tokenText.isEmpty()) {
            emit simpleDialogRequested(QStringLiteral("Vui lòng nhập token"),
                                       QStringLiteral("Lỗi"));
            return;
        }
        // Surrounding whitespace is trimmed from the token before it is sent.
        _watch(_loginByToken(_tokenText.trimmed()), QStringLiteral("A token login"),
               [this](const QString &failure) { _handleError(failure); });
    }
}

std::optional<QString> HomePageModel::_phoneForLogin()
{
    // The session's phone number, not the field: the one restored is sent until the field is
    // edited. With none ever typed the service layer fails the call before sending anything.
    const std::optional<QString> typed = _app->config()->phone();
    if (!typed)
        return QString();
    // A number that national accepts is sent in the form it returns.
    if (std::optional<QString> national = PhoneNumber::national(*typed))
        return national;
    // A blank number gets its own prompt; other failures get invalidPhoneText.
    _setPhoneRefusal(typed->trimmed().isEmpty() ? QStringLiteral("Vui lòng nhập số điện thoại")
                                                : invalidPhoneText);
    return std::nullopt;
}

QCoro::Task<void> HomePageModel::_loginByPhone(QString phone, QString pin)
{
    QPointer<HomePageModel> self(this);
    // Taken before the await, so a second click during the call is refused.
    const LoginUnderWay underWay(this);
    QPointer<AppContext> app = _app;
    emit showLoading();
    std::optional<UserRecord> user;
    QString failure;
    try {
        // A std::exception becomes the failure text; any other exception escapes to the onFailure
        // given to _watch.
        user = co_await app->api().verifyPin(std::move(phone), std::move(pin));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self || !app || _retired) {
        noteIgnored("a PIN login");
        co_return;
    }
    // No user: the failure text goes under "Login".
    if (!user) {
        _handleError(failure);
        co_return;
    }
    // A token means the user is signed in at once.
    if (isNotEmpty(user->accessToken.value_or(QString()))) {
        co_await _handleSuccess(std::move(*user));
        co_return;
    }
    // No token: the service has sent a one-time code.
    emit closeAllPopups();
    emit otpRequested();
}

QCoro::Task<void> HomePageModel::_loginByToken(QString token)
{
    QPointer<HomePageModel> self(this);
    const LoginUnderWay underWay(this);
    QPointer<AppContext> app = _app;
    emit showLoading();
    std::optional<UserRecord> user;
    QString failure;
    try {
        user = co_await app->api().loginByToken(std::move(token));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self || !app || _retired) {
        noteIgnored("a token login");
        co_return;
    }
    if (user)
        co_await _handleSuccess(std::move(*user));
    else
        _handleError(failure);
}

void HomePageModel::verifyOtp(const QString &code)
{
    if (!_app || _retired || !_mayStartLogin())
        return;
    // Whitespace around a pasted code is dropped before the empty check and the send.
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) {
        _setOtpError(QStringLiteral("Vui lòng nhập OTP"));
        return;
    }
    const std::optional<QString> phone = _phoneForLogin();
    // An invalid number closes the dialog; the phone field's hint says why.
    if (!phone) {
        emit closeAllPopups();
        return;
    }
    _watch(_verifyOtp(*phone, trimmed), QStringLiteral("A one-time-code login"),
           [this](const QString &failure) { _handleError(failure); });
}

void HomePageModel::resendOtp()
{
    // Only in phone mode; a resend is the PIN login again with the current PIN, so an emptied PIN
    // field shows its error dialog.
    if (!_app || _retired || !_mayStartLogin() || !_isLoginByPhone)
        return;
    _setOtpError(QString());
    onUserLogin();
}

QCoro::Task<void> HomePageModel::_verifyOtp(QString phone, QString code)
{
    QPointer<HomePageModel> self(this);
    const LoginUnderWay underWay(this);
    QPointer<AppContext> app = _app;
    // The dialog closes before the overlay opens.
    emit closeAllPopups();
    emit showLoading();
    std::optional<UserRecord> user;
    QString failure;
    try {
        user = co_await app->api().verifyOtp(std::move(code), std::move(phone));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self || !app || _retired) {
        noteIgnored("a one-time-code login");
        co_return;
    }
    if (user) {
        // The dialog's error is cleared before signing in.
        _setOtpError(QString());
        co_await _handleSuccess(std::move(*user));
        co_return;
    }
    // The dialog again, saying why, its field empty: the same code stands until it expires,
    // so nothing new is sent.
    emit hideLoading();
    qCDebug(lcHome).noquote() << "One-time code refused:" << failure;
    // A blank failure gets a generic message.
    _setOtpError(failure.trimmed().isEmpty() ? QStringLiteral("Xác thực OTP không thành công")
                                             : failure);
    emit otpRequested();
}

void HomePageModel::cancelOtp()
{
    // The error is cleared so the next dialog opens without it.
    _setOtpError(QString());
    emit closeAllPopups();
}

QCoro::Task<void> HomePageModel::_handleSuccess(UserRecord user)
{
    QPointer<HomePageModel> self(this);
    // The overlay closes before the record is stored.
    emit hideLoading();
    // Stored even with a blank token: the service accepted the login.
    co_await _app->storage().signIn(_app->config(), std::make_shared<UserRecord>(std::move(user)),
                                    _checkRun->services());
    // The screen may be gone after the store; only a living one clears its error and refreshes the
    // disk notice.
    if (self) {
        _setErrorMessage(QString());
        _noteSaveOutcome();
    }
}

void HomePageModel::_handleError(const QString &failure)
{
    // The overlay closes before the failure is shown.
    emit hideLoading();
    qCDebug(lcHome).noquote() << "Login failed:" << failure;
    _setErrorMessage(failure);
}

void HomePageModel::logout()
{
    // _logout sets _retired synchronously, so a second click cannot run log-out twice.
    if (!_app || _retired)
        return;
    _watch(_logout(), QStringLiteral("The log-out"), [this](const QString &failure) {
        // The user is gone from the session in use whatever failed: the screen still goes.
        emit simpleDialogRequested(QStringLiteral("Đăng xuất không xong: ") + failure,
                                   QStringLiteral("Lỗi"));
        _checkRun->logout();
        emit newHomePageRequested();
    });
}

QCoro::Task<void> HomePageModel::_logout()
{
    QPointer<HomePageModel> self(this);
    // Set before the await, so answers arriving during the sign-out are dropped.
    _retired = true;
    _updateNotice->retire();
    // The new screen is made only once the stored record no longer names the user.
    co_await _app->storage().signOut(_app->config(), _checkRun->services());
    // A screen destroyed meanwhile asks for nothing more.
    if (!self)
        co_return;
    _checkRun->logout();
    emit newHomePageRequested();
}

void HomePageModel::_setLoading(bool loading)
{
    if (loading == _isLoading)
        return;
    _isLoading = loading;
    emit isLoadingChanged();
    // Both panels depend on loading, so the body is re-evaluated too.
    emit bodyChanged();
}

void HomePageModel::_setMaxCorpText(const QString &text)
{
    if (text == _maxCorpText)
        return;
    _maxCorpText = text;
    emit maxCorpTextChanged();
}

void HomePageModel::_setPhoneField(const QString &text)
{
    if (text == _phoneText)
        return;
    // The hint before and after is compared, so phoneHintChanged fires only when the visible hint
    // changes.
    const QString hint = phoneHint();
    _phoneText = text;
    emit phoneTextChanged();
    if (phoneHint() != hint)
        emit phoneHintChanged();
}

void HomePageModel::_setPhoneRefusal(const QString &text)
{
    if (text == _phoneRefusal)
        return;
    _phoneRefusal = text;
    emit phoneHintChanged();
}

void HomePageModel::_setUnreachableNotice(const QString &text)
{
    if (text == _unreachableNotice)
        return;
    _unreachableNotice = text;
    emit unreachableNoticeChanged();
}

void HomePageModel::_setErrorMessage(const QString &text)
{
    if (text == _errorMessage)
        return;
    _errorMessage = text;
    emit errorMessageChanged();
}

void HomePageModel::_setOtpError(const QString &text)
{
    if (text == _otpError)
        return;
    _otpError = text;
    emit otpErrorChanged();
}

void HomePageModel::cacheConfig()
{
    // Dereferences _app without a check, so a context must be set before any call.
    _app->storage().save(*_app->config(), _checkRun->services());
    _noteSaveOutcome();
}

void HomePageModel::_noteSaveOutcome()
{
    // The text follows the last save: empty once one found room.
    const QString text = _app->storage().diskFull()
                             ? QStringLiteral("Ổ đĩa đầy, không lưu được cài đặt và đăng nhập")
                             : QString();
    if (text == _saveFailure)
        return;
    _saveFailure = text;
    emit saveFailureChanged();
}
