// The numbering of the distinct texts of one conversion: a text that occurs
// many times becomes one JavaScript string, used by every record. Numbering
// runs once per text of every record, so it lives here, inline.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace tellsar::napi::tape {

inline uint64_t load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

inline uint32_t load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline uint64_t mix(uint64_t h) {
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 31);
}

// Texts here are mostly short (dates, codes, numbers as text): those take two
// overlapping loads and no loop.
inline uint64_t hash_text(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    uint64_t a = 0, b = 0;
    if (n > 16) {
        size_t k = 0;
        for (; k + 16 < n; k += 16) {
            a = mix(a ^ load64(p + k));
            b = mix(b ^ load64(p + k + 8));
        }
        a ^= load64(p + n - 16);
        b ^= load64(p + n - 8);
    } else if (n >= 8) {
        a = load64(p);
        b = load64(p + n - 8);
    } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
    } else if (n > 0) {
        a = static_cast<unsigned char>(p[0]) | static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
            static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    return mix(mix(a ^ 0x9e3779b97f4a7c15ull ^ n) ^ b);
}

// Gives each distinct text one number, and keeps a copy of it: the records a
// list is read into are reused while the list streams by. Probing is bounded:
// texts that collide too often (a hostile answer can make them) just get
// numbers of their own, so the table never costs more than a few comparisons
// per text.
class TextIds {
public:
    TextIds() : slots_(kMinSlots, Slot{}) {}

    int32_t id(std::string_view s) {
        if (texts_.size() * 2 >= slots_.size()) grow();
        const uint64_t h = hash_text(s);
        const auto tag = static_cast<uint32_t>(h);
        const size_t mask = slots_.size() - 1;
        size_t p = static_cast<size_t>(h >> 32) & mask;
        for (size_t k = 0; k < kProbes; ++k, p = (p + 1) & mask) {
            Slot& slot = slots_[p];
            if (slot.id < 0) {
                slot = Slot{tag, static_cast<int32_t>(texts_.size())};
                break;
            }
            if (slot.tag == tag && texts_[static_cast<size_t>(slot.id)] == s) return slot.id;
        }
        texts_.push_back(keep(s));
        return static_cast<int32_t>(texts_.size() - 1);
    }

    std::string_view text(int32_t id) const { return texts_[static_cast<size_t>(id)]; }
    const std::vector<std::string_view>& texts() const { return texts_; }

    // Its storage given up at once (the texts have become the engine's).
    void release() { *this = TextIds(); }

    size_t bytes() const;

    // Empty again, its storage kept for the next conversion (the long texts'
    // blocks are not).
    void clear();

private:
    struct Slot {
        uint32_t tag = 0;
        int32_t id = -1;
    };
    static constexpr size_t kMinSlots = 1024;
    static constexpr size_t kProbes = 16;
    static constexpr size_t kBlock = 64 * 1024;

    // Copies go into shared blocks, filled in turn; a long text gets a block
    // of its own.
    std::string_view keep(std::string_view s) {
        if (s.empty()) return {};
        char* at = nullptr;
        if (s.size() > kBlock / 4) {
            own_.emplace_back(new char[s.size()]);
            at = own_.back().get();
        } else {
            if (s.size() > kBlock - used_) {
                if (filling_ == shared_.size()) shared_.emplace_back(new char[kBlock]);
                ++filling_;
                used_ = 0;
            }
            at = shared_[filling_ - 1].get() + used_;
            used_ += s.size();
        }
        std::memcpy(at, s.data(), s.size());
        return {at, s.size()};
    }

    void grow() {
        std::vector<Slot> old(std::max(kMinSlots, slots_.size() * 2), Slot{});
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& o : old) {
            if (o.id < 0) continue;
            size_t p = static_cast<size_t>(hash_text(texts_[static_cast<size_t>(o.id)]) >> 32) & mask;
            for (size_t k = 0; k < kProbes; ++k, p = (p + 1) & mask) {
                if (slots_[p].id < 0) {
                    slots_[p] = o;
                    break;
                }
            }
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
    std::vector<std::unique_ptr<char[]>> shared_;
    std::vector<std::unique_ptr<char[]>> own_;
    size_t filling_ = 0;    // shared blocks in use; the last of them is being filled
    size_t used_ = kBlock;  // of the block being filled
};

// What one field (or the elements of one list) gave last: consecutive records
// of a list mostly repeat a field's text (dates, codes), and an enum has few
// names, so most texts are numbered without the table.
struct FieldTexts {
    std::string_view last;
    int32_t last_id = -1;
    std::array<int32_t, 16> by_ordinal{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace tellsar::napi::tape
