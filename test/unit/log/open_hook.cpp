#include "log/open_hook.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <optional>

namespace {

std::optional<std::string> armed;

int open_file(const char* path, int flags, va_list args) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    if (armed && (flags & O_ACCMODE) == O_RDWR && *armed == path) {
        errno = EACCES;
        return -1;
    }
    // Not through open, which is this very function.
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = open_file(path, flags, args);
    va_end(args);
    return fd;
}

// The same function under the name a large-file build calls.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

namespace tellsar::test {

WriteOnlyOpen::WriteOnlyOpen(std::string path) { armed = std::move(path); }

WriteOnlyOpen::~WriteOnlyOpen() { armed.reset(); }

}  // namespace tellsar::test
