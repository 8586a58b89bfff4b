// The building blocks: DER reading, object identifiers, RC2, the password form
// and password-based decryption.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <memory>
#include <string>

#include "cert/cert_test_support.h"
#include "cert/der.h"
#include "cert/pkcs12.h"
#include "cert/rc2.h"

namespace {

using namespace cert_test;
namespace der = tellsar::cert::der;
namespace pkcs12 = tellsar::cert::pkcs12;
using tellsar::cert::Rc2;

// Each string is parsed as one whole element, so malformed encodings and anything left after the
// element must both be refused; the row text goes into the failure message to name the failing
// case.
TEST(Der, RefusesWhatIsNotDer) {
    const char* bad[] = {
        "",               // nothing
        "3080 0000",      // indefinite length
        "3081 05 0000000000",  // long form for a short length
        "3082 0005 0000000000",  // length with a leading zero octet
        "3005 0000",      // content shorter than its length
        "0500 00",        // trailing octet
        "1f05 00",        // high-tag form for a low tag number
        "1f80 1f00",      // padded high tag number
        "30",             // no length
        "3085 0000000001 00",  // five length octets
    };
    for (const char* h : bad) EXPECT_FALSE(der::parse_single(hex(h)).has_value()) << h;
}

TEST(Der, ReadsShortLongAndHighTagForms) {
    // 0x1f selects the high-tag form, the next octet 0x20 gives tag number 32 in one octet because
    // its top bit is clear, then come length 01 and a single value octet.
    auto high = der::parse_single(hex("1f2001ff"));
    ASSERT_TRUE(high);
    EXPECT_EQ(high->number, 32u);
    EXPECT_EQ(high->value.size(), 1u);
    // A length of 0x80 cannot fit in the initial octet, so 81 80 is its shortest form; whole must
    // cover the three header octets plus all 128 value octets, 131 in total.
    Octets long_form = cat({hex("0481 80"), Octets(0x80, 7)});
    auto t = der::parse_single(long_form);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->value.size(), 0x80u);
    EXPECT_EQ(t->whole.size(), long_form.size());
}

TEST(Der, WritesShortestLengths) {
    // The lengths sit on each side of the points where DER needs another length octet: up to 0x7f
    // fits in the initial octet, 0x80 and 0xff need one more, 0x100 and 0xffff two, 0x10000 three.
    for (std::size_t len : {0u, 1u, 0x7fu, 0x80u, 0xffu, 0x100u, 0xffffu, 0x10000u}) {
        // Eight octets hold the longest header written here, one tag octet plus at most four
        // length octets.
        Octets buf(8);
        // put_header returns the position just past what it wrote, so the difference is the header
        // size: the single tag octet plus length_octets(len).
        const std::size_t n = static_cast<std::size_t>(der::put_header(buf.data(), 0x04, len) - buf.data());
        EXPECT_EQ(n, 1 + der::length_octets(len));
        buf.resize(n);
        Octets whole = cat({buf, Octets(len, 0)});
        // Reparsing with the strict reader confirms the written length is minimal, since it
        // refuses non-minimal lengths.
        auto t = der::parse_single(whole);
        ASSERT_TRUE(t) << len;
        EXPECT_EQ(t->value.size(), len);
    }
}

TEST(Der, ObjectIdentifiersInDottedForm) {
    // The list covers the first two arcs folded into one subidentifier (0.0, 1.39, and 2.999,
    // whose fold needs more than one octet), arcs far beyond 64 bits, and a huge second arc under
    // 2; each must come back exactly as written.
    const char* oids[] = {"2.5.4.3", "0.9.2342.19200300.100.1.25", "1.2.840.113549.1.9.1", "0.0", "1.39", "2.999.3",
                          "2.25.329800735698586629295641978511506172918",
                          "1.3.6.1.4.1.18446744073709551616.1",  // 2^64
                          "2.100000000000000000000000.5"};
    for (const char* dotted : oids) {
        // The second argument 1 makes the library accept only numeric dotted form, never a name.
        ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
        ASSERT_NE(o, nullptr) << dotted;
        // OBJ_get0_data gives the content octets without tag or length, which is what
        // oid_to_dotted reads; the pointer belongs to o, so it is used before o is freed.
        const unsigned char* data = OBJ_get0_data(o);
        auto text = der::oid_to_dotted(der::Bytes(data, OBJ_length(o)));
        ASN1_OBJECT_free(o);
        ASSERT_TRUE(text) << dotted;
        EXPECT_EQ(*text, dotted);
    }
    // Refused: empty content, content ending on an octet whose continuation bit is set, and a
    // subidentifier that begins with the padding octet 0x80, either first or in the middle.
    for (const char* bad : {"", "2a86", "8001", "2a8048"}) EXPECT_FALSE(der::oid_to_dotted(hex(bad))) << bad;
}

// One row: hex key, the effective key bits given to the Rc2 constructor, one plaintext block, and
// the ciphertext block it must decrypt from.
struct Rc2Vector {
    const char* key;
    unsigned bits;
    const char* plain;
    const char* cipher;
};

TEST(Rc2, Rfc2268Vectors) {
    const Rc2Vector vectors[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
        {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
         "5b78d3a43dfff1f1"},
    };
    for (const auto& v : vectors) {
        // Only decryption is exercised: each ciphertext block must come back as its plaintext,
        // including rows with a one-octet key and effective-bit counts of 63 and 129.
        Rc2 rc2(hex(v.key), v.bits);
        Octets out(8);
        rc2.decrypt_block(hex(v.cipher).data(), out.data());
        EXPECT_EQ(out, hex(v.plain)) << v.key << "/" << v.bits;
    }
}

// Our 40-bit CBC decryption against the library's legacy RC2, which the test
// loads into a context of its own.
TEST(Rc2, Cbc40MatchesTheLibrary) {
    std::unique_ptr<OSSL_LIB_CTX, decltype(&OSSL_LIB_CTX_free)> lib(OSSL_LIB_CTX_new(), OSSL_LIB_CTX_free);
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib.get(), "legacy");
    // Skipping rather than failing lets the suite run where the legacy provider is not installed.
    if (!legacy) GTEST_SKIP() << "no legacy provider to compare with";
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(lib.get(), "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(lib.get(), "RC2-40-CBC", nullptr);
    ASSERT_NE(cipher, nullptr);
    for (int round = 0; round < 20; ++round) {
        // The plaintext grows from 8 to 160 octets over the 20 rounds, always whole 8-octet
        // blocks, so chaining across many blocks is covered.
        Octets key(5), iv(8), plain(8 * (1 + round));
        RAND_bytes(key.data(), 5);
        RAND_bytes(iv.data(), 8);
        RAND_bytes(plain.data(), static_cast<int>(plain.size()));
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
        ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data()), 1);
        // With padding off, the ciphertext is exactly as long as the plaintext and no final call
        // is needed, so data can be compared with plain octet for octet after decrypting in place.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        Octets data(plain.size());
        int n = 0;
        EVP_EncryptUpdate(ctx.get(), data.data(), &n, plain.data(), static_cast<int>(plain.size()));
        // 40 is the effective key bits, matching the five random key octets and the library's
        // RC2-40-CBC.
        Rc2 rc2(key, 40);
        rc2.decrypt_cbc(std::span<const std::uint8_t, 8>(iv.data(), 8), data);
        EXPECT_EQ(data, plain);
    }
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
}

TEST(Pkcs12, PasswordFormIsUtf16BigEndianWithTwoZeroOctets) {
    // An empty password becomes only the two zero octets; ASCII gets a zero high octet per letter;
    // a three-octet UTF-8 sequence becomes one 16-bit unit, and a four-octet one becomes a
    // surrogate pair.
    const std::pair<std::string, std::string> rows[] = {
        {"", "0000"},
        {"ab", "006100620000"},
        {"\xe5\x8f\xb0", "53f00000"},
        {"\xf0\x9f\x98\x80", "d83dde000000"},
    };
    for (const auto& [text, expected] : rows) {
        auto form = pkcs12::password_bmp(text);
        EXPECT_EQ(Octets(form.bytes().begin(), form.bytes().end()), hex(expected)) << text;
    }
}

// SHA-1 and three-key triple-DES, encrypted here with the library's own
// derivation and cipher over a plaintext whose padding the test chooses.
class PbeDecrypt : public ::testing::Test {
protected:
    const Octets salt = hex("0102030405060708");
    const pkcs12::SecretBuffer password = pkcs12::password_bmp("pw");

    // Builds SEQUENCE { OID, SEQUENCE { OCTET STRING salt, INTEGER iterations, extra } }; the
    // count is written as one content octet, enough for the 0 and 5 used here, and extra lets a
    // test append an unexpected element.
    Octets algorithm(const Octets& oid_content, long iterations, const Octets& extra = {}) const {
        return tlv(0x30, {tlv(0x06, {oid_content}),
                          tlv(0x30, {tlv(0x04, {salt}), tlv(0x02, {Octets{static_cast<std::uint8_t>(iterations)}}), extra})});
    }
    Octets des3_oid() const { return hex("2a864886f70d010c0103"); }

    // Always encrypts with 5 iterations, the fixture's salt and "pw", whatever the algorithm
    // parameters passed to decrypt say.
    Octets encrypt(const Octets& padded) const { return pbe_3des_encrypt(password.bytes(), salt, 5, padded); }
    std::optional<Octets> decrypt(const Octets& alg, const Octets& ciphertext) const {
        // An empty optional means pbe_decrypt refused; otherwise the SecretBuffer is copied into
        // plain octets for comparison.
        auto plain = pkcs12::pbe_decrypt(alg, password.bytes(), ciphertext);
        if (!plain) return std::nullopt;
        return Octets(plain->bytes().begin(), plain->bytes().end());
    }
};

TEST_F(PbeDecrypt, RemovesValidPadding) {
    // The last octet gives the pad length: 06 strips six octets to leave 6869, a full block of 08
    // leaves nothing, and 01 strips only itself.
    EXPECT_EQ(decrypt(algorithm(des3_oid(), 5), encrypt(hex("6869 060606060606"))), hex("6869"));
    EXPECT_EQ(decrypt(algorithm(des3_oid(), 5), encrypt(hex("0808080808080808"))), Octets{});
    EXPECT_EQ(decrypt(algorithm(des3_oid(), 5), encrypt(hex("41424344454647 01"))), hex("41424344454647"));
}

TEST_F(PbeDecrypt, RefusesBadPaddingParametersAndOtherAlgorithms) {
    const Octets alg = algorithm(des3_oid(), 5);
    EXPECT_FALSE(decrypt(alg, encrypt(hex("4142434445464700"))));  // pad 0
    EXPECT_FALSE(decrypt(alg, encrypt(hex("4142434445464709"))));  // pad 9
    EXPECT_FALSE(decrypt(alg, encrypt(hex("4142434445460302"))));  // pad octets differ
    EXPECT_FALSE(decrypt(alg, Octets(7, 0)));                      // not whole blocks
    EXPECT_FALSE(decrypt(alg, Octets{}));
    EXPECT_FALSE(decrypt(algorithm(des3_oid(), 0), encrypt(hex("6869060606060606"))));   // no iterations
    // A NULL element after the iteration count makes the parameters malformed, so they are refused
    // even though the key and ciphertext match.
    EXPECT_FALSE(decrypt(algorithm(des3_oid(), 5, hex("0500")), encrypt(hex("6869060606060606"))));
    EXPECT_FALSE(decrypt(algorithm(hex("2a864886f70d01050d"), 5), encrypt(hex("6869060606060606"))));  // PBES2
    EXPECT_FALSE(decrypt(algorithm(hex("2a864886f70d010c0101"), 5), encrypt(hex("6869060606060606"))));  // RC4
}

}  // namespace
