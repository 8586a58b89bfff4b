// The customer's signing credentials, loaded from a PKCS#12 file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cert/x509.h"
#include "common/hex.h"
#include "common/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace tellsar::cert {

// An RSA private key. Copies share the key; its secret values are overwritten
// with zeros when the last copy goes (the library clears them on release).
class PrivateKey {
public:
    explicit PrivateKey(EVP_PKEY* adopted) noexcept : key_(adopted) {}
    PrivateKey(const PrivateKey& other) noexcept;
    PrivateKey& operator=(const PrivateKey& other) noexcept;
    PrivateKey(PrivateKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    PrivateKey& operator=(PrivateKey&& other) noexcept;
    ~PrivateKey();

    EVP_PKEY* get() const noexcept { return key_; }
    // Modulus length in octets: the length of every signature.
    std::size_t size() const noexcept;

private:
    EVP_PKEY* key_;
};

// Never changed after loading; shared as std::shared_ptr<const Cert>.
class Cert {
public:
    Cert(Certificate matched, PrivateKey key, Certificate signer)
        : matched_certificate_(std::move(matched)),
          private_key_(std::move(key)),
          signer_certificate_(std::move(signer)) {}

    // The certificate whose subject names the customer; its serial number is
    // the one sent at login and with every order.
    const Certificate& matched_certificate() const { return matched_certificate_; }
    const PrivateKey& private_key() const { return private_key_; }
    // The certificate carried in, and named by, every signature.
    const Certificate& signer_certificate() const { return signer_certificate_; }

private:
    Certificate matched_certificate_;
    PrivateKey private_key_;
    Certificate signer_certificate_;
};

class CertError {
public:
    enum class Kind : std::uint8_t {
        CertFileOpenFail,
        CertFileReadError,
        KeyError,
        PasswordError,
        PrivateKeyGenerateError,
        CertExpiredError,
        SubjectNotMatchError,
        // Not a certificate error proper: the last certificate of the file did
        // not decode; carries the decoder's own message.
        CertificateDecodeError,
    };

    static CertError open_fail(std::string description) {
        return CertError(Kind::CertFileOpenFail, std::move(description));
    }
    static CertError expired(std::string date) { return CertError(Kind::CertExpiredError, std::move(date)); }
    static CertError decode_error(std::string message) {
        return CertError(Kind::CertificateDecodeError, std::move(message));
    }
    static CertError of(Kind kind) { return CertError(kind, {}); }

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

    // The display text shown to JavaScript.
    std::string text() const;
    // Variant name, with the open failure's description or the date.
    std::string debug_string() const;

    Error to_error() const { return Error{text()}; }
    operator Error() const { return to_error(); }

private:
    CertError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// Reads the PKCS#12 file at `path` with `password` and picks the certificate
// whose subject text contains `personal_id`.
Result<std::shared_ptr<const Cert>, CertError> load_cert(const std::string& path,
                                                          const std::string& password,
                                                          const std::string& personal_id);

// The first certificate (in the given order) that decodes, has a serial number
// of at most 21 octets and whose subject text contains `personal_id`.
std::optional<Certificate> find_cert_by_subject(std::span<const der::Bytes> certificates,
                                                std::string_view personal_id);

// The serial number text of login's "certNo" and an order's "signCode".
inline std::string cert_serial_hex(const Cert& cert) {
    return hex::encode(cert.matched_certificate().serial(), hex::Case::Upper);
}

}  // namespace tellsar::cert
