#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace mapview {

using Seconds = std::chrono::duration<double>;

// The time source of the map and of the code around it. Real time in the application, virtual time in
// tests (VirtualScheduler).
class Clock
{
public:
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, std::chrono::nanoseconds>;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    static constexpr TimePoint distantPast() { return TimePoint::min(); }
};

// Whether a step has used up its share of time on a clock: real time in the application; in tests a
// virtual clock, on which a step never runs out however busy the machine is.
class StepBudget
{
public:
    StepBudget(const Clock &clock, std::chrono::milliseconds share)
        : m_clock(&clock), m_end(clock.now() + share)
    {}
    bool isSpent() const { return m_clock->now() >= m_end; }

private:
    const Clock *m_clock;
    Clock::TimePoint m_end;
};

// Handle of one deferred step. Copies share the step; cancelling any copy cancels it.
class ScheduledTask
{
public:
    ScheduledTask() = default;

    void cancel();
    bool isPending() const; // scheduled, not yet run and not cancelled
    bool isCancelled() const;

private:
    friend class Scheduler;
    struct State
    {
        bool cancelled = false;
        bool finished = false;
    };
    std::shared_ptr<State> m_state;
};

// Runs one-shot steps on the GUI thread: on the next turn of the event loop (a delay of 0) or after a
// delay. A step bound to a context object does not run once the context is gone.
class Scheduler : public Clock
{
public:
    ScheduledTask schedule(Seconds delay, std::function<void()> step, const QObject *context = nullptr);
    ScheduledTask post(std::function<void()> step, const QObject *context = nullptr)
    {
        return schedule(Seconds(0), std::move(step), context);
    }

    // The process-wide real-time scheduler (QTimer, steady clock).
    static Scheduler *system();

protected:
    // Implementations run `run` once after the delay; it does nothing when cancelled or when the context
    // died.
    virtual void enqueue(Seconds delay, std::function<void()> run, const QObject *context) = 0;
};

// Real time: QTimer on the current thread's event loop.
class SystemScheduler : public Scheduler
{
public:
    TimePoint now() const override;

protected:
    void enqueue(Seconds delay, std::function<void()> run, const QObject *context) override;
};

// Virtual time for tests: nothing runs until the test advances the clock.
class VirtualScheduler : public Scheduler
{
public:
    VirtualScheduler();
    ~VirtualScheduler() override;

    TimePoint now() const override;
    // Runs every step due within `duration` in order of due time (then of scheduling), moving the clock
    // to each step's time; steps scheduled meanwhile run too when they fall due in the window.
    void advance(Seconds duration);
    // Runs what is due now, including next-turn steps posted by those steps.
    void runPending() { advance(Seconds(0)); }
    // Runs the first step due now, if there is one; one turn at a time.
    bool runNext();
    int pendingCount() const;

protected:
    void enqueue(Seconds delay, std::function<void()> run, const QObject *context) override;

private:
    struct Queue;
    std::unique_ptr<Queue> m_queue;
};

} // namespace mapview
