// sign_text against a bare RSA-2048 SHA-1 signature of the same content: the
// difference is the cost of the signature layer itself.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cert/cert.h"
#include "cert/sign.h"
#include "rounds.h"

namespace {

using tellsar::cert::Cert;
using tellsar::cert::Certificate;
using tellsar::cert::PrivateKey;

// A typical order text, with the national ID filled in.
const std::string kText =
    "{\"nationalId\":\"A123456789\",\"account\":\"9801234\",\"branchNo\":\"6460\",\"buySell\":\"B\","
    "\"symbol\":\"2330\",\"price\":\"580.00\",\"quantity\":\"1000\",\"marketType\":\"Common\","
    "\"priceType\":\"Limit\",\"timeInForce\":\"ROD\",\"orderType\":\"Stock\",\"userDef\":\"\","
    "\"time\":\"20240102093015123\"}";

struct Fixture {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<Cert> cert;

    Fixture() {
        key = EVP_RSA_gen(2048);
        std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
        X509_set_version(x.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 0x1a2b3c4d);
        X509_NAME* name = X509_get_subject_name(x.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("A123456789"),
                                   -1, -1, 0);
        X509_set_issuer_name(x.get(), name);
        X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
        X509_set_pubkey(x.get(), key);
        X509_sign(x.get(), key, EVP_sha256());
        unsigned char* der = nullptr;
        const int len = i2d_X509(x.get(), &der);
        auto certificate = Certificate::decode(std::span<const std::uint8_t>(der, static_cast<std::size_t>(len)));
        OPENSSL_free(der);
        EVP_PKEY_up_ref(key);
        cert = std::make_unique<Cert>(*certificate, PrivateKey(key), *certificate);
    }
    ~Fixture() { EVP_PKEY_free(key); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

std::vector<unsigned char> bare_signature(EVP_PKEY* key, const std::vector<std::uint8_t>& content) {
    std::vector<unsigned char> sig(256);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t len = sig.size();
    if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
        EVP_DigestSign(md.get(), sig.data(), &len, content.data(), content.size()) != 1)
        tellsar::bench::refuse("the bare signature failed");
    sig.resize(len);
    return sig;
}

std::string signed_text() {
    auto r = tellsar::cert::sign_text(*fixture().cert, kText);
    if (!r) tellsar::bench::refuse("sign_text failed");
    return std::move(r).value();
}

// The signature is over the content itself, so the bare one appears in the
// signedData (PKCS#1 v1.5 signatures are deterministic).
bool holds(const std::string& base64, const std::vector<unsigned char>& sig) {
    std::vector<unsigned char> der(base64.size());
    const int n = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                  static_cast<int>(base64.size()));
    return n > 0 && std::search(der.begin(), der.begin() + n, sig.begin(), sig.end()) != der.begin() + n;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellsar::bench;
    return run_all(argc, argv, [] {
        compare("cert_sign", [] {
            const auto content = std::make_shared<const std::vector<std::uint8_t>>(tellsar::cert::utf16le_octets(kText));
            require(holds(signed_text(), bare_signature(fixture().key, *content)),
                    "sign_text's signature is not the bare one");
            return Comparison{"one signature of a " + std::to_string(content->size()) + "-byte order text",
                              {{"sign_text", [] { benchmark::DoNotOptimize(signed_text().data()); }}},
                              {"bare RSA-2048 SHA-1", [content] {
                                   benchmark::DoNotOptimize(bare_signature(fixture().key, *content).data());
                               }}};
        });
    });
}
