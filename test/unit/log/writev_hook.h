// This binary's own writev: armed on a file, it plays another process
// writing to that file just before each of our write calls to it (after
// our look at the file's end), and may cut our call short as a signal or a
// full disk does.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace tellsar::test {

struct Meanwhile {
    std::string theirs;                                 // appended just before our call
    size_t passed = std::numeric_limits<size_t>::max();  // bytes of ours the call writes
};

// The n-th write call to `path` meets `steps[n]`; calls past the last one
// and calls to other files go through untouched. Disarmed when destroyed.
class WritevHook {
public:
    WritevHook(const std::string& path, std::vector<Meanwhile> steps);
    ~WritevHook();
    WritevHook(const WritevHook&) = delete;
    WritevHook& operator=(const WritevHook&) = delete;
};

}  // namespace tellsar::test
