// Records handed to the log's own thread (tellsar_log), written there in the
// order they were queued, and the waits for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"

namespace tellsar::log {

class RecordQueue {
public:
    // One record per line, all of one level, target and time; the heads are
    // empty (joined into the bodies when queued).
    struct Record {
        Level level;
        std::string target;
        timespec time;
        std::vector<Line> lines;
    };
    using Writer = std::function<void(const Record&)>;

    // Messages from this size on are queued once the thread runs.
    static constexpr std::size_t kQueuedFrom = 64 * 1024;
    // Producers wait while this many message bytes are queued.
    static constexpr std::size_t kMaxQueuedBytes = 64 * 1024 * 1024;

    explicit RecordQueue(Writer write) : write_(std::move(write)) {}
    ~RecordQueue() { stop(); }
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    // Starts the thread; false if the system refused a thread.
    bool start();
    // Writes what is queued, then stops the thread.
    void stop();
    // Whether a record with a message of `largest` bytes is queued: behind a
    // queued record every record queues, so a thread's records stay in order.
    bool queues(std::size_t largest);
    // Queues `record` of `size` message bytes, once there is room for it.
    void push(Record record, std::size_t size);
    // Returns once every record queued so far is written.
    void flush();
    // Returns once every record this thread queued is written (at once when
    // it queued none since it last waited).
    void wait_own();

private:
    void run();

    Writer write_;
    std::mutex mu_;
    std::condition_variable work_;     // the thread waits for records
    std::condition_variable drained_;  // flush waits for pending_ == 0
    std::condition_variable room_;     // producers wait for queued bytes to fall
    std::deque<Record> records_;
    std::size_t pending_ = 0;    // queued plus the one being written
    std::size_t bytes_ = 0;      // message bytes queued or being written
    std::uint64_t queued_ = 0;   // records ever queued: the last one's number
    std::uint64_t written_ = 0;  // of those, written (they go in order)
    std::size_t waiting_ = 0;    // callers in wait_own
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tellsar::log
