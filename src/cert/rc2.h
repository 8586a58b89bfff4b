// RC2 block decryption (RFC 2268). Kept here because the library only offers
// RC2 through its legacy provider, which must not be loaded into a host
// process's default context.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tellsar::cert {

class Rc2 {
public:
    // `key` of 1 to 128 octets, `effective_bits` of 1 to 1024.
    Rc2(std::span<const std::uint8_t> key, unsigned effective_bits);
    ~Rc2();
    Rc2(const Rc2&) = delete;
    Rc2& operator=(const Rc2&) = delete;

    void decrypt_block(const std::uint8_t in[8], std::uint8_t out[8]) const;

    // CBC decryption in place; `data.size()` must be a multiple of 8.
    void decrypt_cbc(std::span<const std::uint8_t, 8> iv, std::span<std::uint8_t> data) const;

private:
    std::array<std::uint16_t, 64> k_{};
};

}  // namespace tellsar::cert
