// Leaves the calling thread's library error queue as it found it: inside a host
// process the queue is shared with the host's own use of the library.
#pragma once

#include <openssl/err.h>

namespace tellsar::cert {

class ErrorQueueGuard {
public:
    ErrorQueueGuard() { ERR_set_mark(); }
    ~ErrorQueueGuard() { ERR_pop_to_mark(); }
    ErrorQueueGuard(const ErrorQueueGuard&) = delete;
    ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
};

}  // namespace tellsar::cert
