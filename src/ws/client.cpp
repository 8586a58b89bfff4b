// The one translation unit that sees Boost.Beast: every other file talks to
// the WebSocket through client.h.
#include "ws/client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <type_traits>

namespace tellsar::ws {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

std::string close_code_name(uint16_t code) {
    switch (code) {
        case 1000: return "Normal";
        case 1001: return "Away";
        case 1002: return "Protocol";
        case 1003: return "Unsupported";
        case 1005: return "Status";
        case 1006: return "Abnormal";
        case 1007: return "Invalid";
        case 1008: return "Policy";
        case 1009: return "Size";
        case 1010: return "Extension";
        case 1011: return "Error";
        case 1012: return "Restart";
        case 1013: return "Again";
        case 1015: return "Tls";
        default: return std::to_string(code);
    }
}

namespace {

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

// The connection's own handler queue, run by the thread that reads. Every
// completion of the WebSocket stream goes here instead of an io_context,
// whose scheduler polls the kernel once per handler: a burst of messages
// costs one receive per 64 KiB and no other system call.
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
    ~FdStream() { ::close(fd_); }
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
    bool step() {
        bool queued = false;
        if (read_handler_) {
            if (in_at_ == in_end_ && !read_error_) {
                const ssize_t n = ::recv(fd_, in_.data(), in_.size(), 0);
                if (n > 0) {
                    in_at_ = 0;
                    in_end_ = static_cast<size_t>(n);
                } else if (n == 0) {
                    read_error_ = net::error::eof;
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    read_error_ = beast::error_code(errno, boost::system::system_category());
                }
            }
            if (in_at_ < in_end_ || read_error_) {
                complete_read();
                queued = true;
            }
        }
        if (write_handler_) queued = try_write() || queued;
        return queued;
    }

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
    void complete_read() {
        std::size_t n = 0;
        for (const auto& b : read_to_) {
            const std::size_t take = std::min(b.size(), in_end_ - in_at_);
            std::memcpy(b.data(), in_.data() + in_at_, take);
            in_at_ += take;
            n += take;
        }
        complete(read_handler_, n > 0 || net::buffer_size(read_to_) == 0 ? beast::error_code() : read_error_, n);
    }

    bool try_write() {
        std::vector<iovec> iov;
        for (const auto& b : write_from_) iov.push_back({const_cast<void*>(b.data()), b.size()});
        msghdr msg{};
        msg.msg_iov = iov.data();
        msg.msg_iovlen = iov.size();
        const ssize_t n = iov.empty() ? 0 : ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
        if (n >= 0) complete(write_handler_, {}, static_cast<std::size_t>(n));
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
        else complete(write_handler_, beast::error_code(errno, boost::system::system_category()), 0);
        return true;
    }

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
void beast_close_socket(FdStream& stream) { stream.shutdown(); }

using PlainWs = websocket::stream<FdStream>;
using TlsWs = websocket::stream<net::ssl::stream<FdStream>>;

// Runs the loop's handlers and the stream's I/O until `done` turns true or a
// handler interrupts (true), or until the deadline passes or nothing is left
// to wait for (false).
bool drive(Loop& loop, FdStream& stream, std::chrono::steady_clock::time_point deadline, const bool& done) {
    for (;;) {
        if (loop.run_queued() || done) return true;
        if (stream.step()) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const short events = stream.events();
        if (left.count() <= 0 || events == 0) return false;
        pollfd p{stream.native_handle(), events, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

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

// The same for the io_context, which only resolves and connects.
template <class Start>
beast::error_code run_op(net::io_context& ioc, Start&& start) {
    beast::error_code result;
    bool done = false;
    start([&](beast::error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    ioc.restart();
    while (!done && ioc.run_one() != 0) {
    }
    return result;
}

std::string io_text(const beast::error_code& ec) { return "IO error: " + ec.message(); }

// Why an upgrade request got no HTTP answer to judge.
std::string no_answer_text(const beast::error_code& ec) {
    if (ec == beast::error::timeout) return "Handshake failed: timed out waiting for an answer";
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof)
        return "Handshake failed: connection closed before an answer";
    if (ec == bhttp::error::partial_message) return "Handshake failed: connection closed in the middle of the answer";
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
        return "Handshake failed: not an HTTP answer (" + ec.message() + ")";
    return io_text(ec);
}

bool is_ip_literal(const std::string& host) {
    beast::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

FdStream& fd_stream(PlainWs& ws) { return ws.next_layer(); }
FdStream& fd_stream(TlsWs& ws) { return ws.next_layer().next_layer(); }

// Everything one connection owns, in the order it must be torn down (the
// stream before the loop whose queue may hold its handlers).
template <class Ws>
struct Parts {
    std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);
    std::unique_ptr<Loop> loop = std::make_unique<Loop>(*ioc);
    std::unique_ptr<net::ssl::context> tls;
    std::unique_ptr<Ws> ws;
};

template <class Ws>
class SocketImpl final : public Socket {
public:
    SocketImpl(Parts<Ws> parts, std::chrono::milliseconds close_timeout)
        : parts_(std::move(parts)), ws_(*parts_.ws), loop_(*parts_.loop), close_timeout_(close_timeout) {
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::close) {
                got_close_ = true;  // reported when the read ends, however it ends
                return;
            }
            ReadEvent ev;
            ev.kind = kind == websocket::frame_type::ping ? ReadEvent::Kind::Ping : ReadEvent::Kind::Pong;
            ev.payload.assign(payload.data(), payload.size());
            events_.push_back(std::move(ev));
            loop_.interrupt();  // hand it out now; the read goes on at the next turn
        });
    }

    ~SocketImpl() override {
        // Pending handlers go unrun: the stream first, then the loop's queue.
        parts_.ws.reset();
    }

    ReadEvent read(std::chrono::milliseconds turn) override {
        if (auto ev = pop_event()) return std::move(*ev);
        if (!reading_) {
            reading_ = true;
            done_ = false;
            ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
                read_ec_ = ec;
                done_ = true;
                loop_.interrupt();
            });
        }
        // Runs until the read completes, a control frame arrives, or the turn
        // ends; a pending read survives the turn's end untouched.
        drive(loop_, fd_stream(ws_), std::chrono::steady_clock::now() + turn, done_);
        if (!done_ && !ws_.is_open()) bound_closing();
        if (auto ev = pop_event()) return std::move(*ev);
        ReadEvent ev;
        if (!done_) return ev;  // TimedOut; the read stays pending
        reading_ = false;
        if (!read_ec_) {
            ev.kind = ws_.got_text() ? ReadEvent::Kind::Text : ReadEvent::Kind::Binary;
            ev.payload = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            return ev;
        }
        classify(read_ec_, ev);
        return ev;
    }

    void shutdown() override { fd_stream(ws_).shutdown(); }

    void wait_readable(std::chrono::milliseconds turn) override {
        pollfd p{fd_stream(ws_).native_handle(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(turn.count()));
    }

private:
    // A closing handshake (a close frame went one way or the other) that the
    // peer has not ended in close_timeout_ is ended here: the read then
    // completes as the close frame or the failure says.
    void bound_closing() {
        const auto now = std::chrono::steady_clock::now();
        if (!closing_since_) {
            closing_since_ = now;
            return;
        }
        if (now - *closing_since_ < close_timeout_) return;
        fd_stream(ws_).end();
        drive(loop_, fd_stream(ws_), now, done_);
    }

    std::optional<ReadEvent> pop_event() {
        if (events_.empty()) return std::nullopt;
        ReadEvent ev = std::move(events_.front());
        events_.pop_front();
        return ev;
    }

    void classify(const beast::error_code& ec, ReadEvent& ev) {
        using K = ReadEvent::Kind;
        // A close frame received decides, even when sending our reply failed.
        if (ec == websocket::error::closed || got_close_) {
            ev.kind = K::Close;
            const auto& reason = ws_.reason();
            if (reason.code != websocket::close_code::none) ev.close_code = static_cast<uint16_t>(reason.code);
            ev.reason.assign(reason.reason.data(), reason.reason.size());
        } else if (ec == net::error::eof || ec == net::error::operation_aborted ||
                   ec == net::error::bad_descriptor || ec == net::error::not_connected ||
                   ec == net::ssl::error::stream_truncated) {
            ev.kind = K::Closed;
        } else if (ec == net::error::connection_reset) {
            ev.kind = K::Reset;
        } else if (ec.category() == boost::system::system_category() ||
                   ec.category() == boost::system::generic_category()) {
            ev.kind = K::IoError;
            ev.error = ec.message();
        } else {
            ev.kind = K::OtherError;
            ev.error = ec.message();
        }
    }

    Parts<Ws> parts_;
    Ws& ws_;
    Loop& loop_;
    beast::flat_buffer buffer_;
    std::deque<ReadEvent> events_;
    bool reading_ = false;
    bool done_ = false;
    bool got_close_ = false;
    beast::error_code read_ec_;
    std::chrono::milliseconds close_timeout_;
    std::optional<std::chrono::steady_clock::time_point> closing_since_;
};

// What one handshake attempt gives: a socket, a redirect, or a failure.
struct Attempt {
    std::unique_ptr<Socket> socket;
    std::optional<std::string> location;
    std::string error;
};

template <class Ws>
Attempt attempt(const Endpoint& ep, const HandshakeOptions& options) {
    constexpr bool kTls = std::is_same_v<Ws, TlsWs>;
    Parts<Ws> parts;
    net::io_context& ioc = *parts.ioc;

    tcp::resolver resolver(ioc);
    tcp::resolver::results_type addresses;
    auto ec = run_op(ioc, [&](auto handler) {
        resolver.async_resolve(ep.host, std::to_string(ep.port),
                               [&, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                                   addresses = std::move(r);
                                   handler(e);
                               });
    });
    if (ec) return {nullptr, std::nullopt, io_text(ec)};

    tcp::socket tcp_socket(ioc);
    ec = run_op(ioc, [&](auto handler) { net::async_connect(tcp_socket, addresses, handler); });
    if (ec) return {nullptr, std::nullopt, io_text(ec)};
    tcp_socket.set_option(tcp::no_delay(true), ec);
    tcp_socket.non_blocking(true, ec);
    if (ec) return {nullptr, std::nullopt, io_text(ec)};
    const FdStream::Attach attach{tcp_socket.release(), parts.loop.get()};

    if constexpr (kTls) {
        parts.tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
        parts.tls->set_default_verify_paths(ec);
        if (ec) {
            ::close(attach.fd);
            return {nullptr, std::nullopt, "TLS error: " + ec.message()};
        }
        parts.tls->set_verify_mode(net::ssl::verify_peer);
        parts.ws = std::make_unique<Ws>(attach, *parts.tls);
    } else {
        parts.ws = std::make_unique<Ws>(attach);
    }
    Ws& ws = *parts.ws;
    FdStream& stream = fd_stream(ws);

    if constexpr (kTls) {
        SSL* ssl = ws.next_layer().native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        bool configured;
        if (is_ip_literal(ep.host)) {
            configured = X509_VERIFY_PARAM_set1_ip_asc(param, ep.host.c_str()) == 1;
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            configured = SSL_set_tlsext_host_name(ssl, ep.host.c_str()) == 1 &&
                         X509_VERIFY_PARAM_set1_host(param, ep.host.c_str(), 0) == 1;
        }
        if (!configured) return {nullptr, std::nullopt, "TLS error: cannot check the host name " + ep.host};
        ec = run_op(*parts.loop, stream, std::chrono::steady_clock::now() + options.read_timeout, [&](auto handler) {
            ws.next_layer().async_handshake(net::ssl::stream_base::client, handler);
        });
        if (ec) return {nullptr, std::nullopt, "TLS error: " + ec.message()};
    }

    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.erase(bhttp::field::user_agent); }));
    ws.read_message_max(kMessageMax);
    websocket::response_type answer;
    ec = run_op(*parts.loop, stream, std::chrono::steady_clock::now() + options.read_timeout,
                [&](auto handler) { ws.async_handshake(answer, ep.host_header, ep.target, handler); });
    if (ec && ec != websocket::condition::handshake_failed) return {nullptr, std::nullopt, no_answer_text(ec)};
    // An HTTP answer came.
    const unsigned status = answer.result_int();
    if (ec && status >= 300 && status < 400) {
        auto location = answer.find(bhttp::field::location);
        if (location != answer.end()) return {nullptr, std::string(location->value()), {}};
    }
    if (ec && status != 101)
        return {nullptr, std::nullopt,
                "HTTP error: " + std::to_string(status) + " " + std::string(answer.reason())};
    if (ec) return {nullptr, std::nullopt, "WebSocket error: " + ec.message()};
    // We offer none: a server that picks one anyway fails the connection.
    for (auto [field, what] : {std::pair{bhttp::field::sec_websocket_protocol, "a subprotocol"},
                               std::pair{bhttp::field::sec_websocket_extensions, "an extension"}}) {
        auto it = answer.find(field);
        if (it != answer.end())
            return {nullptr, std::nullopt,
                    std::string("WebSocket error: the server chose ") + what + " that was not asked for: " +
                        std::string(it->value())};
    }
    return {std::make_unique<SocketImpl<Ws>>(std::move(parts), options.close_timeout), std::nullopt, {}};
}

bool same_origin(const Endpoint& a, const Endpoint& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

Result<std::unique_ptr<Socket>> connect(Endpoint endpoint, const HandshakeOptions& options) {
    for (int redirects = 0;; ++redirects) {
        Attempt a;
        if (endpoint.scheme == "ws") a = attempt<PlainWs>(endpoint, options);
        else if (endpoint.scheme == "wss") a = attempt<TlsWs>(endpoint, options);
        else return fail("URL error: URL scheme not supported: " + endpoint.scheme);
        if (a.socket) return std::move(a.socket);
        if (!a.location) return fail(std::move(a.error));
        if (redirects == options.max_redirects)
            return fail("Too many redirects (" + std::to_string(options.max_redirects) + " followed)");
        if (!options.resolve) return fail("Redirect not followed: no URL resolver");
        auto next = options.resolve(*a.location, endpoint);
        if (!next) return fail(std::move(next).error());
        // A redirect must not lower the transport's protection, nor carry the
        // access token to an origin that was not given it. Decided by origin:
        // the new URL may hold the token in any encoding.
        if (endpoint.scheme == "wss" && next->scheme == "ws") return fail("Redirect from wss to ws refused");
        if (!options.secret.empty() && !same_origin(endpoint, *next))
            return fail("Redirect to another host with the access token refused: " + next->host);
        endpoint = std::move(next).value();
    }
}

}  // namespace tellsar::ws
