#pragma once

#include "http_utils.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// What a task ended with. QCoro::waitFor drops a task's exception and then waits for ever, so
// tests wait through this instead.
template <typename T> struct Outcome {
    std::optional<T> value;
    bool failed = false;
    bool serviceError = false; // the failure was a ServiceError
    QString error;             // its text, or what() of any other exception
};

template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const ServiceError &error) {
        outcome.failed = outcome.serviceError = true;
        outcome.error = error.text();
    } catch (const std::exception &error) {
        outcome.failed = true;
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

template <typename T> Outcome<T> outcomeOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(settle(std::move(task)));
}
