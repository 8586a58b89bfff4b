// sign_text and build_signed_data: layout, signature and determinism.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "cert/cert.h"
#include "cert/cert_test_support.h"
#include "cert/sign.h"

namespace {

using namespace cert_test;
using tellsar::cert::build_signed_data;
using tellsar::cert::Cert;
using tellsar::cert::Certificate;
using tellsar::cert::load_cert;
using tellsar::cert::PrivateKey;
using tellsar::cert::sign_text;
using tellsar::cert::utf16le_octets;

// Loads the fixture once per process; a failure is recorded by the EXPECT in whichever test calls
// this first, and every caller then gets nullptr and stops at its ASSERT_TRUE.
std::shared_ptr<const Cert> customer_cert() {
    static auto cert = [] {
        auto r = load_cert(fixture("a123456789-3des.p12"), kPassword, kNationalId);
        EXPECT_TRUE(r.ok());
        return r.ok() ? r.value() : nullptr;
    }();
    return cert;
}

// The parts of a certificate as the library sees them, independent of ours.
struct CertParts {
    // der is the certificate's own encoding; issuer is the issuer Name's DER and serial is the
    // whole INTEGER element with tag and length, as they sit in the issuer-and-serial pair.
    Octets der, issuer, serial;
    EVP_PKEY* public_key = nullptr;  // owned by the X509
    // Holds the decoded certificate that public_key points into; being a unique_ptr, it makes
    // CertParts movable but not copyable.
    std::unique_ptr<X509, decltype(&X509_free)> x509{nullptr, X509_free};
};

// Decodes with d2i and re-encodes issuer and serial with i2d, giving a reference that does not
// depend on the code under test.
CertParts parts_of(const Certificate& cert) {
    CertParts p;
    p.der.assign(cert.der().begin(), cert.der().end());
    const unsigned char* in = p.der.data();
    p.x509.reset(d2i_X509(nullptr, &in, static_cast<long>(p.der.size())));
    EXPECT_TRUE(p.x509);
    unsigned char* out = nullptr;
    int n = i2d_X509_NAME(X509_get_issuer_name(p.x509.get()), &out);
    p.issuer.assign(out, out + n);
    OPENSSL_free(out);
    out = nullptr;
    n = i2d_ASN1_INTEGER(X509_get_serialNumber(p.x509.get()), &out);
    p.serial.assign(out, out + n);
    OPENSSL_free(out);
    // X509_get0_pubkey takes no reference, so the key is valid only while p.x509 lives.
    p.public_key = X509_get0_pubkey(p.x509.get());
    return p;
}

// The expected ContentInfo, written with the test's own DER helper.
Octets expected_signed_data(const CertParts& signer, const Octets& content, const Octets& signature) {
    // Inside SignedData: version 1, a SET with the SHA-1 identifier, the UTF-16LE content in an
    // explicit [0] OCTET STRING, the signer's certificate alone in [0], then one SignerInfo with
    // version 1, issuer and serial, the digest identifier, an empty [0], the RSA identifier and
    // the signature last.
    const Octets sha1 = hex("300906052b0e03021a0500");
    return tlv(0x30, {hex("06092a864886f70d010702"),
                      tlv(0xa0, {tlv(0x30, {hex("020101"), tlv(0x31, {sha1}),
                                            tlv(0x30, {hex("06092a864886f70d010701"),
                                                       tlv(0xa0, {tlv(0x04, {content})})}),
                                            tlv(0xa0, {signer.der}),
                                            tlv(0x31, {tlv(0x30, {hex("020101"), tlv(0x30, {signer.issuer, signer.serial}),
                                                                  sha1, hex("a000"),
                                                                  hex("300d06092a864886f70d0101010500"),
                                                                  tlv(0x04, {signature})})})})})});
}

// Verifies SHA-1 over the content octets themselves, the same input the signature is expected to
// cover.
bool verifies(EVP_PKEY* key, const Octets& content, const Octets& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha1(), nullptr, key) == 1 &&
           EVP_DigestVerify(md.get(), signature.data(), signature.size(), content.data(), content.size()) == 1;
}

struct TextCase {
    const char* name;
    std::string text;
    std::string utf16le_hex;
};

// On failure gtest prints the case name instead of dumping the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class SignText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SignText, ExactLayoutAndAValidSignatureOverUtf16le) {
    const auto& c = GetParam();
    auto cert = customer_cert();
    ASSERT_TRUE(cert);
    const Octets content = hex(c.utf16le_hex);
    // The text is signed in UTF-16LE, so "A" becomes 41 00, low octet first.
    EXPECT_EQ(utf16le_octets(c.text), content);

    auto b64 = sign_text(*cert, c.text);
    ASSERT_TRUE(b64.ok()) << b64.error().message;
    const std::string& text = b64.value();
    // Only the standard base64 alphabet and '=' may appear, so no line breaks or URL-safe
    // characters.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    const Octets der = base64_decode(text);
    ASSERT_EQ(text.size() % 4, 0u);
    // For example, 100 DER octets leave 100 % 3 = 1, so pad is 2: the text ends in "==", the last
    // non-'=' character is third from the end, and size minus its index is 3, pad + 1.
    const std::size_t pad = (3 - der.size() % 3) % 3;
    EXPECT_EQ(text.size() - text.find_last_not_of('='), pad + 1) << "padding of " << der.size() << " octets";

    const CertParts signer = parts_of(cert->signer_certificate());
    const std::size_t modulus = static_cast<std::size_t>(EVP_PKEY_get_size(signer.public_key));
    // The signature is the last element and an RSA signature is as long as the modulus, so the
    // final modulus-size octets are the signature; the size check keeps the slice inside der.
    ASSERT_GT(der.size(), modulus);
    const Octets signature(der.end() - static_cast<long>(modulus), der.end());
    // Comparing whole encodings pins every octet of the layout, not just the parts the verify step
    // uses.
    EXPECT_EQ(der, expected_signed_data(signer, content, signature));
    EXPECT_TRUE(verifies(signer.public_key, content, signature));

    // A second signature over the same text must give identical base64, so nothing random or
    // time-dependent may enter the output.
    auto again = sign_text(*cert, c.text);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), text) << "signing is deterministic";
}

// The cases cover empty text, one and two ASCII letters, two three-octet UTF-8 characters giving
// one unit each, a character beyond the BMP giving a surrogate pair low octet first, and a JSON
// order body.
INSTANTIATE_TEST_SUITE_P(
    Cert, SignText,
    ::testing::Values(TextCase{"Empty", "", ""}, TextCase{"OneLetter", "A", "4100"},
                      TextCase{"TwoLetters", "AB", "41004200"},
                      TextCase{"Cjk", "\xe5\x8f\xb0\xe7\x81\xa3", "f0536370"},
                      TextCase{"BeyondBmp", "a\xf0\x9f\x98\x80", "61003dd800de"},
                      TextCase{"OrderText", "{\"idno\":\"A123456789\",\"qty\":1000}",
                               "7b002200690064006e006f0022003a00220041003100320033003400350036003700380039002200"
                               "2c00220071007400790022003a0031003000300030007d00"}),
    [](const auto& info) { return std::string(info.param.name); });

// The raw signature checks with the openssl command, and asn1parse shows the
// layout around the signer information.
TEST(SignTextWithOpenssl, DgstVerifiesAndAsn1parseShowsTheLayout) {
    auto cert = customer_cert();
    ASSERT_TRUE(cert);
    auto b64 = sign_text(*cert, "A");
    ASSERT_TRUE(b64.ok());
    const Octets der = base64_decode(b64.value());
    const std::string der_path = write_file("signature.der", der);
    // The private key's size is taken as the modulus length in octets, which is the signature's
    // length.
    const std::size_t modulus = cert->private_key().size();
    const std::string sig = write_file("signature.bin", Octets(der.end() - static_cast<long>(modulus), der.end()));
    const std::string content = write_file("content.bin", hex("4100"));
    // The public key comes from customer.pem, which must hold the certificate of the p12 fixture
    // for the verification to pass.
    const std::string pem = fixture("customer.pem");
    auto pub = run("openssl x509 -in " + quote(pem) + " -noout -pubkey > " + quote(scratch_dir() + "/pub.pem"));
    ASSERT_EQ(pub.status, 0) << pub.output;
    auto verify = run("openssl dgst -sha1 -verify " + quote(scratch_dir() + "/pub.pem") + " -signature " +
                      quote(sig) + " " + quote(content));
    EXPECT_EQ(verify.status, 0);
    EXPECT_NE(verify.output.find("Verified OK"), std::string::npos) << verify.output;

    auto parsed = run("openssl asn1parse -inform DER -in " + quote(der_path));
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    // Reduce each line to depth, length of empty elements, and type with value.
    std::vector<std::string> lines;
    std::istringstream in(parsed.output);
    // Captures the depth after d=, the content length after l=, and what follows prim: or cons:;
    // lines of any other shape are skipped.
    const std::regex line_re(R"(^\s*\d+:d=(\d+)\s+hl=\d+\s+l=\s*(\d+)\s+(?:prim|cons):\s+(.*?)\s*$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, line_re)) continue;
        // Collapsing spaces around colons and runs of spaces keeps the comparison independent of
        // asn1parse's column alignment.
        std::string type = std::regex_replace(m[3].str(), std::regex(R"(\s*:\s*)"), ":");
        type = std::regex_replace(type, std::regex(R"(\s+)"), " ");
        // A line becomes, for example, "5 empty NULL" for a zero-length NULL at depth 5, or "3
        // INTEGER:01".
        lines.push_back(m[1].str() + " " + (m[2] == "0" ? "empty " : "") + type);
    }
    ASSERT_GT(lines.size(), 30u);
    // The first 13 lines run from the outer SEQUENCE down to the content octets 4100, the UTF-16LE
    // form of "A".
    const std::vector<std::string> head(lines.begin(), lines.begin() + 13);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "0 SEQUENCE", "1 OBJECT:pkcs7-signedData", "1 cont [ 0 ]", "2 SEQUENCE", "3 INTEGER:01",
                        "3 SET", "4 SEQUENCE", "5 OBJECT:sha1", "5 empty NULL", "3 SEQUENCE", "4 OBJECT:pkcs7-data",
                        "4 cont [ 0 ]", "5 OCTET STRING [HEX DUMP]:4100"}));
    // The eight lines before the last close the SignerInfo: the serial as the fixture certificate
    // has it, the SHA-1 identifier, the empty [0] and the RSA identifier.
    const std::vector<std::string> tail(lines.end() - 9, lines.end() - 1);
    EXPECT_EQ(tail, (std::vector<std::string>{"6 INTEGER:1A2B3C4D", "5 SEQUENCE", "6 OBJECT:sha1", "6 empty NULL",
                                              "5 empty cont [ 0 ]", "5 SEQUENCE", "6 OBJECT:rsaEncryption",
                                              "6 empty NULL"}));
    // The final line is the signature's OCTET STRING; only its start is compared, because its hex
    // dump is the signature itself.
    EXPECT_EQ(lines.back().rfind("5 OCTET STRING", 0), 0u) << lines.back();
    // The line right after the content is the [0] holding the certificates, at depth 3.
    EXPECT_EQ(lines[13], "3 cont [ 0 ]") << "the certificates";
}

// A certificate chosen by subject need not be the one that signs.
TEST(SignTextSigner, NamesTheKeyHolderWhileTheSerialIsTheMatchedOne) {
    // The subject searched for selects a certificate that does not hold the private key, so the
    // matched and signer certificates differ.
    auto r = load_cert(fixture("customer-then-ca.p12"), kPassword, "Tellsar Test Root");
    ASSERT_TRUE(r.ok());
    const Cert& cert = *r.value();
    auto b64 = sign_text(cert, "x");
    ASSERT_TRUE(b64.ok());
    const Octets der = base64_decode(b64.value());
    const CertParts signer = parts_of(cert.signer_certificate());
    const CertParts matched = parts_of(cert.matched_certificate());
    const Octets signature(der.end() - static_cast<long>(cert.private_key().size()), der.end());
    // The SignedData must name and carry the signer certificate, and the signature must verify
    // with that certificate's key.
    EXPECT_EQ(der, expected_signed_data(signer, hex("7800"), signature));
    EXPECT_TRUE(verifies(signer.public_key, hex("7800"), signature));
    EXPECT_NE(signer.serial, matched.serial);
    // cert_serial_hex reports the matched certificate's serial in upper-case hex, not the
    // signer's.
    EXPECT_EQ(tellsar::cert::cert_serial_hex(cert), tellsar::hex::encode(cert.matched_certificate().serial(), tellsar::hex::Case::Upper));
}

// An RSA key of `bits` bits (n, e = 65537 and d only) made in place.
PrivateKey tiny_rsa_key(int bits) {
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    auto bn = [] { return std::unique_ptr<BIGNUM, decltype(&BN_free)>(BN_new(), BN_free); };
    auto p = bn(), q = bn(), n = bn(), phi = bn(), p1 = bn(), q1 = bn(), d = bn(), e = bn();
    BN_set_word(e.get(), 65537);
    // Retries until the product has exactly `bits` bits, since two half-size primes can give one
    // bit fewer, and until 65537 is invertible modulo phi, so that d exists.
    do {
        BN_generate_prime_ex(p.get(), bits / 2, 0, nullptr, nullptr, nullptr);
        BN_generate_prime_ex(q.get(), bits - bits / 2, 0, nullptr, nullptr, nullptr);
        BN_mul(n.get(), p.get(), q.get(), ctx.get());
        BN_sub(p1.get(), p.get(), BN_value_one());
        BN_sub(q1.get(), q.get(), BN_value_one());
        BN_mul(phi.get(), p1.get(), q1.get(), ctx.get());
    } while (BN_num_bits(n.get()) != bits || !BN_mod_inverse(d.get(), e.get(), phi.get(), ctx.get()));
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    // Only n, e and d are given, without the primes or CRT values.
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld.get());
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(pctx);
    EVP_PKEY_fromdata(pctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(pctx);
    OSSL_PARAM_free(params);
    return PrivateKey(key);
}

// SHA-1's DigestInfo and the padding need 46 octets of modulus.
TEST(BuildSignedData, ModulusMustHoldTheDigestInfo) {
    auto cert = customer_cert();
    ASSERT_TRUE(cert);
    // 368 bits is 46 octets, exactly the stated minimum, so signing succeeds; 360 bits is 45
    // octets, one short, and must fail with code GenericFailure and a message starting with the
    // given prefix.
    auto fits = build_signed_data(tiny_rsa_key(368), cert->signer_certificate(), hex("4100"));
    EXPECT_TRUE(fits.ok());
    auto too_small = build_signed_data(tiny_rsa_key(360), cert->signer_certificate(), hex("4100"));
    ASSERT_FALSE(too_small.ok());
    EXPECT_EQ(too_small.error().message.rfind("Failed to sign the text: ", 0), 0u) << too_small.error().message;
    EXPECT_EQ(too_small.error().code, "GenericFailure");
}

TEST(Utf16le, IllFormedUtf8BecomesReplacementCharacters) {
    // A lone continuation octet, a truncated sequence and an encoded surrogate.
    EXPECT_EQ(utf16le_octets("\x80"), hex("fdff"));
    EXPECT_EQ(utf16le_octets("a\xe5\x8f"), hex("6100fdff"));
    EXPECT_EQ(utf16le_octets("\xed\xa0\x80"), hex("fdfffdfffdff"));
}

}  // namespace
