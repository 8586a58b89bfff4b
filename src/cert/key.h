// The customer's RSA private key from its PKCS#8 form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cert/cert.h"
#include "cert/der.h"

namespace tellsar::cert {

struct LoadedKey {
    PrivateKey key;
    std::vector<std::uint8_t> modulus, exponent;  // magnitudes, to find the key's certificate
};

// A PKCS#8 PrivateKeyInfo (rsaEncryption, NULL parameters) holding a two-prime
// RSAPrivateKey whose modulus has at most 4096 bits, whose public exponent is
// odd, at least 3 and below 2^33, and whose components agree with each other.
std::optional<LoadedKey> rsa_private_key(der::Bytes pkcs8);

}  // namespace tellsar::cert
