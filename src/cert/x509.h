// X.509 certificates as the signing layer needs them: the DER octets kept as
// they are, with the fields that are copied into a signature located in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cert/der.h"

namespace tellsar::cert {

class Certificate {
public:
    // Decodes a DER X.509 certificate (RFC 5280 structure, nothing trailing).
    static std::optional<Certificate> decode(der::Bytes der);

    der::Bytes der() const { return der_; }
    der::Bytes serial() const { return part(serial_value_); }  // content octets of serialNumber
    der::Bytes serial_tlv() const { return part(serial_); }
    der::Bytes issuer_tlv() const { return part(issuer_); }
    der::Bytes subject_tlv() const { return part(subject_); }
    der::Bytes public_key_info_tlv() const { return part(spki_); }

    // The subject as text (RFC 4514 form, see subject_text()).
    std::string subject() const;

    bool operator==(const Certificate& other) const { return der_ == other.der_; }

private:
    struct Range {
        std::size_t offset = 0, size = 0;
    };
    der::Bytes part(Range r) const { return der::Bytes(der_).subspan(r.offset, r.size); }

    std::vector<std::uint8_t> der_;
    Range serial_, serial_value_, issuer_, subject_, spki_;
};

// RFC 4514 text of a DER Name: RDNs last first, joined by ","; attributes of an
// RDN joined by "+"; known string values as text, everything else as
// "dotted.oid=#hex" of the value's encoding. Nothing if the Name is malformed.
std::optional<std::string> subject_text(der::Bytes name_tlv);

// The RSA public key (modulus and exponent magnitudes) of a
// SubjectPublicKeyInfo, if it is one.
struct RsaPublicNumbers {
    der::Bytes modulus, exponent;
};
std::optional<RsaPublicNumbers> rsa_public_numbers(der::Bytes spki_tlv);

}  // namespace tellsar::cert
