// PKCS#7 signedData signatures of texts, in the one layout the broker accepts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cert/cert.h"
#include "common/result.h"

namespace tellsar::cert {

// The text's UTF-16LE octets, no byte-order mark.
std::vector<std::uint8_t> utf16le_octets(std::string_view utf8_text);

// DER ContentInfo(signedData) over `content`: SHA-1, one certificate, signed
// attributes present and empty, RSASSA-PKCS1-v1_5 over the content itself.
Result<std::vector<std::uint8_t>, Error> build_signed_data(const PrivateKey& private_key,
                                                           const Certificate& signer_certificate,
                                                           std::span<const std::uint8_t> content);

// build_signed_data over the text's UTF-16LE octets, in base64 without line breaks.
Result<std::string, Error> sign_text(const Cert& cert, std::string_view utf8_text);

}  // namespace tellsar::cert
