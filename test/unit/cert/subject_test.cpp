// Subject text and the choice of the customer's certificate.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "cert/cert.h"
#include "cert/cert_test_support.h"
#include "cert/x509.h"

namespace {

using namespace cert_test;
using tellsar::cert::Certificate;
using tellsar::cert::find_cert_by_subject;
using tellsar::cert::subject_text;

// Returns the whole OBJECT IDENTIFIER element, tag and length included, since i2d writes the full
// element; atv puts it first in its SEQUENCE.
Octets oid(const char* dotted) {
    ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
    unsigned char* out = nullptr;
    const int n = i2d_ASN1_OBJECT(o, &out);
    Octets der(out, out + n);
    OPENSSL_free(out);
    ASN1_OBJECT_free(o);
    return der;
}

// One attribute as SEQUENCE { type, value }, with the value wrapped in the given string tag; cn
// defaults to UTF8String, rdn wraps attributes in a SET and name wraps RDNs in a SEQUENCE.
Octets atv(const char* type, std::uint8_t tag, const Octets& value) { return tlv(0x30, {oid(type), tlv(tag, {value})}); }
Octets atv(const char* type, std::uint8_t tag, std::string_view value) { return atv(type, tag, bytes_of(value)); }
Octets cn(std::string_view value, std::uint8_t tag = 0x0c) { return atv("2.5.4.3", tag, value); }
Octets rdn(std::initializer_list<Octets> atvs) { return tlv(0x31, atvs); }
Octets name(std::initializer_list<Octets> rdns) { return tlv(0x30, rdns); }

constexpr std::uint8_t kUtf8 = 0x0c, kPrintable = 0x13, kTeletex = 0x14, kIa5 = 0x16, kBmp = 0x1e;

struct SubjectCase {
    const char* name;
    Octets der;
    std::string text;
};
void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }

class SubjectText : public ::testing::TestWithParam<SubjectCase> {};

// Each DER is rendered and compared with the exact text; a leading '#' and leading or trailing
// spaces get a backslash while a '#' elsewhere does not, a single space is escaped only once, and
// control octets become a backslash and two lower-case hex digits.
TEST_P(SubjectText, Rfc4514Form) {
    auto text = subject_text(GetParam().der);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, GetParam().text);
}

// The last encoded RDN prints first, joined by ','; attributes in one RDN keep encoding order,
// joined by '+'. When the type has no name or the value cannot print as text, the type is dotted
// and the value is '#' plus the hex of its whole element, so #1e0400410042 is tag 1e, length 04
// and four value octets.
INSTANTIATE_TEST_SUITE_P(
    Cert, SubjectText,
    ::testing::Values(
        SubjectCase{"RdnsLastFirst",
                    name({rdn({atv("2.5.4.6", kPrintable, "TW")}), rdn({atv("2.5.4.10", kPrintable, "Some Bank")}),
                          rdn({cn("Q100000000", kPrintable)})}),
                    "CN=Q100000000,O=Some Bank,C=TW"},
        SubjectCase{"NoRdns", name({}), ""},
        SubjectCase{"MultiValuedRdnInEncodingOrder",
                    name({rdn({cn("a"), atv("2.5.4.11", kUtf8, "b")}), rdn({atv("2.5.4.6", kPrintable, "TW")})}),
                    "C=TW,CN=a+OU=b"},
        SubjectCase{"BmpStringIsHex", name({rdn({atv("2.5.4.3", kBmp, hex("00410042"))})}), "2.5.4.3=#1e0400410042"},
        SubjectCase{"UnnamedTypeIsHex", name({rdn({atv("1.3.6.1.4.1.55555.1", kUtf8, "A1")})}),
                    "1.3.6.1.4.1.55555.1=#0c024131"},
        SubjectCase{"GapInNamedArcIsHex", name({rdn({atv("2.5.4.55", kUtf8, "x")})}), "2.5.4.55=#0c0178"},
        SubjectCase{"NonStringValueIsHex", name({rdn({atv("2.5.4.3", 0x30, Octets{})})}), "2.5.4.3=#3000"},
        SubjectCase{"NamesOfTheOtherArcs",
                    name({rdn({atv("0.9.2342.19200300.100.1.25", kIa5, "tw")}),
                          rdn({atv("0.9.2342.19200300.100.1.1", kUtf8, "u1")}),
                          rdn({atv("1.2.840.113549.1.9.1", kIa5, "a@b.tw")}),
                          rdn({atv("2.5.4.72", kUtf8, "r"), atv("2.5.4.65", kUtf8, "p")})}),
                    "ID-AT-ROLE=r+PSEUDONYM=p,EMAIL=a@b.tw,UID=u1,DC=tw"},
        SubjectCase{"PrintableStringOutsideItsSetIsHex", name({rdn({cn("a@b", kPrintable)})}),
                    "2.5.4.3=#1303614062"},
        SubjectCase{"PrintableStringFullSet", name({rdn({cn("Az09 '()+,-./:=?", kPrintable)})}),
                    "CN=Az09 '()\\+\\,-./:=?"},
        SubjectCase{"Ia5WithHighOctetIsHex", name({rdn({cn("\x80", kIa5)})}), "2.5.4.3=#160180"},
        SubjectCase{"TeletexAsciiIsText", name({rdn({cn("t61", kTeletex)})}), "CN=t61"},
        SubjectCase{"TeletexHighOctetIsHex", name({rdn({cn("\xe9", kTeletex)})}), "2.5.4.3=#1401e9"},
        SubjectCase{"InvalidUtf8IsHex", name({rdn({cn("\xc0\x80")})}), "2.5.4.3=#0c02c080"},
        SubjectCase{"NonAsciiUnchanged", name({rdn({cn("\xe5\x8f\xb0\xe7\x81\xa3 x=y")})}),
                    "CN=\xe5\x8f\xb0\xe7\x81\xa3 x=y"},
        SubjectCase{"LeadingHashAndSpaces", name({rdn({cn("# a # ")})}), "CN=\\# a #\\ "},
        SubjectCase{"OneSpaceEscapedOnce", name({rdn({cn(" ")})}), "CN=\\ "},
        SubjectCase{"TwoSpaces", name({rdn({cn("  ")})}), "CN=\\ \\ "},
        SubjectCase{"SpecialCharacters", name({rdn({cn("\"+,;<>\\")})}), "CN=\\\"\\+\\,\\;\\<\\>\\\\"},
        SubjectCase{"ControlCharacters", name({rdn({cn(std::string_view("a\0\x1f\x7f", 4))})}),
                    "CN=a\\00\\1f\\7f"},
        SubjectCase{"EmptyValue", name({rdn({cn("")})}), "CN="}),
    [](const auto& info) { return std::string(info.param.name); });

// Refused: an outer SET instead of a SEQUENCE, an RDN with no attribute, and elements whose
// lengths do not fit inside what holds them.
TEST(SubjectTextMalformed, Refused) {
    for (const Octets& der : {hex("3100"), hex("30023100"), hex("3005310330010c"), hex("300a3108300606035504030c")})
        EXPECT_FALSE(subject_text(der).has_value());
}

// Certificates made with the library, signed by one throwaway EC key.
class FindCert : public ::testing::Test {
protected:
    // Self-signed, with issuer set to the subject; the EC key is made on the first call and shared
    // by every certificate. serial_content is wrapped as an INTEGER and parsed by the library, so
    // it must be valid INTEGER content.
    static Octets make(const Octets& subject, const Octets& serial_content) {
        static EVP_PKEY* key = EVP_EC_gen("P-256");
        std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
        // The version field holds the encoded value, and 2 stands for version 3.
        X509_set_version(x.get(), 2);
        const Octets serial_der = tlv(0x02, {serial_content});
        const unsigned char* p = serial_der.data();
        ASN1_INTEGER* serial = d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(serial_der.size()));
        X509_set_serialNumber(x.get(), serial);
        ASN1_INTEGER_free(serial);
        p = subject.data();
        X509_NAME* n = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
        X509_set_subject_name(x.get(), n);
        X509_set_issuer_name(x.get(), n);
        X509_NAME_free(n);
        X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
        // Valid from now for one hour.
        X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
        X509_set_pubkey(x.get(), key);
        X509_sign(x.get(), key, EVP_sha256());
        unsigned char* out = nullptr;
        const int len = i2d_X509(x.get(), &out);
        Octets der(out, out + len);
        OPENSSL_free(out);
        return der;
    }
    // Gives the found certificate's serial as upper-case hex of its content octets, or "none" when
    // nothing matches.
    static std::string find(const std::vector<Octets>& certs, std::string_view id) {
        std::vector<tellsar::cert::der::Bytes> spans(certs.begin(), certs.end());
        auto found = find_cert_by_subject(spans, id);
        return found ? tellsar::hex::encode(found->serial(), tellsar::hex::Case::Upper) : "none";
    }
    const Octets bank = name({rdn({atv("2.5.4.6", kPrintable, "TW")}), rdn({atv("2.5.4.10", kPrintable, "Some Bank")}),
                              rdn({cn("Q100000000", kPrintable)})});
};

// The search is a plain case-sensitive substring test on the whole subject text, so a match may
// cross RDN boundaries ("000,O=Some"), but a trailing space absent from the text fails.
TEST_F(FindCert, CaseSensitiveSubstringOfTheWholeText) {
    const std::vector<Octets> certs = {make(bank, hex("01"))};
    EXPECT_EQ(find(certs, "Q1"), "01");
    EXPECT_EQ(find(certs, "000,O=Some"), "01");
    EXPECT_EQ(find(certs, "CN=Q100000000,O=Some Bank,C=TW"), "01");
    EXPECT_EQ(find(certs, "q100000000"), "none");
    EXPECT_EQ(find(certs, "Some Bank,C=TW "), "none");
}

TEST_F(FindCert, CommaInsideAValueIsEscaped) {
    const std::vector<Octets> certs = {make(name({rdn({cn("A1,B2")})}), hex("02"))};
    // The subject text escapes the comma, so the raw form no longer occurs while the escaped form
    // does.
    EXPECT_EQ(find(certs, "A1,B2"), "none");
    EXPECT_EQ(find(certs, "A1\\,B2"), "02");
}

TEST_F(FindCert, FirstDecodableMatchInOrder) {
    const Octets other = name({rdn({cn("B987654321")})});
    // "3000" is not a certificate and is passed over; of the two bank certificates the earlier,
    // 02, wins, and the empty ID matches the first decodable certificate, 01.
    const std::vector<Octets> certs = {hex("3000"), make(other, hex("01")), make(bank, hex("02")), make(bank, hex("03"))};
    EXPECT_EQ(find(certs, "Q100000000"), "02");
    EXPECT_EQ(find(certs, ""), "01") << "the empty ID is in every subject";
    EXPECT_EQ(find(certs, "nobody"), "none");
    EXPECT_EQ(find({}, ""), "none");
}

TEST_F(FindCert, SerialOfMoreThan21OctetsIsPassedOver) {
    // 21 content octets, a zero sign octet before 20 of 0xab, is the longest serial accepted; the
    // 22-octet serial makes its certificate be skipped, so the search goes on to serial 05.
    const Octets serial21 = cat({hex("00"), Octets(20, 0xab)});  // 20-octet value with its sign octet
    const Octets serial22 = cat({hex("01"), Octets(21, 0xab)});
    std::string serial21_hex = "00";
    for (int i = 0; i < 20; ++i) serial21_hex += "AB";
    EXPECT_EQ(find({make(bank, serial21)}, "Q1"), serial21_hex);
    EXPECT_EQ(find({make(bank, serial22), make(bank, hex("05"))}, "Q1"), "05");
}

TEST_F(FindCert, CertificateDecodingIsStrict) {
    const Octets good = make(bank, hex("07"));
    // Both an extra trailing zero octet and a certificate one octet short are refused.
    ASSERT_TRUE(Certificate::decode(good).has_value());
    Octets trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(Certificate::decode(trailing).has_value());
    EXPECT_FALSE(Certificate::decode(Octets(good.begin(), good.end() - 1)).has_value());
    // The same certificate with its outer length in long form of more octets than needed.
    Octets padded_length = good;
    // 0x82 means the outer length takes two octets; 0x83 with an inserted leading 00 states the
    // same length in three.
    ASSERT_EQ(padded_length[1], 0x82);
    padded_length[1] = 0x83;
    padded_length.insert(padded_length.begin() + 2, 0x00);
    EXPECT_FALSE(Certificate::decode(padded_length).has_value());
    const auto c = Certificate::decode(good);
    EXPECT_EQ(c->subject(), "CN=Q100000000,O=Some Bank,C=TW");
    // serial_tlv and issuer_tlv keep tag and length; the issuer equals bank because make sets the
    // issuer to the subject.
    EXPECT_EQ(Octets(c->serial_tlv().begin(), c->serial_tlv().end()), hex("020107"));
    EXPECT_EQ(Octets(c->issuer_tlv().begin(), c->issuer_tlv().end()), bank);
}

// Elements whose lengths disagree with what holds them: refused, never read.
TEST_F(FindCert, MalformedElementsAreRefused) {
    namespace der = tellsar::cert::der;
    const Octets good = make(bank, hex("07"));
    const auto cert = der::parse_single(good);
    ASSERT_TRUE(cert);
    der::Reader outer(cert->value);
    const auto tbs = outer.next();
    ASSERT_TRUE(tbs);
    // signature_part is everything after the TBSCertificate, the signature algorithm and
    // signature, and is reused unchanged.
    const Octets signature_part(tbs->whole.data() + tbs->whole.size(), cert->value.data() + cert->value.size());
    // The TBSCertificate opens with a five-octet explicit [0] version element, which after_version
    // drops.
    ASSERT_EQ(Octets(tbs->value.begin(), tbs->value.begin() + 5), hex("a003020102")) << "version 3";
    const Octets after_version(tbs->value.begin() + 5, tbs->value.end());
    // The certificate with `body` as its TBSCertificate's content.
    auto with_tbs = [&](const Octets& body) { return tlv(0x30, {tlv(0x30, {body}), signature_part}); };
    // Rebuilding the untouched body must give back the original certificate, so each row differs
    // only in its body; tlv recomputes the outer lengths, leaving only inner elements
    // inconsistent.
    ASSERT_EQ(with_tbs(cat({hex("a003020102"), after_version})), good);
    // Rows break one element each: a version length past the end or one too long, a version with
    // nothing after it, an empty version, a version holding a non-INTEGER, a version INTEGER of 03
    // in place of 02, and a serial length past the end.
    const struct {
        const char* name;
        Octets tbs;
    } rows[] = {
        {"version longer than the TBSCertificate", cat({hex("a0827fff020102"), after_version})},
        {"version longer by one", cat({hex("a006020102"), after_version})},
        {"version element with nothing after it", hex("a0827fff")},
        {"empty version", cat({hex("a000"), after_version})},
        {"version not an integer", cat({hex("a003040102"), after_version})},
        {"version 3", cat({hex("a003020103"), after_version})},
        {"serial longer than the TBSCertificate", cat({hex("a003020102"), hex("02827fff01")})},
    };
    // Each broken certificate must be refused by decode and also skipped by the search, which then
    // returns the valid certificate 08 that follows it.
    for (const auto& row : rows) {
        const Octets cert = with_tbs(row.tbs);
        EXPECT_FALSE(Certificate::decode(cert).has_value()) << row.name;
        EXPECT_EQ(find({cert, make(bank, hex("08"))}, "Q1"), "08") << row.name;
    }
}

}  // namespace
