// Reading a PKCS#12 PFX (RFC 7292) down to its bag list, with the two
// password-based ciphers of PKCS#12 v1 that customer files use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cert/der.h"

namespace tellsar::cert::pkcs12 {

// Heap octets that are overwritten with zeros before they are freed. Allocation
// failure is reported, not thrown: buffer sizes come from files.
class SecretBuffer {
public:
    SecretBuffer() = default;
    ~SecretBuffer() { reset(); }
    SecretBuffer(SecretBuffer&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    SecretBuffer& operator=(SecretBuffer&& o) noexcept;
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;

    // Grows the capacity, keeping the content; false when memory is short.
    bool reserve(std::size_t capacity);
    bool assign(der::Bytes bytes);
    void resize_down(std::size_t size) { size_ = size < size_ ? size : size_; }
    void set_size(std::size_t size) { size_ = size; }  // size <= capacity()
    void reset();

    std::uint8_t* data() { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    der::Bytes bytes() const { return der::Bytes(data_, size_); }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The password as PKCS#12 wants it: UTF-16BE code units and two zero octets.
SecretBuffer password_bmp(std::string_view utf8);

// Decrypts `ciphertext` with a PKCS#12 v1 algorithm (SHA-1 with three-key
// triple-DES or with 40-bit RC2, CBC) whose AlgorithmIdentifier is
// `algorithm_tlv`. Nothing on any other algorithm, bad parameters or bad padding.
std::optional<SecretBuffer> pbe_decrypt(der::Bytes algorithm_tlv, der::Bytes password,
                                        der::Bytes ciphertext);

struct SafeBag {
    der::Bytes type;   // bagId content octets
    der::Bytes value;  // bagValue: the element inside [0]
};

struct Pfx {
    der::Bytes auth_safe_type;     // contentType content octets
    der::Bytes auth_safe_content;  // the element inside [0]; empty when absent
};

// The PFX structure: version, authSafe and an optional macData that is
// decoded but not checked. Nothing if it does not decode.
std::optional<Pfx> decode_pfx(der::Bytes file);

class BagList {
public:
    std::vector<SafeBag> bags;  // every bag of every SafeContents, in file order

private:
    friend bool read_bags(const Pfx&, der::Bytes, BagList&);
    std::vector<SecretBuffer> plaintexts_;  // what decrypted bags point into
};

// Opens the AuthenticatedSafe and each of its ContentInfos (data, or
// encryptedData decrypted with `password`). False on any failure.
bool read_bags(const Pfx& pfx, der::Bytes password, BagList& out);

// Object identifiers (content octets).
inline constexpr std::uint8_t kOidData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
inline constexpr std::uint8_t kOidEncryptedData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06};
inline constexpr std::uint8_t kOidShroudedKeyBag[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x02};
inline constexpr std::uint8_t kOidCertBag[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x03};
inline constexpr std::uint8_t kOidX509Certificate[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x16, 0x01};

}  // namespace tellsar::cert::pkcs12
