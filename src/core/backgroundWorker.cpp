#include "backgroundWorker.h"

#include <system_error>
#include <utility>

quint64 TBackgroundWorker::post(Job job) {
    std::unique_lock lock(mutex_);
    Entry entry{++lastId_, {}, std::move(job)};
    const quint64 id = entry.id;
    if (stopping_) {
        lock.unlock();
        entry.stop.request_stop();
        entry.job(entry.stop.get_token());
        return id;
    }
    queue_.push_back(std::move(entry));
    if (!running_) {
        // The queue was empty, so a previous thread has left (or is just returning): collect it first.
        if (thread_.joinable())
            thread_.join();
        try {
            thread_ = std::thread([this] { run(); });
            running_ = true;
        } catch (const std::system_error&) {
            // No thread to be had: the job runs here, as it would have without a worker.
            Entry now = std::move(queue_.back());
            queue_.pop_back();
            lock.unlock();
            now.job(now.stop.get_token());
            return id;
        }
    }
    return id;
}

bool TBackgroundWorker::cancel(quint64 id) {
    std::lock_guard lock(mutex_);
    if (id != 0 && id == runningId_) {
        runningStop_.request_stop();
        return true;
    }
    for (Entry& e : queue_) {
        if (e.id == id) {
            e.stop.request_stop();
            return true;
        }
    }
    return false;
}

void TBackgroundWorker::stopAll() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        runningStop_.request_stop();
        for (Entry& e : queue_)
            e.stop.request_stop();
    }
    if (thread_.joinable())
        thread_.join(); // the jobs left run at once, stopped, and the thread returns
}

bool TBackgroundWorker::isIdle() const {
    std::lock_guard lock(mutex_);
    return queue_.empty() && runningId_ == 0;
}

void TBackgroundWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            running_ = false; // the next post starts a new thread
            return;
        }
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        runningId_ = entry.id;
        runningStop_ = entry.stop;
        lock.unlock();
        entry.job(entry.stop.get_token());
        entry.job = nullptr; // what it captured goes on this thread, before the next job
        lock.lock();
        runningId_ = 0;
    }
}
