// The WebSocket client's frame reading: the input is what the server sends
// after a good upgrade, then the server ends its side. Every read must end in
// an event; nothing may throw, crash or grow without bound.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "../test/unit/ws/raw_peer.h"
#include "ws/client.h"

using namespace tellsar::ws;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    testing::RawPeer peer([&](int fd, const std::string& request) {
        testing::write_all(fd, testing::upgrade_answer(request) + bytes);
        ::shutdown(fd, SHUT_WR);
        testing::drain(fd);
    });
    const std::string host = "127.0.0.1:" + std::to_string(peer.port);
    HandshakeOptions options;
    options.close_timeout = 50ms;
    auto socket = connect({"ws", "127.0.0.1", peer.port, host, "/", "ws://" + host + "/"}, options);
    if (!socket) __builtin_trap();  // the upgrade is always good
    using K = ReadEvent::Kind;
    for (;;) {
        const ReadEvent ev = (*socket)->read(20ms);
        if (ev.kind == K::Close || ev.kind == K::Closed || ev.kind == K::Reset || ev.kind == K::IoError ||
            ev.kind == K::OtherError)
            break;
    }
    return 0;
}
