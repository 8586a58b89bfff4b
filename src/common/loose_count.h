// A count of work done, kept for tests by hot loops.
#pragma once

#include <atomic>
#include <cstddef>

namespace tellsar {

// Relaxed, and a load and a store rather than an atomic add, which the loops
// would pay for: a count, not an exact one when threads count at once.
inline void add_loosely(std::atomic<std::size_t>& count, std::size_t n) {
    count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

}  // namespace tellsar
