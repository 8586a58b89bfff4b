// placeOrder's operation end to end on loopback (lock, guard, validation,
// both posts, the signing, both answers read, every step logged) next to what
// it cannot avoid: the same two exchanges with libcurl alone and one bare RSA
// SHA-1 signature. The own share is the part of placeOrder's time spent in
// the system's own code.
//
// The bare exchanges put the same bytes on the wire as placeOrder and follow
// its connection pattern: the validation on the kept connection, the signed
// post on a new connection of its own, closed after its answer (a signed
// request is sent at most once, so it never goes on a connection an earlier
// request used). The signed body carries a signature of the order's own text,
// as placeOrder's does, so both post the same number of bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cert/cert.h"
#include "cert/sign.h"
#include "loopback.h"
#include "rounds.h"
#include "sdk/handler.h"
#include "sdk/order_request.h"
#include "sdk/orders.h"
#include "sdk/query.h"

namespace {

using namespace tellsar;

constexpr std::string_view kNationalId = "A123456789";
constexpr std::string_view kAccount = "9801234";
// The text placeOrder signs: the broker's orderData with the national id put in.
constexpr std::string_view kSignedText =
    "{\"idno\":\"A123456789\",\"account\":\"9801234\",\"symbol\":\"2330\",\"buySell\":\"B\","
    "\"price\":\"580.00\",\"quantity\":\"1000\",\"marketType\":\"1\",\"priceType\":\"0\",\"time\":\"093015123\"}";
const std::string kValidated =
    R"({"orderData":"{\"idno\":\"{{idno}}\",\"account\":\"9801234\",\"symbol\":\"2330\",\"buySell\":\"B\",)"
    R"(\"price\":\"580.00\",\"quantity\":\"1000\",\"marketType\":\"1\",\"priceType\":\"0\",\"time\":\"093015123\"}"})";
const std::string kPlaced =
    R"({"orderDate":"2026/12/13","orderTime":"09:30:15.321","workDate":"2026/12/13","isPreOrder":false,"orderNo":"x0001"})";

bench_support::KeepAliveServer& server() {
    static bench_support::KeepAliveServer s({{"/api/Sdk/Order/ValidateOrder", kValidated},
                                             {"/api/Sdk/Order/PlaceOrder", kPlaced}});
    return s;
}

// The customer's PKCS#12 file of the tests (an RSA-2048 key), made on demand.
std::shared_ptr<const cert::Cert> customer_cert() {
    const std::string script = TELLSAR_SOURCE_DIR "/test/support/make-cert-fixtures.sh";
    FILE* p = popen(("bash '" + script + "'").c_str(), "r");
    if (!p) tellsar::bench::refuse("cannot run " + script);
    char line[4096] = {};
    std::string dir;
    while (std::fgets(line, sizeof line, p)) dir = line;
    pclose(p);
    while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
    auto cert = cert::load_cert(dir + "/a123456789-3des.p12", "tellsar-3des", std::string(kNationalId));
    if (!cert) tellsar::bench::refuse("the customer's certificate was not loaded from " + dir);
    return cert.value();
}

struct Session {
    sdk::SharedHandler shared{server().url()};
    models::Order order;

    Session() {
        shared.state.certificate = customer_cert();
        shared.state.client.token = "token-of-the-session";
        shared.state.client.national_id = std::string(kNationalId);
        shared.state.agreements[std::string(kAccount)] = true;
        order.symbol = "2330";
        order.price = "580";
        order.quantity = 1000;
    }

    // As the method frame runs it: lock, guard, body.
    void place() {
        auto placed = sdk::with_guard(shared, kAccount,
                                      [&](sdk::SdkHandler& h) { return sdk::place_order(h, kAccount, order); });
        if (!placed || placed->orderNo != "x0001") tellsar::bench::refuse("placeOrder failed");
        benchmark::DoNotOptimize(placed->orderNo.data());
    }
};

// What placeOrder cannot do without: two posts of the bodies it sends, the
// second on a new connection, and one RSA signature over the UTF-16LE text it
// signs.
struct Bare {
    EVP_PKEY* key;
    std::vector<std::uint8_t> content;
    std::vector<unsigned char> signature;
    bench_support::BareCurl validate;
    bench_support::BareCurl place;

    static std::vector<std::string> headers() {
        return {"Authorization: Bearer token-of-the-session", "Account: 9801234", "SysCode: 4Z",
                "Content-Type: application/json"};
    }
    static std::string order_body() {
        sdk::OrderRequest r;
        r.symbol = "2330";
        r.timeInForce = models::TimeInForce::ROD;
        r.price = 580;
        r.quantity = 1000;
        r.custDate = "20261213";
        r.custTime = "093015123";
        return sdk::serialize_order_request(r);
    }
    static std::string sign_body(const cert::Cert& cert) {
        sdk::SignRequest s;
        s.signCode = cert::cert_serial_hex(cert);
        s.pkcs7 = cert::sign_text(cert, kSignedText).value();
        s.subAcct = "N";
        return sdk::serialize_sign_request(s);
    }

    explicit Bare(const cert::Cert& cert)
        : key(cert.private_key().get()),
          content(cert::utf16le_octets(kSignedText)),
          signature(cert.private_key().size()),
          validate(server().url() + "/api/Sdk/Order/ValidateOrder", headers(), order_body()),
          place(server().url() + "/api/Sdk/Order/PlaceOrder", headers(), sign_body(cert),
                bench_support::Connection::New) {}

    void run() {
        benchmark::DoNotOptimize(validate.run(kValidated.size()).data());
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t len = signature.size();
        if (EVP_DigestSignInit(md.get(), nullptr, EVP_sha1(), nullptr, key) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &len, content.data(), content.size()) != 1)
            tellsar::bench::refuse("the bare signature failed");
        benchmark::DoNotOptimize(signature.data());
        benchmark::DoNotOptimize(place.run(kPlaced.size()).data());
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace tellsar::bench;
    return run_all(argc, argv, [] {
        compare("place_order", [] {
            auto session = std::make_shared<Session>();
            auto bare = std::make_shared<Bare>(*session->shared.state.certificate);
            session->place();
            bare->run();  // each checks its answers
            return Comparison{"one order placed on loopback: two exchanges and one RSA-2048 signature",
                              {{"placeOrder", [session] { session->place(); }}},
                              {"bare libcurl x2 + RSA", [bare] { bare->run(); }}};
        });
    });
}
