#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace vostrel {

// Runs long work (reading, decoding, writing files) on a thread of its own, so
// the user-interface thread keeps answering. The work reports progress and
// ends with an outcome; both reach the task's thread as queued calls.
//
// A cancel is final at once: cancelled() follows straight away and whatever the
// work reports afterwards is dropped. The work sees the cancel and ends by
// itself; nobody waits for its thread, so neither a cancel nor the task's end
// (a window closing, the program quitting) can hang on work that is stuck.
class BackgroundTask : public QObject
{
    Q_OBJECT

public:
    // The work's side of the task.
    class Job
    {
    public:
        bool cancelled() const;
        // From 0 to 100; only changes are sent on.
        void progress(int percent);

    private:
        friend class BackgroundTask;
        struct Shared;
        explicit Job(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        std::shared_ptr<Shared> m_shared;
        int m_shown = -1;
    };

    // What the work hands back, run on the task's thread unless cancelled by then.
    using Outcome = std::function<void()>;
    using Work = std::function<Outcome(Job &)>;

    explicit BackgroundTask(QObject *parent = nullptr);
    // Cancels work still running, without waiting for it.
    ~BackgroundTask() override;

    // One piece of work at a time: false, and nothing starts, while one runs.
    bool start(Work work);
    void cancel();
    bool isRunning() const { return m_shared != nullptr; }

signals:
    void progress(int percent);
    // After the work's outcome has run.
    void finished();
    void cancelled();

private:
    // Queues call on the task's thread unless the run is over.
    static void post(const std::shared_ptr<Job::Shared> &shared, std::function<void()> call);
    void abandon();

    std::shared_ptr<Job::Shared> m_shared; // the running work's, null when none runs
};

} // namespace vostrel
