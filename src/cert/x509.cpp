/*
 * Checks that DER octets have the shape of an X.509 certificate, keeps a copy and records where
 * the serial, issuer, subject and public key info sit in it, so accessors return views without
 * parsing again. walk_name both validates Names and feeds subject_text. subject_text writes an
 * attribute as text when its type has a known name and its value a text tag, and as a dotted OID
 * with hex otherwise. rsa_public_numbers separately picks the modulus and exponent out of a
 * SubjectPublicKeyInfo.
 */
#include "cert/x509.h"

#include <array>
#include <string_view>

#include "common/hex.h"
#include "common/utf8.h"

namespace tellsar::cert {

namespace {

using der::Bytes;
using der::Reader;

// Accepts a SEQUENCE of a well-formed OID followed by at most one parameters element of any type;
// a second trailing element fails the final empty check.
bool valid_algorithm_identifier(const der::Tlv& t) {
    if (t.id != der::kSequence) return false;
    Reader r(t.value);
    auto oid = r.next(der::kOid);
    if (!oid || !der::valid_oid(oid->value)) return false;
    if (!r.empty() && !r.next()) return false;  // parameters: any one element
    return r.empty();
}

// Only the form is checked: twelve digits and Z, or fourteen and Z, not whether they make a real
// moment. The length test runs first, so digits never reads past the value.
bool valid_time(const der::Tlv& t) {
    auto digits = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (t.value[i] < '0' || t.value[i] > '9') return false;
        return true;
    };
    if (t.id == der::kUtcTime) return t.value.size() == 13 && digits(12) && t.value[12] == 'Z';
    if (t.id == der::kGeneralizedTime) return t.value.size() == 15 && digits(14) && t.value[14] == 'Z';
    return false;
}

// The first content octet is the count of unused bits, 0 to 7; a bit string with no data octets
// must declare 0.
bool valid_bit_string(const der::Tlv& t) {
    return t.id == der::kBitString && !t.value.empty() && t.value[0] < 8 &&
           (t.value.size() > 1 || t.value[0] == 0);
}

// Calls attr(type_oid_value, value_tlv, tag, value) for each attribute of each
// RDN, RDNs in encoding order; `rdn_end` after each RDN. False when the Name is
// malformed or `attr` returns false.
template <class Attr, class RdnEnd>
bool walk_name(Bytes name_tlv, Attr&& attr, RdnEnd&& rdn_end) {
    auto name = der::parse_single(name_tlv);
    if (!name || name->id != der::kSequence) return false;
    Reader rdns(name->value);
    while (!rdns.empty()) {
        auto rdn = rdns.next(der::kSet);
        if (!rdn || rdn->value.empty()) return false;
        Reader atvs(rdn->value);
        while (!atvs.empty()) {
            auto atv = atvs.next(der::kSequence);
            if (!atv) return false;
            Reader r(atv->value);
            auto type = r.next(der::kOid);
            if (!type || !der::valid_oid(type->value)) return false;
            auto value = r.next();
            if (!value || !r.empty()) return false;
            // The whole value encoding is passed for the hex fallback of subject_text, next to its
            // tag and content.
            if (!attr(type->value, value->whole, value->id, value->value)) return false;
        }
        // Runs after every RDN, the last included, so the callback can close the group it built.
        rdn_end();
    }
    return true;
}

bool valid_name(const der::Tlv& t) {
    // Both callbacks do nothing, so only the structural checks of walk_name decide.
    return t.id == der::kSequence && walk_name(t.whole, [](auto...) { return true; }, [] {});
}

bool valid_extensions(const der::Tlv& t) {
    auto seq = der::parse_single(t.value);
    if (!seq || seq->id != der::kSequence || seq->value.empty()) return false;
    Reader exts(seq->value);
    while (!exts.empty()) {
        auto ext = exts.next(der::kSequence);
        if (!ext) return false;
        Reader r(ext->value);
        auto oid = r.next(der::kOid);
        if (!oid || !der::valid_oid(oid->value)) return false;
        // critical is optional; when present only its one-octet length is checked, and extnValue
        // must then be the last element.
        if (r.at(der::kBoolean)) {
            auto critical = r.next();
            if (!critical || critical->value.size() != 1) return false;
        }
        if (!r.next(der::kOctetString) || !r.empty()) return false;
    }
    return true;
}

// --- Attribute type names -------------------------------------------------

constexpr std::uint8_t kArcX500[] = {0x55, 0x04};                                     // 2.5.4
constexpr std::uint8_t kArcPilot[] = {0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01};  // 0.9.2342.19200300.100.1
constexpr std::uint8_t kArcPkcs9[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09};  // 1.2.840.113549.1.9

// Names for attributes under one OID arc, indexed by the single octet that follows the arc's
// prefix.
struct NamedArc {
    Bytes prefix;
    const char* const* names;
    std::size_t count;
};

constexpr const char* kX500Names[] = {
    "OBJECTCLASS", "ALIASEDOBJECTNAME", "KNOWLEDGEINFORMATION", "CN", "SN", "SERIALNUMBER", "C", "L",
    "ST", "STREET", "O", "OU", "TITLE", "DESCRIPTION", "SEARCHGUIDE", "BUSINESSCATEGORY",
    "POSTALADDRESS", "POSTALCODE", "POSTOFFICEBOX", "PHYSICALDELIVERYOFFICENAME", "TELEPHONENUMBER",
    "TELEXNUMBER", "TELETEXTERMINALIDENTIFIER", "FACSIMILETELEPHONENUMBER", "X121ADDRESS",
    "INTERNATIONALISDNNUMBER", "REGISTEREDADDRESS", "DESTINATIONINDICATOR", "PREFERREDDELIVERYMETHOD",
    "PRESENTATIONADDRESS", "SUPPORTEDAPPLICATIONCONTEXT", "MEMBER", "OWNER", "ROLEOCCUPANT", "SEEALSO",
    "USERPASSWORD", "USERCERTIFICATE", "CACERTIFICATE", "AUTHORITYREVOCATIONLIST",
    "CERTIFICATEREVOCATIONLIST", "CROSSCERTIFICATEPAIR", "NAME", "GIVENNAME", "INITIALS",
    "GENERATIONQUALIFIER", "X500UNIQUEIDENTIFIER", "DNQUALIFIER", "ENHANCEDSEARCHGUIDE",
    "PROTOCOLINFORMATION", "DISTINGUISHEDNAME", "UNIQUEMEMBER", "HOUSEIDENTIFIER",
    "SUPPORTEDALGORITHMS", "DELTAREVOCATIONLIST", "DMDNAME",
    // 55..72
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "PSEUDONYM", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "ID-AT-ROLE"};
// The assert catches an entry added or dropped, which would shift every later name onto the wrong
// number; null entries fall back to the dotted form.
static_assert(sizeof kX500Names / sizeof *kX500Names == 73);

constexpr const char* kPilotNames[] = {
    nullptr, "UID", "TEXTENCODEDORADDRESS", "MAIL", "INFO", "DRINK", "ROOMNUMBER", "PHOTO",
    "USERCLASS", "HOST", "MANAGER", "DOCUMENTIDENTIFIER", "DOCUMENTTITLE", "DOCUMENTVERSION",
    "DOCUMENTAUTHOR", "DOCUMENTLOCATION",
    // 16..19
    nullptr, nullptr, nullptr, nullptr,
    "HOMEPHONE", "SECRETARY", "OTHERMAILBOX", "LASTMODIFIEDTIME", "LASTMODIFIEDBY", "DC", "ARECORD",
    "MDRECORD", "MXRECORD", "NSRECORD", "SOARECORD", "CNAMERECORD",
    // 32..36
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "ASSOCIATEDDOMAIN", "ASSOCIATEDNAME", "HOMEPOSTALADDRESS", "PERSONALTITLE", "MOBILE", "PAGER",
    "CO", "UNIQUEIDENTIFIER", "ORGANIZATIONALSTATUS", "JANETMAILBOX", "MAILPREFERENCEOPTION",
    "BUILDINGNAME", "DSAQUALITY", "SINGLELEVELQUALITY", "SUBTREEMINIMUMQUALITY",
    "SUBTREEMAXIMUMQUALITY", "PERSONALSIGNATURE", "DITREDIRECT", "AUDIO", "DOCUMENTPUBLISHER",
    // 57..59
    nullptr, nullptr, nullptr, "JPEGPHOTO"};
static_assert(sizeof kPilotNames / sizeof *kPilotNames == 61);

constexpr const char* kPkcs9Names[] = {
    nullptr, "EMAIL", nullptr, "ID-CONTENTTYPE", "ID-MESSAGEDIGEST", "ID-SIGNINGTIME",
    "ID-COUNTERSIGNATURE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "ID-EXTENSIONREQ", "SMIMECAPABILITIES", "ID-SMIME"};
static_assert(sizeof kPkcs9Names / sizeof *kPkcs9Names == 17);

const char* attribute_name(Bytes oid) {
    static const std::array<NamedArc, 3> arcs = {{
        {kArcX500, kX500Names, std::size(kX500Names)},
        {kArcPilot, kPilotNames, std::size(kPilotNames)},
        {kArcPkcs9, kPkcs9Names, std::size(kPkcs9Names)},
    }};
    for (const auto& arc : arcs) {
        // Only an OID exactly one octet longer than a prefix can match, so its last arc is one
        // octet below 128: CN, 55 04 03, matches the X.500 prefix and yields kX500Names[3].
        if (oid.size() != arc.prefix.size() + 1) continue;
        if (!der::equal(oid.first(arc.prefix.size()), arc.prefix)) continue;
        const std::uint8_t last = oid.back();  // one octet: below 128
        return last < arc.count ? arc.names[last] : nullptr;
    }
    return nullptr;
}

// --- Values -----------------------------------------------------------------

bool printable_char(std::uint8_t c) {
    // These are the characters PrintableString allows: letters, digits, space and the listed
    // punctuation.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// Decides whether a value may be written as text: UTF8String must be valid UTF-8, PrintableString
// must keep to its set, and TeletexString and IA5String must be pure ASCII. Every other tag,
// BMPString among them, returns false and goes to hex.
bool text_value(std::uint8_t tag, Bytes v) {
    switch (tag) {
    case der::kUtf8String:
        return utf8::is_valid(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    case der::kPrintableString:
        for (auto c : v)
            if (!printable_char(c)) return false;
        return true;
    case der::kTeletexString:
    case der::kIa5String:
        for (auto c : v)
            if (c >= 0x80) return false;
        return true;
    default:
        return false;
    }
}

void append_escaped(std::string& out, Bytes v) {
    // Every character that needs escaping is ASCII, and no octet of a multi-octet
    // UTF-8 sequence is, so octet positions stand for character positions here.
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::uint8_t c = v[i];
        // A leading '#' and a leading or trailing space are escaped by position alone; a value of
        // a single space is both and gets one backslash.
        if ((c == '#' && i == 0) || (c == ' ' && (i == 0 || i + 1 == v.size()))) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += '\\';
            hex::append_octet(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::optional<std::string> subject_text(Bytes name_tlv) {
    // Attributes are gathered per RDN, then the RDNs written last first.
    std::vector<std::string> rdns;
    std::string current;
    bool first_in_rdn = true;
    const bool ok = walk_name(
        name_tlv,
        [&](Bytes type, Bytes value_tlv, std::uint8_t tag, Bytes value) {
            // Attributes of one RDN are joined by '+'; the RDN-end callback resets first_in_rdn.
            if (!first_in_rdn) current += '+';
            first_in_rdn = false;
            const char* name = attribute_name(type);
            if (name && text_value(tag, value)) {
                current += name;
                current += '=';
                append_escaped(current, value);
            } else {
                // Used when the type has no name or the value is not acceptable text: the dotted
                // type, then '#' and the hex of the whole value encoding, tag and length included.
                auto dotted = der::oid_to_dotted(type);
                // A type that cannot be written in dotted form fails the whole text, not only this
                // attribute.
                if (!dotted) return false;
                current += *dotted;
                current += "=#";
                for (auto b : value_tlv) hex::append_octet(current, b);
            }
            return true;
        },
        [&] {
            rdns.push_back(std::move(current));
            current.clear();
            first_in_rdn = true;
        });
    if (!ok) return std::nullopt;
    std::string out;
    // Goes from last RDN to first, so a Name encoded as C, O, CN comes out as CN=...,O=...,C=...;
    // the loop counts i down without going below zero.
    for (std::size_t i = rdns.size(); i-- > 0;) {
        out += rdns[i];
        if (i) out += ',';
    }
    return out;
}

std::optional<Certificate> Certificate::decode(Bytes input) {
    auto cert = der::parse_single(input);
    if (!cert || cert->id != der::kSequence) return std::nullopt;
    // The outer Certificate must be tbsCertificate, a signature algorithm and a signature bit
    // string, with nothing after them.
    Reader outer(cert->value);
    auto tbs = outer.next(der::kSequence);
    if (!tbs) return std::nullopt;
    auto sig_alg = outer.next();
    if (!sig_alg || !valid_algorithm_identifier(*sig_alg)) return std::nullopt;
    auto sig = outer.next();
    if (!sig || !valid_bit_string(*sig) || !outer.empty()) return std::nullopt;

    Reader r(tbs->value);
    // The explicit [0] version is optional; when present its INTEGER must be 0, 1 or 2.
    if (r.at(der::kContext0)) {
        auto version = r.next();
        if (!version) return std::nullopt;
        auto inner = der::parse_single(version->value);
        if (!inner || inner->id != der::kInteger) return std::nullopt;
        auto v = der::to_uint64(inner->value);
        if (!v || *v > 2) return std::nullopt;
    }
    auto serial = r.next(der::kInteger);
    if (!serial || serial->value.empty()) return std::nullopt;
    auto alg = r.next();
    if (!alg || !valid_algorithm_identifier(*alg)) return std::nullopt;
    auto issuer = r.next();
    if (!issuer || !valid_name(*issuer)) return std::nullopt;
    auto validity = r.next(der::kSequence);
    if (!validity) return std::nullopt;
    {
        Reader times(validity->value);
        auto not_before = times.next();
        auto not_after = times.next();
        // Validity must hold exactly two times, each in one of the two accepted forms.
        if (!not_before || !not_after || !times.empty() || !valid_time(*not_before) ||
            !valid_time(*not_after))
            return std::nullopt;
    }
    auto subject = r.next();
    if (!subject || !valid_name(*subject)) return std::nullopt;
    auto spki = r.next(der::kSequence);
    if (!spki) return std::nullopt;
    {
        Reader k(spki->value);
        auto key_alg = k.next();
        auto key = k.next();
        if (!key_alg || !valid_algorithm_identifier(*key_alg) || !key || !valid_bit_string(*key) ||
            !k.empty())
            return std::nullopt;
    }
    // The unique identifiers are implicit bit strings, so only their unused-bit octet is checked.
    if (r.at(der::kImplicit1)) {
        auto uid = r.next();
        if (!uid || uid->value.empty() || uid->value[0] > 7) return std::nullopt;
    }
    if (r.at(der::kImplicit2)) {
        auto uid = r.next();
        if (!uid || uid->value.empty() || uid->value[0] > 7) return std::nullopt;
    }
    if (r.at(der::kContext3)) {
        auto exts = r.next();
        if (!exts || !valid_extensions(*exts)) return std::nullopt;
    }
    // An element after the extensions, or one out of order, leaves r non-empty and fails.
    if (!r.empty()) return std::nullopt;

    Certificate c;
    // Ranges are offsets from the start of cert->whole, which is what der_ copies, so they stay
    // valid in the copy and move with the Certificate.
    c.der_.assign(cert->whole.begin(), cert->whole.end());
    auto range = [&](Bytes part) {
        return Range{static_cast<std::size_t>(part.data() - cert->whole.data()), part.size()};
    };
    c.serial_ = range(serial->whole);
    c.serial_value_ = range(serial->value);
    c.issuer_ = range(issuer->whole);
    c.subject_ = range(subject->whole);
    c.spki_ = range(spki->whole);
    return c;
}

std::string Certificate::subject() const {
    // Gives an empty string when subject_text fails, for example on an OID that cannot be written
    // in dotted form.
    auto text = subject_text(subject_tlv());
    return text ? *text : std::string();
}

std::optional<RsaPublicNumbers> rsa_public_numbers(Bytes spki_tlv) {
    // Content octets only, compared with the OID's value rather than a whole element.
    static constexpr std::uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    auto spki = der::parse_single(spki_tlv);
    if (!spki || spki->id != der::kSequence) return std::nullopt;
    Reader r(spki->value);
    auto alg = r.next(der::kSequence);
    auto key = r.next(der::kBitString);
    if (!alg || !key) return std::nullopt;
    Reader a(alg->value);
    auto oid = a.next(der::kOid);
    // Only the algorithm OID is checked; its parameters and any further SPKI elements are ignored.
    if (!oid || !der::equal(oid->value, kRsaEncryption)) return std::nullopt;
    // The key bit string must declare zero unused bits; the RSAPublicKey encoding starts after
    // that octet.
    if (key->value.empty() || key->value[0] != 0) return std::nullopt;
    auto seq = der::parse_single(key->value.subspan(1));
    if (!seq || seq->id != der::kSequence) return std::nullopt;
    Reader k(seq->value);
    auto n = k.next(der::kInteger);
    auto e = k.next(der::kInteger);
    if (!n || !e || !k.empty()) return std::nullopt;
    return RsaPublicNumbers{der::magnitude(n->value), der::magnitude(e->value)};
}

}  // namespace tellsar::cert
