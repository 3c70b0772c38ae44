#pragma once

#include "app_context.h"
#include "check_run.h"
#include "update_notice_model.h"
#include "user_record.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>
#include <optional>

// The state of one home screen and of its login panel: the start-up steps (the selection and the
// cap of the session the program restored at its start, the stored token checked with the
// service, the update check), the login flow and log-out. A failure inside any of the tasks it
// starts is logged and shown, never lost.
// Every decision is made here; the page binds to the properties and forwards clicks.
//
// The page makes one with `app` set; C++ makes one with the context at once. The start-up steps
// run once, as soon as the context is set and the object is complete. Each home screen owns its
// coordinator, made with it and disposed with it. Log-out retires the screen and asks for a new
// one: from then on, answers that arrive for it change neither it, nor the session record in
// use, nor what is stored.
class HomePageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(AppContext *app READ app WRITE setApp NOTIFY appChanged)
    Q_PROPERTY(CheckRun *checkRun READ checkRun CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString changeLog READ changeLog CONSTANT)
    Q_PROPERTY(QStringList months READ months CONSTANT)

    // The stored session is being checked with the service: the body shows only a progress
    // indicator. Turns false once per screen and never back.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY signedInChanged)
    // Which body the screen shows; at most one is true, neither while loading.
    Q_PROPERTY(bool showsLoginPanel READ showsLoginPanel NOTIFY bodyChanged)
    Q_PROPERTY(bool showsAllowancePanel READ showsAllowancePanel NOTIFY bodyChanged)
    // Said over the allowance panel when the stored session could not be confirmed because the
    // service was not reached or failed; empty otherwise, and again once a check run starts.
    Q_PROPERTY(QString unreachableNotice READ unreachableNotice NOTIFY unreachableNoticeChanged)
    // "Ổ đĩa đầy, …" while the session (sign-in, cap, services) cannot be saved for want of room
    // on the disk; empty once a save went through.
    Q_PROPERTY(QString saveFailure READ saveFailure NOTIFY saveFailureChanged)

    // The login panel: its mode, its fields as typed and the last failure.
    Q_PROPERTY(
        bool isLoginByPhone READ isLoginByPhone WRITE setLoginByPhone NOTIFY isLoginByPhoneChanged)
    // Every edit is stored as the session's phone number and saved at once.
    Q_PROPERTY(QString phoneText READ phoneText WRITE setPhoneText NOTIFY phoneTextChanged)
    Q_PROPERTY(QString pinText READ pinText WRITE setPinText NOTIFY pinTextChanged)
    Q_PROPERTY(QString tokenText READ tokenText WRITE setTokenText NOTIFY tokenTextChanged)
    // Under the phone field: at once for what no phone number holds, at "Login" for a number
    // that is not one; empty otherwise.
    Q_PROPERTY(QString phoneHint READ phoneHint NOTIFY phoneHintChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // Said inside the one-time-code dialog: why the last code was not taken; empty otherwise.
    Q_PROPERTY(QString otpError READ otpError NOTIFY otpErrorChanged)
    // The red caption under "Login": only for a text that is not blank.
    Q_PROPERTY(bool showsErrorMessage READ showsErrorMessage NOTIFY errorMessageChanged)

    // The allowance panel's cap field as the start-up steps fill it: whole dong, plain digits.
    Q_PROPERTY(QString maxCorpText READ maxCorpText NOTIFY maxCorpTextChanged)
    // One of `months`; choosing one moves the coordinator's period.
    Q_PROPERTY(
        QString selectedMonth READ selectedMonth WRITE setSelectedMonth NOTIFY selectedMonthChanged)
    // Where `selectedMonth` stands in `months`; -1 for none.
    Q_PROPERTY(int selectedMonthIndex READ selectedMonthIndex NOTIFY selectedMonthChanged)

    // The update notice, with the published update information.
    Q_PROPERTY(UpdateNoticeModel *updateNotice READ updateNotice CONSTANT)

public:
    explicit HomePageModel(QObject *parent = nullptr);
    // Runs the start-up steps at once.
    explicit HomePageModel(AppContext *app, QObject *parent = nullptr);
    ~HomePageModel() override;

    AppContext *app() const { return _app; }
    // Taken once; a later, different context is refused.
    void setApp(AppContext *app);
    CheckRun *checkRun() const { return _checkRun; }

    static QString version();
    static QString changeLog();
    static QStringList months();

    bool isLoading() const { return _isLoading; }
    bool signedIn() const;
    QString userName() const;
    bool showsLoginPanel() const { return !_isLoading && !signedIn(); }
    bool showsAllowancePanel() const { return !_isLoading && signedIn(); }
    QString unreachableNotice() const { return _unreachableNotice; }
    QString saveFailure() const { return _saveFailure; }

    bool isLoginByPhone() const { return _isLoginByPhone; }
    void setLoginByPhone(bool byPhone);
    QString phoneText() const { return _phoneText; }
    void setPhoneText(const QString &text);
    QString pinText() const { return _pinText; }
    void setPinText(const QString &text);
    QString tokenText() const { return _tokenText; }
    void setTokenText(const QString &text);
    QString phoneHint() const;
    QString errorMessage() const { return _errorMessage; }
    bool showsErrorMessage() const;
    QString otpError() const { return _otpError; }

    QString maxCorpText() const { return _maxCorpText; }
    QString selectedMonth() const { return _selectedMonth; }
    void setSelectedMonth(const QString &month);
    int selectedMonthIndex() const { return static_cast<int>(months().indexOf(_selectedMonth)); }

    UpdateNoticeModel *updateNotice() const { return _updateNotice; }

    // "Login", in the selected mode.
    Q_INVOKABLE void onUserLogin();
    // "Xác thực OTP", or Enter in the one-time-code dialog, with the field's text. An empty code
    // is refused before any request; a code the service refuses leaves the dialog asking again,
    // saying why, with no new code sent.
    Q_INVOKABLE void verifyOtp(const QString &code);
    // "Gửi lại mã": the PIN login again, the one way to another code by SMS.
    Q_INVOKABLE void resendOtp();
    // "Hủy" in the one-time-code dialog.
    Q_INVOKABLE void cancelOtp();
    Q_INVOKABLE void logout();

    void classBegin() override;
    void componentComplete() override;

    // Stores the session record with this screen's selection; the panels below call it too.
    void cacheConfig();

signals:
    void appChanged();
    void isLoadingChanged();
    void signedInChanged();
    void bodyChanged();
    void isLoginByPhoneChanged();
    void phoneTextChanged();
    void pinTextChanged();
    void tokenTextChanged();
    void phoneHintChanged();
    void unreachableNoticeChanged();
    void saveFailureChanged();
    void errorMessageChanged();
    void otpErrorChanged();
    void maxCorpTextChanged();
    void selectedMonthChanged();

    // What the page turns into its overlay and dialogs.
    void showLoading();
    // Both close every popup above the page, never the page.
    void hideLoading();
    void closeAllPopups();
    // A message dialog with "OK"; no heading for an empty title.
    void simpleDialogRequested(const QString &message, const QString &title);
    // Opens the one-time-code dialog with an empty field.
    void otpRequested();
    // Log-out has finished: the page is to be replaced by a new home screen.
    void newHomePageRequested();

private:
    void _startUpOnce();
    // Starts `task` without waiting for it; a failure is logged and handed to `onFailure`.
    void _watch(QCoro::Task<void> task, const QString &what,
                std::function<void(const QString &)> onFailure);
    // The start-up steps failed: the spinner stops and the screen says why.
    void _failStartUp(const QString &failure);
    // The cap, the selection and the phone field from the session in use.
    void _applyStoredSelection();
    QCoro::Task<void> _revalidateStoredToken();
    // The session's number as the login rule takes it (null when none was ever typed); nothing,
    // with the field's hint set, when it is not a phone number.
    std::optional<QString> _phoneForLogin();
    QCoro::Task<void> _loginByPhone(QString phone, QString pin);
    QCoro::Task<void> _loginByToken(QString token);
    QCoro::Task<void> _verifyOtp(QString phone, QString code);
    QCoro::Task<void> _handleSuccess(UserRecord user);
    void _handleError(const QString &failure);
    QCoro::Task<void> _logout();

    void _setLoading(bool loading);
    void _setMaxCorpText(const QString &text);
    void _setPhoneField(const QString &text);
    void _setErrorMessage(const QString &text);
    void _setOtpError(const QString &text);
    void _setPhoneRefusal(const QString &text);
    void _setUnreachableNotice(const QString &text);

    QPointer<AppContext> _app;
    CheckRun *_checkRun;
    UpdateNoticeModel *_updateNotice;
    bool _building = false;
    bool _started = false;
    // Set by log-out: every answer that arrives from then on is dropped.
    bool _retired = false;

    bool _isLoading = true;
    // A login call is on its way: another one (a key in a field, a second click) is refused,
    // as each can send the user another one-time code.
    bool _loginUnderWay = false;
    // Whether a login may start now: nobody signed in, and no login on its way.
    bool _mayStartLogin() const;
    // Clears _loginUnderWay when the login's call has ended, however it ended.
    struct LoginUnderWay {
        explicit LoginUnderWay(HomePageModel *model);
        ~LoginUnderWay();
        LoginUnderWay(const LoginUnderWay &) = delete;
        LoginUnderWay &operator=(const LoginUnderWay &) = delete;
        QPointer<HomePageModel> model;
    };
    QString _selectedMonth;
    QString _phoneText;
    QString _pinText;
    QString _tokenText;
    QString _maxCorpText;
    QString _errorMessage;
    QString _otpError;
    bool _isLoginByPhone = true;
    // "Login" found the session's number not to be one; cleared by the next edit of the field.
    QString _phoneRefusal;
    QString _unreachableNotice;
    QString _saveFailure;
    // Says whether the session's last save found no room on the disk.
    void _noteSaveOutcome();
};
