// The I/O runtime under the WebSocket client: a handler queue run by the
// thread that reads, an executor over it, a non-blocking socket as an asio
// stream, and its teardown. It was built because asio's io_context polls the
// kernel once per handler, which kept the notification rate below its bar;
// here a burst of messages costs one receive per 64 KiB and no other system
// call. Seen by the client's own files and their tests only.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "ws/settings.h"

namespace tellsar::ws::io {

namespace net = boost::asio;
namespace beast = boost::beast;

// A move-only callable: asio's handlers cannot be copied.
template <class Sig>
class Callable;
template <class R, class... A>
class Callable<R(A...)> {
public:
    Callable() = default;
    template <class F>
    explicit Callable(F f) : p_(std::make_unique<Impl<F>>(std::move(f))) {}
    explicit operator bool() const { return p_ != nullptr; }
    R operator()(A... a) { return p_->call(std::forward<A>(a)...); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(A... a) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F x) : f(std::move(x)) {}
        R call(A... a) override { return f(std::forward<A>(a)...); }
        F f;
    };
    std::unique_ptr<Base> p_;
};

// The connection's own handler queue, run by the thread that reads: every
// completion of the WebSocket stream goes here instead of an io_context.
class Loop {
public:
    explicit Loop(net::execution_context& context) : context_(context) {}
    void push(Callable<void()> f) { queue_.push_back(std::move(f)); }
    // Runs queued handlers until none is left (false) or one interrupts (true).
    bool run_queued() {
        while (!queue_.empty()) {
            Callable<void()> f = std::move(queue_.front());
            queue_.pop_front();
            f();
            if (interrupted_) {
                interrupted_ = false;
                return true;
            }
        }
        return false;
    }
    // Ends the current run_queued after this handler.
    void interrupt() { interrupted_ = true; }
    net::execution_context& context() const noexcept { return context_; }

private:
    net::execution_context& context_;  // services only (timers); never run
    std::deque<Callable<void()>> queue_;
    bool interrupted_ = false;
};

class LoopExecutor {
public:
    explicit LoopExecutor(Loop& loop) noexcept : loop_(&loop) {}
    template <class F>
    void execute(F&& f) const {
        loop_->push(Callable<void()>(std::decay_t<F>(std::forward<F>(f))));
    }
    net::execution_context& query(net::execution::context_t) const noexcept { return loop_->context(); }
    static constexpr net::execution::blocking_t query(net::execution::blocking_t) noexcept {
        return net::execution::blocking.never;
    }
    // The properties asio asks for, all met as they are: by value, so that no
    // one holds a reference to a temporary (what an unsupported property gives).
    LoopExecutor require(net::execution::blocking_t::never_t) const noexcept { return *this; }
    LoopExecutor require(net::execution::outstanding_work_t::tracked_t) const noexcept { return *this; }
    LoopExecutor require(net::execution::outstanding_work_t::untracked_t) const noexcept { return *this; }
    LoopExecutor require(net::execution::relationship_t::fork_t) const noexcept { return *this; }
    LoopExecutor require(net::execution::relationship_t::continuation_t) const noexcept { return *this; }
    template <class A>
    LoopExecutor require(const net::execution::allocator_t<A>&) const noexcept {
        return *this;
    }
    friend bool operator==(const LoopExecutor& a, const LoopExecutor& b) noexcept { return a.loop_ == b.loop_; }

private:
    Loop* loop_;
};

// A connected, non-blocking TCP socket as an asio stream whose operations
// complete through the Loop. Reads take up to 64 KiB from the kernel at once.
// The descriptor is closed only by the destructor, so shutdown() from another
// thread never meets a number the process has given to something else.
class FdStream {
public:
    using executor_type = LoopExecutor;
    using lowest_layer_type = FdStream;
    struct Attach {
        int fd;
        Loop* loop;
    };

    FdStream(Attach a) : fd_(a.fd), loop_(a.loop), in_(kReceiveChunk) {}
    ~FdStream();
    FdStream(const FdStream&) = delete;
    FdStream& operator=(const FdStream&) = delete;

    executor_type get_executor() noexcept { return LoopExecutor(*loop_); }
    lowest_layer_type& lowest_layer() noexcept { return *this; }
    const lowest_layer_type& lowest_layer() const noexcept { return *this; }
    int native_handle() const { return fd_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                take(b, read_to_);
                read_handler_ = Handler(std::move(handler));
                if (in_at_ < in_end_ || read_error_ || net::buffer_size(read_to_) == 0) complete_read();
            },
            token, buffers);
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& b) {
                take(b, write_from_);
                write_handler_ = Handler(std::move(handler));
                try_write();
            },
            token, buffers);
    }

    // Does what the socket allows now; true if a completion was queued.
    bool step();

    // What step() waits for.
    short events() const { return static_cast<short>((read_handler_ ? POLLIN : 0) | (write_handler_ ? POLLOUT : 0)); }

    // Ends the connection from any thread: a waiting read sees the end.
    void shutdown() { ::shutdown(fd_, SHUT_RDWR); }
    // Ends it from the thread that reads: this read and every later one see
    // the end at once, whatever the peer still has in flight.
    void end() {
        shutdown();
        in_at_ = in_end_;
        read_error_ = net::error::eof;
    }
    void shutdown_send() { ::shutdown(fd_, SHUT_WR); }

private:
    using Handler = Callable<void(beast::error_code, std::size_t)>;

    template <class Buffers, class Buffer>
    static void take(const Buffers& buffers, std::vector<Buffer>& into) {
        into.clear();
        for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it)
            into.push_back(*it);
    }

    void complete(Handler& h, beast::error_code ec, std::size_t n) {
        loop_->push(Callable<void()>([h = std::move(h), ec, n]() mutable { h(ec, n); }));
        h = Handler();
    }

    // Buffered bytes first; an end or error once they are gone.
    void complete_read();
    bool try_write();

    int fd_;
    Loop* loop_;
    std::vector<char> in_;
    std::size_t in_at_ = 0, in_end_ = 0;
    beast::error_code read_error_;
    std::vector<net::mutable_buffer> read_to_;
    std::vector<net::const_buffer> write_from_;
    Handler read_handler_, write_handler_;
};

// The WebSocket close handshake's end for the client: the rest of the
// peer's bytes are read until it closes, then our side of the connection.
// It reports no error: the close frame, or the failure that started the
// closing, decides how the connection ended, not the way the peer's side
// goes (a reset, a missing TLS close_notify).
template <class Handler>
struct TeardownOp {
    FdStream& stream;
    Handler handler;
    std::unique_ptr<char[]> scratch = std::make_unique<char[]>(2048);

    void operator()(beast::error_code ec = {}, std::size_t = 0) {
        if (!ec) {
            char* buf = scratch.get();
            stream.async_read_some(net::buffer(buf, 2048), std::move(*this));
            return;
        }
        stream.shutdown_send();
        handler(beast::error_code());
    }
};

template <class Handler>
void async_teardown(beast::role_type, FdStream& stream, Handler&& handler) {
    TeardownOp<std::decay_t<Handler>>{stream, std::forward<Handler>(handler)}();
}

template <class Handler>
void async_teardown(beast::role_type, net::ssl::stream<FdStream>& stream, Handler&& handler) {
    stream.async_shutdown(
        [h = std::decay_t<Handler>(std::forward<Handler>(handler))](beast::error_code) mutable {
            h(beast::error_code());
        });
}

// Beast's way to end a stream whose timer ran out.
void beast_close_socket(FdStream& stream);

// Runs the loop's handlers and the stream's I/O until `done` turns true or a
// handler interrupts (true), or until the deadline passes or nothing is left
// to wait for (false).
bool drive(Loop& loop, FdStream& stream, std::chrono::steady_clock::time_point deadline, const bool& done);

// Runs the loop until the operation that `start` launches completes, or fails
// with beast::error::timeout once the deadline passes.
template <class Start>
beast::error_code run_op(Loop& loop, FdStream& stream, std::chrono::steady_clock::time_point deadline,
                         Start&& start) {
    beast::error_code result;
    bool done = false;
    start([&](beast::error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    while (!done)
        if (!drive(loop, stream, deadline, done)) return beast::error::timeout;
    return result;
}

}  // namespace tellsar::ws::io
