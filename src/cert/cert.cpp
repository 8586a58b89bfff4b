/*
 * Loads a signing identity from a PKCS#12 file. load_cert reads the whole file into a
 * SecretBuffer, decodes the PFX, converts the password to its BMP form and reads the bags. It
 * decrypts the first shrouded key bag that decrypts and collects the X.509 certificates from the
 * cert bags. find_cert_by_subject picks the certificate whose subject contains the personal ID,
 * and a second pass picks as signer the certificate whose RSA public numbers equal the key's.
 * PrivateKey shares one reference-counted EVP_PKEY between its copies, and CertError renders each
 * failure kind as a message or a debug form.
 */
#include "cert/cert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>

#include "common/debug_text.h"

#include "cert/error_queue.h"
#include "cert/key.h"
#include "cert/pkcs12.h"

namespace tellsar::cert {

// --- PrivateKey ---------------------------------------------------------------

PrivateKey::PrivateKey(const PrivateKey& other) noexcept : key_(other.key_) {
    // Copies share one EVP_PKEY: each copy takes a reference here and gives it back in its
    // destructor, so the reference count stays balanced.
    if (key_) EVP_PKEY_up_ref(key_);
}

// Takes a reference to the other object's key, releases its own key, then points at the shared
// handle; self-assignment leaves the count unchanged.
PrivateKey& PrivateKey::operator=(const PrivateKey& other) noexcept {
    if (this != &other) {
        if (other.key_) EVP_PKEY_up_ref(other.key_);
        EVP_PKEY_free(key_);
        key_ = other.key_;
    }
    return *this;
}

// The moved-from object is left null, so its destructor passes null to EVP_PKEY_free, which does
// nothing.
PrivateKey& PrivateKey::operator=(PrivateKey&& other) noexcept {
    if (this != &other) {
        EVP_PKEY_free(key_);
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

PrivateKey::~PrivateKey() { EVP_PKEY_free(key_); }

// Gives the key's maximum signature size in bytes, for example 256 for a 2048-bit RSA key; no key
// or a non-positive answer gives 0.
std::size_t PrivateKey::size() const noexcept {
    const int n = key_ ? EVP_PKEY_get_size(key_) : 0;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// --- CertError ----------------------------------------------------------------

std::string CertError::text() const {
    // Only CertFileOpenFail and CertificateDecodeError put detail_ into the text, and for
    // CertificateDecodeError detail_ is the whole text.
    switch (kind_) {
    case Kind::CertFileOpenFail: return "The cert file location my be wrong " + detail_;
    case Kind::CertFileReadError: return "Cert file read error";
    case Kind::KeyError: return "Certifivate Key error";
    case Kind::PasswordError: return "Certifivate Password wrong";
    case Kind::PrivateKeyGenerateError: return "Private Key Error";
    case Kind::CertExpiredError: return "Cert Expired";
    case Kind::SubjectNotMatchError: return "Cert Subject and ID error";
    case Kind::CertificateDecodeError: return detail_;
    }
    return {};
}

std::string CertError::debug_string() const {
    switch (kind_) {
    case Kind::CertFileOpenFail: return "CertFileOpenFail(" + quote_debug(detail_) + ")";
    case Kind::CertFileReadError: return "CertFileReadError";
    case Kind::KeyError: return "KeyError";
    case Kind::PasswordError: return "PasswordError";
    case Kind::PrivateKeyGenerateError: return "PrivateKeyGenerateError";
    case Kind::CertExpiredError: return "CertExpiredError { date: " + quote_debug(detail_) + " }";
    case Kind::SubjectNotMatchError: return "SubjectNotMatchError";
    case Kind::CertificateDecodeError: return "CertificateDecodeError(" + quote_debug(detail_) + ")";
    }
    return {};
}

// --- Helpers ------------------------------------------------------------------

std::optional<Certificate> find_cert_by_subject(std::span<const der::Bytes> certificates,
                                                std::string_view personal_id) {
    // The first certificate in file order wins. Certificates that fail to decode or have a serial
    // over 21 bytes are skipped, and the subject only has to contain personal_id as a substring.
    for (const auto& octets : certificates) {
        auto cert = Certificate::decode(octets);
        if (!cert || cert->serial().size() > 21) continue;
        auto subject = subject_text(cert->subject_tlv());
        if (subject && subject->find(personal_id) != std::string::npos) return cert;
    }
    return std::nullopt;
}

namespace {

using der::Bytes;
using pkcs12::SecretBuffer;

// Closes the descriptor when the scope ends; a negative descriptor from a failed open is not
// closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The two strerror_r flavours.
[[maybe_unused]] std::string strerror_text(int rc, const char* buf) { return rc == 0 ? buf : std::string(); }
// One flavour of strerror_r returns an int and fills buf, and the other returns a message pointer.
// Overload resolution picks the function that matches, and the other one goes unused.
[[maybe_unused]] std::string strerror_text(const char* msg, const char*) { return msg ? msg : ""; }

// For an errno value N, returns the system message followed by " (os error N)", or "Unknown error
// N (os error N)" when there is no message.
std::string os_error_description(int err) {
    char buf[256] = {};
    std::string msg = strerror_text(strerror_r(err, buf, sizeof buf), buf);
    if (msg.empty()) msg = "Unknown error " + std::to_string(err);
    return msg + " (os error " + std::to_string(err) + ")";
}

// The buffer is reserved at the file size plus one, so the final read, which returns 0 at end of
// file, fits without growing. For example, a 2000-byte file gets 2001 bytes, one read of 2000,
// then a read of 1 that returns 0. With no usable size the buffer starts at one byte and doubles
// whenever it is full; EINTR is retried and any other error fails.
bool read_all(int fd, SecretBuffer& out) {
    struct stat st {};
    std::size_t expected = 0;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
    if (!out.reserve(expected + 1)) return false;
    std::size_t size = 0;
    while (true) {
        if (size == out.capacity() && !out.reserve(out.capacity() * 2)) return false;
        const ssize_t n = ::read(fd, out.data() + size, out.capacity() - size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        out.set_size(size);
    }
    out.set_size(size);
    return true;
}

}  // namespace

Result<std::shared_ptr<const Cert>, CertError> load_cert(const std::string& path, const std::string& password,
                                                          const std::string& personal_id) {
    using Kind = CertError::Kind;
    ErrorQueueGuard error_queue;

    // c_str would end the name at the first NUL, so open would see a shorter, different path.
    if (path.find('\0') != std::string::npos)
        return fail(CertError::open_fail("file name contained an unexpected NUL byte"));
    SecretBuffer file;
    {
        // The descriptor is closed at the end of this block, before any decoding starts.
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return fail(CertError::open_fail(os_error_description(errno)));
        if (!read_all(fd.get(), file)) return fail(CertError::of(Kind::CertFileReadError));
    }

    auto pfx = pkcs12::decode_pfx(file.bytes());
    if (!pfx) return fail(CertError::of(Kind::CertFileReadError));

    const SecretBuffer pass = pkcs12::password_bmp(password);
    if (pass.size() < 2) return fail(CertError::of(Kind::KeyError));  // out of memory

    pkcs12::BagList list;
    // A failure to read the bags is a KeyError; PasswordError is kept for the case where no key
    // bag decrypts.
    if (!pkcs12::read_bags(*pfx, pass.bytes(), list)) return fail(CertError::of(Kind::KeyError));

    // The first key bag that decrypts gives the key; later ones are not used.
    std::optional<SecretBuffer> key_plain;
    for (const auto& bag : list.bags) {
        if (!der::equal(bag.type, pkcs12::kOidShroudedKeyBag)) continue;
        // A shrouded key bag must hold a SEQUENCE of the algorithm SEQUENCE and an OCTET STRING.
        // Any other layout, or trailing elements, skips the bag, and alg->whole passes on the
        // algorithm together with its tag and length.
        auto epki = der::parse_single(bag.value);
        if (!epki || epki->id != der::kSequence) continue;
        der::Reader r(epki->value);
        auto alg = r.next(der::kSequence);
        auto data = r.next(der::kOctetString);
        if (!alg || !data || !r.empty()) continue;
        key_plain = pkcs12::pbe_decrypt(alg->whole, pass.bytes(), data->value);
        if (key_plain) break;
    }
    if (!key_plain) return fail(CertError::of(Kind::PasswordError));
    auto key = rsa_private_key(key_plain->bytes());
    key_plain.reset();
    if (!key) return fail(CertError::of(Kind::PrivateKeyGenerateError));

    std::vector<Bytes> certificates;
    for (const auto& bag : list.bags) {
        if (!der::equal(bag.type, pkcs12::kOidCertBag)) continue;
        auto cert_bag = der::parse_single(bag.value);
        if (!cert_bag || cert_bag->id != der::kSequence) continue;
        der::Reader r(cert_bag->value);
        auto id = r.next(der::kOid);
        auto explicit0 = r.next(der::kContext0);
        // A cert bag is a SEQUENCE of a type OID and an explicit [0] that wraps an OCTET STRING;
        // only the X.509 certificate type is kept.
        if (!id || !explicit0 || !r.empty() || !der::equal(id->value, pkcs12::kOidX509Certificate)) continue;
        auto octets = der::parse_single(explicit0->value);
        if (!octets || octets->id != der::kOctetString) continue;
        certificates.push_back(octets->value);
    }

    auto matched = find_cert_by_subject(certificates, personal_id);
    if (!matched) return fail(CertError::of(Kind::SubjectNotMatchError));

    // The signer is the certificate that holds the key, so that the signature
    // names a certificate it verifies against; files whose key has no
    // certificate fall back to the last one.
    std::optional<Certificate> signer;
    for (const auto& octets : certificates) {
        auto cert = Certificate::decode(octets);
        if (!cert) continue;
        auto numbers = rsa_public_numbers(cert->public_key_info_tlv());
        if (numbers && der::equal(numbers->modulus, key->modulus) && der::equal(numbers->exponent, key->exponent)) {
            signer = std::move(cert);
            break;
        }
    }
    if (!signer) {
        // matched came from certificates, so the list is not empty here and back() has an element.
        signer = Certificate::decode(certificates.back());
        if (!signer) return fail(CertError::decode_error("Failed to decode the certificate: malformed DER X.509"));
    }
    return std::shared_ptr<const Cert>(
        std::make_shared<const Cert>(std::move(*matched), std::move(key->key), std::move(*signer)));
}

}  // namespace tellsar::cert
