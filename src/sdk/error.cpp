/*
 * Builds the SDK core's error values and turns them into the texts callers see and the names used
 * in diagnostics. The three wrapping kinds (cert, JSON, order object) carry a display text and a
 * diagnostic string taken from the wrapped error. The other kinds carry nothing, and text() picks
 * a fixed message for them by kind, most of them with an A0000n code. debug_string() starts from
 * kind_name() and appends the wrapped diagnostic only for the wrapping kinds.
 */
#include "sdk/error.h"

namespace tellsar::sdk {

namespace {

// Shared tail of the two parse-error messages, so A00001 and A00002 differ only in their code.
constexpr std::string_view kParseHint =
    "response parse Error, use env variable \"PELMORA_DEBUG=true\" in command line to see what "
    "happened";

}  // namespace

// Empty text and debug, which the data-less kinds never read.
SdkError SdkError::of(Kind kind) { return SdkError(kind, {}, {}); }

SdkError SdkError::cert_error(std::string text, std::string debug) {
    return SdkError(Kind::CertError, std::move(text), std::move(debug));
}

SdkError SdkError::json_error(std::string_view message, std::size_t line, std::size_t column,
                              std::string debug) {
    std::string text(message);
    if (line > 0) {
        text += " at line " + std::to_string(line) + " column " + std::to_string(column);
    }
    return SdkError(Kind::JsonError, std::move(text), std::move(debug));
}

SdkError SdkError::order_object_error(std::string text, std::string debug) {
    return SdkError(Kind::OrderObjectError, std::move(text), std::move(debug));
}

std::string SdkError::text() const {
    // Wrapping kinds return their stored text unchanged; every other kind maps to a fixed message.
    switch (kind_) {
        case Kind::CertError:
        case Kind::JsonError:
        case Kind::OrderObjectError:
            return wrapped_text_;
        case Kind::NotLoginError:
            return "Must Login First";
        case Kind::GetParseError:
            return "A00001: " + std::string(kParseHint);
        case Kind::PostParseError:
            return "A00002: " + std::string(kParseHint);
        case Kind::CertNameAndPersonalIDNotMatchError:
            return "A00003: Cert and User ID not match";
        case Kind::ParseResponseError:
            return "A00004: response error";
        case Kind::TransactionParamError:
            return "A00005: parameter should be 0d|3d|1m|3m";
        case Kind::DateFormatError:
            return "A00006: date format error, date should be formatted as yyyy-MM-dd";
        case Kind::AgreementNotSignedError:
            return "A00007: agreement not signed";
    }
    // Reached only for a value outside the enumerators, which gives an empty text.
    return {};
}

std::string SdkError::debug_string() const {
    std::string out(kind_name(kind_));
    // Only the wrapping kinds have a diagnostic to add, as in "JsonError(...)"; the others show
    // the bare name.
    if (kind_ == Kind::CertError || kind_ == Kind::JsonError || kind_ == Kind::OrderObjectError) {
        out += '(';
        out += wrapped_debug_;
        out += ')';
    }
    return out;
}

std::string_view kind_name(SdkError::Kind kind) {
    using K = SdkError::Kind;
    switch (kind) {
        case K::CertError: return "CertError";
        case K::JsonError: return "JsonError";
        case K::OrderObjectError: return "OrderObjectError";
        case K::NotLoginError: return "NotLoginError";
        case K::GetParseError: return "GetParseError";
        case K::PostParseError: return "PostParseError";
        case K::CertNameAndPersonalIDNotMatchError: return "CertNameAndPersonalIDNotMatchError";
        case K::ParseResponseError: return "ParseResponseError";
        case K::TransactionParamError: return "TransactionParamError";
        case K::DateFormatError: return "DateFormatError";
        case K::AgreementNotSignedError: return "AgreementNotSignedError";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace tellsar::sdk
