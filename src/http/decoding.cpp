/*
 * Undoes an answer's content codings as its bytes arrive. start turns the Content-Encoding value
 * into stages held in decoding order, and feed sends each chunk into the first stage. Each stage
 * hands its output through the emit callback to feed_from for the next stage, and the last stage
 * hands it to the sink saved by that feed call. finish, called after the last chunk, fails when a
 * stream that began never ended. start must come before feed.
 */
#include "http/decoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <cstdint>

#include "common/ascii.h"

namespace tellsar::http {

namespace {

// A sixth coding other than identity makes start fail.
constexpr std::size_t kMaxCodings = 5;
// Each stage decodes into a stack buffer of this size and passes it on before reusing it, so
// memory stays fixed whatever the compression ratio; five nested stages hold up to 80 KiB of stack
// at once.
constexpr std::size_t kChunk = 16 * 1024;

// Only spaces and tabs are trimmed around a coding.
bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// One decoding step. began records that a non-empty chunk arrived, so that finish can tell an
// empty body from one cut short.
struct BodyDecoder::Stage {
    using Emit = bool (*)(BodyDecoder&, std::size_t next, std::string_view);

    virtual ~Stage() = default;
    // Decodes `in`, handing the output on; false on a bad stream (error set)
    // or when the taker refused (error empty).
    virtual bool feed(std::string_view in, BodyDecoder& owner, std::size_t next, Emit emit) = 0;
    virtual bool ended() const = 0;

    const char* name = "";
    bool began = false;
    std::string error;

    // Always returns false. For example, a gzip stage fails with "bad gzip body: corrupt data".
    bool bad(std::string why) {
        error = std::string("bad ") + name + " body: " + why;
        return false;
    }
};

namespace {

class ZlibStage final : public BodyDecoder::Stage {
public:
    // With windowBits 16 + MAX_WBITS zlib expects a gzip header and trailer; with MAX_WBITS alone
    // it expects the zlib wrapper, so "deflate" here means zlib-wrapped data.
    explicit ZlibStage(bool gzip) {
        name = gzip ? "gzip" : "deflate";
        // When init fails, every later feed reports "out of memory".
        ready_ = inflateInit2(&z_, gzip ? 16 + MAX_WBITS : MAX_WBITS) == Z_OK;
    }
    ~ZlibStage() override {
        if (ready_) inflateEnd(&z_);
    }

    bool feed(std::string_view in, BodyDecoder& owner, std::size_t next, Emit emit) override {
        if (!ready_) return bad("out of memory");
        // An empty chunk returns before began is set, so it never marks the stream as started.
        if (in.empty()) return true;
        began = true;
        if (ended_) return bad("data past its end");
        unsigned char out[kChunk];
        // zlib's input pointer is not const, but inflate only reads through it.
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            z_.next_out = out;
            z_.avail_out = sizeof out;
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const std::size_t produced = sizeof out - z_.avail_out;
            // Output is emitted before rc is looked at, so bytes produced together with the end or
            // an error still reach the next stage.
            if (produced && !emit(owner, next, {reinterpret_cast<char*>(out), produced})) return false;
            if (rc == Z_STREAM_END) {
                ended_ = true;
                // Input left over after the end of the stream is an error, not ignored.
                return z_.avail_in == 0 || bad("data past its end");
            }
            // All input is used and the buffer was not filled, so no output is pending: wait for
            // the next chunk. A full buffer loops again, because more output may remain.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && z_.avail_in == 0 && z_.avail_out != 0)) return true;
            // Any other code, such as a data or dictionary error, fails with zlib's message when
            // it gives one.
            if (rc != Z_OK) return bad(z_.msg ? z_.msg : "corrupt data");
        }
    }
    bool ended() const override { return ended_; }

private:
    z_stream z_{};
    bool ready_ = false;
    bool ended_ = false;
};

class BrotliStage final : public BodyDecoder::Stage {
public:
    BrotliStage() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) { name = "br"; }
    ~BrotliStage() override {
        if (state_) BrotliDecoderDestroyInstance(state_);
    }

    bool feed(std::string_view in, BodyDecoder& owner, std::size_t next, Emit emit) override {
        if (!state_) return bad("out of memory");
        if (in.empty()) return true;
        began = true;
        if (ended_) return bad("data past its end");
        std::uint8_t out[kChunk];
        const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        std::size_t avail_in = in.size();
        for (;;) {
            std::uint8_t* next_out = out;
            std::size_t avail_out = sizeof out;
            const BrotliDecoderResult rc =
                BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            const std::size_t produced = sizeof out - avail_out;
            if (produced && !emit(owner, next, {reinterpret_cast<char*>(out), produced})) return false;
            // NEEDS_MORE_OUTPUT means the buffer filled, so the loop continues with a fresh one;
            // NEEDS_MORE_INPUT means this chunk is fully used.
            switch (rc) {
                case BROTLI_DECODER_RESULT_SUCCESS:
                    ended_ = true;
                    return avail_in == 0 || bad("data past its end");
                case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                    continue;
                case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                    return true;
                default:
                    return bad(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)));
            }
        }
    }
    bool ended() const override { return ended_; }

private:
    BrotliDecoderState* state_;
    bool ended_ = false;
};

}  // namespace

BodyDecoder::BodyDecoder() = default;
BodyDecoder::~BodyDecoder() = default;

// For example, "gzip, BR" gives applied [gzip, br] and then stages [br, gzip], because br was
// applied last. Items are split on commas, trimmed and lower-cased.
bool BodyDecoder::start(std::string_view content_encoding) {
    // Listed in the order applied; undone from the last.
    std::vector<std::unique_ptr<Stage>> applied;
    while (!content_encoding.empty()) {
        const auto comma = content_encoding.find(',');
        std::string_view token = content_encoding.substr(0, comma);
        // Steps past the comma, or past everything when no comma is left.
        content_encoding.remove_prefix(comma == std::string_view::npos ? content_encoding.size() : comma + 1);
        while (!token.empty() && is_space(token.front())) token.remove_prefix(1);
        while (!token.empty() && is_space(token.back())) token.remove_suffix(1);
        const std::string coding = lower_ascii(token);
        // Empty items, as in "gzip,,br", are skipped and do not count toward the limit.
        if (coding.empty() || coding == "identity") continue;
        if (applied.size() == kMaxCodings) {
            error_ = "more than " + std::to_string(kMaxCodings) + " content codings";
            return false;
        }
        if (coding == "gzip" || coding == "x-gzip") {
            applied.push_back(std::make_unique<ZlibStage>(true));
        } else if (coding == "deflate") {
            applied.push_back(std::make_unique<ZlibStage>(false));
        } else if (coding == "br") {
            applied.push_back(std::make_unique<BrotliStage>());
        } else {
            // The message quotes the token as it was sent, not lower-cased.
            error_ = "unsupported content coding: " + std::string(token);
            return false;
        }
    }
    // stages_ is replaced only on success; a failed start leaves it as it was.
    stages_.assign(std::make_move_iterator(applied.rbegin()), std::make_move_iterator(applied.rend()));
    return true;
}

// The sink is kept in sink_ for emit to reach. With no stages, the bytes go straight to the sink.
bool BodyDecoder::feed(std::string_view coded, Sink sink) {
    sink_ = sink;
    if (stages_.empty()) return sink.take(sink.context, coded);
    return feed_from(0, coded);
}

bool BodyDecoder::feed_from(std::size_t stage, std::string_view coded) {
    // Feeding recurses one level per stage: when next equals the stage count, the bytes go to the
    // sink.
    const Stage::Emit emit = [](BodyDecoder& self, std::size_t next, std::string_view bytes) {
        if (next == self.stages_.size()) return self.sink_.take(self.sink_.context, bytes);
        return self.feed_from(next, bytes);
    };
    Stage& s = *stages_[stage];
    if (s.feed(coded, *this, stage + 1, emit)) return true;
    // The innermost failing stage sets error_ first; the outer stages then see it set and keep it,
    // so the message names the stage that actually failed. A sink refusal leaves every stage error
    // empty.
    if (error_.empty()) error_ = s.error;
    return false;
}

bool BodyDecoder::finish() {
    for (const auto& s : stages_) {
        // An empty body carries no stream to end.
        if (s->began && !s->ended()) {
            error_ = std::string(s->name) + " body cut short";
            return false;
        }
    }
    return true;
}

}  // namespace tellsar::http
