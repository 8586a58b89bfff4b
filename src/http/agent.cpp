#include "http/agent.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <new>
#include <string_view>

#include "http/text.h"

namespace tellsar::http {

namespace {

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

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (n > kMaxBodyBytes - ex.body.size()) {
        ex.too_large = true;
        return 0;  // aborts the transfer
    }
    try {
        if (ex.body.size() + n > ex.body.capacity()) reserve_body(ex, n);
        ex.body.append(data, n);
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
        return n;
    }
    if (ex.headers_done) return n;  // trailers
    if (line.empty()) {
        if (ex.status >= 200) ex.headers_done = true;
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    ex.headers.emplace_back(std::move(name), std::string(value));
    return n;
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* url, CURLUPart part, unsigned flags) {
    char* out = nullptr;
    if (curl_url_get(url, part, &out, flags) != CURLUE_OK || out == nullptr) return {};
    std::string s(out);
    curl_free(out);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return s;
}

// "scheme://host:port", or empty when the URL does not parse.
std::string origin_of(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
    std::string scheme = url_part(url.get(), CURLUPART_SCHEME, 0);
    std::string host = url_part(url.get(), CURLUPART_HOST, 0);
    std::string port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (scheme.empty() || host.empty()) return {};
    return scheme + "://" + host + ":" + port;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Outcome transport_failure(std::string description) {
    Outcome out;
    out.transport_error = std::move(description);
    return out;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Agent::Agent() { ready(); }

Agent::~Agent() {
    if (easy_) curl_easy_cleanup(easy_);
}

void Agent::set_ca_file(std::string pem_path) {
    ca_file_ = std::move(pem_path);
    if (easy_) curl_easy_setopt(easy_, CURLOPT_CAINFO, ca_file_.c_str());
}

bool Agent::ready() {
    if (easy_) return true;
    if (!global_init()) return false;
    easy_ = curl_easy_init();
    if (!easy_) return false;
    CURL* h = easy_;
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
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip, br");
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    // Redirects are followed by send(), which checks where they lead.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
#ifdef _WIN32
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (!ca_file_.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    return true;
}

void Agent::give_back(std::string body) {
    if (body.capacity() <= spare_body_.capacity()) return;
    body.clear();
    spare_body_ = std::move(body);
}

Outcome Agent::send(const Request& request) {
    if (!ready()) return transport_failure("failed to create the HTTP client");
    CURL* h = easy_;

    curl_slist* list = nullptr;
    std::string line;
    for (const auto& [name, value] : request.headers) {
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
            return transport_failure("out of memory");
        }
        list = next;
    }
    const bool post = request.method == "POST";
    if (post) {
        // No "Expect: 100-continue" round trip on large bodies.
        curl_slist* next = curl_slist_append(list, "Expect:");
        if (!next) {
            curl_slist_free_all(list);
            return transport_failure("out of memory");
        }
        list = next;
    }
    std::unique_ptr<curl_slist, SlistDeleter> header_list(list);
    // The handle must keep nothing that points into this call.
    struct Unhook {
        CURL* h;
        ~Unhook() {
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
        }
    } unhook{h};

    // An empty query goes out as the bare path.
    std::string url = request.url;
    if (!url.empty() && url.back() == '?') url.pop_back();

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    if (post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    for (int hop = 0;; ++hop) {
        Exchange ex;
        ex.body = std::move(spare_body_);
        spare_body_.clear();
        error_buffer_[0] = '\0';
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        const CURLcode rc = curl_easy_perform(h);
        std::string description = ex.out_of_memory ? "out of memory"
                                  : error_buffer_[0] ? std::string(error_buffer_)
                                                     : curl_easy_strerror(rc);

        if (rc != CURLE_OK && !ex.headers_done) return transport_failure(std::move(description));

        if (is_redirect(ex.status)) {
            char* location = nullptr;
            if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
                std::string next(location);
                const std::string here = origin_of(url);
                if (!here.empty() && here == origin_of(next)) {
                    if (hop == kMaxRedirects) {
                        return transport_failure("Maximum (" + std::to_string(kMaxRedirects) +
                                                 ") redirects followed");
                    }
                    url = std::move(next);
                    give_back(std::move(ex.body));
                    continue;
                }
            }
        }

        Outcome out;
        out.received = true;
        out.status = ex.status;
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

}  // namespace tellsar::http
