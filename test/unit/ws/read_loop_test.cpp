// The read loop over a scripted socket: what reaches the channel, whether the
// end is announced, and the loop's log records.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/log_records.h"
#include "ws/read_loop.h"

namespace tellsar::ws {
namespace {

using K = ReadEvent::Kind;
using testing::LogReader;
using testing::LogRecord;

ReadEvent ev(K kind, std::string payload = "") {
    ReadEvent e;
    e.kind = kind;
    e.payload = std::move(payload);
    return e;
}

ReadEvent failure(K kind, std::string text) {
    ReadEvent e = ev(kind);
    e.error = std::move(text);
    return e;
}

ReadEvent close_frame(std::optional<uint16_t> code, std::string reason = "") {
    ReadEvent e = ev(K::Close);
    e.close_code = code;
    e.reason = std::move(reason);
    return e;
}

// Hands out its script, then reports the connection closed.
class ScriptedSocket final : public Socket {
public:
    explicit ScriptedSocket(std::deque<ReadEvent> script) : script_(std::move(script)) {}
    ReadEvent read(std::chrono::milliseconds turn) override {
        if (before_read) before_read(turn);
        if (script_.empty()) return ev(K::Closed);
        ReadEvent ev = std::move(script_.front());
        script_.pop_front();
        if (ev.kind == K::Text || ev.kind == K::Binary) ++texts_out;
        return ev;
    }
    void shutdown() override {}
    // Between reads the reader must not hold the socket's lock: the owner
    // may need it to end the connection.
    void wait_readable(std::chrono::milliseconds) override {
        if (before_wait) before_wait();
        ++waits;
        if (lock && lock->try_lock()) {
            lock->unlock();
            ++waits_unlocked;
        }
    }

    std::mutex* lock = nullptr;
    std::function<void(std::chrono::milliseconds)> before_read;
    std::function<void()> before_wait;
    size_t texts_out = 0;  // texts and binaries handed out
    int waits = 0;
    int waits_unlocked = 0;

private:
    std::deque<ReadEvent> script_;
};

// "Text:..." per text, then "Shutdown" when the end was announced.
std::vector<std::string> run(std::deque<ReadEvent> script, bool drop_receiver = false) {
    auto [sender, receiver] = make_channel();
    auto socket = std::make_shared<SharedSocket>();
    socket->socket = std::make_unique<ScriptedSocket>(std::move(script));
    std::optional<Receiver> rx(std::move(receiver));
    if (drop_receiver) rx.reset();
    run_websocket_read_loop(std::move(sender), std::nullopt, std::move(socket));
    std::vector<std::string> got;
    if (!rx) return got;
    while (auto m = rx->recv()) {
        if (m->kind == TransportMessage::Kind::Text) got.push_back("Text:" + m->text);
        else if (m->kind == TransportMessage::Kind::Shutdown) got.push_back("Shutdown");
        else got.push_back("other");
    }
    return got;
}

const std::string kShutdownInfo = "Sending shutdown message to message handling loop";

TEST(ReadLoop, MessagesAndEnds) {
    struct Case {
        const char* name;
        std::deque<ReadEvent> script;
        std::vector<std::string> messages;
        std::vector<LogRecord> log;
    };
    const std::vector<Case> cases = {
        {"texts and binaries in order, binaries made valid UTF-8",
         {ev(K::Text, "a"), ev(K::Binary, std::string("b\xff", 2)), ev(K::TimedOut), ev(K::Text, "c")},
         {"Text:a", "Text:b\xef\xbf\xbd", "Text:c", "Shutdown"},
         {{"INFO", kShutdownInfo}}},
        {"ping and pong are logged, not passed on",
         {ev(K::Ping, "\x01"), ev(K::Pong, std::string("\x01\x00\xff", 3))},
         {"Shutdown"},
         {{"DEBUG", "Received Ping, sending Pong"}, {"DEBUG", "received pong = [1, 0, 255]"}, {"INFO", kShutdownInfo}}},
        {"close 1000", {close_frame(1000, "bye"), ev(K::Text, "after")}, {"Shutdown"},
         {{"DEBUG", "Received close frame from Chrome #None: Normal bye"},
          {"DEBUG", "Normal close code, shutting down"}, {"INFO", kShutdownInfo}}},
        {"an empty close frame", {close_frame(std::nullopt)}, {"Shutdown"},
         {{"DEBUG", "Received close frame from Chrome #None: None"}, {"INFO", kShutdownInfo}}},
        {"another close code ends without Shutdown", {close_frame(1011, "x")}, {},
         {{"DEBUG", "Received close frame from Chrome #None: Error x"},
          {"ERROR", "Abnormal close code Error, shutting down"}}},
        {"a reset", {ev(K::Reset)}, {"Shutdown"}, {{"INFO", kShutdownInfo}}},
        {"an I/O error", {failure(K::IoError, "Broken pipe")}, {"Shutdown"},
         {{"DEBUG", "WS IO Error for Chrome #None: Broken pipe"}, {"INFO", kShutdownInfo}}},
        {"a protocol error ends without Shutdown", {failure(K::OtherError, "bad frame")}, {},
         {{"ERROR", "Unhandled WebSocket error for Chrome #None: bad frame"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogReader log;
        EXPECT_EQ(run(c.script), c.messages);
        EXPECT_EQ(log.records(kWebsocketTarget), c.log);
    }
}

// Nothing thrown under the loop leaves the reader's thread: memory running
// out ends the connection as a failure of the client does, without Shutdown.
TEST(ReadLoop, AnExceptionStaysInTheThreadAndEndsAbnormally) {
    class ThrowingSocket final : public Socket {
        ReadEvent read(std::chrono::milliseconds) override { throw std::bad_alloc(); }
        void shutdown() override {}
        void wait_readable(std::chrono::milliseconds) override {}
    };
    LogReader log;
    auto [sender, receiver] = make_channel();
    auto socket = std::make_shared<SharedSocket>();
    socket->socket = std::make_unique<ThrowingSocket>();
    EXPECT_NO_THROW(run_websocket_read_loop(std::move(sender), std::nullopt, std::move(socket)));
    EXPECT_FALSE(receiver.recv());
    EXPECT_EQ(log.records(kWebsocketTarget),
              (std::vector<LogRecord>{{"ERROR", "Unhandled WebSocket error for Chrome #None: std::bad_alloc"}}));
}

TEST(ReadLoop, AQuietTurnWaitsOffTheLockAndLosesNothing) {
    auto [sender, receiver] = make_channel();
    auto shared = std::make_shared<SharedSocket>();
    auto scripted = std::make_unique<ScriptedSocket>(
        std::deque<ReadEvent>{ev(K::TimedOut), ev(K::Text, "a"), ev(K::TimedOut), ev(K::TimedOut), ev(K::Text, "b")});
    ScriptedSocket& socket = *scripted;
    socket.lock = &shared->mutex;
    shared->socket = std::move(scripted);
    run_websocket_read_loop(std::move(sender), std::nullopt, shared);
    EXPECT_EQ(socket.waits, 3);
    EXPECT_EQ(socket.waits_unlocked, 3);
    std::vector<std::string> texts;
    while (auto m = receiver.recv())
        if (m->kind == TransportMessage::Kind::Text) texts.push_back(m->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b"}));
}

TEST(ReadLoop, AGoneListenerEndsTheLoopAtTheNextText) {
    LogReader log;
    EXPECT_EQ(run({ev(K::Text, "a"), ev(K::Text, "b")}, /*drop_receiver=*/true), std::vector<std::string>{});
    EXPECT_EQ(log.records(kWebsocketTarget),
              (std::vector<LogRecord>{{"INFO", kShutdownInfo},
                                      {"WARN", "Couldn't send message to transport loop telling it to shut down"}}));
}

// A stream of texts, broken by quiet turns, a ping and a long burst, reaches
// the channel whole and in order, and never late: whatever the socket has
// handed out is on the channel before the reader waits for more, and a long
// burst goes on in pieces while it lasts.
TEST(ReadLoop, TextsReachTheChannelInOrderAndNeverLate) {
    std::deque<ReadEvent> script = {ev(K::Text, "a"), ev(K::Binary, "b"), ev(K::TimedOut), ev(K::Text, "c"),
                                    ev(K::Ping), ev(K::Text, "d")};
    for (int i = 0; i < 3000; ++i) script.push_back(ev(K::Text, std::to_string(i)));
    script.push_back(ev(K::TimedOut));
    script.push_back(ev(K::Text, "e"));
    auto state = std::make_shared<detail::ChannelState>();
    Sender sender(state);
    Receiver receiver(state);
    auto shared = std::make_shared<SharedSocket>();
    auto scripted = std::make_unique<ScriptedSocket>(std::move(script));
    ScriptedSocket& socket = *scripted;
    // What the socket has handed out but the channel does not hold yet, at
    // each read (worst) and at each read or wait that may block.
    size_t worst = 0, late = 0;
    auto held_back = [&] {
        std::lock_guard lock(state->mutex);
        return socket.texts_out - state->queue.size();
    };
    socket.before_read = [&](std::chrono::milliseconds turn) {
        worst = std::max(worst, held_back());
        if (turn.count() > 0) late += held_back();
    };
    socket.before_wait = [&] { late += held_back(); };
    shared->socket = std::move(scripted);
    run_websocket_read_loop(std::move(sender), std::nullopt, shared);

    EXPECT_EQ(late, 0u);
    EXPECT_LE(worst, 1024u);  // a long burst is not held until it ends
    std::vector<std::string> texts = {"a", "b", "c", "d"};
    for (int i = 0; i < 3000; ++i) texts.push_back(std::to_string(i));
    texts.push_back("e");
    std::vector<std::string> got;
    std::deque<TransportMessage> all;
    receiver.recv_all(all);
    for (const auto& m : all)
        if (m.kind == TransportMessage::Kind::Text) got.push_back(m.text);
    EXPECT_EQ(got, texts);
    EXPECT_EQ(all.back().kind, TransportMessage::Kind::Shutdown);
}

}  // namespace
}  // namespace tellsar::ws
