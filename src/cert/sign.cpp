/*
 * Turns a text into base64 PKCS#7 signedData: the text becomes UTF-16LE octets, the private key
 * signs them with SHA-1 and PKCS#1 v1.5 padding, and the DER is laid out by hand from fixed
 * encoded fragments plus the certificate's issuer, serial and DER. build_signed_data first sums
 * every element's length from the inside out and allocates exactly that much. It then writes
 * headers and octets in the same order through a Writer that has no bounds checks, so the sums and
 * the writes must change together.
 */
#include "cert/sign.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "cert/der.h"
#include "cert/error_queue.h"
#include "common/base64.h"
#include "common/utf8.h"

namespace tellsar::cert {

std::vector<std::uint8_t> utf16le_octets(std::string_view utf8_text) {
    // A unit for each byte at most: written in place, without a check of room
    // per byte.
    std::vector<std::uint8_t> out(utf8_text.size() * 2);
    std::uint8_t* o = out.data();
    utf8::for_each_utf16_unit(utf8_text, [&](std::uint16_t u) {
        o[0] = static_cast<std::uint8_t>(u);
        o[1] = static_cast<std::uint8_t>(u >> 8);
        o += 2;
    });
    // Trims the buffer to the octets actually written, because multi-byte characters give fewer
    // units than bytes: "é" is two UTF-8 bytes, so four octets are allocated and two are kept.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

namespace {

// Unlike the content-octet OIDs in pkcs12.h, each fragment here is a complete element with its tag
// and length, so its sizeof counts as a whole element in the length sums.
constexpr std::uint8_t kOidSignedData[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
constexpr std::uint8_t kOidData[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
constexpr std::uint8_t kVersion1[] = {0x02, 0x01, 0x01};
constexpr std::uint8_t kSha1WithNull[] = {0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00};
constexpr std::uint8_t kDigestAlgorithms[] = {0x31, 0x0b, 0x30, 0x09, 0x06, 0x05, 0x2b,
                                              0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00};
constexpr std::uint8_t kEmptySignedAttributes[] = {0xa0, 0x00};
constexpr std::uint8_t kRsaEncryptionWithNull[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                   0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};

struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Peeks at the newest queued library error without removing it, and falls back to a generic reason
// when there is none or it has no text.
Error signer_error() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return Error{std::string("Failed to sign the text: ") + (reason ? reason : "RSA signature failed")};
}

// Writes through a raw cursor with no end check; the position comparison at the end of
// build_signed_data is the only proof that the precomputed size was right.
class Writer {
public:
    explicit Writer(std::uint8_t* p) : p_(p) {}
    void header(std::uint8_t id, std::size_t len) { p_ = der::put_header(p_, id, len); }
    void bytes(std::span<const std::uint8_t> b) {
        if (!b.empty()) std::memcpy(p_, b.data(), b.size());
        p_ += b.size();
    }
    std::uint8_t* position() const { return p_; }

private:
    std::uint8_t* p_;
};

}  // namespace

Result<std::vector<std::uint8_t>, Error> build_signed_data(const PrivateKey& private_key,
                                                           const Certificate& signer_certificate,
                                                           std::span<const std::uint8_t> content) {
    ErrorQueueGuard error_queue;
    if (!private_key.get()) return fail("Failed to sign the text: no private key");

    // RSASSA-PKCS1-v1_5 with SHA-1 over the content octets.
    std::vector<std::uint8_t> signature(private_key.size());
    {
        std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
        EVP_PKEY_CTX* pctx = nullptr;  // owned by md
        // Starts at the buffer size so DigestSign knows how much room it has, and receives the
        // length actually written.
        std::size_t sig_len = signature.size();
        if (!md || EVP_DigestSignInit(md.get(), &pctx, EVP_sha1(), nullptr, private_key.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &sig_len, content.data(), content.size()) != 1)
            return fail(signer_error());
        // The encoding below uses signature.size(), so a shorter signature would leave unwritten
        // octets inside the signature OCTET STRING.
        if (sig_len != signature.size()) return fail("Failed to sign the text: unexpected signature length");
    }

    using der::tlv_size;
    const der::Bytes cert = signer_certificate.der();
    const der::Bytes issuer = signer_certificate.issuer_tlv();
    const der::Bytes serial = signer_certificate.serial_tlv();

    // Each size here is the content length of one element, and tlv_size of it is that element with
    // its header, built outward: SignerInfo, encapsulated content, SignedData, ContentInfo.
    const std::size_t issuer_and_serial = issuer.size() + serial.size();
    const std::size_t signer_info = sizeof kVersion1 + tlv_size(issuer_and_serial) + sizeof kSha1WithNull +
                                    sizeof kEmptySignedAttributes + sizeof kRsaEncryptionWithNull +
                                    tlv_size(signature.size());
    const std::size_t econtent_octets = tlv_size(content.size());
    const std::size_t encap = sizeof kOidData + tlv_size(econtent_octets);
    // signerInfos is a SET that holds one SignerInfo, hence the double tlv_size; the certificate
    // alone is the content of the [0] certificates element.
    const std::size_t signed_data = sizeof kVersion1 + sizeof kDigestAlgorithms + tlv_size(encap) +
                                    tlv_size(cert.size()) + tlv_size(tlv_size(signer_info));
    const std::size_t content_info = sizeof kOidSignedData + tlv_size(tlv_size(signed_data));

    std::vector<std::uint8_t> out(tlv_size(content_info));
    Writer w(out.data());
    w.header(der::kSequence, content_info);
    w.bytes(kOidSignedData);
    w.header(der::kContext0, tlv_size(signed_data));
    w.header(der::kSequence, signed_data);
    w.bytes(kVersion1);
    w.bytes(kDigestAlgorithms);
    w.header(der::kSequence, encap);
    w.bytes(kOidData);
    w.header(der::kContext0, econtent_octets);
    w.header(der::kOctetString, content.size());
    w.bytes(content);
    w.header(der::kContext0, cert.size());  // certificates [0] IMPLICIT SET OF
    w.bytes(cert);
    w.header(der::kSet, tlv_size(signer_info));
    w.header(der::kSequence, signer_info);
    w.bytes(kVersion1);
    w.header(der::kSequence, issuer_and_serial);
    w.bytes(issuer);
    w.bytes(serial);
    w.bytes(kSha1WithNull);
    w.bytes(kEmptySignedAttributes);
    w.bytes(kRsaEncryptionWithNull);
    w.header(der::kOctetString, signature.size());
    w.bytes(signature);
    // Any mismatch between the sums above and the writes shows up here as a cursor that is not at
    // the end.
    if (w.position() != out.data() + out.size()) return fail("Failed to encode the signature");
    return out;
}

Result<std::string, Error> sign_text(const Cert& cert, std::string_view utf8_text) {
    const std::vector<std::uint8_t> content = utf16le_octets(utf8_text);
    auto der = build_signed_data(cert.private_key(), cert.signer_certificate(), content);
    // A failure passes through unchanged; on success the whole DER is encoded as one base64 piece.
    if (!der) return fail(std::move(der).error());
    const auto& octets = der.value();
    return base64_encode(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
}

}  // namespace tellsar::cert
