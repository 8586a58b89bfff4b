#include "ws/listener.h"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <vector>

#include "log/log.h"
#include "models/notification.h"
#include "ws/read_loop.h"
#include "ws/settings.h"

namespace tellsar::ws {

namespace {

constexpr const char* kStopText = "====stop callback loop====";

// What a burst of texts leaves behind: its log records and its events, handed
// on together (the records first) at the burst's end or before anything else
// is logged or delivered.
struct Burst {
    std::vector<log::Line> records;
    std::vector<models::NotificationEvent> events;

    Burst() {
        records.reserve(kHandOnEvery + 1);
        events.reserve(kHandOnEvery + 1);
    }
    void add(std::string&& text) {
        auto& event = events.emplace_back();
        auto read = models::parse_notification_into(text, event);
        if (event.kind() == models::NotificationEvent::Kind::None) events.pop_back();
        records.push_back({"ws=", std::move(text)});
        if (!read) records.push_back({"error: ", std::move(read).error().message});
    }
    bool full() const { return records.size() >= kHandOnEvery; }
    void hand_on(EventSink& sink) {
        if (!records.empty() || !events.empty()) {
            sink.while_current([&] {
                if (!records.empty()) log::write_each(log::Level::Info, kCallbackTarget, records);
                if (!events.empty()) sink.deliver_events(events);
            });
        }
        records.clear();
        events.clear();
    }
};

// Nothing escapes the listener thread: what was thrown ends the connection
// as an error, reported like any other.
void end_on_exception(const ListenerShares& shares) {
    try {
        const std::string text = current_exception_text();
        TLOG(Info, kCallbackTarget, "status error: " + text);
        if (!shares.life->ended_by_owner()) shares.sink->deliver_text(Slot::Error, text);
        shares.life->stopped();
        TLOG(Info, kCallbackTarget, kStopText);
    } catch (...) {
        shares.life->stopped();
    }
}

void listen(Receiver& receiver, const ListenerShares& shares) {
    using M = TransportMessage::Kind;
    auto& life = *shares.life;
    auto& sink = *shares.sink;
    std::deque<TransportMessage> received;
    Burst burst;
    bool stop = false;
    while (!stop && life.get() == Life::Open) {
        receiver.recv_all(received);
        if (received.empty()) {
            const Life now = life.get();
            if (now != Life::Replaced) {
                TLOG(Info, kCallbackTarget, "error: RecvError");
                if (now == Life::Open) sink.deliver_text(Slot::Error, "receiving on a closed channel");
            }
            stop = true;
        }
        for (auto& msg : received) {
            // Each message as if received alone: the connection's life first.
            if (stop || life.get() != Life::Open) break;
            if (msg.kind == M::Text) {
                burst.add(std::move(msg.text));
                if (burst.full()) burst.hand_on(sink);
                continue;
            }
            burst.hand_on(sink);
            // An end its owner caused, even while the burst was handed on, is
            // not reported.
            const bool quiet = life.get() != Life::Open;
            switch (msg.kind) {
                case M::Connected:
                case M::Text:
                    continue;
                case M::Disconnected:
                    if (!quiet) sink.deliver_text(Slot::Disconnected, "disconnected");
                    break;
                case M::Shutdown:
                    if (!quiet) sink.deliver_text(Slot::Disconnected, "Shutdown");
                    break;
                case M::Error:
                    TLOG(Info, kCallbackTarget, "status error: " + msg.text);
                    if (!quiet) sink.deliver_text(Slot::Error, std::move(msg.text));
                    break;
            }
            stop = true;
        }
        burst.hand_on(sink);
        if (stop) life.stopped();
    }
    TLOG(Info, kCallbackTarget, kStopText);
}

}  // namespace

void run_event_listener_loop(Receiver& receiver, ListenerShares shares) {
    try {
        listen(receiver, shares);
    } catch (...) {
        end_on_exception(shares);
    }
    try {
        shares.sink->listener_stopped();
    } catch (...) {
    }
}

bool spawn_event_listener(Receiver receiver, ListenerShares shares) {
    const ListenerShares kept = shares;  // for the failure: the thread's copy goes with it
    try {
        // The listener is the receiving end's only user, so it needs no lock.
        std::thread([receiver = std::move(receiver), shares = std::move(shares)]() mutable {
            // The OS keeps the first 15 bytes of the name.
            pthread_setname_np(pthread_self(), std::string("tellsar_event_listener").substr(0, 15).c_str());
            run_event_listener_loop(receiver, std::move(shares));
        }).detach();
    } catch (...) {
        // Nothing escapes the starter: without a listener the reader's next
        // send fails and it ends, and nothing is left to hold the owner.
        kept.life->stopped();
        try {
            kept.sink->listener_stopped();
        } catch (...) {
        }
        return false;
    }
    return true;
}

}  // namespace tellsar::ws
