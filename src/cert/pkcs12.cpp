/*
 * Opens a PKCS#12 file in three steps. decode_pfx checks the outer PFX and keeps the
 * AuthenticatedSafe's type and content. read_bags unwraps that content and each ContentInfo inside
 * it, decrypting encryptedData through pbe_decrypt, and collects every SafeBag. Decrypted octets
 * live in SecretBuffer, which cleanses its block before freeing it. Bags are spans into the file
 * or into the buffers kept in out.plaintexts_, so both must outlive them.
 */
#include "cert/pkcs12.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cert/rc2.h"
#include "common/utf8.h"

namespace tellsar::cert::pkcs12 {

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& o) noexcept {
    // Self-assignment is skipped so reset does not free the block about to be taken over.
    if (this != &o) {
        reset();
        data_ = o.data_;
        size_ = o.size_;
        capacity_ = o.capacity_;
        o.data_ = nullptr;
        o.size_ = o.capacity_ = 0;
    }
    return *this;
}

// Capacity never shrinks. If allocation fails, the old contents stay in place and false is
// returned.
bool SecretBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    // No realloc: the old block is cleared before it is given back.
    auto* fresh = static_cast<std::uint8_t*>(std::malloc(capacity));
    if (!fresh) return false;
    if (size_) std::memcpy(fresh, data_, size_);
    if (data_) {
        // The whole old capacity is cleansed, not only size_ octets.
        OPENSSL_cleanse(data_, capacity_);
        std::free(data_);
    }
    data_ = fresh;
    capacity_ = capacity;
    return true;
}

bool SecretBuffer::assign(der::Bytes bytes) {
    // size_ is cleared first so reserve copies none of the old contents into a new block.
    size_ = 0;
    // At least one octet is reserved, so even an empty assignment has a block for data() to point
    // at.
    if (!reserve(bytes.size() ? bytes.size() : 1)) return false;
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    size_ = bytes.size();
    return true;
}

void SecretBuffer::reset() {
    if (data_) {
        OPENSSL_cleanse(data_, capacity_);
        std::free(data_);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

// Converts the password to big-endian UTF-16 followed by two zero octets; "ab" becomes 00 61 00 62
// 00 00. The first pass only counts units so the exact size is reserved once.
SecretBuffer password_bmp(std::string_view utf8) {
    SecretBuffer out;
    std::size_t units = 0;
    utf8::for_each_utf16_unit(utf8, [&](std::uint16_t) { ++units; });
    // If the allocation fails, the still empty buffer is returned.
    if (!out.reserve(2 * units + 2)) return out;
    std::uint8_t* p = out.data();
    utf8::for_each_utf16_unit(utf8, [&](std::uint16_t u) {
        *p++ = static_cast<std::uint8_t>(u >> 8);
        *p++ = static_cast<std::uint8_t>(u);
    });
    *p++ = 0;
    *p++ = 0;
    out.set_size(2 * units + 2);
    return out;
}

namespace {

using der::Bytes;
using der::Reader;

constexpr std::uint8_t kOidPbeSha3Des[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x03};
constexpr std::uint8_t kOidPbeShaRc2_40[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x01, 0x06};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

bool des3_cbc_decrypt(const std::uint8_t key[24], const std::uint8_t iv[8], SecretBuffer& data) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key, iv) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);  // checked below, as for RC2
    int out_len = 0, final_len = 0;
    if (data.size() > INT_MAX) return false;
    // Decryption is in place: the output overwrites the ciphertext in data.
    if (EVP_DecryptUpdate(ctx.get(), data.data(), &out_len, data.data(), static_cast<int>(data.size())) != 1)
        return false;
    // With padding off, the final call writes nothing and fails if a partial block remains, so
    // out_len + final_len must equal the input size.
    if (EVP_DecryptFinal_ex(ctx.get(), data.data() + out_len, &final_len) != 1) return false;
    return static_cast<std::size_t>(out_len + final_len) == data.size();
}

}  // namespace

std::optional<SecretBuffer> pbe_decrypt(Bytes algorithm_tlv, Bytes password, Bytes ciphertext) {
    auto alg = der::parse_single(algorithm_tlv);
    if (!alg || alg->id != der::kSequence) return std::nullopt;
    Reader r(alg->value);
    auto oid = r.next(der::kOid);
    auto params = r.next(der::kSequence);
    if (!oid || !params || !r.empty()) return std::nullopt;
    std::size_t key_len;
    // The algorithm OID sets the key length: 24 octets for kOidPbeSha3Des and 5 for the 40-bit RC2
    // scheme. Any other algorithm is refused.
    if (der::equal(oid->value, kOidPbeSha3Des)) {
        key_len = 24;
    } else if (der::equal(oid->value, kOidPbeShaRc2_40)) {
        key_len = 5;
    } else {
        return std::nullopt;
    }
    Reader p(params->value);
    auto salt = p.next(der::kOctetString);
    auto iterations = p.next(der::kInteger);
    if (!salt || !iterations || !p.empty()) return std::nullopt;
    auto iter = der::to_uint64(iterations->value);
    // The library takes int lengths and counts, so each must fit an int, and at least one
    // iteration is required.
    if (!iter || *iter < 1 || *iter > INT_MAX || salt->value.size() > INT_MAX || password.size() > INT_MAX)
        return std::nullopt;
    // Both ciphers use 8-octet blocks, so the ciphertext must be a non-empty multiple of 8. This
    // also ensures the padding octet read below exists.
    if (ciphertext.empty() || ciphertext.size() % 8 != 0) return std::nullopt;

    std::uint8_t key[24], iv[8];
    // The derivation takes non-const pointers but only reads them.
    auto* pass = const_cast<std::uint8_t*>(password.data());
    auto* salt_data = const_cast<std::uint8_t*>(salt->value.data());
    const int pass_len = static_cast<int>(password.size());
    const int salt_len = static_cast<int>(salt->value.size());
    const int n_iter = static_cast<int>(*iter);
    // Key and IV come from the same SHA-1 derivation, told apart by the key and IV identifiers.
    // Only the first key_len octets of key are filled.
    const bool derived =
        PKCS12_key_gen_uni(pass, pass_len, salt_data, salt_len, PKCS12_KEY_ID, n_iter,
                           static_cast<int>(key_len), key, EVP_sha1()) == 1 &&
        PKCS12_key_gen_uni(pass, pass_len, salt_data, salt_len, PKCS12_IV_ID, n_iter, 8, iv, EVP_sha1()) == 1;

    std::optional<SecretBuffer> result;
    SecretBuffer plain;
    // The ciphertext is copied into a SecretBuffer and decrypted there, so the plaintext is held
    // only in a buffer that is cleansed on release.
    if (derived && plain.assign(ciphertext)) {
        bool ok;
        if (key_len == 24) {
            ok = des3_cbc_decrypt(key, iv, plain);
        } else {
            Rc2 rc2(std::span<const std::uint8_t>(key, 5), 40);
            rc2.decrypt_cbc(std::span<const std::uint8_t, 8>(iv, 8),
                            std::span<std::uint8_t>(plain.data(), plain.size()));
            ok = true;
        }
        if (ok) {
            const std::uint8_t pad = plain.data()[plain.size() - 1];
            // The last octet gives the padding length, 1 to 8, and that many trailing octets must
            // all equal it. An ending of 03 03 03 removes three octets, while a final 00 or 09
            // fails.
            bool padding_ok = pad >= 1 && pad <= 8;
            for (std::size_t i = 0; padding_ok && i < pad; ++i)
                padding_ok = plain.data()[plain.size() - 1 - i] == pad;
            if (padding_ok) {
                plain.resize_down(plain.size() - pad);
                result = std::move(plain);
            }
        }
    }
    // The derived key and IV are cleared on every path, success or failure.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
    return result;
}

std::optional<Pfx> decode_pfx(Bytes file) {
    auto pfx = der::parse_single(file);
    if (!pfx || pfx->id != der::kSequence) return std::nullopt;
    Reader r(pfx->value);
    auto version = r.next(der::kInteger);
    // The version is checked only for being a non-empty INTEGER.
    if (!version || version->value.empty()) return std::nullopt;
    auto auth_safe = r.next(der::kSequence);
    if (!auth_safe) return std::nullopt;
    Pfx out;
    {
        Reader ci(auth_safe->value);
        auto type = ci.next(der::kOid);
        if (!type || !der::valid_oid(type->value)) return std::nullopt;
        out.auth_safe_type = type->value;
        // The [0] content is optional. Without it, auth_safe_content stays empty and read_bags
        // refuses the file.
        if (!ci.empty()) {
            auto explicit0 = ci.next(der::kContext0);
            if (!explicit0 || !ci.empty()) return std::nullopt;
            auto content = der::parse_single(explicit0->value);
            if (!content) return std::nullopt;
            out.auth_safe_content = content->whole;
        }
    }
    if (!r.empty()) {
        // macData: read for its shape only; the MAC itself is never checked.
        auto mac = r.next(der::kSequence);
        if (!mac || !r.empty()) return std::nullopt;
        Reader m(mac->value);
        auto digest_info = m.next(der::kSequence);
        auto salt = m.next(der::kOctetString);
        if (!digest_info || !salt) return std::nullopt;
        if (!m.empty() && !m.next(der::kInteger)) return std::nullopt;
        if (!m.empty()) return std::nullopt;
        Reader d(digest_info->value);
        auto alg = d.next(der::kSequence);
        auto digest = d.next(der::kOctetString);
        if (!alg || !digest || !d.empty()) return std::nullopt;
        Reader a(alg->value);
        if (!a.next(der::kOid)) return std::nullopt;
        if (!a.empty() && !a.next()) return std::nullopt;
        if (!a.empty()) return std::nullopt;
    }
    return out;
}

namespace {

// EncryptedData (RFC 5652 6.1 as PKCS#12 uses it) decrypted with the password.
std::optional<SecretBuffer> decrypt_encrypted_data(Bytes encrypted_data_tlv, Bytes password) {
    auto ed = der::parse_single(encrypted_data_tlv);
    if (!ed || ed->id != der::kSequence) return std::nullopt;
    Reader r(ed->value);
    auto version = r.next(der::kInteger);
    auto eci = r.next(der::kSequence);
    // A version must be present, but its value is not checked.
    if (!version || !eci || !r.empty()) return std::nullopt;
    Reader e(eci->value);
    auto type = e.next(der::kOid);
    auto alg = e.next(der::kSequence);
    // encryptedContent is a primitive [0] whose contents are the ciphertext itself.
    auto content = e.next(der::kImplicit0);
    if (!type || !alg || !content || !e.empty()) return std::nullopt;
    // alg->whole is passed because pbe_decrypt parses the complete AlgorithmIdentifier element.
    return pbe_decrypt(alg->whole, password, content->value);
}

// One ContentInfo of the AuthenticatedSafe to the octets of its SafeContents.
// `plain` is the span into the file for data, `owned` holds decrypted octets.
bool open_content_info(const der::Tlv& ci, Bytes password, Bytes& plain, std::optional<SecretBuffer>& owned) {
    if (ci.id != der::kSequence) return false;
    Reader r(ci.value);
    auto type = r.next(der::kOid);
    auto explicit0 = r.next(der::kContext0);
    if (!type || !explicit0 || !r.empty()) return false;
    auto content = der::parse_single(explicit0->value);
    if (!content) return false;
    // data content is an OCTET STRING whose contents are the SafeContents, used in place without
    // copying.
    if (der::equal(type->value, kOidData)) {
        if (content->id != der::kOctetString) return false;
        plain = content->value;
        return true;
    }
    if (der::equal(type->value, kOidEncryptedData)) {
        owned = decrypt_encrypted_data(content->whole, password);
        if (!owned) return false;
        plain = owned->bytes();
        return true;
    }
    return false;
}

// Appends each SafeBag of a SafeContents SEQUENCE. Attributes are checked for shape, each an OID
// with a SET, and then dropped.
bool read_safe_contents(Bytes octets, std::vector<SafeBag>& bags) {
    auto seq = der::parse_single(octets);
    if (!seq || seq->id != der::kSequence) return false;
    Reader r(seq->value);
    while (!r.empty()) {
        auto bag = r.next(der::kSequence);
        if (!bag) return false;
        Reader b(bag->value);
        auto type = b.next(der::kOid);
        auto explicit0 = b.next(der::kContext0);
        if (!type || !explicit0) return false;
        auto value = der::parse_single(explicit0->value);
        if (!value) return false;
        if (!b.empty()) {
            auto attributes = b.next(der::kSet);
            if (!attributes || !b.empty()) return false;
            Reader attrs(attributes->value);
            while (!attrs.empty()) {
                auto attr = attrs.next(der::kSequence);
                if (!attr) return false;
                Reader a(attr->value);
                if (!a.next(der::kOid) || !a.next(der::kSet) || !a.empty()) return false;
            }
        }
        // Only the bag type and the whole value element are kept, both as spans.
        bags.push_back(SafeBag{type->value, value->whole});
    }
    return true;
}

}  // namespace

bool read_bags(const Pfx& pfx, Bytes password, BagList& out) {
    Bytes auth_safe;
    // A PFX without AuthenticatedSafe content has no bags to give.
    if (pfx.auth_safe_content.empty()) return false;
    auto content = der::parse_single(pfx.auth_safe_content);
    if (!content) return false;
    if (der::equal(pfx.auth_safe_type, kOidData)) {
        if (content->id != der::kOctetString) return false;
        auth_safe = content->value;
    } else if (der::equal(pfx.auth_safe_type, kOidEncryptedData)) {
        auto plain = decrypt_encrypted_data(content->whole, password);
        if (!plain) return false;
        // The decrypted AuthenticatedSafe is stored in out because auth_safe and the bags found
        // below point into it.
        out.plaintexts_.push_back(std::move(*plain));
        auth_safe = out.plaintexts_.back().bytes();
    } else {
        return false;
    }
    auto seq = der::parse_single(auth_safe);
    if (!seq || seq->id != der::kSequence) return false;
    Reader r(seq->value);
    // Every ContentInfo must open and parse, and one failure fails the whole file. Bags appended
    // before the failure remain in out.
    while (!r.empty()) {
        auto ci = r.next();
        if (!ci) return false;
        Bytes safe_contents;
        std::optional<SecretBuffer> owned;
        if (!open_content_info(*ci, password, safe_contents, owned)) return false;
        // owned is local to this iteration, so its buffer moves into out and safe_contents is
        // pointed at the stored buffer.
        if (owned) {
            out.plaintexts_.push_back(std::move(*owned));
            safe_contents = out.plaintexts_.back().bytes();
        }
        if (!read_safe_contents(safe_contents, out.bags)) return false;
    }
    return true;
}

}  // namespace tellsar::cert::pkcs12
