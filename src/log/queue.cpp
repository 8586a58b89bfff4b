#include "log/queue.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace tellsar::log {

namespace {

// The number of the last record this thread queued, and to which queue; none
// once it is known to be written.
struct OwnQueued {
    const RecordQueue* queue = nullptr;
    std::uint64_t number = 0;
};
thread_local OwnQueued t_own;

}  // namespace

bool RecordQueue::start() {
    std::lock_guard lock(mu_);
    if (thread_.joinable()) return true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;  // records stay on the callers' threads
    }
    return true;
}

void RecordQueue::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();  // the thread drains the queue before it stops
}

void RecordQueue::run() {
    pthread_setname_np(pthread_self(), "tellsar_log");
    std::unique_lock lock(mu_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !records_.empty(); });
        if (records_.empty()) return;
        std::size_t size = 0;
        {
            Record r = std::move(records_.front());
            records_.pop_front();
            for (const auto& l : r.lines) size += l.head.size() + l.body.size();
            lock.unlock();
            write_(r);
        }  // the lines are freed before the lock is taken again
        lock.lock();
        bytes_ -= size;
        ++written_;
        if (--pending_ == 0 || waiting_) drained_.notify_all();
        room_.notify_all();
    }
}

bool RecordQueue::queues(std::size_t largest) {
    std::lock_guard lock(mu_);
    return thread_.joinable() && (pending_ > 0 || largest >= kQueuedFrom);
}

void RecordQueue::push(Record record, std::size_t size) {
    {
        std::unique_lock lock(mu_);
        room_.wait(lock, [&] { return bytes_ == 0 || bytes_ + size <= kMaxQueuedBytes; });
        records_.push_back(std::move(record));
        ++pending_;
        bytes_ += size;
        t_own = {this, ++queued_};
    }
    work_.notify_one();
}

void RecordQueue::flush() {
    std::unique_lock lock(mu_);
    drained_.wait(lock, [&] { return pending_ == 0; });
}

void RecordQueue::wait_own() {
    if (t_own.queue != this) return;  // nothing queued since the last wait: no lock taken
    std::unique_lock lock(mu_);
    // Bounded by what this queue has handed out, so a number from a queue
    // that was at this address before cannot make it wait for ever.
    const std::uint64_t number = std::min(t_own.number, queued_);
    ++waiting_;
    drained_.wait(lock, [&] { return written_ >= number; });
    --waiting_;
    t_own = {};
}

}  // namespace tellsar::log
