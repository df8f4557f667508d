#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <QCoroTask>

// Waiting for a coroutine in a plain test slot. QCoro::waitFor never returns when the task throws, so the
// task is awaited inside a wrapper that keeps either its value or its exception.
namespace testsupport {

// The exception half of an outcome.
struct TaskFailure
{
    std::exception_ptr error;

    bool succeeded() const { return !error; }

    // The exception as E, or nothing when there was none or it is of another type.
    template <typename E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &typed) {
            return typed;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <typename T>
struct TaskOutcome : TaskFailure
{
    std::optional<T> value;
};

template <>
struct TaskOutcome<void> : TaskFailure
{
};

namespace detail {

template <typename T>
QCoro::Task<TaskOutcome<T>> capture(QCoro::Task<T> task)
{
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            outcome.value = std::move(value);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace detail

// Runs a nested event loop until the task has finished, then gives its value or exception.
template <typename T>
TaskOutcome<T> waitForOutcome(QCoro::Task<T> task)
{
    auto wrapper = detail::capture<T>(std::move(task));
    return QCoro::waitFor(wrapper);
}

} // namespace testsupport
