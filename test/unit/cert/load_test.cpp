// load_cert against PKCS#12 files made by the openssl command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cert/cert.h"
#include "cert/cert_test_support.h"
#include "cert/der.h"
#include "cert/pkcs12.h"
#include "cert/sign.h"

namespace {

using namespace cert_test;
using tellsar::cert::Cert;
using tellsar::cert::CertError;
using tellsar::cert::cert_serial_hex;
using tellsar::cert::load_cert;

struct FailureCase {
    const char* name;
    // An empty `file` is also used as is, through `path_of`.
    std::string file;  // fixture name, or a full path when it starts with "/"
    std::string password;
    std::string personal_id;
    CertError::Kind kind;
    std::string text;
};

std::string path_of(const std::string& file) { return file.empty() || file[0] == '/' ? file : fixture(file); }

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class LoadFailure : public ::testing::TestWithParam<FailureCase> {};

// Checks the kind and the exact text, and also that converting to `tellsar::Error` carries the
// same text as its message.
TEST_P(LoadFailure, ReportsTheFirstFaultWithItsText) {
    const auto& c = GetParam();
    auto r = load_cert(path_of(c.file), c.password, c.personal_id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), c.kind);
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_EQ(tellsar::Error(r.error()).message, c.text);
}

// These texts are compared byte for byte with `CertError::text()`.
const std::string kKeyError = "Certifivate Key error";
const std::string kPasswordWrong = "Certifivate Password wrong";
const std::string kPrivateKeyError = "Private Key Error";
const std::string kSubjectError = "Cert Subject and ID error";
const std::string kReadError = "Cert file read error";
using K = CertError::Kind;

INSTANTIATE_TEST_SUITE_P(
    Cert, LoadFailure,
    ::testing::Values(
        FailureCase{"MissingFile", "/nonexistent-dir/missing.p12", kPassword, kNationalId, K::CertFileOpenFail,
                    "The cert file location my be wrong No such file or directory (os error 2)"},
        FailureCase{"NotADirectory", "/etc/hostname/x.p12", kPassword, kNationalId, K::CertFileOpenFail,
                    "The cert file location my be wrong Not a directory (os error 20)"},
        FailureCase{"NulInPath", std::string("/tmp/a\0b.p12", 12), kPassword, kNationalId, K::CertFileOpenFail,
                    "The cert file location my be wrong file name contained an unexpected NUL byte"},
        FailureCase{"PemIsNotPfx", "customer.pem", kPassword, kNationalId, K::CertFileReadError, kReadError},
        FailureCase{"WrongPasswordEncryptedCerts", "a123456789-3des.p12", "wrong", kNationalId, K::KeyError,
                    kKeyError},
        FailureCase{"WrongPasswordRc2", "a123456789-rc2.p12", kPassword, kNationalId, K::KeyError, kKeyError},
        FailureCase{"EmptyPasswordIsAPassword", "a123456789-3des.p12", "", kNationalId, K::KeyError, kKeyError},
        FailureCase{"WrongPasswordPlainCerts", "plain-certs.p12", "wrong", kNationalId, K::PasswordError,
                    kPasswordWrong},
        FailureCase{"Pbes2Certs", "pbes2-aes.p12", kPassword, kNationalId, K::KeyError, kKeyError},
        FailureCase{"Pbes2KeyOnly", "pbes2-key-only.p12", kPassword, kNationalId, K::PasswordError,
                    kPasswordWrong},
        FailureCase{"EcKey", "ec-key.p12", kPassword, kNationalId, K::PrivateKeyGenerateError, kPrivateKeyError},
        FailureCase{"EcKeyBeforeRsaKey", "ec-then-rsa.p12", kPassword, kNationalId, K::PrivateKeyGenerateError,
                    kPrivateKeyError},
        FailureCase{"Modulus4098Bits", "rsa-4098.p12", kPassword, kNationalId, K::PrivateKeyGenerateError,
                    kPrivateKeyError},
        // The key is judged before any certificate is looked at.
        FailureCase{"EcKeyAndNoSubject", "ec-key.p12", kPassword, "nobody", K::PrivateKeyGenerateError,
                    kPrivateKeyError},
        FailureCase{"IdOnlyInBmpString", "bmp-subject.p12", kPassword, kNationalId, K::SubjectNotMatchError,
                    kSubjectError},
        FailureCase{"IdOnlyInUnnamedType", "unnamed-attribute.p12", kPassword, kNationalId,
                    K::SubjectNotMatchError, kSubjectError},
        FailureCase{"CaseSensitive", "a123456789-3des.p12", kPassword, "a123456789", K::SubjectNotMatchError,
                    kSubjectError},
        // The one certificate's version element runs past the certificate.
        FailureCase{"OnlyCertificateMalformed", "broken-version.p12", kPassword, kNationalId,
                    K::SubjectNotMatchError, kSubjectError},
        // Only the customer's key bag is under this password; the certificates are not.
        FailureCase{"OtherBagPassword", "two-passwords.p12", "other-pass", kNationalId, K::KeyError, kKeyError}),
    [](const auto& info) { return std::string(info.param.name); });

// A file with no content and a path that is a directory both count as read errors, not open
// errors.
TEST(CertLoad, EmptyFileAndDirectoryAreReadErrors) {
    const std::string empty = write_file("empty.p12", {});
    for (const std::string& path : {empty, scratch_dir()}) {
        auto r = load_cert(path, kPassword, kNationalId);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error().text(), kReadError) << path;
    }
}

TEST(CertLoad, TruncatedOrTrailingBytesAreReadErrors) {
    Octets good = read_file(fixture("a123456789-3des.p12"));
    // One octet short and one octet extra are both refused, so the loader is expected to need the
    // DER to fill the file exactly.
    Octets truncated(good.begin(), good.end() - 1);
    Octets trailing = good;
    trailing.push_back(0);
    for (const auto& [name, bytes] : {std::pair{"truncated.p12", truncated}, std::pair{"trailing.p12", trailing}}) {
        auto r = load_cert(write_file(name, bytes), kPassword, kNationalId);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().text(), kReadError) << name;
    }
}

// An authSafe that is itself encryptedData: the AuthenticatedSafe of
// plain-certs.p12 encrypted as a whole with the file's password.
TEST(CertLoad, EncryptedAuthenticatedSafe) {
    namespace der = tellsar::cert::der;
    const Octets file = read_file(fixture("plain-certs.p12"));
    auto pfx = der::parse_single(file);
    ASSERT_TRUE(pfx);
    der::Reader r(pfx->value);
    // Skips the version. The next element is the authSafe ContentInfo, whose contentType is
    // skipped at 513. The explicit [0] content then parses to the inner OCTET STRING.
    r.next();
    auto auth_safe = r.next();
    der::Reader ci(auth_safe->value);
    ci.next();
    auto octets = der::parse_single(ci.next()->value);
    ASSERT_TRUE(octets && octets->id == 0x04);
    Octets padded(octets->value.begin(), octets->value.end());
    // Always adds 1 to 8 octets, each holding the count. For example, 1203 octets give 1203 % 8 =
    // 3, so five octets of 0x05 are added. A size that is already a multiple of 8 gets a full
    // block of eight 0x08.
    const std::size_t pad = 8 - padded.size() % 8;
    padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
    const Octets salt = hex("0011223344556677");
    // The PKCS#12 form of the password is what `pbe_3des_encrypt` expects for key derivation.
    const auto password = tellsar::cert::pkcs12::password_bmp(kPassword);
    // The salt here is the one passed to `pbe_3des_encrypt`. The iteration element must equal the
    // 1000 used there, or decryption derives a different key.
    const Octets algorithm = tlv(0x30, {hex("060a2a864886f70d010c0103"), tlv(0x30, {tlv(0x04, {salt}), hex("020203e8")})});
    const Octets encrypted_data =
        tlv(0x30, {hex("020100"), tlv(0x30, {hex("06092a864886f70d010701"), algorithm,
                                             tlv(0x80, {pbe_3des_encrypt(password.bytes(), salt, 1000, padded)})})});
    // The new PFX holds only the version and the authSafe; it has no MacData. The authSafe's [0]
    // carries the encryptedData directly.
    const Octets out = tlv(0x30, {hex("020103"), tlv(0x30, {hex("06092a864886f70d010706"), tlv(0xa0, {encrypted_data})})});
    const std::string path = write_file("encrypted-auth-safe.p12", out);

    auto loaded = load_cert(path, kPassword, kNationalId);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_EQ(cert_serial_hex(*loaded.value()), "1A2B3C4D");
    auto wrong = load_cert(path, "wrong", kNationalId);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().text(), kKeyError);
}

TEST(CertLoad, OrphanKeyFallsBackToTheLastCertificateAndReportsItsDecoder) {
    // No certificate holds the key, and the last certificate bag is not DER.
    auto r = load_cert(fixture("orphan-key.p12"), kPassword, kNationalId);
    ASSERT_FALSE(r.ok());
    // Expects the decoder's own message, which contains none of the fixed certificate texts.
    EXPECT_EQ(r.error().kind(), K::CertificateDecodeError);
    EXPECT_FALSE(r.error().text().empty());
    EXPECT_EQ(r.error().text().find("Cert"), std::string::npos) << "not one of the certificate error texts";
}

struct LoadCase {
    const char* name;
    std::string file;
    std::string password;
    std::string personal_id;
    std::string serial_hex;  // of matched_certificate; empty where it is random
    std::string matched_subject;
    std::string signer_subject;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadSuccess : public ::testing::TestWithParam<LoadCase> {};

const std::string kCustomer = "CN=A123456789,OU=Retail,O=Tellsar Test,C=TW";
const std::string kCa = "CN=Tellsar Test Root,O=Tellsar Test CA,C=TW";

// The matched and signer certificates are checked separately because they can differ, as in
// `MatchedIsNotSigner`.
TEST_P(LoadSuccess, ChoosesCertificatesAndKey) {
    const auto& c = GetParam();
    auto r = load_cert(fixture(c.file), c.password, c.personal_id);
    ASSERT_TRUE(r.ok()) << r.error().text();
    const Cert& cert = *r.value();
    if (!c.serial_hex.empty()) {
        EXPECT_EQ(cert_serial_hex(cert), c.serial_hex);
    }
    EXPECT_EQ(cert.matched_certificate().subject(), c.matched_subject);
    EXPECT_EQ(cert.signer_certificate().subject(), c.signer_subject);
    EXPECT_NE(cert.private_key().get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cert, LoadSuccess,
    ::testing::Values(
        LoadCase{"TripleDes", "a123456789-3des.p12", kPassword, kNationalId, "1A2B3C4D", kCustomer, kCustomer},
        LoadCase{"Rc2_40", "a123456789-rc2.p12", "tellsar-rc2", kNationalId, "1A2B3C4D", kCustomer, kCustomer},
        LoadCase{"PlainCertificates", "plain-certs.p12", kPassword, kNationalId, "1A2B3C4D", kCustomer, kCustomer},
        LoadCase{"TamperedMac", "tampered-mac.p12", kPassword, kNationalId, "1A2B3C4D", kCustomer, kCustomer},
        LoadCase{"Expired", "expired.p12", kPassword, kNationalId, "1008", kCustomer, kCustomer},
        LoadCase{"HighSerialKeepsLeadingZero", "high-serial.p12", kPassword, kNationalId, "008F00112233445566",
                 kCustomer, kCustomer},
        LoadCase{"PublicExponent3", "e3.p12", kPassword, kNationalId, "1002", kCustomer, kCustomer},
        LoadCase{"Modulus4096Bits", "rsa-4096.p12", kPassword, kNationalId, "1003", kCustomer, kCustomer},
        LoadCase{"UndecryptableKeyBagPassedOver", "two-passwords.p12", kPassword, kNationalId, "1A2B3C4D",
                 kCustomer, kCustomer},
        LoadCase{"SubstringOfSubject", "a123456789-3des.p12", kPassword, "789,OU=Ret", "1A2B3C4D", kCustomer,
                 kCustomer},
        // Passed over by the subject lookup and by the signer choice alike.
        LoadCase{"MalformedCertificateFirst", "broken-then-customer.p12", kPassword, kNationalId, "1A2B3C4D",
                 kCustomer, kCustomer},
        LoadCase{"CaThenCustomer", "ca-then-customer.p12", kPassword, kNationalId, "1A2B3C4D", kCustomer,
                 kCustomer},
        LoadCase{"EmptyIdTakesFirstCertificate", "ca-then-customer.p12", kPassword, "", "", kCa, kCustomer},
        // The certificate holding the key signs even when it is not the last one.
        LoadCase{"CustomerThenCa", "customer-then-ca.p12", kPassword, kNationalId, "1A2B3C4D", kCustomer,
                 kCustomer},
        LoadCase{"MatchedIsNotSigner", "customer-then-ca.p12", kPassword, "Tellsar Test Root", "", kCa,
                 kCustomer}),
    [](const auto& info) { return std::string(info.param.name); });

// The CA's serial is random; compare it with what openssl reports.
TEST(CertLoad, SerialTextMatchesOpensslIncludingLeadingZero) {
    // With an empty id the matched certificate is the first one. In `ca-then-customer.p12` that is
    // the CA, whose serial is random.
    for (const char* file : {"high-serial.p12", "ca-then-customer.p12"}) {
        auto r = load_cert(fixture(file), kPassword, "");
        ASSERT_TRUE(r.ok()) << file;
        const auto& cert = r.value()->matched_certificate();
        const std::string der = write_file("serial.der", cert.der());
        auto out = run("openssl x509 -inform DER -noout -serial -in " + quote(der));
        ASSERT_EQ(out.status, 0) << out.output;
        // openssl prints "serial=…". The text after '=' is kept and the line break trimmed.
        std::string expected = out.output.substr(out.output.find('=') + 1);
        expected.erase(expected.find_last_not_of("\r\n") + 1);
        // openssl omits a leading zero octet that `cert_serial_hex` keeps, so "00" is added back
        // when the serial starts with 0.
        if (cert.serial()[0] == 0) expected = "00" + expected;
        EXPECT_EQ(cert_serial_hex(*r.value()), expected) << file;
    }
}

TEST(CertLoad, RelativePathResolvesAgainstWorkingDirectory) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(fixture_dir());
    auto r = load_cert("a123456789-3des.p12", kPassword, kNationalId);
    // The working directory is restored right after the call so that later tests resolve fixture
    // paths as before.
    std::filesystem::current_path(old);
    EXPECT_TRUE(r.ok());
}

TEST(CertLoad, CopiesOutliveTheOriginalAndStillSign) {
    auto r = load_cert(fixture("a123456789-3des.p12"), kPassword, kNationalId);
    ASSERT_TRUE(r.ok());
    Cert copy = *r.value();
    auto first = tellsar::cert::sign_text(*r.value(), "copy");
    // Reassigning `r` releases the first loaded Cert. Signing with `copy` afterwards shows the
    // copy does not depend on it, and the two signatures must be identical.
    r = load_cert(fixture("a123456789-rc2.p12"), "tellsar-rc2", kNationalId);  // releases the original
    auto second = tellsar::cert::sign_text(copy, "copy");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value(), second.value());
    // The test expects the rc2 file to carry the same customer certificate as the 3DES file.
    EXPECT_EQ(copy.matched_certificate(), r.value()->matched_certificate());
}

TEST(CertError, TextsAndDiagnosticForms) {
    struct Row {
        CertError error;
        std::string text, debug;
    };
    // The debug form quotes the detail and escapes it: a quote becomes \", a backslash is doubled,
    // and a newline becomes \n. Every kind converts to the code "GenericFailure".
    const Row rows[] = {
        {CertError::open_fail("No such file or directory (os error 2)"),
         "The cert file location my be wrong No such file or directory (os error 2)",
         "CertFileOpenFail(\"No such file or directory (os error 2)\")"},
        {CertError::open_fail("a \"q\"\\\n"), "The cert file location my be wrong a \"q\"\\\n",
         "CertFileOpenFail(\"a \\\"q\\\"\\\\\\n\")"},
        {CertError::of(K::CertFileReadError), "Cert file read error", "CertFileReadError"},
        {CertError::of(K::KeyError), "Certifivate Key error", "KeyError"},
        {CertError::of(K::PasswordError), "Certifivate Password wrong", "PasswordError"},
        {CertError::of(K::PrivateKeyGenerateError), "Private Key Error", "PrivateKeyGenerateError"},
        {CertError::expired("2001-01-01"), "Cert Expired", "CertExpiredError { date: \"2001-01-01\" }"},
        {CertError::of(K::SubjectNotMatchError), "Cert Subject and ID error", "SubjectNotMatchError"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.text(), row.text);
        EXPECT_EQ(row.error.debug_string(), row.debug);
        EXPECT_EQ(row.error.to_error().code, "GenericFailure");
    }
}

TEST(CertHex, UpperCaseTwoDigitsPerOctet) {
    using tellsar::hex::Case;
    // Two upper-case digits per octet, keeping leading zeros. Empty input gives an empty string.
    EXPECT_EQ(tellsar::hex::encode(hex("008a0b"), Case::Upper), "008A0B");
    EXPECT_EQ(tellsar::hex::encode({}, Case::Upper), "");
    EXPECT_EQ(tellsar::hex::encode(hex("0123456789abcdefff"), Case::Upper), "0123456789ABCDEFFF");
}

}  // namespace
