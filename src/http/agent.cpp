#include "http/agent.h"

#include <poll.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <new>
#include <string_view>

#include "common/ascii.h"
#include "http/decoding.h"
#include "http/text.h"

namespace tellsar::http {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<AbandonCheck> abandon_check{nullptr};

bool global_init() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// One request/response pair as libcurl delivers it.
struct Exchange {
    long status = 0;
    bool headers_done = false;  // the final (non-1xx) head has ended
    bool too_large = false;
    bool out_of_memory = false;  // a callback's allocation failed: nothing may unwind through curl
    HeaderList headers;
    std::string body;
    std::unique_ptr<BodyDecoder> decoder;  // made at the first body bytes
    std::string decode_error;

    // Progress: bytes of the final head, of the body and of the request.
    std::chrono::milliseconds idle_limit{kIdleLimit};
    curl_off_t head_bytes = 0;
    curl_off_t moved = -1;
    Clock::time_point moved_at = Clock::now();
    std::string stopped;  // why the progress callback ended the transfer
    bool abandoned = false;
};

// Room for the whole body when the answer announces its length: a body of
// megabytes then lands once instead of being copied at every doubling. (Room
// for the largest allowed body on a guess costs more: such a buffer is given
// back to the system when freed and faulted in afresh on the next call.)
void reserve_body(Exchange& ex, std::size_t n) {
    const std::size_t want = ex.body.size() + n;
    for (const auto& [name, value] : ex.headers) {
        std::size_t announced = 0;
        if (name == "content-length" &&
            std::from_chars(value.data(), value.data() + value.size(), announced).ec == std::errc{} &&
            announced >= want && announced <= kMaxBodyBytes) {
            ex.body.reserve(announced);
            return;
        }
    }
}

bool take_decoded(void* user, std::string_view bytes) {
    auto& ex = *static_cast<Exchange*>(user);
    if (bytes.size() > kMaxBodyBytes - ex.body.size()) {
        ex.too_large = true;
        return false;
    }
    if (ex.body.size() + bytes.size() > ex.body.capacity()) reserve_body(ex, bytes.size());
    ex.body.append(bytes);
    return true;
}

// Every Content-Encoding value of the final head, in order.
std::string content_encoding(const HeaderList& headers) {
    std::string codings;
    for (const auto& [name, value] : headers) {
        if (name != "content-encoding") continue;
        if (!codings.empty()) codings += ',';
        codings += value;
    }
    return codings;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    try {
        if (!ex.decoder) {
            ex.decoder = std::make_unique<BodyDecoder>();
            if (!ex.decoder->start(content_encoding(ex.headers))) {
                ex.decode_error = ex.decoder->error();
                return 0;  // aborts the transfer
            }
        }
        if (!ex.decoder->feed({data, n}, {take_decoded, &ex})) {
            ex.decode_error = ex.decoder->error();
            return 0;
        }
    } catch (const std::bad_alloc&) {
        ex.out_of_memory = true;
        return 0;
    }
    return n;
}

std::size_t read_header(Exchange& ex, char* data, std::size_t n);

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    try {
        return read_header(ex, data, size * count);
    } catch (const std::bad_alloc&) {
        ex.out_of_memory = true;
        return 0;
    }
}

std::size_t read_header(Exchange& ex, char* data, std::size_t n) {
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    if (line.substr(0, 5) == "HTTP/") {
        // A new head: an interim 1xx answer is replaced by what follows it.
        ex.headers.clear();
        ex.headers_done = false;
        ex.status = 0;
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            const auto code = line.substr(sp + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), ex.status);
        }
        if (ex.status >= 200) ex.head_bytes += static_cast<curl_off_t>(n);
        return n;
    }
    // An endless run of interim answers is no progress.
    if (ex.status >= 200) ex.head_bytes += static_cast<curl_off_t>(n);
    if (ex.headers_done) return n;  // trailers
    if (line.empty()) {
        if (ex.status >= 200) ex.headers_done = true;
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(line.substr(0, colon));
    to_lower_ascii(name);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    ex.headers.emplace_back(std::move(name), std::string(value));
    return n;
}

std::string seconds_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// Called at least once a second while a transfer runs; non-zero ends it.
int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& ex = *static_cast<Exchange*>(user);
    if (const AbandonCheck check = abandon_check.load(std::memory_order_relaxed); check && check()) {
        ex.stopped = "abandoned: its JavaScript environment is stopping";
        ex.abandoned = true;
        return 1;
    }
    const auto now = Clock::now();
    const curl_off_t moved = dlnow + ulnow + ex.head_bytes;
    if (moved != ex.moved) {
        ex.moved = moved;
        ex.moved_at = now;
    } else if (now - ex.moved_at >= ex.idle_limit) {
        ex.stopped = "timed out: nothing received for " + seconds_text(ex.idle_limit);
        return 1;
    }
    return 0;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* out = nullptr;
    if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return {};
    std::string s(out);
    curl_free(out);
    to_lower_ascii(s);
    return s;
}

struct Place {
    std::string origin;  // "scheme://host:port", empty when the URL does not parse
    std::string host;    // the host, and its port when the URL names one
};

Place place_of(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    std::string scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    std::string host = url_part(url.get(), CURLUPART_HOST, 0);
    std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty()) return {};
    Place p;
    p.origin = scheme + "://" + host + ":" + port;
    const std::string named_port = url_part(url.get(), CURLUPART_PORT, 0);
    p.host = named_port.empty() ? host : host + ":" + named_port;
    return p;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Outcome transport_failure(std::string description, bool sent = false) {
    Outcome out;
    out.sent = sent;
    out.transport_error = std::move(description);
    return out;
}

}  // namespace

void set_abandon_check(AbandonCheck check) { abandon_check.store(check); }

Agent::Agent() { ready(); }

Agent::~Agent() {
    if (easy_) curl_easy_cleanup(easy_);
    if (once_) curl_easy_cleanup(once_);
    if (share_) curl_share_cleanup(share_);
    curl_slist_free_all(list_);
}

curl_slist* Agent::header_list(const HeaderList& headers, bool post) {
    if (list_ && post == list_post_ && headers == list_headers_) return list_;
    curl_slist_free_all(list_);
    list_ = nullptr;
    curl_slist* list = nullptr;
    std::string line;
    for (const auto& [name, value] : headers) {
        line = name;
        // "Name:" alone would delete the header; "Name;" sends it empty.
        if (value.empty()) {
            line += ';';
        } else {
            line += ": ";
            line += value;
        }
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = next;
    }
    if (post) {
        // No "Expect: 100-continue" round trip on large bodies.
        curl_slist* next = curl_slist_append(list, "Expect:");
        if (!next) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = next;
    }
    list_headers_ = headers;
    list_post_ = post;
    list_ = list;
    return list_;
}

void Agent::set_ca_file(std::string pem_path) {
    ca_file_ = std::move(pem_path);
    for (CURL* h : {easy_, once_})
        if (h) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
}

CURL* Agent::make_handle() {
    if (!global_init()) return nullptr;
    if (!share_) {
        share_ = curl_share_init();
        if (share_) curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    CURL* h = curl_easy_init();
    if (!h) return nullptr;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Large reads: an answer of megabytes arrives in a few dozen reads rather
    // than hundreds.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    // Neither a proxy nor the environment's proxy variables.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // A base URL such as file:///... must not reach anything but HTTP(S).
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Decoded here (decoding.h), where a stream cut short is an error.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br");
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    // Redirects are followed by send(), which checks where they lead.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
#ifdef _WIN32
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    if (share_) curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    return h;
}

// A request sent at most once goes on a connection no earlier request used
// and no later one will: its loss is never answered by sending it again (the
// client resends only on a connection it reused). The handle itself is kept:
// one made and freed per request costs more than the request's own work.
CURL* Agent::once_handle() {
    if (once_) return once_;
    once_ = make_handle();
    if (once_) {
        curl_easy_setopt(once_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(once_, CURLOPT_FORBID_REUSE, 1L);
    }
    return once_;
}

bool Agent::ready() {
    if (!easy_) easy_ = make_handle();
    return easy_ != nullptr;
}

// The kept connection is used again only when nothing waits on it: bytes
// there lie past the end of the last answer (or are the peer's close), and
// must never be read as the next answer.
void Agent::drop_unclean_connection() {
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (!easy_ || curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
        return;
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 0) == 0) return;
    curl_easy_cleanup(easy_);  // closes it; the TLS sessions stay in share_
    easy_ = nullptr;
}

void Agent::give_back(std::string body) {
    if (body.capacity() <= spare_body_.capacity()) return;
    body.clear();
    spare_body_ = std::move(body);
}

Outcome Agent::send(const Request& request) {
    if (!global_init()) return transport_failure("failed to create the HTTP client");

    const bool post = request.method == "POST";
    curl_slist* const headers = header_list(request.headers, post);
    // A GET without headers has an empty list.
    if (!headers && (post || !request.headers.empty())) return transport_failure("out of memory");

    CURL* once = nullptr;
    if (request.at_most_once) {
        once = once_handle();
        if (!once) return transport_failure("failed to create the HTTP client");
    }

    // An empty query goes out as the bare path.
    std::string url = request.url;
    if (!url.empty() && url.back() == '?') url.pop_back();

    bool sent = false;
    for (int hop = 0;; ++hop) {
        CURL* h = once;
        if (!h) {
            drop_unclean_connection();
            if (!ready()) return transport_failure("failed to create the HTTP client", sent);
            h = easy_;
        }
        Exchange ex;
        ex.body = std::move(spare_body_);
        spare_body_.clear();
        ex.idle_limit = idle_limit_;
        CURLcode rc = perform(h, request, url, headers, &ex);
        long request_bytes = 0;
        if (curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes) == CURLE_OK && request_bytes > 0)
            sent = true;
        if (rc == CURLE_OK && ex.decoder && !ex.decoder->finish()) {
            rc = CURLE_BAD_CONTENT_ENCODING;
            ex.decode_error = ex.decoder->error();
        }
        std::string description = ex.out_of_memory              ? std::string("out of memory")
                                  : !ex.stopped.empty()        ? ex.stopped
                                  : !ex.decode_error.empty() ? ex.decode_error
                                  : error_buffer_[0]         ? std::string(error_buffer_)
                                                             : curl_easy_strerror(rc);

        if (rc != CURLE_OK && (!ex.headers_done || ex.abandoned))
            return transport_failure(std::move(description), sent);

        Outcome out;
        out.sent = sent;
        out.received = true;
        out.status = ex.status;
        if (is_redirect(ex.status)) {
            char* location = nullptr;
            std::string next;
            if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) next = location;
            const Place there = place_of(next);
            if (next.empty()) {
                out.refused_redirect = "Redirect without a Location";
            } else if (request.at_most_once) {
                out.refused_redirect = "Redirect not followed: the request is sent once only";
            } else if (there.origin.empty() || there.origin != place_of(url).origin) {
                out.refused_redirect = "Redirect to another host refused: " + (there.host.empty() ? next : there.host);
            } else if (hop == kMaxRedirects) {
                return transport_failure("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed", sent);
            } else {
                url = std::move(next);
                give_back(std::move(ex.body));
                continue;
            }
        }

        out.headers = std::move(ex.headers);
        if (rc == CURLE_OK) {
            make_valid_utf8(ex.body);
            out.body = std::move(ex.body);
        } else {
            out.read_error = ex.too_large ? "response body larger than " +
                                                std::to_string(kMaxBodyBytes) + " bytes"
                                          : std::move(description);
        }
        return out;
    }
}

CURLcode Agent::perform(CURL* h, const Request& request, const std::string& url, curl_slist* headers,
                        void* exchange) {
    // The handle must keep nothing that points into this call.
    struct Unhook {
        CURL* h;
        ~Unhook() {
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
        }
    } unhook{h};
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEDATA, exchange);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, exchange);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, exchange);
    error_buffer_[0] = '\0';
    return curl_easy_perform(h);
}

}  // namespace tellsar::http
