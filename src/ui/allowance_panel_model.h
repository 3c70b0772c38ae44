#pragma once

#include "home_page_model.h"
#include "service_row_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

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

    // The result block, from the end of the first run of the screen on. Worked out again on every
    // change of the screen's state except a cap edit, so the remaining line keeps the cap it was
    // shown with while the user types.
    Q_PROPERTY(bool showsResult READ showsResult NOTIFY resultChanged)
    Q_PROPERTY(QString totalText READ totalText NOTIFY resultChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY resultChanged)
    // Services the last run could not count, named with why.
    Q_PROPERTY(bool showsIncomplete READ showsIncomplete NOTIFY resultChanged)
    Q_PROPERTY(QString incompleteText READ incompleteText NOTIFY resultChanged)

public:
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
    bool showsResult() const { return !_totalText.isEmpty(); }
    QString totalText() const { return _totalText; }
    QString remainingText() const { return _remainingText; }
    bool showsIncomplete() const { return !_incompleteText.isEmpty(); }
    QString incompleteText() const { return _incompleteText; }

    // Whether `text` is a number the Max corp field takes: an optional sign, digits with an
    // optional fraction or a fraction alone, an optional exponent, white space around ignored.
    static std::optional<double> readCap(const QString &text);

    // Every edit of the Max corp field: a number becomes the cap and is stored at once; anything
    // else changes nothing. False when refused.
    Q_INVOKABLE bool editMaxCorp(const QString &text);
    // One of HomePageModel.months, also the one already chosen.
    Q_INVOKABLE void chooseMonth(const QString &month);
    // A tap on a row's tick box: the code leaves the selection or joins it at its end, and the
    // selection is stored.
    Q_INVOKABLE void toggleService(const QString &service);
    // "Check": nothing with no service selected.
    Q_INVOKABLE void check();
    // "Share kết quả": the report of the last finished run.
    Q_INVOKABLE void share();

signals:
    void homeChanged();
    void greetingChanged();
    void periodCaptionChanged();
    void resultChanged();

private:
    void _render();
    void _save();
    QString _failureText(const QString &service) const;

    QPointer<HomePageModel> _home;
    QList<ServiceRowModel *> _rows;
    QString _totalText;
    QString _remainingText;
    QString _incompleteText;
};
