// Starts test/support/http/server.js (plain HTTP and HTTPS on 127.0.0.1) for
// the life of one object. The certificate is self-signed and made on the spot;
// `ca_file()` is what a client must trust to reach the HTTPS side.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Declared here so that `posix_spawnp` can hand the child the test process's own environment.
extern char** environ;

namespace tellsar::testing {

class LocalServer {
public:
    // Each step can fail and return early: the temporary directory, the certificate, the pipes or
    // the spawn. The ports then stay at zero, so callers must check `ok()` before using the URLs.
    LocalServer() {
        char dir_template[] = "/tmp/tellsar-http-XXXXXX";
        // `mkdtemp` replaces the XXXXXX in place, so afterwards `dir_template` holds the name of
        // the directory it made.
        if (!mkdtemp(dir_template)) return;
        dir_ = dir_template;
        const std::string cert = dir_ + "/cert.pem";
        const std::string key = dir_ + "/key.pem";
        const std::string make_cert =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        // A nonzero status, for example when `openssl` is not on PATH, returns before `ca_file_`
        // is set, so `ca_file()` stays empty.
        if (std::system(make_cert.c_str()) != 0) return;
        ca_file_ = cert;

        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0) return;
        if (pipe(from_child) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child reads its stdin from `to_child` and writes its stdout into `from_child`. The
        // parent keeps the opposite ends.
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        const std::string script = std::string(TELLSAR_SOURCE_DIR) + "/test/support/http/server.js";
        const char* argv[] = {"node", script.c_str(), cert.c_str(), key.c_str(), nullptr};
        const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copies of the child-side ends are closed. The read loop can then see end of
        // file once the child closes its stdout, and the child sees end of input only when
        // `stdin_` is closed.
        close(to_child[0]);
        close(from_child[1]);
        stdin_ = to_child[1];
        // Close-on-exec stops later spawned processes from inheriting the write end. An inherited
        // copy would keep the server's input open after the destructor closes `stdin_`.
        fcntl(stdin_, F_SETFD, FD_CLOEXEC);
        if (rc != 0) {
            pid_ = -1;
            close(from_child[0]);
            return;
        }
        std::string line;
        char c;
        while (read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
        close(from_child[0]);
        // Expects a first line such as {"http":8080,"https":8443}. If the line does not match, the
        // ports stay 0 and `ok()` is false.
        std::sscanf(line.c_str(), "{\"http\":%d,\"https\":%d}", &http_port_, &https_port_);
    }

    ~LocalServer() {
        if (stdin_ >= 0) close(stdin_);  // the server exits at end of input
        if (pid_ > 0) {
            int status = 0;
            // Polls up to 100 times at 20 ms, about two seconds in all, for the child to exit on
            // its own. Only then does it fall back to SIGKILL.
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(20'000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        // Removes the generated key and certificate along with their directory.
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }

    // Copying is deleted because two copies would close the same descriptor and reap the same
    // child twice.
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    bool ok() const { return http_port_ > 0 && https_port_ > 0; }
    std::string http_url() const { return "http://127.0.0.1:" + std::to_string(http_port_); }
    std::string https_url() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
    int http_port() const { return http_port_; }
    const std::string& ca_file() const { return ca_file_; }

private:
    std::string dir_;
    std::string ca_file_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int http_port_ = 0;
    int https_port_ = 0;
};

}  // namespace tellsar::testing
