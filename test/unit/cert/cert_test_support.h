// Shared helpers of the certificate tests: the generated PKCS#12 files, the
// `openssl` command, files and small DER builders.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cert_test {

using Octets = std::vector<std::uint8_t>;

// `status` stays -1 when `popen` fails or when the command ends without a normal exit, such as by
// a signal.
struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr
};

inline CommandResult run(const std::string& command) {
    CommandResult r;
    // The command runs through the shell, so any paths in it must already be quoted. The appended
    // redirection merges stderr into the captured text.
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Makes `s` one shell word. `s` must not itself contain a single quote.
inline std::string quote(const std::string& s) { return "'" + s + "'"; }

// The directory of the generated files; the script runs once per process and
// serialises concurrent runs itself.
inline const std::string& fixture_dir() {
    // The lambda runs only once per process, on the first call. The directory is taken as the last
    // line of the script's output. On failure the test is marked failed and the result is empty,
    // so `fixture()` then yields paths of the form "/name".
    static const std::string dir = [] {
        const std::string script = std::string(TELLSAR_SOURCE_DIR) + "/test/support/make-cert-fixtures.sh";
        auto r = run("bash " + quote(script));
        if (r.status != 0) {
            ADD_FAILURE() << "fixture script failed:\n" << r.output;
            return std::string();
        }
        std::string out = r.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out.substr(out.find_last_of('\n') + 1);
    }();
    return dir;
}

inline std::string fixture(std::string_view name) { return fixture_dir() + "/" + std::string(name); }

inline constexpr const char* kPassword = "tellsar-3des";
inline constexpr const char* kNationalId = "A123456789";

// The directory is named after the process id so that concurrent test processes do not share
// files. It is created once and never removed here.
inline std::string scratch_dir() {
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("tellsar-cert-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

// Overwrites any earlier file of the same name and returns the path, so tests can reuse names such
// as "serial.der".
inline std::string write_file(const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string path = scratch_dir() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline Octets read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Octets(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline Octets base64_decode(std::string_view text) {
    // `EVP_DecodeBlock` writes 3 octets for every 4 characters. The extra 3 leave slack for input
    // whose length is not a multiple of 4.
    Octets out(text.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t len = static_cast<std::size_t>(n);
    // `EVP_DecodeBlock` counts each '=' of padding as a zero octet, so the length drops by one per
    // trailing '='. For example, "QQ==" decodes to 3 octets, trimmed here to 1.
    if (text.size() >= 1 && text[text.size() - 1] == '=') --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

inline Octets hex(std::string_view h) {
    Octets out;
    // Digits are mapped by subtraction. Letters are lower-cased by OR-ing 0x20, so 'A'–'F' and
    // 'a'–'f' both give 10–15. Other characters are not checked.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // Needs two characters left, so an odd trailing character is dropped.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
        // Stepping back one before the loop adds two moves the pair start to just past the space.
        // For "0a 0b": i=0 reads "0a", i=2 is the space, i becomes 1 and then 3, which reads "0b".
        if (h[i] == ' ') {
            --i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(nibble(h[i]) << 4 | nibble(h[i + 1])));
    }
    return out;
}

// DER element with `tag` around the concatenated parts.
inline Octets tlv(std::uint8_t tag, std::initializer_list<Octets> parts) {
    Octets content;
    for (const auto& p : parts) content.insert(content.end(), p.begin(), p.end());
    Octets out{tag};
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Octets bytes_of(std::string_view s) { return Octets(s.begin(), s.end()); }

// Joins the parts with no wrapper element. Tests use it to put extra octets after a complete
// structure.
inline Octets cat(std::initializer_list<Octets> parts) {
    Octets out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// SHA-1/three-key triple-DES CBC encryption as PKCS#12 v1 does it, of octets
// the caller has already padded; `password` is the PKCS#12 form.
inline Octets pbe_3des_encrypt(std::span<const std::uint8_t> password, const Octets& salt, int iterations,
                               const Octets& padded) {
    // Three-key DES-EDE3 needs a 24-octet key and an 8-octet IV. Both come from the same password,
    // salt and count; `PKCS12_KEY_ID` and `PKCS12_IV_ID` select the two different derivations.
    std::uint8_t key[24], iv[8];
    // The casts only satisfy OpenSSL's non-const pointer parameters.
    auto* pass = const_cast<std::uint8_t*>(password.data());
    const int pass_len = static_cast<int>(password.size());
    auto* s = const_cast<std::uint8_t*>(salt.data());
    const int salt_len = static_cast<int>(salt.size());
    PKCS12_key_gen_uni(pass, pass_len, s, salt_len, PKCS12_KEY_ID, iterations, 24, key, EVP_sha1());
    PKCS12_key_gen_uni(pass, pass_len, s, salt_len, PKCS12_IV_ID, iterations, 8, iv, EVP_sha1());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key, iv);
    // Padding is off because the caller has already padded, so `padded.size()` must be a multiple
    // of 8. With whole blocks and no padding, the update call produces all the output, so no final
    // call is made.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Octets out(padded.size());
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, padded.data(), static_cast<int>(padded.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

}  // namespace cert_test
