#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

class PreferencesStore;

// The warnings of the daily check: the total passing 80 %, 90 % or 100 % of the cap, or a
// service failing, each said once per billing period. What was said is kept in the store.
class CapWarnings {
public:
    static constexpr const char *storeKey = "_capWarningsSent";

    struct Warning {
        QString mark;  // "80", "90", "100" or "failed": what is remembered
        QString title;
        QString body;
    };

    explicit CapWarnings(PreferencesStore &store) : _store(store) {}

    // The warnings due for this result and not yet said in the period starting `periodStart`;
    // of the thresholds only the highest passed. Each returned warning counts as said once
    // markSaid() is called with it.
    QList<Warning> due(const QDate &periodStart, double total, double cap,
                       const QStringList &failedServices) const;
    void markSaid(const QDate &periodStart, const QList<Warning> &warnings);

private:
    QStringList _said(const QDate &periodStart) const;

    PreferencesStore &_store;
};
