#pragma once

#include <QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>

// A category as Q_LOGGING_CATEGORY declares it.
using LoggingCategory = const QLoggingCategory &(*)();

// Lets a started task run on without a caller waiting for it, without losing its failure: what it
// throws is logged under `category` as the failure of `what`, and `onFailure` is called with the
// failure's text so the screen that waits for the task can stop waiting and say so. `onFailure`
// is skipped when `receiver` is gone by then. A task that ends normally leaves no trace.
void keepWatching(QCoro::Task<void> task, LoggingCategory category, const QString &what,
                  QObject *receiver, std::function<void(const QString &failure)> onFailure);
