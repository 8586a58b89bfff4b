// The handshake of the notification connection: resolve, connect, TLS for
// wss, the upgrade, and the redirect policy.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <type_traits>

#include "ws/client.h"
#include "ws/streams.h"

namespace tellsar::ws {

namespace {

using namespace io;
namespace websocket = beast::websocket;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

// Runs the io_context, which only resolves and connects, until the operation
// that `start` launches completes.
template <class Start>
beast::error_code run_op(net::io_context& ioc, Start&& start) {
    // `result` stays empty (success) when the context runs out of work before the handler runs.
    beast::error_code result;
    bool done = false;
    start([&](beast::error_code ec, auto&&...) {
        result = ec;
        done = true;
    });
    // A context that has run out of work stays stopped until it is restarted, so each operation
    // after the first needs this.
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

// What one handshake attempt gives: a socket, a redirect, or a failure.
struct Attempt {
    std::unique_ptr<Socket> socket;
    std::optional<std::string> location;
    std::string error;
};

template <class Ws>
Attempt attempt(const Endpoint& ep, const HandshakeOptions& options) {
    // Picks the TLS steps at compile time, so PlainWs never instantiates them.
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
    // The descriptor is made non-blocking before it is released, because FdStream drives it
    // through `parts.loop` and not through this io_context.
    tcp_socket.non_blocking(true, ec);
    if (ec) return {nullptr, std::nullopt, io_text(ec)};
    // After `release` the tcp_socket no longer owns the descriptor. That is why the TLS setup
    // failure below closes it by hand.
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
        SSL* ssl = tls_stream(ws).native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        bool configured;
        // An address is checked against the certificate's IP entries and gets no SNI. A name gets
        // SNI and a host check in which a wildcard may only stand for a whole leftmost label.
        if (is_ip_literal(ep.host)) {
            configured = X509_VERIFY_PARAM_set1_ip_asc(param, ep.host.c_str()) == 1;
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            configured = SSL_set_tlsext_host_name(ssl, ep.host.c_str()) == 1 &&
                         X509_VERIFY_PARAM_set1_host(param, ep.host.c_str(), 0) == 1;
        }
        if (!configured) return {nullptr, std::nullopt, "TLS error: cannot check the host name " + ep.host};
        // The TLS handshake has one deadline, counted from now, and the upgrade below gets a fresh
        // one.
        ec = run_op(*parts.loop, stream, std::chrono::steady_clock::now() + options.read_timeout, [&](auto handler) {
            tls_stream(ws).async_handshake(net::ssl::stream_base::client, handler);
        });
        if (ec) return {nullptr, std::nullopt, "TLS error: " + ec.message()};
    }

    // Drops the library's User-Agent, so the request carries no header of our own.
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.erase(bhttp::field::user_agent); }));
    ws.read_message_max(kMessageMax);
    websocket::response_type answer;
    ec = run_op(*parts.loop, stream, std::chrono::steady_clock::now() + options.read_timeout,
                [&](auto handler) { ws.async_handshake(answer, ep.host_header, ep.target, handler); });
    // `handshake_failed` means an HTTP answer was parsed but was not a valid upgrade. Any other
    // error means there is no answer to judge.
    if (ec && ec != websocket::condition::handshake_failed) return {nullptr, std::nullopt, no_answer_text(ec)};
    // An HTTP answer came.
    const unsigned status = answer.result_int();
    // A redirect needs both a 3xx status and a Location. A 302 without a Location falls through to
    // "HTTP error: 302 Found".
    if (ec && status >= 300 && status < 400) {
        auto location = answer.find(bhttp::field::location);
        if (location != answer.end()) return {nullptr, std::string(location->value()), {}};
    }
    if (ec && status != 101)
        return {nullptr, std::nullopt,
                "HTTP error: " + std::to_string(status) + " " + std::string(answer.reason())};
    // Status 101 with a failed handshake, for example a wrong accept key, is reported as a
    // WebSocket error rather than an HTTP one.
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
    // The answer's status, headers and body are dropped here. Only the parts and the close timeout
    // go into the socket.
    return {make_socket(std::move(parts), options.close_timeout), std::nullopt, {}};
}

bool same_origin(const Endpoint& a, const Endpoint& b) {
    // Compares `host` and `port`, not `host_header`, so "h" and "h:443" for wss count as the same
    // origin.
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

Result<std::unique_ptr<Socket>> connect(Endpoint endpoint, const HandshakeOptions& options) {
    // `redirects` counts the redirects already followed. With `max_redirects` at 2, attempts 0, 1
    // and 2 run, and a redirect answered on attempt 2 fails, so at most three attempts are made.
    for (int redirects = 0;; ++redirects) {
        Attempt a;
        if (endpoint.scheme == "ws") a = attempt<PlainWs>(endpoint, options);
        else if (endpoint.scheme == "wss") a = attempt<TlsWs>(endpoint, options);
        else return fail("URL error: URL scheme not supported: " + endpoint.scheme);
        if (a.socket) return std::move(a.socket);
        // A failed attempt without a Location ends the whole connect with that attempt's error.
        if (!a.location) return fail(std::move(a.error));
        if (redirects == options.max_redirects)
            return fail("Too many redirects (" + std::to_string(options.max_redirects) + " followed)");
        if (!options.resolve) return fail("Redirect not followed: no URL resolver");
        // Relative locations resolve against the endpoint that answered, which changes each round,
        // and not against the first URL.
        auto next = options.resolve(*a.location, endpoint);
        if (!next) return fail(std::move(next).error());
        // A redirect must not lower the transport's protection, nor carry the
        // access token to an origin that was not given it. Decided by origin:
        // the new URL may hold the token in any encoding.
        if (endpoint.scheme == "wss" && next->scheme == "ws") return fail("Redirect from wss to ws refused");
        // Named with its port, as the URL gives it: a refusal may be for the
        // port alone.
        if (!options.secret.empty() && !same_origin(endpoint, *next))
            return fail("Redirect to another host with the access token refused: " +
                        (next->host_header.empty() ? next->host : next->host_header));
        // The new endpoint replaces the old one, so the next round's checks compare against the
        // endpoint that redirected.
        endpoint = std::move(next).value();
    }
}

}  // namespace tellsar::ws
