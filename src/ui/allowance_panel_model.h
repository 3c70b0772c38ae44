#pragma once

#include "home_page_model.h"
#include "period_history_model.h"
#include "service_row_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QUrl>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>

class DailyCheck;

// The allowance panel of one home screen: the month, the cap, the three service rows, "Check",
// the result block and "Share kết quả". Every decision is made here; the panel binds to the
// properties and forwards edits and clicks.
class AllowancePanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Set once; the rows work with its coordinator.
    Q_PROPERTY(HomePageModel *home READ home WRITE setHome NOTIFY homeChanged)
    // Always "T", "P" and "F" in that order, whatever the order of the selection.
    Q_PROPERTY(QQmlListProperty<ServiceRowModel> rows READ rows CONSTANT)
    Q_PROPERTY(QString greeting READ greeting NOTIFY greetingChanged)
    Q_PROPERTY(QString periodCaption READ periodCaption NOTIFY periodCaptionChanged)

    // The cap field's last edit was refused: the line under the field.
    Q_PROPERTY(QString capError READ capError NOTIFY capErrorChanged)

    // "Check" starts a run only with a service ticked and none under way; the hint says why not.
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY checkStateChanged)
    Q_PROPERTY(QString checkHint READ checkHint NOTIFY checkStateChanged)

    // The result block, from the end of the first run of the screen on, with the cap stored now.
    Q_PROPERTY(bool showsResult READ showsResult NOTIFY resultChanged)
    Q_PROPERTY(QString runTimeText READ runTimeText NOTIFY resultChanged)
    // The month or the ticked services changed since the run: its figures are shown faded under
    // this line until the next run ends.
    Q_PROPERTY(bool isStale READ isStale NOTIFY resultChanged)
    Q_PROPERTY(QString staleText READ staleText NOTIFY resultChanged)
    // With a service not counted these say the total is a lower bound and the remainder unknown.
    Q_PROPERTY(QString totalText READ totalText NOTIFY resultChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY resultChanged)
    // Spent more than the cap: said in words, in the error colour.
    Q_PROPERTY(QString overCapText READ overCapText NOTIFY resultChanged)
    // Services the last run could not count, named with why.
    Q_PROPERTY(bool showsIncomplete READ showsIncomplete NOTIFY resultChanged)
    Q_PROPERTY(QString incompleteText READ incompleteText NOTIFY resultChanged)
    // A later run of the same period that could not count every service: said beside the
    // complete result, which it does not replace.
    Q_PROPERTY(bool showsAttempt READ showsAttempt NOTIFY resultChanged)
    Q_PROPERTY(QString attemptText READ attemptText NOTIFY resultChanged)
    // The service refused the session's token during the run: signing in again is the way on.
    Q_PROPERTY(bool sessionExpired READ sessionExpired NOTIFY resultChanged)
    // "Tự check mỗi ngày lúc …": the daily check of the current month, off where the session
    // cannot run one (the notice says so).
    Q_PROPERTY(bool dailyCheckAvailable READ dailyCheckAvailable NOTIFY dailyCheckChanged)
    Q_PROPERTY(bool dailyCheckOn READ dailyCheckOn NOTIFY dailyCheckChanged)
    Q_PROPERTY(int dailyCheckHour READ dailyCheckHour NOTIFY dailyCheckChanged)
    Q_PROPERTY(QString dailyCheckNotice READ dailyCheckNotice NOTIFY dailyCheckChanged)
    // The session is asked without the window waiting: until it answers the switch is off and
    // takes nothing. While an install or a removal is under way the switch shows what was asked
    // and takes no other change.
    Q_PROPERTY(bool dailyCheckBusy READ dailyCheckBusy NOTIFY dailyCheckChanged)
    // The switch and its hour take a change.
    Q_PROPERTY(bool dailyCheckEditable READ dailyCheckEditable NOTIFY dailyCheckChanged)
    // The installed job would not run this program (the notice says why): "Cài lại" mends it.
    Q_PROPERTY(bool dailyCheckBroken READ dailyCheckBroken NOTIFY dailyCheckChanged)
    // What became of the last "Share kết quả" or "Lưu báo cáo…", under the buttons; cleared when
    // the next run starts, since the report then is another.
    Q_PROPERTY(QString shareNotice READ shareNotice NOTIFY shareNoticeChanged)
    Q_PROPERTY(bool shareFailed READ shareFailed NOTIFY shareNoticeChanged)

public:
    // The words a run's end leaves the keyboard and a screen reader on.
    enum class RunLanding { Total, Incomplete, Attempt, SessionExpired };
    Q_ENUM(RunLanding)

    explicit AllowancePanelModel(QObject *parent = nullptr);
    explicit AllowancePanelModel(HomePageModel *home, QObject *parent = nullptr);

    HomePageModel *home() const { return _home; }
    // Taken once; a later, different screen is refused.
    void setHome(HomePageModel *home);

    QQmlListProperty<ServiceRowModel> rows();
    const QList<ServiceRowModel *> &rowList() const { return _rows; }
    ServiceRowModel *row(const QString &service) const;

    QString greeting() const;
    QString periodCaption() const;
    QString capError() const { return _capError; }
    bool canCheck() const;
    QString checkHint() const;

    bool showsResult() const { return !_result.total.isEmpty(); }
    QString runTimeText() const { return _result.runTime; }
    bool isStale() const { return !_result.stale.isEmpty(); }
    QString staleText() const { return _result.stale; }
    QString totalText() const { return _result.total; }
    QString remainingText() const { return _result.remaining; }
    QString overCapText() const { return _result.overCap; }
    bool showsIncomplete() const { return !_result.incomplete.isEmpty(); }
    QString incompleteText() const { return _result.incomplete; }
    bool sessionExpired() const { return _result.sessionExpired; }
    bool showsAttempt() const { return !_result.attempt.isEmpty(); }
    QString attemptText() const { return _result.attempt; }

    // The Max corp field's whole text once the field is left or Enter is pressed: a cap
    // (CapText) is stored and the result block follows it; anything else stores nothing and is
    // flagged. False when refused.
    Q_INVOKABLE bool editMaxCorp(const QString &text);
    // Every keystroke or paste in the field: nothing is stored before the text is whole, but a
    // flag is lifted as soon as the text reads as a cap.
    Q_INVOKABLE void reviewMaxCorp(const QString &text);
    // One of HomePageModel.months, also the one already chosen.
    Q_INVOKABLE void chooseMonth(const QString &month);
    // A tap on a row's tick box: the code leaves the selection or joins it at its end, and the
    // selection is stored.
    Q_INVOKABLE void toggleService(const QString &service);
    // "Check": nothing with no service selected.
    Q_INVOKABLE void check();
    // "Share kết quả": the report of the last finished run to the clipboard, and a mail message
    // offered; shareNotice says which of them happened.
    Q_INVOKABLE void share();
    // "Lưu báo cáo…": the same report into `file` as UTF-8; shareNotice says where, or why not.
    Q_INVOKABLE void saveReport(const QUrl &file);
    QString shareNotice() const { return _shareNotice; }
    bool shareFailed() const { return _shareFailed; }
    // "Xuất CSV": the counted orders of the last finished run, as the command line's csv
    // output gives them.
    QByteArray csvDocument() const;
    // Writes csvDocument() to `file`, and says where in the share notice, or why it could not.
    Q_INVOKABLE void exportCsv(const QUrl &file);
    // Where a save dialog opens, and the file it suggests there: "tallyvane-2026-12.csv" for
    // the billing month ending in December 2026, in the user's documents.
    Q_INVOKABLE QUrl saveFolder() const;
    Q_INVOKABLE QUrl suggestedFile(const QString &suffix) const;
    // "Các tháng đã check": the kept periods of the signed-in user, for a screen that owns it.
    Q_INVOKABLE PeriodHistoryModel *periodHistory() const;
    bool dailyCheckAvailable() const;
    bool dailyCheckOn() const;
    int dailyCheckHour() const;
    QString dailyCheckNotice() const;
    bool dailyCheckBusy() const;
    bool dailyCheckEditable() const;
    bool dailyCheckBroken() const;
    // Installs the daily check at `hour` (or moves it there), or removes it; dailyCheckChanged
    // follows when it has started and when it has ended.
    Q_INVOKABLE void setDailyCheck(bool on, int hour);
    // "Cài lại": installs the daily check again at its hour, for this program.
    Q_INVOKABLE void reinstallDailyCheck();
    // "Đăng nhập lại" after a refused token: log-out to the login panel; the cap and the
    // services stay stored.
    Q_INVOKABLE void signInAgain();

signals:
    void homeChanged();
    void greetingChanged();
    void periodCaptionChanged();
    void resultChanged();
    void capErrorChanged();
    void checkStateChanged();
    void dailyCheckChanged();
    void shareNoticeChanged();
    // A run has ended and its result is on screen: what failed when a service could not be
    // counted (the token refused, then the failed services), the total otherwise.
    void runEnded(AllowancePanelModel::RunLanding landing);

private:
    // Made once the screen's program has a user timer, and the session asked at once.
    void _makeDailyCheck();
    // Shared with the tasks under way, which may end after this model is gone.
    std::shared_ptr<DailyCheck> _dailyCheck;

    // What the result block shows, all of it worked out at once.
    struct Result {
        QString runTime;
        QString stale;
        QString total;
        QString remaining;
        QString overCap;
        QString incomplete;
        QString attempt;
        bool sessionExpired = false;
        bool operator==(const Result &) const = default;
    };

    void _render();
    Result _workOutResult() const;
    void _save();
    void _setCapError(const QString &text);
    // The cap stored now: the result block and the report both measure against it.
    double _cap() const;
    // The published run's report against the cap; empty before the first run.
    QString _reportText() const;
    void _setShareNotice(const QString &text, bool failed);
    QString _nameOf(const QString &service) const;
    // Why `outcome` was not counted, after the service's name.
    QString _failureText(const ServiceOutcome &outcome) const;

    QPointer<HomePageModel> _home;
    QList<ServiceRowModel *> _rows;
    Result _result;
    QString _capError;
    QString _shareNotice;
    bool _shareFailed = false;
    bool _runUnderWay = false;
};
