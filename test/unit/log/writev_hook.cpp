/*
 * Stands in for writev in this binary. Once a WritevHook is armed on a path, each writev to that
 * same file takes the next step: it first appends the step's text through a descriptor of its own,
 * as another process would, then passes on only the step's first bytes, so the write comes back
 * cut short. Other files, and calls after the steps run out, go straight to the next writev.
 */
#include "log/writev_hook.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

struct Armed {
    int theirs = -1;  // the other writer's own descriptor
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<tellsar::test::Meanwhile> steps;
    // Matched calls so far; it indexes steps, one per call.
    size_t calls = 0;
};

std::optional<Armed> armed;

using Writev = ssize_t (*)(int, const iovec*, int);

// The next writev: the C library's, or a sanitizer's in front of it.
Writev real_writev() {
    static const auto real = reinterpret_cast<Writev>(::dlsym(RTLD_NEXT, "writev"));
    return real;
}

// Matches by device and inode, so the logger's own descriptor is recognized whatever its number.
bool is_armed_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == armed->dev && st.st_ino == armed->ino;
}

}  // namespace

extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
    if (!armed || armed->calls >= armed->steps.size() || !is_armed_file(fd))
        return real_writev()(fd, iov, count);
    const tellsar::test::Meanwhile& step = armed->steps[armed->calls++];
    // Not through writev, which is this very function.
    const std::string& theirs = step.theirs;
    // If their text fails to go in whole, this call fails with EIO before any of ours is written.
    if (!theirs.empty() &&
        ::syscall(SYS_write, armed->theirs, theirs.data(), theirs.size()) != static_cast<long>(theirs.size())) {
        errno = EIO;
        return -1;
    }
    // Keeps whole iovecs until the step's byte count runs out. For example, a count of 25 over
    // iovecs of 20 and 30 bytes passes 20 and then 5.
    std::vector<iovec> passed;
    for (size_t left = step.passed; count > 0 && left > 0; ++iov, --count) {
        passed.push_back({iov->iov_base, std::min(iov->iov_len, left)});
        left -= passed.back().iov_len;
    }
    return real_writev()(fd, passed.data(), static_cast<int>(passed.size()));
}

namespace tellsar::test {

WritevHook::WritevHook(const std::string& path, std::vector<Meanwhile> steps) {
    Armed& a = armed.emplace();
    // Append mode puts their text at the file's current end, ahead of our bytes in this call.
    a.theirs = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st {};
    if (a.theirs >= 0 && ::fstat(a.theirs, &st) == 0) {
        a.dev = st.st_dev;
        a.ino = st.st_ino;
    }
    a.steps = std::move(steps);
}

WritevHook::~WritevHook() {
    if (armed->theirs >= 0) ::close(armed->theirs);
    armed.reset();
}

}  // namespace tellsar::test
