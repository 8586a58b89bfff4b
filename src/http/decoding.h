// The content codings of an answer undone as its bytes arrive. Every coded
// stream must end, and nothing may follow its end: an answer cut short is
// unreadable, never a shorter body.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tellsar::http {

class BodyDecoder {
public:
    // Takes decoded bytes; false stops the decoding (the taker keeps why).
    struct Sink {
        bool (*take)(void* context, std::string_view bytes);
        void* context;
    };

    BodyDecoder();
    ~BodyDecoder();
    BodyDecoder(const BodyDecoder&) = delete;
    BodyDecoder& operator=(const BodyDecoder&) = delete;

    // The codings named by the Content-Encoding values, in the order they were
    // applied: gzip (x-gzip), deflate, br, identity. False, with error(), for
    // any other or more than five.
    bool start(std::string_view content_encoding);
    bool identity() const { return stages_.empty(); }

    // False when the bytes are not a stream of those codings (error() says
    // why) or when the sink refused (error() empty).
    bool feed(std::string_view coded, Sink sink);
    // False, with error(), when a stream that began has not ended.
    bool finish();

    const std::string& error() const { return error_; }

    struct Stage;

private:
    bool feed_from(std::size_t stage, std::string_view coded);

    std::vector<std::unique_ptr<Stage>> stages_;  // in decoding order
    Sink sink_{};
    std::string error_;
};

}  // namespace tellsar::http
