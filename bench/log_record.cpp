// What logging a large answer body costs, as the HTTP layer logs one with
// nothing to mask: the steps on the calling thread (UTF-8 check, the scan for
// secrets) and the record handed to the installed logger, its caller's share
// and the whole record until written, next to a program's plain way of doing
// it (OpenSSL's base64 of the joined line, one write(2)). And the base64
// encoding alone against OpenSSL's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/base64.h"
#include "http/text.h"
#include "log/log.h"
#include "rounds.h"

namespace {

using tellsar::bench::refuse;
using tellsar::bench::require;

constexpr std::string_view kHeading = "Response body: ";

// About 3 MB of answer-like JSON: ASCII keys, some multi-byte names, no secrets.
const std::string& body() {
    static const std::string b = [] {
        std::string s = R"({"data":[)";
        for (int i = 0; s.size() < 3 * 1024 * 1024; ++i) {
            if (i) s += ',';
            s += R"({"symbol":")" + std::to_string(2330 + i % 900) +
                 R"(","name":"台積電","orderNo":"A)" + std::to_string(100000 + i) +
                 R"(","price":"612.00","quantity":2000,"buySell":"B","status":30,"date":"2024/05/01"})";
        }
        return s + "]}";
    }();
    return b;
}

std::string openssl_base64(std::string_view text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string decoded(std::string_view base64) {
    std::string out(base64.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    if (n < 0) return {};
    out.resize(static_cast<size_t>(n) - (base64.ends_with("==") ? 2 : base64.ends_with("=") ? 1 : 0));
    return out;
}

// The HTTP layer's way with a body that has nothing to mask.
void log_body(std::string& text) {
    tellsar::http::make_valid_utf8(text);
    if (tellsar::http::has_secrets(text)) refuse("the body has secrets");
    const std::string_view parts[] = {kHeading, text};
    tellsar::log::write_parts(tellsar::log::Level::Info, "bench", parts);
}

// A program's own log line: a time stamp, the level and target, the heading
// and the body joined, in base64, written with one call.
class PlainLog {
public:
    PlainLog() : fd_(open("plain.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
        if (fd_ < 0) refuse("cannot open plain.log");
    }
    ~PlainLog() { close(fd_); }

    void write(std::string_view heading, std::string_view text) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        tm local;
        localtime_r(&now.tv_sec, &local);
        char stamp[64];
        const size_t n = strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S", &local);
        std::snprintf(stamp + n, sizeof stamp - n, ".%06ld INFO bench] ", now.tv_nsec / 1000);
        std::string line = stamp;
        line.reserve(line.size() + heading.size() + text.size());
        line += heading;
        line += text;
        std::string out = openssl_base64(line);
        out += '\n';
        if (::write(fd_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) refuse("plain.log: short write");
    }

private:
    int fd_;
};

// The text of the last line of the first file matching `prefix` in `dir`.
std::string last_line(const std::string& dir, const std::string& prefix) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (!e.path().filename().string().starts_with(prefix)) continue;
        std::ifstream in(e.path());
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellsar::bench;
    return run_all(argc, argv, [] {
        compare("base64", [] {
            require(tellsar::base64_encode(body()) == openssl_base64(body()), "the two encodings differ");
            return Comparison{"base64 of a " + std::to_string(body().size()) + "-byte body",
                              {{"base64_encode", [] { benchmark::DoNotOptimize(tellsar::base64_encode(body()).data()); }}},
                              {"OpenSSL EVP_EncodeBlock", [] { benchmark::DoNotOptimize(openssl_base64(body()).data()); }},
                              Ratio::Speed,
                              static_cast<double>(body().size())};
        });
        compare("log_body", [] {
            auto text = std::make_shared<std::string>(body());
            auto plain = std::make_shared<PlainLog>();
            log_body(*text);
            plain->write(kHeading, *text);
            tellsar::log::flush();
            const std::string want = "INFO bench] " + std::string(kHeading) + body();
            require(decoded(last_line("log", "program.log.")).ends_with(want) &&
                        decoded(last_line(".", "plain.log")).ends_with(want),
                    "the two log lines differ");
            return Comparison{"a " + std::to_string(body().size()) + "-byte answer body logged, one line in base64",
                              {{"record until written", [text] { log_body(*text); tellsar::log::flush(); }},
                               {"record, caller's share", [text] { log_body(*text); }}},
                              {"base64 + write(2)", [plain, text] { plain->write(kHeading, *text); }},
                              Ratio::Time,
                              static_cast<double>(body().size()),
                              [] {  // each call adds 4 MB to a file
                                  for (const auto& e : std::filesystem::directory_iterator("log"))
                                      std::filesystem::resize_file(e.path(), 0);
                                  std::filesystem::resize_file("plain.log", 0);
                              }};
        });
    });
}
