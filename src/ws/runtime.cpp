/*
 * Runs the socket side of the I/O runtime. step() tries one non-blocking receive into the 64 KiB
 * buffer, completes a pending read from buffered bytes or from the stored end or error, and
 * retries a pending write. Each completion is pushed onto the Loop rather than called here.
 * drive() alternates three things until the deadline: running queued handlers, stepping the
 * socket, and polling for what the pending handlers wait on.
 */
#include "ws/runtime.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tellsar::ws::io {

FdStream::~FdStream() { ::close(fd_); }

bool FdStream::step() {
    bool queued = false;
    if (read_handler_) {
        // The kernel is asked only once the buffer is spent and no end or error is stored, so an
        // end or error stays in place for every later read. EAGAIN or EINTR store nothing, so no
        // completion is queued.
        if (in_at_ == in_end_ && !read_error_) {
            const ssize_t n = ::recv(fd_, in_.data(), in_.size(), 0);
            if (n > 0) {
                in_at_ = 0;
                in_end_ = static_cast<size_t>(n);
            } else if (n == 0) {
                read_error_ = net::error::eof;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                read_error_ = beast::error_code(errno, boost::system::system_category());
            }
        }
        if (in_at_ < in_end_ || read_error_) {
            complete_read();
            queued = true;
        }
    }
    // try_write() goes first so that a queued read cannot short-circuit the write attempt.
    if (write_handler_) queued = try_write() || queued;
    return queued;
}

void FdStream::complete_read() {
    std::size_t n = 0;
    for (const auto& b : read_to_) {
        const std::size_t take = std::min(b.size(), in_end_ - in_at_);
        std::memcpy(b.data(), in_.data() + in_at_, take);
        in_at_ += take;
        n += take;
    }
    // An end or error reaches a handler only after all buffered bytes are gone. With 10 bytes left
    // and eof stored, one read gets 10 bytes and no error, and the next gets eof. A read into
    // empty buffers completes with 0 and no error.
    complete(read_handler_, n > 0 || net::buffer_size(read_to_) == 0 ? beast::error_code() : read_error_, n);
}

bool FdStream::try_write() {
    std::vector<iovec> iov;
    for (const auto& b : write_from_) iov.push_back({const_cast<void*>(b.data()), b.size()});
    msghdr msg{};
    msg.msg_iov = iov.data();
    msg.msg_iovlen = iov.size();
    // An empty buffer list completes with 0 bytes and makes no system call. MSG_NOSIGNAL keeps a
    // send to a closed peer from raising SIGPIPE.
    const ssize_t n = iov.empty() ? 0 : ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    if (n >= 0) complete(write_handler_, {}, static_cast<std::size_t>(n));
    else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    else complete(write_handler_, beast::error_code(errno, boost::system::system_category()), 0);
    return true;
}

void beast_close_socket(FdStream& stream) { stream.shutdown(); }

bool drive(Loop& loop, FdStream& stream, std::chrono::steady_clock::time_point deadline, const bool& done) {
    for (;;) {
        if (loop.run_queued() || done) return true;
        if (stream.step()) continue;
        // Rounding up means that 0.4 ms left gives a 1 ms poll instead of a 0 ms timeout.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const short events = stream.events();
        // events == 0 means no handler is pending, so nothing could complete by waiting.
        if (left.count() <= 0 || events == 0) return false;
        pollfd p{stream.native_handle(), events, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

}  // namespace tellsar::ws::io
