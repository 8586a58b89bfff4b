// Feeds arbitrary octets to every decoder of the certificate module: as a PFX
// (opened with a fixed password), as a certificate, a Name and a PKCS#8 key.
#include <cstddef>
#include <cstdint>

#include "cert/key.h"
#include "cert/pkcs12.h"
#include "cert/x509.h"

using namespace tellsar::cert;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const der::Bytes input(data, size);
    if (auto pfx = pkcs12::decode_pfx(input)) {
        const auto password = pkcs12::password_bmp("tellsar-3des");
        pkcs12::BagList list;
        if (pkcs12::read_bags(*pfx, password.bytes(), list)) {
            for (const auto& bag : list.bags) {
                if (auto cert = Certificate::decode(bag.value)) (void)cert->subject();
                (void)rsa_private_key(bag.value);
            }
        }
    }
    if (auto cert = Certificate::decode(input)) {
        (void)cert->subject();
        (void)rsa_public_numbers(cert->public_key_info_tlv());
    }
    (void)subject_text(input);
    (void)rsa_private_key(input);
    (void)der::oid_to_dotted(input);
    return 0;
}
