/*
 * Turns a PKCS#8 RSA key into a library key after its own strict DER walk. rsa_private_key checks
 * the outer structure and algorithm and converts the eight RSAPrivateKey integers to BIGNUMs.
 * rsa_components_usable checks those numbers against each other, and only then does the library
 * parse the inner key. The modulus and exponent magnitudes are returned with it.
 */
#include "cert/key.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace tellsar::cert {

namespace {

using der::Bytes;

struct BnFree {
    // These BIGNUMs hold secret key parts, so they are zeroed on release.
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn to_bn(Bytes integer_value) {
    // RSA components are positive INTEGERs.
    if (integer_value.empty() || (integer_value[0] & 0x80)) return nullptr;
    const Bytes m = der::magnitude(integer_value);
    // A zero value, whose magnitude is empty, is refused too.
    if (m.empty()) return nullptr;
    return Bn(BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr));
}

// The limits and consistency of a two-prime RSA key.
bool rsa_components_usable(const Bn (&c)[8]) {
    // Components arrive in RSAPrivateKey order: n, e, d, p, q, d mod (p-1), d mod (q-1), q^-1 mod
    // p.
    const BIGNUM *n = c[0].get(), *e = c[1].get(), *d = c[2].get(), *p = c[3].get(), *q = c[4].get(),
                 *dp = c[5].get(), *dq = c[6].get(), *qinv = c[7].get();
    if (BN_num_bits(n) > 4096) return false;
    if (!BN_is_odd(e) || BN_num_bits(e) > 33 || BN_is_one(e)) return false;  // 3 <= e < 2^33
    // A secure-heap context holds the intermediates derived from secret values.
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
    Bn t(BN_new()), pm1(BN_new()), qm1(BN_new());
    if (!ctx || !t || !pm1 || !qm1) return false;
    if (BN_is_one(p) || BN_is_one(q)) return false;
    // As a worked case, p = 5, q = 11, n = 55, e = 3, d = 27 passes every check. 81 is 1 mod 4 and
    // mod 10, d mod 4 = 3, d mod 10 = 7, and q^-1 mod 5 = 1 because 11 mod 5 = 1.
    if (!BN_mul(t.get(), p, q, ctx.get()) || BN_cmp(t.get(), n) != 0) return false;
    if (BN_cmp(d, n) >= 0) return false;
    if (!BN_sub(pm1.get(), p, BN_value_one()) || !BN_sub(qm1.get(), q, BN_value_one())) return false;
    for (const BIGNUM* m : {pm1.get(), qm1.get()}) {
        // e times d must be 1 modulo both p-1 and q-1.
        if (!BN_mod_mul(t.get(), d, e, m, ctx.get()) || !BN_is_one(t.get())) return false;
    }
    if (!BN_mod(t.get(), d, pm1.get(), ctx.get()) || BN_cmp(t.get(), dp) != 0) return false;
    if (!BN_mod(t.get(), d, qm1.get(), ctx.get()) || BN_cmp(t.get(), dq) != 0) return false;
    if (BN_cmp(qinv, p) >= 0) return false;
    if (!BN_mod_mul(t.get(), qinv, q, p, ctx.get()) || !BN_is_one(t.get())) return false;
    return true;
}

}  // namespace

std::optional<LoadedKey> rsa_private_key(Bytes pkcs8) {
    static constexpr std::uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    auto info = der::parse_single(pkcs8);
    if (!info || info->id != der::kSequence) return std::nullopt;
    der::Reader r(info->value);
    auto version = r.next(der::kInteger);
    auto alg = r.next(der::kSequence);
    auto key = r.next(der::kOctetString);
    if (!version || !alg || !key) return std::nullopt;
    // Optional attributes are skipped unread.
    if (r.at(der::kContext0) && !r.next()) return std::nullopt;  // attributes
    if (!r.empty()) return std::nullopt;
    if (auto v = der::to_uint64(version->value); !v || *v != 0) return std::nullopt;
    {
        der::Reader a(alg->value);
        auto oid = a.next(der::kOid);
        auto params = a.next(der::kNull);
        if (!oid || !der::equal(oid->value, kRsaEncryption) || !params || !params->value.empty() || !a.empty())
            return std::nullopt;
    }
    auto rsa = der::parse_single(key->value);
    if (!rsa || rsa->id != der::kSequence) return std::nullopt;
    der::Reader k(rsa->value);
    auto rsa_version = k.next(der::kInteger);
    if (!rsa_version) return std::nullopt;
    if (auto v = der::to_uint64(rsa_version->value); !v || *v != 0) return std::nullopt;  // 1: multi-prime
    Bn components[8];
    Bytes modulus, exponent;
    // Exactly eight INTEGERs follow the version. A ninth element fails the emptiness check below.
    for (int i = 0; i < 8; ++i) {
        auto integer = k.next(der::kInteger);
        if (!integer) return std::nullopt;
        components[i] = to_bn(integer->value);
        if (!components[i]) return std::nullopt;
        if (i == 0) modulus = der::magnitude(integer->value);
        if (i == 1) exponent = der::magnitude(integer->value);
    }
    if (!k.empty() || !rsa_components_usable(components)) return std::nullopt;

    const unsigned char* p = key->value.data();
    // The library parses the inner RSAPrivateKey only after the checks above pass. p advances past
    // the octets it consumed.
    EVP_PKEY* pkey = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(key->value.size()));
    if (!pkey) return std::nullopt;
    // The key is wrapped before the length check, so the early return below leaves it owned by
    // out.
    LoadedKey out{PrivateKey(pkey), {}, {}};
    if (p != key->value.data() + key->value.size()) return std::nullopt;
    out.modulus.assign(modulus.begin(), modulus.end());
    out.exponent.assign(exponent.begin(), exponent.end());
    return out;
}

}  // namespace tellsar::cert
