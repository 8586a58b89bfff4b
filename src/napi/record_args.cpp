#include "napi/record_args.h"

#include <array>
#include <string>

#include "napi/convert.h"
#include "napi/error.h"
#include "napi/record_tape.h"

namespace tellsar::napi::args {

namespace {

using json::FieldKind;

bool plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!plain) return false;
    }
    return true;
}

bool covered(const json::RecordDesc& desc) {
    if (desc.fields.size() > kMaxFields) return false;
    for (const json::FieldDesc& f : desc.fields)
        if (f.kind == FieldKind::Record || f.kind == FieldKind::List || !plain_name(f.js_name)) return false;
    return true;
}

// function(...t) { const o = {}; if (t[0] !== void 0) o["name0"] = t[0]; ... return o; }
// The assignments are sloppy, as napi_set_named_property's are (a read-only
// or getter-only property of a prototype is left off); as the tape road's
// builder (napi/builder_source.cpp), they are made by a function without
// arguments that a strict wrapper hands the values through the closure, so
// that a setter of the program's finds no caller to climb to.
std::optional<std::string> source(const json::RecordDesc& desc) {
    std::string body;
    for (size_t i = 0; i < desc.fields.size(); ++i) {
        const std::string a = "t[" + std::to_string(i) + "]";
        body += "if(" + a + "!==void 0)o[\"" + std::string(desc.fields[i].js_name) + "\"]=" + a + ";";
    }
    return "(function(){let $t;const b=function(){const t=$t,o={};" + body +
           "return o;};return (function(){\"use strict\";return function(...t){const p=$t;$t=t;"
           "try{return b();}finally{$t=p;}};})();})()";
}

bool value_of(napi_env env, const json::FieldDesc& f, const void* v, napi_value undefined, napi_value* out) {
    if (!v) {
        *out = undefined;
        return true;
    }
    Result<napi_value> made = fail(Error{""});
    switch (f.kind) {
        case FieldKind::String: made = make_string(env, *static_cast<const std::string*>(v)); break;
        case FieldKind::I32: made = make_i32(env, *static_cast<const int32_t*>(v)); break;
        case FieldKind::F64: made = make_f64(env, *static_cast<const double*>(v)); break;
        case FieldKind::Bool: made = make_bool(env, *static_cast<const bool*>(v)); break;
        case FieldKind::Enum: made = make_string(env, f.enumeration().variant_name(v)); break;
        case FieldKind::Record:
        case FieldKind::List: return false;
    }
    if (!made) return false;
    *out = made.value();
    return true;
}

}  // namespace

std::optional<Result<napi_value>> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record) {
    if (!covered(desc)) return std::nullopt;
    // The function's key: the field table, not the description, which keys
    // the tape road's builder.
    auto fn = tape::compiled(env, desc.fields.data(), [&] { return source(desc); });
    if (!fn) return std::nullopt;
    std::array<napi_value, kMaxFields> argv{};
    napi_value undefined = nullptr, result = nullptr;
    bool ok = napi_get_undefined(env, &undefined) == napi_ok;
    for (size_t i = 0; ok && i < desc.fields.size(); ++i)
        ok = value_of(env, desc.fields[i], desc.fields[i].get(record), undefined, &argv[i]);
    if (!ok) {
        tape::clear_pending(env);
        return std::nullopt;
    }
    const napi_status s = napi_call_function(env, undefined, *fn, desc.fields.size(), argv.data(), &result);
    if (s == napi_ok && result) return Result<napi_value>(result);
    if (s == napi_pending_exception) return Result<napi_value>(fail(status_error(s, "Failed to write the result")));
    tape::clear_pending(env);
    return std::nullopt;
}

}  // namespace tellsar::napi::args
