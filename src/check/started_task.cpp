/*
 * Runs a started coroutine under a watcher that catches whatever it throws, so the failure is
 * logged rather than lost. keepWatching starts the watcher and drops its handle. watched awaits
 * the task, reads a std::exception through errorText and anything else as a fixed text, logs it,
 * then hands that text to onFailure.
 */
#include "started_task.h"

#include "service_client.h"

#include <QPointer>

#include <exception>

namespace {

QCoro::Task<void> watched(QCoro::Task<void> task, LoggingCategory category, QString what,
                          QPointer<QObject> receiver,
                          std::function<void(const QString &failure)> onFailure)
{
    QString failure;
    try {
        co_await std::move(task);
        co_return;
    } catch (const std::exception &error) {
        failure = errorText(error);
    } catch (...) {
        failure = QStringLiteral("không rõ lỗi");
    }
    qCWarning(category).noquote() << QStringLiteral("%1 failed: %2").arg(what, failure);
    // The QPointer reads null once the receiver has been destroyed while the task ran, and a null
    // receiver from the start means onFailure is never called.
    if (receiver && onFailure)
        onFailure(failure);
}

} // namespace

void keepWatching(QCoro::Task<void> task, LoggingCategory category, const QString &what,
                  QObject *receiver, std::function<void(const QString &failure)> onFailure)
{
    // The watcher itself never throws, so dropping it loses nothing.
    watched(std::move(task), category, what, receiver, std::move(onFailure));
}
