// Feeds arbitrary octets to login's certificate path: load_cert reads them as
// the customer's file (through a memory file, so the file reading runs too),
// with the password of the seed files and the customer's national ID, which
// decodes the PFX, decrypts its bags, checks the key, looks the subject up and
// chooses the signer. The octets are also decoded directly as a certificate, a
// Name and a private key.
//
// Seeds (fuzz/corpus/cert): the files of test/support/make-cert-fixtures.sh
// made with P12_ITER=1, so that a run costs little key derivation (triple-DES,
// RC2, AES, several certificates, a malformed certificate, keys that are no
// use), one whose whole AuthenticatedSafe is encrypted, and the earlier
// key-less files.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cert/cert.h"
#include "cert/key.h"
#include "cert/x509.h"

using namespace tellsar::cert;

namespace {

// The file the fuzzed octets are written to, opened by path like any file.
const std::string& memory_file() {
    static const std::string path = [] {
        const int fd = ::memfd_create("cert_fuzz", MFD_CLOEXEC);
        if (fd < 0) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

void write_memory_file(const uint8_t* data, size_t size) {
    const int fd = std::atoi(memory_file().c_str() + sizeof "/proc/self/fd/" - 1);
    if (::ftruncate(fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write_memory_file(data, size);
    // The seeds use the first password, except the RC2 one.
    for (const char* password : {"tellsar-3des", "tellsar-rc2"}) {
        auto cert = load_cert(memory_file(), password, "A123456789");
        if (cert) {
            (void)cert_serial_hex(*cert.value());
            (void)cert.value()->signer_certificate().subject();
            break;
        }
        const auto kind = cert.error().kind();
        if (kind != CertError::Kind::KeyError && kind != CertError::Kind::PasswordError) break;
    }

    const der::Bytes input(data, size);
    if (auto cert = Certificate::decode(input)) {
        (void)cert->subject();
        (void)rsa_public_numbers(cert->public_key_info_tlv());
    }
    (void)subject_text(input);
    (void)rsa_private_key(input);
    (void)der::oid_to_dotted(input);
    return 0;
}
