// The notification path's channel: unbounded, first in first out, one
// receiving end. Sending never blocks and fails only once the receiving end is
// gone; receiving blocks until a message arrives or every sending end is gone.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tellsar::ws {

struct TransportMessage {
    enum class Kind { Connected, Disconnected, Shutdown, Text, Error };
    Kind kind;
    std::string text;  // Text and Error only
};

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<TransportMessage> queue;
    size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState> s) : s_(std::move(s)) {
        std::lock_guard lock(s_->mutex);
        ++s_->senders;
    }
    Sender(const Sender& o) : Sender(o.s_) {}
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() { reset(); }

    // False when the receiving end is gone (the message is dropped).
    bool send(TransportMessage m) {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive) return false;
            s_->queue.push_back(std::move(m));
        }
        s_->ready.notify_one();
        return true;
    }

    // Sends all of `ms` in order with one wake-up of the receiver; `ms` is
    // left empty. False when the receiving end is gone (all are dropped).
    bool send_all(std::vector<TransportMessage>& ms) {
        if (!s_) return false;
        {
            std::lock_guard lock(s_->mutex);
            if (!s_->receiver_alive) {
                ms.clear();
                return false;
            }
            for (auto& m : ms) s_->queue.push_back(std::move(m));
        }
        ms.clear();
        s_->ready.notify_one();
        return true;
    }

    void reset() {
        if (!s_) return;
        bool last;
        {
            std::lock_guard lock(s_->mutex);
            last = --s_->senders == 0;
        }
        if (last) s_->ready.notify_all();
        s_.reset();
    }

private:
    std::shared_ptr<detail::ChannelState> s_;
};

class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    Receiver(const Receiver&) = delete;
    ~Receiver() {
        if (!s_) return;
        std::deque<TransportMessage> dropped;
        std::lock_guard lock(s_->mutex);
        s_->receiver_alive = false;
        dropped.swap(s_->queue);
    }

    // The next message, or nothing once the channel is empty and every sending
    // end is gone.
    std::optional<TransportMessage> recv() {
        std::unique_lock lock(s_->mutex);
        s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        if (s_->queue.empty()) return std::nullopt;
        TransportMessage m = std::move(s_->queue.front());
        s_->queue.pop_front();
        return m;
    }

    // Every message waiting, in order, once there is one; empty once the
    // channel is empty and every sending end is gone. `into` is replaced.
    void recv_all(std::deque<TransportMessage>& into) {
        into.clear();
        std::unique_lock lock(s_->mutex);
        s_->ready.wait(lock, [&] { return !s_->queue.empty() || s_->senders == 0; });
        into.swap(s_->queue);
    }

private:
    std::shared_ptr<detail::ChannelState> s_;
};

inline std::pair<Sender, Receiver> make_channel() {
    auto s = std::make_shared<detail::ChannelState>();
    return {Sender(s), Receiver(s)};
}

}  // namespace tellsar::ws
