#include "backgroundtask.h"

#include <thread>

namespace vostrel {

// What the work and its task share; it lives as long as either needs it.
struct BackgroundTask::Job::Shared
{
    std::mutex mutex;
    BackgroundTask *owner = nullptr; // null once the run is over for the task
    std::atomic<bool> cancel{false};
};

bool BackgroundTask::Job::cancelled() const
{
    return m_shared->cancel;
}

void BackgroundTask::Job::progress(int percent)
{
    if (percent == m_shown)
        return;
    m_shown = percent;
    post(m_shared, [shared = m_shared, percent] { emit shared->owner->progress(percent); });
}

BackgroundTask::BackgroundTask(QObject *parent) : QObject(parent) {}

BackgroundTask::~BackgroundTask()
{
    abandon();
}

void BackgroundTask::post(const std::shared_ptr<Job::Shared> &shared, std::function<void()> call)
{
    // Under the lock the task cannot go away: a call queued here is either run
    // while the run is still the task's, or dropped with the task's events.
    const std::lock_guard lock(shared->mutex);
    if (!shared->owner || shared->cancel)
        return;
    QMetaObject::invokeMethod(
        shared->owner,
        [shared, call = std::move(call)] {
            if (shared->owner && !shared->cancel)
                call();
        },
        Qt::QueuedConnection);
}

bool BackgroundTask::start(Work work)
{
    if (m_shared)
        return false;
    auto shared = std::make_shared<Job::Shared>();
    shared->owner = this;
    m_shared = shared;
    std::thread([shared, work = std::move(work)]() mutable {
        Job job(shared);
        Outcome outcome = work(job);
        work = nullptr; // what the work holds goes on this thread
        post(shared, [shared, outcome = std::move(outcome)] {
            BackgroundTask *task = shared->owner;
            task->m_shared.reset();
            shared->owner = nullptr;
            if (outcome)
                outcome();
            emit task->finished();
        });
    }).detach();
    return true;
}

void BackgroundTask::cancel()
{
    if (!m_shared)
        return;
    abandon();
    emit cancelled();
}

void BackgroundTask::abandon()
{
    if (!m_shared)
        return;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->cancel = true;
        m_shared->owner = nullptr;
    }
    m_shared.reset();
}

} // namespace vostrel
