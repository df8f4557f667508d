/*
 * Scheduler::schedule wraps each step in a closure that checks a State shared with the returned
 * ScheduledTask, then hands the closure to enqueue. SystemScheduler backs enqueue with single-shot
 * QTimers. VirtualScheduler keeps a queue ordered by due time, then by scheduling order, which
 * runs only when a test calls advance or runNext. Because the closure and every task copy share
 * one State, cancel on any copy is seen when the closure fires.
 */
#include "platform/map/Scheduler.h"

#include <cmath>
#include <map>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace mapview {

void ScheduledTask::cancel()
{
    if (m_state)
        m_state->cancelled = true;
}

bool ScheduledTask::isPending() const
{
    return m_state && !m_state->cancelled && !m_state->finished;
}

bool ScheduledTask::isCancelled() const
{
    return m_state && m_state->cancelled;
}

ScheduledTask Scheduler::schedule(Seconds delay, std::function<void()> step, const QObject *context)
{
    ScheduledTask task;
    task.m_state = std::make_shared<ScheduledTask::State>();
    auto state = task.m_state;
    const bool hasContext = context != nullptr;
    // The QPointer notices the context's destruction, and hasContext tells "no context given"
    // (always run) apart from "context given and now gone" (skip).
    QPointer<const QObject> guard(context);
    enqueue(
        std::max(delay, Seconds(0)),
        [state, guard, hasContext, step = std::move(step)] {
            if (state->cancelled || state->finished)
                return;
            // finished is set before the context test, so a step dropped for a dead context no
            // longer reports pending, and a closure invoked twice runs the step at most once.
            state->finished = true;
            if (hasContext && !guard)
                return;
            step();
        },
        context);
    return task;
}

Scheduler *Scheduler::system()
{
    static SystemScheduler scheduler;
    return &scheduler;
}

Clock::TimePoint SystemScheduler::now() const
{
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now());
}

void SystemScheduler::enqueue(Seconds delay, std::function<void()> run, const QObject *context)
{
    // Rounded up so a timer never fires before its delay: 0.0012 s becomes 2 ms.
    const int ms = int(std::ceil(delay.count() * 1000.0));
    // Binding the timer to the context lets Qt drop it if the context is destroyed first; without
    // one it hangs off the application object.
    const QObject *target = context ? context : QCoreApplication::instance();
    QTimer::singleShot(ms, Qt::PreciseTimer, target, std::move(run));
}

struct VirtualScheduler::Queue
{
    TimePoint now{std::chrono::nanoseconds(1'000'000'000'000)}; // well after the distant past
    quint64 sequence = 0;
    // The sequence number in the key makes steps with equal due times run in the order they were
    // scheduled.
    std::multimap<std::pair<TimePoint, quint64>, std::function<void()>> steps;
};

VirtualScheduler::VirtualScheduler() : m_queue(std::make_unique<Queue>()) {}

VirtualScheduler::~VirtualScheduler() = default;

Clock::TimePoint VirtualScheduler::now() const
{
    return m_queue->now;
}

void VirtualScheduler::enqueue(Seconds delay, std::function<void()> run, const QObject *)
{
    const auto due = m_queue->now + std::chrono::duration_cast<std::chrono::nanoseconds>(delay);
    m_queue->steps.emplace(std::make_pair(due, m_queue->sequence++), std::move(run));
}

void VirtualScheduler::advance(Seconds duration)
{
    const auto target = m_queue->now + std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
    while (!m_queue->steps.empty() && m_queue->steps.begin()->first.first <= target) {
        // Extracted before running, so a step that schedules more steps cannot disturb the node
        // being run, and new steps due by the target are picked up on the next pass.
        auto node = m_queue->steps.extract(m_queue->steps.begin());
        m_queue->now = std::max(m_queue->now, node.key().first);
        node.mapped()();
    }
    // The clock ends on the target even when no step fell due there: advance(1 s) with one step at
    // +0.3 s leaves now at +1 s.
    m_queue->now = std::max(m_queue->now, target);
}

bool VirtualScheduler::runNext()
{
    // The clock does not move here, so only steps already due can run.
    if (m_queue->steps.empty() || m_queue->steps.begin()->first.first > m_queue->now)
        return false;
    auto node = m_queue->steps.extract(m_queue->steps.begin());
    node.mapped()();
    return true;
}

int VirtualScheduler::pendingCount() const
{
    return int(m_queue->steps.size());
}

} // namespace mapview
