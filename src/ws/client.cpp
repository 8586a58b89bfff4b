// The one translation unit that sees Boost.Beast: every other file talks to
// the WebSocket through client.h.
#include "ws/client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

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

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Runs `ioc` until the operation that `start` launches completes.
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

bool is_ip_literal(const std::string& host) {
    beast::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

template <class Ws>
class SocketImpl final : public Socket {
public:
    SocketImpl(std::unique_ptr<net::io_context> ioc, std::unique_ptr<net::ssl::context> tls,
               std::unique_ptr<Ws> ws)
        : ioc_(std::move(ioc)), tls_(std::move(tls)), ws_(std::move(ws)) {
        ws_->control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::close) return;  // reported when the read ends
            ReadEvent ev;
            ev.kind = kind == websocket::frame_type::ping ? ReadEvent::Kind::Ping : ReadEvent::Kind::Pong;
            ev.payload.assign(payload.data(), payload.size());
            events_.push_back(std::move(ev));
            ioc_->stop();  // hand it out now; the read goes on at the next turn
        });
    }

    ~SocketImpl() override {
        // Let the aborted read complete while its stream still exists.
        close_now();
        ioc_->restart();
        ioc_->poll();
    }

    ReadEvent read(std::chrono::milliseconds turn) override {
        if (auto ev = pop_event()) return std::move(*ev);
        if (!reading_) {
            reading_ = true;
            done_ = false;
            ws_->async_read(buffer_, [this](beast::error_code ec, std::size_t) {
                read_ec_ = ec;
                done_ = true;
                ioc_->stop();
            });
        }
        // Runs until the read completes, a control frame arrives, or the turn
        // ends; a pending read survives the turn's end untouched.
        ioc_->restart();
        ioc_->run_for(turn);
        if (auto ev = pop_event()) return std::move(*ev);
        ReadEvent ev;
        if (!done_) return ev;  // TimedOut; the read stays pending
        reading_ = false;
        if (!read_ec_) {
            ev.kind = ws_->got_text() ? ReadEvent::Kind::Text : ReadEvent::Kind::Binary;
            ev.payload = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            return ev;
        }
        classify(read_ec_, ev);
        return ev;
    }

    void shutdown() override {
        net::post(*ioc_, [this] { close_now(); });
    }

    // The socket is closed only by this thread (close_now runs inside read),
    // so its descriptor stays valid here.
    void wait_readable(std::chrono::milliseconds turn) override {
        pollfd p{beast::get_lowest_layer(*ws_).socket().native_handle(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(turn.count()));
    }

private:
    std::optional<ReadEvent> pop_event() {
        if (events_.empty()) return std::nullopt;
        ReadEvent ev = std::move(events_.front());
        events_.pop_front();
        return ev;
    }

    void close_now() {
        beast::error_code ignored;
        beast::get_lowest_layer(*ws_).socket().close(ignored);
    }

    void classify(const beast::error_code& ec, ReadEvent& ev) {
        using K = ReadEvent::Kind;
        if (ec == websocket::error::closed) {
            ev.kind = K::Close;
            const auto& reason = ws_->reason();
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

    std::unique_ptr<net::io_context> ioc_;
    std::unique_ptr<net::ssl::context> tls_;
    std::unique_ptr<Ws> ws_;
    beast::flat_buffer buffer_;
    std::deque<ReadEvent> events_;
    bool reading_ = false;
    bool done_ = false;
    beast::error_code read_ec_;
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
    auto ioc = std::make_unique<net::io_context>(1);
    std::unique_ptr<net::ssl::context> tls;
    std::unique_ptr<Ws> ws;
    if constexpr (kTls) {
        tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
        beast::error_code ec;
        tls->set_default_verify_paths(ec);
        if (ec) return {nullptr, std::nullopt, "TLS error: " + ec.message()};
        tls->set_verify_mode(net::ssl::verify_peer);
        ws = std::make_unique<Ws>(*ioc, *tls);
    } else {
        ws = std::make_unique<Ws>(*ioc);
    }

    tcp::resolver resolver(*ioc);
    tcp::resolver::results_type addresses;
    auto ec = run_op(*ioc, [&](auto handler) {
        resolver.async_resolve(ep.host, std::to_string(ep.port),
                               [&, handler](beast::error_code e, tcp::resolver::results_type r) mutable {
                                   addresses = std::move(r);
                                   handler(e);
                               });
    });
    if (ec) return {nullptr, std::nullopt, io_text(ec)};

    auto& tcp_layer = beast::get_lowest_layer(*ws);
    ec = run_op(*ioc, [&](auto handler) { tcp_layer.async_connect(addresses, handler); });
    if (ec) return {nullptr, std::nullopt, io_text(ec)};
    tcp_layer.socket().set_option(tcp::no_delay(true), ec);

    if constexpr (kTls) {
        SSL* ssl = ws->next_layer().native_handle();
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
        tcp_layer.expires_after(options.read_timeout);
        ec = run_op(*ioc, [&](auto handler) {
            ws->next_layer().async_handshake(net::ssl::stream_base::client, handler);
        });
        if (ec) return {nullptr, std::nullopt, "TLS error: " + ec.message()};
    }

    ws->set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.erase(bhttp::field::user_agent); }));
    ws->read_message_max(0);  // no limit
    websocket::response_type answer;
    tcp_layer.expires_after(options.read_timeout);
    ec = run_op(*ioc, [&](auto handler) { ws->async_handshake(answer, ep.host_header, ep.target, handler); });
    const unsigned status = answer.result_int();
    if (ec && status >= 300 && status < 400) {
        auto location = answer.find(bhttp::field::location);
        if (location != answer.end()) return {nullptr, std::string(location->value()), {}};
    }
    if (ec && status != 0 && status != 101)
        return {nullptr, std::nullopt,
                "HTTP error: " + std::to_string(status) + " " + std::string(answer.reason())};
    if (ec) return {nullptr, std::nullopt, "WebSocket error: " + ec.message()};
    tcp_layer.expires_never();
    return {std::make_unique<SocketImpl<Ws>>(std::move(ioc), std::move(tls), std::move(ws)), std::nullopt, {}};
}

bool same_host(const Endpoint& a, const Endpoint& b) { return a.host == b.host && a.port == b.port; }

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
        // access token to a host that was not given it.
        if (endpoint.scheme == "wss" && next->scheme == "ws") return fail("Redirect from wss to ws refused");
        if (!options.secret.empty() && !same_host(endpoint, *next) &&
            next->href.find(options.secret) != std::string::npos)
            return fail("Redirect to another host with the access token refused: " + next->host);
        endpoint = std::move(next).value();
    }
}

}  // namespace tellsar::ws
