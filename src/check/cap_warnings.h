#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

class PreferencesStore;

// The warnings of the daily check: the total passing 80 %, 90 % or 100 % of the cap, or a
// service failing, each said once per user and billing period, however many checks run at once.
// What was said is claimed in the store before it is said.
class CapWarnings {
public:
    // Followed by ":<user id>:<period start>:<mark>", one key per warning said.
    static constexpr const char *storeKey = "_capWarningsSent";

    struct Warning {
        QString mark; // "80", "90", "100" or "failed": what is remembered
        QString title;
        QString body;
    };

    CapWarnings(PreferencesStore &store, QString userId) : _store(store), _userId(std::move(userId))
    {
    }

    // The warnings this result calls for, whether said already or not; of the thresholds only
    // the highest passed.
    static QList<Warning> due(double total, double cap, const QStringList &failedServices);

    // True for the one caller that may say `warning` in the period starting `periodStart`: not
    // said yet, nor a higher threshold. Throws PreferencesError when the store cannot tell.
    bool claim(const QDate &periodStart, const Warning &warning);
    // Gives back a claim whose warning could not be said, so that a later check says it.
    void release(const QDate &periodStart, const Warning &warning);

    QString key(const QDate &periodStart, const QString &mark) const;

private:
    PreferencesStore &_store;
    QString _userId;
};
