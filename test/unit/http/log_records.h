// Reads back what the HTTP layer wrote to the program log. The test binary
// installs one logger over a directory of its own; each reader starts at the
// log's current end and returns the layer's records written since.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "log/logger.h"

namespace tellsar::testing {

// Removed when the test binary exits; the logger itself stays installed.
inline const std::string& log_dir() {
    static const std::string& dir = *[] {
        static char t[] = "/tmp/tellsar-http-log-XXXXXX";
        auto* d = new std::string(mkdtemp(t) ? t : "/tmp");  // outlives static destructors
        log::install(std::make_unique<log::Logger>(*d));
        if (*d != "/tmp") std::atexit([] { std::filesystem::remove_all(t); });
        return d;
    }();
    return dir;
}

inline std::string base64_decode(const std::string& in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : in) {
        const int v = val(c);
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

struct LogRecord {
    std::string level;
    std::string message;
    bool operator==(const LogRecord& o) const { return level == o.level && message == o.message; }
};

inline std::ostream& operator<<(std::ostream& os, const LogRecord& r) {
    return os << r.level << " " << r.message;
}

class LogReader {
public:
    LogReader() : path_(log_dir() + "/program.log." + log::date_suffix(log::system_clock_now())) {
        log::flush();  // records of earlier calls are not this reader's
        std::ifstream f(path_, std::ios::binary | std::ios::ate);
        start_ = f ? static_cast<std::streamoff>(f.tellg()) : 0;
    }

    // Records of target core_sdk::tellsar::http since construction, queued ones
    // included.
    std::vector<LogRecord> http_records() const { return records("core_sdk::tellsar::http"); }

    // Records of `target` since construction, queued ones included.
    std::vector<LogRecord> records(const std::string& target) const {
        log::flush();  // large records are written by the log's own thread
        std::vector<LogRecord> out;
        std::ifstream f(path_, std::ios::binary);
        f.seekg(start_);
        const std::string kTarget = " " + target + "] ";
        for (std::string line; std::getline(f, line);) {
            const std::string text = base64_decode(line);
            const auto at = text.find(kTarget);
            if (at == std::string::npos) continue;
            const auto level_start = text.rfind(' ', at - 1) + 1;
            out.push_back({text.substr(level_start, at - level_start), text.substr(at + kTarget.size())});
        }
        return out;
    }

private:
    std::string path_;
    std::streamoff start_ = 0;
};

}  // namespace tellsar::testing
