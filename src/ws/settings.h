// The notification road's batching and bounds, in one place. A burst of
// notifications costs system calls and thread wake-ups per piece, not per
// message: the reader gathers what has arrived into pieces for the channel,
// the listener hands parsed events on in pieces, and the JavaScript thread
// takes what has gathered in slices of time, one per turn of its event loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tellsar::ws {

// The reader (read_loop.cpp).
// How long one read waits while no text is in hand; also the wait for bytes
// between reads, off the socket's lock. With texts in hand a read takes only
// what has already arrived.
inline constexpr std::chrono::milliseconds kReadTurn{30};
// The most texts handed to the channel at once.
inline constexpr size_t kReadPiece = 256;
// The pause after a piece, for the next messages to gather: it starts at the
// least, doubles after each big piece (a burst goes on) up to the most, and
// falls back after a small one.
inline constexpr std::chrono::microseconds kReadPauseMin{50};
inline constexpr std::chrono::microseconds kReadPauseMax{500};
inline constexpr size_t kReadBigPiece = 8;

// The socket (client.cpp).
// One receive from the kernel takes up to this much.
inline constexpr size_t kReceiveChunk = 64 * 1024;
// The largest message (all of its frames) the reader takes; a larger one ends
// the connection as a protocol error does. Far above any notification.
inline constexpr std::uint64_t kMessageMax = 16 * 1024 * 1024;
// Bounds each read of the TLS handshake and of the upgrade answer.
inline constexpr std::chrono::milliseconds kHandshakeReadTimeout{30000};
// Once a close frame has gone either way, the peer has this long to end the
// connection before we end it.
inline constexpr std::chrono::milliseconds kCloseTimeout{3000};
inline constexpr int kMaxRedirects = 254;

// The listener (listener.cpp).
// A burst's log records and events are handed on at least this often.
inline constexpr size_t kHandOnEvery = 1024;

// The JavaScript thread (addon/delivery.cpp, addon/turn_slice.cpp).
// How long one turn of the event loop delivers, for all of the thread's
// CoreSdks together, before it lets timers and I/O have theirs; the rest
// waits for the next turn. The time is looked at after every call.
inline constexpr std::chrono::milliseconds kDeliverySlice{8};
// The most values made in one conversion. Those a slice had no time to hand
// over are made again in a later turn.
inline constexpr size_t kDeliveryPiece = 256;

}  // namespace tellsar::ws
