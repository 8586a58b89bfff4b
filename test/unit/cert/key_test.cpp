// The private key's form, limits and consistency.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

#include "cert/cert_test_support.h"
#include "cert/key.h"

namespace {

using namespace cert_test;
using tellsar::cert::rsa_private_key;

// The default algorithm identifier for `pkcs8`. `RefusesOtherForms` substitutes others in its
// place.
const Octets kRsaAlgorithm = hex("300d06092a864886f70d0101010500");

// Builds a PrivateKeyInfo: a version element, the algorithm identifier, and the RSA key's DER
// inside an OCTET STRING.
Octets pkcs8(const Octets& rsa_private_key_der, const Octets& algorithm = kRsaAlgorithm) {
    return tlv(0x30, {hex("020100"), algorithm, tlv(0x04, {rsa_private_key_der})});
}

// Produces a DER INTEGER from the magnitude. A zero octet is prepended when the value is zero
// (empty magnitude) or its top bit is set, so it reads as non-negative. For example, 0x80 becomes
// 02 02 00 80.
Octets integer(const BIGNUM* bn) {
    Octets mag(static_cast<std::size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, mag.data());
    if (mag.empty() || (mag[0] & 0x80)) mag.insert(mag.begin(), 0);
    return tlv(0x02, {mag});
}

// The eight components of an RSA key, which the cases change one at a time.
struct Components {
    // The indices follow `names` in the constructor. Index 0 is the modulus, 1 the public
    // exponent, 3 and 4 the two factors, and 5 to 7 the CRT values.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> c[8] = {
        {nullptr, BN_free}, {nullptr, BN_free}, {nullptr, BN_free}, {nullptr, BN_free},
        {nullptr, BN_free}, {nullptr, BN_free}, {nullptr, BN_free}, {nullptr, BN_free}};

    explicit Components(EVP_PKEY* key) {
        const char* names[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                               OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                               OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                               OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        for (int i = 0; i < 8; ++i) {
            BIGNUM* bn = nullptr;
            // A parameter the key lacks leaves a null pointer in that slot.
            EVP_PKEY_get_bn_param(key, names[i], &bn);
            c[i].reset(bn);
        }
    }
    // Rebuilds an RSAPrivateKey from the current components. `version` and `extra` let a case
    // replace the version or append elements after the eight integers.
    Octets der(const Octets& version = hex("020100"), const Octets& extra = {}) const {
        return tlv(0x30, {version, integer(c[0].get()), integer(c[1].get()), integer(c[2].get()),
                          integer(c[3].get()), integer(c[4].get()), integer(c[5].get()), integer(c[6].get()),
                          integer(c[7].get()), extra});
    }
};

// Returns null if generation fails. The exponent is passed through a temporary BIGNUM that `set1`
// copies, so it can be freed right away.
EVP_PKEY* generate(int bits, unsigned long exponent) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
    BIGNUM* e = BN_new();
    BN_set_word(e, exponent);
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e);
    BN_free(e);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

class RsaKey : public ::testing::Test {
protected:
    // One 1024-bit key is made for the whole suite and freed after it, so every RsaKey test starts
    // from the same components.
    static void SetUpTestSuite() { key_ = generate(1024, 65537); }
    static void TearDownTestSuite() { EVP_PKEY_free(key_); }
    static EVP_PKEY* key_;
};
EVP_PKEY* RsaKey::key_ = nullptr;

TEST_F(RsaKey, AcceptsAConsistentTwoPrimeKey) {
    Components k(key_);
    auto loaded = rsa_private_key(pkcs8(k.der()));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->key.size(), 128u);
    // A 1024-bit modulus has its top bit set, so `integer()` prefixes a zero octet. Prefixing the
    // same zero to the loaded modulus lets the two encodings be compared directly.
    EXPECT_EQ(tlv(0x02, {hex("00"), loaded->modulus}), integer(k.c[0].get()));
    EXPECT_EQ(loaded->exponent, hex("010001"));
    // Attributes after the key are allowed.
    EXPECT_TRUE(rsa_private_key(cat({tlv(0x30, {hex("020100"), kRsaAlgorithm, tlv(0x04, {k.der()}), hex("a000")})})));
}

TEST_F(RsaKey, RefusesInconsistentComponents) {
    // Each pass changes one component by 2 and leaves the others as generated. The message names
    // the index when a changed key is wrongly accepted.
    for (int i = 0; i < 8; ++i) {
        if (i == 1) continue;  // e: its own test below
        Components k(key_);
        BN_add_word(k.c[i].get(), 2);
        EXPECT_FALSE(rsa_private_key(pkcs8(k.der()))) << "component " << i;
    }
    Components swapped(key_);
    // Swapping the two factors without swapping their CRT values leaves those values tied to the
    // wrong factor.
    std::swap(swapped.c[3], swapped.c[4]);  // p and q swapped, the rest left
    EXPECT_FALSE(rsa_private_key(pkcs8(swapped.der())));
}

TEST_F(RsaKey, RefusesOtherForms) {
    Components k(key_);
    EXPECT_FALSE(rsa_private_key(pkcs8(k.der(hex("020101")))))  << "multi-prime version";
    EXPECT_FALSE(rsa_private_key(pkcs8(k.der(hex("020100"), hex("3000"))))) << "other prime infos";
    EXPECT_FALSE(rsa_private_key(pkcs8(k.der(), hex("305fffaddbb252628d332d290f")))) << "no NULL parameters";
    EXPECT_FALSE(rsa_private_key(pkcs8(k.der(), hex("305e28ca9e23537de418c0829b7e12a49984d8ca60")))) << "EC";
    EXPECT_FALSE(rsa_private_key(tlv(0x30, {hex("020101"), kRsaAlgorithm, tlv(0x04, {k.der()})}))) << "v2";
    EXPECT_FALSE(rsa_private_key(cat({pkcs8(k.der()), hex("00")}))) << "trailing octet";
    EXPECT_FALSE(rsa_private_key(hex("")));
}

TEST(RsaKeyExponent, OddAtLeastThreeAndBelowTwoToThe33) {
    struct Row {
        unsigned long e;
        bool usable;
    };
    // The rows are 3 and 2^33−1, which must load, and 2^33+1, which must not. Small 512-bit keys
    // are used because each row generates its own key.
    for (const Row& row : {Row{3, true}, Row{(1ul << 33) - 1, true}, Row{(1ul << 33) + 1, false}}) {
        EVP_PKEY* key = generate(512, row.e);
        // Stops the case if OpenSSL cannot make a key with this exponent, since `Components` would
        // otherwise read from null.
        ASSERT_NE(key, nullptr) << row.e;
        Components k(key);
        EXPECT_EQ(rsa_private_key(pkcs8(k.der())).has_value(), row.usable) << row.e;
        EVP_PKEY_free(key);
    }
}

}  // namespace
