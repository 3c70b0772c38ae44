#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

// QCoro::waitFor drops a task's exception and then waits for ever; tests wait through these,
// which hand the exception on.
namespace detail {

template <typename T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr &failure)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> catching(QCoro::Task<void> task, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return false;
}

} // namespace detail

template <typename T> T waitForTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    auto result = QCoro::waitFor(detail::catching(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// The exception of type E the task ended with, or nothing when it completed.
template <typename E, typename T> std::optional<E> failureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}
