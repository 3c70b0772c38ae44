/*
 * Swaps in a handler that keeps only warning texts in one static list, which each new instance
 * clears, and prints no message at all; the destructor puts the earlier handler back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects warnings while it lives instead of printing them.
class Warnings {
public:
    Warnings() : _previous(qInstallMessageHandler(&record)) { lines().clear(); }
    ~Warnings() { qInstallMessageHandler(_previous); }
    Warnings(const Warnings &) = delete;
    Warnings &operator=(const Warnings &) = delete;

    static QStringList &lines()
    {
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtWarningMsg)
            lines().append(text);
    }

    QtMessageHandler _previous;
};
