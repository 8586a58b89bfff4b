// This binary's own open: armed on a path, it refuses to open that file for
// reading and writing, as a file of mode 0200 refuses it to its owner, so
// that it opens write-only whoever runs the test (root reads any file).
#pragma once

#include <string>

namespace tellsar::test {

class WriteOnlyOpen {
public:
    explicit WriteOnlyOpen(std::string path);
    ~WriteOnlyOpen();
    WriteOnlyOpen(const WriteOnlyOpen&) = delete;
    WriteOnlyOpen& operator=(const WriteOnlyOpen&) = delete;
};

}  // namespace tellsar::test
