// The listener over a channel and a recording sink: what is logged, what is
// delivered and in which order, and when it stops.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "http/log_records.h"
#include "ws/listener.h"

namespace tellsar::ws {
namespace {

using M = TransportMessage::Kind;
using testing::LogReader;
using testing::LogRecord;

std::string fixture(const std::string& name) {
    std::ifstream f(std::string(TELLSAR_SOURCE_DIR) + "/fuzz/corpus/json/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The acknowledgement or fill fixture with its order number replaced.
std::string notification(const char* kind, const std::string& order_no) {
    // replace needs the fixture to contain the exact "orderNo":"A0001" member. If it does not,
    // find returns npos and std::string::replace throws std::out_of_range. Only the first
    // occurrence is replaced.
    std::string text = fixture(std::string("notification_") + kind);
    const std::string from = "\"orderNo\":\"A0001\"";
    text.replace(text.find(from), from.size(), "\"orderNo\":\"" + order_no + "\"");
    return text;
}

// "ack:<orderNo>", "mat:<orderNo>" per event and "<slot>:<text>" per text,
// a call each delivery; "stopped" when the listener says it has stopped.
class RecordingSink final : public EventSink {
public:
    // Each call becomes one entry, so the entries show how the listener grouped events into
    // deliveries. The vector is cleared after reading.
    void deliver_events(std::vector<models::NotificationEvent>& events) override {
        std::string call;
        for (auto& e : events) {
            if (!call.empty()) call += ",";
            if (auto* a = e.ack()) call += "ack:" + a->orderNo;
            if (auto* m = e.mat()) call += "mat:" + m->orderNo;
        }
        events.clear();
        calls.push_back(call);
        // std::exchange empties on_events before calling it, so the hook runs only once even if
        // delivery happens again inside it.
        if (on_events) std::exchange(on_events, nullptr)();
    }
    void deliver_text(Slot slot, std::string text) override {
        calls.push_back(std::to_string(static_cast<int>(slot)) + ":" + text);
    }
    void listener_stopped() override { calls.push_back("stopped"); }
    // When counts is false, hand_on is not run and false is returned. The last test uses this to
    // show what the listener does once the connection no longer counts.
    bool while_current(const std::function<void()>& hand_on) override {
        if (!counts) return false;
        hand_on();
        return true;
    }
    std::vector<std::string> calls;
    std::function<void()> on_events;  // run once, after the first events
    bool counts = true;               // whether the connection's deliveries count
};

struct Outcome {
    std::vector<std::string> calls;
    std::vector<LogRecord> log;
};

// Runs the listener over `messages`, sent at once, with the channel's sending
// end gone after them. The connection is ended `ended_by` before the listener
// starts, or once it has delivered its first events (`during`).
Outcome run(std::vector<TransportMessage> messages, Life ended_by = Life::Open, bool during = false) {
    LogReader log;
    auto [sender, receiver] = make_channel();
    // Every message is queued before the sending end is dropped. After the last message the
    // receiver finds the channel closed, which ends the run with slot 2 text unless something ends
    // it earlier.
    sender.send_all(messages);
    sender.reset();
    auto sink = std::make_shared<RecordingSink>();
    auto life = std::make_shared<ConnectionLife>();
    if (ended_by != Life::Open) {
        // The hook captures the shared life, so ending it inside the first delivery affects the
        // running listener.
        if (during) sink->on_events = [life, ended_by] { life->end(ended_by); };
        else life->end(ended_by);
    }
    // The loop runs on this thread until the listener stops, so calls and log are complete when
    // read.
    run_event_listener_loop(receiver, {life, sink});
    return {sink->calls, log.records(kCallbackTarget)};
}

TransportMessage text(std::string t) { return {M::Text, std::move(t)}; }

// Text that is no notification and malformed JSON are logged but not delivered. The parse error
// follows its ws= record. The three notifications reach the sink in one call, then Shutdown
// arrives as slot 3 text. The text after Shutdown is neither logged nor delivered.
TEST(Listener, ABurstIsLoggedThenDeliveredInOrder) {
    const std::string bad = R"({"kind":"ACK")";
    Outcome r = run({{M::Connected, {}}, text(notification("ack", "A1")), text("no notification"), text(bad),
                 text(notification("mat", "A1")), text(notification("ack", "A2")), {M::Shutdown, {}},
                 text(notification("ack", "late"))});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"ack:A1,mat:A1,ack:A2", "3:Shutdown", "stopped"}));
    ASSERT_EQ(r.log.size(), 7u);
    EXPECT_EQ(r.log[0], (LogRecord{"INFO", "ws=" + notification("ack", "A1")}));
    EXPECT_EQ(r.log[1], (LogRecord{"INFO", "ws=no notification"}));
    EXPECT_EQ(r.log[2], (LogRecord{"INFO", "ws=" + bad}));
    // Column 13 is the length of bad: parsing runs out at its last character.
    EXPECT_EQ(r.log[3], (LogRecord{"INFO", "error: EOF while parsing an object at line 1 column 13"}));
    EXPECT_EQ(r.log[4], (LogRecord{"INFO", "ws=" + notification("mat", "A1")}));
    EXPECT_EQ(r.log[5], (LogRecord{"INFO", "ws=" + notification("ack", "A2")}));
    EXPECT_EQ(r.log[6], (LogRecord{"INFO", "====stop callback loop===="}));
}

// 2500 acknowledgements must all arrive in order. Because no call may carry more than 1024 events,
// at least three calls are needed.
TEST(Listener, LongBurstsAreHandedOnInPieces) {
    std::vector<TransportMessage> messages;
    for (int i = 0; i < 2500; ++i) messages.push_back(text(notification("ack", std::to_string(i))));
    Outcome r = run(std::move(messages));
    std::vector<std::string> order_nos;
    size_t most = 0;
    for (const auto& call : r.calls) {
        if (call.rfind("ack:", 0) != 0) continue;
        size_t n = 0;
        // For the last entry of a call, find(',') returns npos. npos - at - 4 then wraps to a huge
        // length, so substr takes the rest of the call.
        for (size_t at = 0; (at = call.find("ack:", at)) != std::string::npos; at += 4, ++n)
            order_nos.push_back(call.substr(at + 4, call.find(',', at) - at - 4));
        most = std::max(most, n);
    }
    ASSERT_EQ(order_nos.size(), 2500u);
    for (int i = 0; i < 2500; ++i) EXPECT_EQ(order_nos[i], std::to_string(i));
    EXPECT_LE(most, 1024u);
    // end()[-2] is the entry just before "stopped": the closed channel reported as slot 2.
    EXPECT_EQ(r.calls.end()[-2], "2:receiving on a closed channel");
    EXPECT_EQ(r.calls.back(), "stopped");
}

// A status error ends the run at once, and the acknowledgement after it is dropped. Ended by its
// owner mid-run, the listener delivers what it already had but reports no end text. Replaced
// before starting, it delivers nothing but "stopped".
TEST(Listener, EndsOfTheChannel) {
    struct Case {
        const char* name;
        std::vector<TransportMessage> messages;
        Life ended_by;
        bool during;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"the channel closes", {text(notification("ack", "A1"))}, Life::Open, false,
         {"ack:A1", "2:receiving on a closed channel", "stopped"}},
        {"a status error", {{M::Error, "boom"}, text(notification("ack", "A1"))}, Life::Open, false,
         {"2:boom", "stopped"}},
        {"disconnected", {{M::Disconnected, {}}}, Life::Open, false, {"3:disconnected", "stopped"}},
        {"ended by its owner: nothing about the end", {text(notification("ack", "A1")), {M::Shutdown, {}}},
         Life::EndedByOwner, true, {"ack:A1", "stopped"}},
        {"replaced: nothing more at all", {text(notification("ack", "A1")), {M::Shutdown, {}}}, Life::Replaced,
         false, {"stopped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.messages, c.ended_by, c.during).calls, c.calls);
    }
}

}  // namespace

// Nothing thrown under the listener leaves its thread: it ends the connection
// as an error.
TEST(Listener, AnExceptionStaysInTheThreadAndEndsWithAnError) {
    // deliver_events throws. The listener catches it, sends its text as slot 2, logs it as a
    // status error, stops, and leaves the life no longer Open.
    struct ThrowingSink final : EventSink {
        void deliver_events(std::vector<models::NotificationEvent>&) override {
            throw std::runtime_error("out of luck");
        }
        void deliver_text(Slot slot, std::string text) override {
            calls.push_back(std::to_string(static_cast<int>(slot)) + ":" + text);
        }
        void listener_stopped() override { calls.push_back("stopped"); }
        std::vector<std::string> calls;
    };
    LogReader log;
    auto [sender, receiver] = make_channel();
    sender.send(text(notification("ack", "A1")));
    auto sink = std::make_shared<ThrowingSink>();
    auto life = std::make_shared<ConnectionLife>();
    EXPECT_NO_THROW(run_event_listener_loop(receiver, {life, sink}));
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"2:out of luck", "stopped"}));
    EXPECT_NE(life->get(), Life::Open);
    const auto records = log.records(kCallbackTarget);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (LogRecord{"INFO", "status error: out of luck"}));
    EXPECT_EQ(records[2], (LogRecord{"INFO", "====stop callback loop===="}));
}

// Once a newer connection has taken over, what this one reads is neither
// logged as read nor delivered: the log's "ws=" records are what the program
// was handed.
TEST(Listener, WhatIsReadOnceTheConnectionNoLongerCountsIsNeitherLoggedNorDelivered) {
    LogReader log;
    auto [sender, receiver] = make_channel();
    std::vector<TransportMessage> messages = {text(notification("ack", "A1")), text("no notification"),
                                              text(notification("mat", "A1"))};
    sender.send_all(messages);
    sender.reset();
    auto sink = std::make_shared<RecordingSink>();
    // With counts false, the listener delivers and logs no ws= record for any of the three texts.
    // It still reports the closed channel and stops, and logs only the receive error and the stop
    // line.
    sink->counts = false;
    run_event_listener_loop(receiver, {std::make_shared<ConnectionLife>(), sink});
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"2:receiving on a closed channel", "stopped"}));
    const auto records = log.records(kCallbackTarget);
    EXPECT_EQ(records, (std::vector<LogRecord>{{"INFO", "error: RecvError"}, {"INFO", "====stop callback loop===="}}));
}

}  // namespace tellsar::ws

