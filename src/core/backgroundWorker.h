#pragma once
// One background thread that runs jobs in the order they were posted, each with its own stop token: the
// shape of all long work below the windows (a Like's copy, later a listing or an analysis). Qt Core only.
//
// Threads: post, cancel and stopAll are called on the owner's thread (the user-interface thread); jobs run
// on the worker's own thread and report back by queued calls to an object of the owner's thread. A job
// owns what it captures; nothing is shared with the owner but the stop token.
#include <QtGlobal>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

class TBackgroundWorker {
public:
    using Job = std::function<void(std::stop_token stop)>;

    TBackgroundWorker() = default;
    TBackgroundWorker(const TBackgroundWorker&) = delete;
    TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;
    // Stops every job and waits for the thread (see stopAll).
    ~TBackgroundWorker() { stopAll(); }

    // Queues `job` behind those posted before; returns its number (from 1). A job whose stop was asked for
    // still runs, so that it can report how it ended; it should check its token first and at least
    // between chunks of its work. After stopAll, jobs are run at once with their stop already asked for.
    quint64 post(Job job);
    // Asks job `id` (queued or running) to stop. False when it has already ended or was never posted.
    bool cancel(quint64 id);
    // Asks every job to stop, lets each one end (a queued one runs with its stop asked for) and waits for
    // the thread. Jobs posted after this run on the caller's thread, stopped.
    void stopAll();
    // No job is queued or running.
    bool isIdle() const;

private:
    struct Entry {
        quint64 id = 0;
        std::stop_source stop;
        Job job;
    };
    void run();

    mutable std::mutex mutex_;
    std::deque<Entry> queue_;
    quint64 lastId_ = 0;
    quint64 runningId_ = 0;
    std::stop_source runningStop_;
    bool stopping_ = false;
    bool running_ = false; // the thread is taking jobs
    std::thread thread_;   // started for a job and gone once the queue is empty: an idle program keeps none
};
