// Child processes that log to one file at the same time.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace tellsar::test {

// Runs `body(p, begin)` in `n` child processes, p from 0; each calls
// `begin()` once it is ready (its files open), which returns once all are.
// Fails unless every child ends with status 0.
inline ::testing::AssertionResult run_together(int n,
                                               const std::function<void(int, const std::function<void()>&)>& body) {
    int start[2];
    if (::pipe(start) != 0) return ::testing::AssertionFailure() << "no pipe";
    std::vector<pid_t> children;
    for (int p = 0; p < n; ++p) {
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) {
            body(p, [&] {
                ::close(start[1]);
                char go;
                (void)!::read(start[0], &go, 1);  // all begin together, once the pipe is closed
            });
            ::_exit(0);
        }
        children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    std::string failed;
    for (pid_t pid : children) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed += " " + std::to_string(status);
    }
    if (static_cast<int>(children.size()) != n) return ::testing::AssertionFailure() << "fork failed";
    if (!failed.empty()) return ::testing::AssertionFailure() << "children's status:" << failed;
    return ::testing::AssertionSuccess();
}

}  // namespace tellsar::test
