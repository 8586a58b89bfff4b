/*
 * Implements the process-wide facade over one installed Logger, and the Logger's routing of
 * records to its daily files. A call passes enabled(), then the Logger's own Debug bound, takes
 * its time stamp from the clock, and is then either written at once on the caller's thread through
 * write_messages or joined into owned strings and pushed onto the RecordQueue, whose thread calls
 * write_records. The global pointer is set once by install and never cleared here, and the level
 * bound is raised only after it is set.
 */
#include "log/log.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "log/line.h"
#include "log/logger.h"

namespace tellsar::log {

namespace {

// Set once by compare-exchange; readers load it with acquire, so they see the Logger fully built.
std::atomic<Logger*> g_logger{nullptr};
// Compared with the level's number (Error 1 to Trace 5): 0 passes nothing, and install stores 4,
// so Trace never passes.
std::atomic<int> g_max_level{0};  // nothing passes until a logger is installed

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "";
}

// Each prefix ends in "." so the date suffix follows it. The queue is declared last, so its
// writer, which calls write_records on these files, is built after them.
Logger::Logger(std::string dir, Clock clock)
    : clock_(std::move(clock)),
      program_(dir + "/program.log."),
      client_(dir + "/client.log."),
      notify_(dir + "/notify.log."),
      queue_([this](const RecordQueue::Record& r) { write_records(r.level, r.target, r.time, r.lines); }) {
    // One day for all three files, so they open on the same date even at midnight.
    const std::string day = date_suffix(clock_());
    for (DailyFile* file : {&program_, &client_, &notify_}) {
        std::lock_guard lock(file->mu);
        (void)file->open_for(day);  // a failure is retried at the first record
    }
}

Logger::~Logger() { queue_.stop(); }  // before the files close

void Logger::log(Level level, std::string_view target, std::string_view message) {
    const std::string_view parts[] = {message};
    post(level, target, parts, nullptr);
}

void Logger::log(Level level, std::string_view target, std::string&& message) {
    const std::string_view parts[] = {message};
    post(level, target, parts, &message);
}

void Logger::log(Level level, std::string_view target, std::span<const std::string_view> message) {
    post(level, target, message, nullptr);
}

// `owned`, when given, holds the message (parts is a view of it) and is taken
// over instead of copied if the record is queued.
void Logger::post(Level level, std::string_view target, std::span<const std::string_view> parts,
                  std::string* owned) {
    // Trace is dropped here too, so a Logger used without install keeps the facade's bound.
    if (level > Level::Debug) return;
    const timespec now = clock_();
    const std::size_t size = size_of(parts);
    // Written inline when no writer thread runs, or when the message is under kQueuedFrom and
    // nothing is pending. For example, a 100-byte message on an empty queue goes straight to the
    // file, but the same message behind a queued 1 MiB record is queued so that it lands after it.
    if (!queue_.queues(size)) {
        const Message message = parts;
        write_messages(level, target, now, {&message, 1});
        return;
    }
    std::vector<Line> lines;
    lines.push_back({{}, owned ? std::move(*owned) : joined(parts)});
    queue_.push({level, std::string(target), now, std::move(lines)}, size);
}

void Logger::log_each(Level level, std::string_view target, std::span<Line> lines) {
    if (level > Level::Debug || lines.empty()) return;
    const timespec now = clock_();
    std::size_t size = 0, largest = 0;
    for (const auto& l : lines) {
        const std::size_t n = l.head.size() + l.body.size();
        size += n;
        largest = std::max(largest, n);
    }
    // The choice rests on the largest line, so one line of kQueuedFrom bytes queues the whole
    // batch together; the total, size, is what push counts against kMaxQueuedBytes.
    if (!queue_.queues(largest)) {
        write_records(level, target, now, lines);
        return;
    }
    std::vector<Line> taken;
    taken.reserve(lines.size());
    for (auto& l : lines) {
        std::string message;
        message.reserve(l.head.size() + l.body.size());
        // Joined because a queued Record's heads are empty; the head is only a view and may not
        // outlive this call.
        message.append(l.head).append(l.body);
        taken.push_back({{}, std::move(message)});
    }
    queue_.push({level, std::string(target), now, std::move(taken)}, size);
}

void Logger::write_messages(Level level, std::string_view target, const timespec& time,
                            std::span<const Message> messages) {
    // Target "notify" is dropped; every other target goes to the program log, and client_ and
    // notify_ are never written here.
    if (target != "notify") write_lines(program_, time, level, target, messages);
}

void Logger::write_records(Level level, std::string_view target, const timespec& time, std::span<const Line> lines) {
    // Reserved to the full count before emplace_back, so the spans that messages takes into its
    // elements are not moved by a reallocation.
    std::vector<std::array<std::string_view, 2>> parts;
    parts.reserve(lines.size());
    std::vector<Message> messages;
    messages.reserve(lines.size());
    for (const Line& l : lines) messages.push_back(parts.emplace_back(std::array<std::string_view, 2>{l.head, l.body}));
    write_messages(level, target, time, messages);
}

namespace {

void flush_installed() {
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->flush();
}

}  // namespace

bool install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    // The losing logger is still owned by the unique_ptr and destroyed on return.
    if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel))
        return false;
    Logger* l = logger.release();  // lives until the process ends
    // Large records are written off the callers' threads; whatever is queued
    // when the process exits is written first.
    if (l->start_writer()) std::atexit(flush_installed);
    // Raised only after the pointer is set, so records stop at enabled() until a logger can be
    // loaded.
    g_max_level.store(static_cast<int>(Level::Debug), std::memory_order_release);
    return true;
}

bool enabled(Level level) {
    return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, message);
}

void write(Level level, std::string_view target, std::string&& message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, std::move(message));
}

void write_parts(Level level, std::string_view target, std::span<const std::string_view> message) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log(level, target, message);
}

void write_each(Level level, std::string_view target, std::span<Line> lines) {
    if (!enabled(level)) return;
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->log_each(level, target, lines);
}

void flush() { flush_installed(); }

void wait_own() {
    if (Logger* l = g_logger.load(std::memory_order_acquire)) l->wait_own();
}

void setup() {
    // A new directory is the owner's alone; one that exists is taken as it is.
    if (::mkdir("./log", 0700) != 0 && errno != EEXIST) return;
    std::error_code ec;
    if (!std::filesystem::is_directory("./log", ec)) return;
    install(std::make_unique<Logger>("./log"));
}

}  // namespace tellsar::log
