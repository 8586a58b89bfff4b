/*
 * Size accounting and reset for text numbering that is reused between conversions.
 */
#include "napi/tape_texts.h"

namespace tellsar::napi::tape {

size_t TextIds::bytes() const {
    return slots_.capacity() * sizeof(Slot) + texts_.capacity() * sizeof(std::string_view) +
           shared_.size() * kBlock;
}

void TextIds::clear() {
    if (!texts_.empty()) std::fill(slots_.begin(), slots_.end(), Slot{});
    texts_.clear();
    own_.clear();
    filling_ = 0;
    // With used_ at kBlock, the next copy starts the first shared block again, reusing it rather
    // than allocating a new one.
    used_ = kBlock;
}

}  // namespace tellsar::napi::tape
