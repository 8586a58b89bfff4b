// The SDK core's own errors. Only the guard raises one; the texts are shown to
// JavaScript as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tellsar::sdk {

class SdkError {
public:
    enum class Kind : std::uint8_t {
        CertError,
        JsonError,
        OrderObjectError,
        NotLoginError,
        GetParseError,
        PostParseError,
        CertNameAndPersonalIDNotMatchError,
        ParseResponseError,
        TransactionParamError,
        DateFormatError,
        AgreementNotSignedError,
    };

    // The variants that carry no data.
    static SdkError of(Kind kind);
    // The wrapping variants keep the wrapped error's display text and
    // diagnostic form.
    static SdkError cert_error(std::string text, std::string debug);
    static SdkError json_error(std::string_view message, std::size_t line, std::size_t column,
                               std::string debug);
    static SdkError order_object_error(std::string text, std::string debug);

    Kind kind() const { return kind_; }
    std::string text() const;
    // Variant name, with the wrapped error's diagnostic form in parentheses.
    std::string debug_string() const;

    // The generic error value (code "GenericFailure") with text().
    Error to_error() const { return Error{text()}; }
    operator Error() const { return to_error(); }

private:
    SdkError(Kind kind, std::string text, std::string debug)
        : kind_(kind), wrapped_text_(std::move(text)), wrapped_debug_(std::move(debug)) {}

    Kind kind_;
    std::string wrapped_text_;
    std::string wrapped_debug_;
};

std::string_view kind_name(SdkError::Kind kind);

}  // namespace tellsar::sdk
