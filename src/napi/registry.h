// Classes and exports of the module: process-wide registries filled at load,
// turned into JavaScript values once per environment by register_module.
#pragma once

#include <node_api.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "napi/error.h"

namespace tellsar::napi {

enum class PropertyKind { Constructor, Method, Getter };

struct PropertySpec {
    const char* name;  // unused for the constructor
    PropertyKind kind;
    napi_callback callback;
};

// Appends properties to the class of `native_name` (registered first under
// `js_name`); several registrations of one native type are appended in order.
void register_class(const char* native_name, const char* js_name,
                    std::vector<PropertySpec> properties);

using ExportBuilder = Result<napi_value> (*)(napi_env env);
void register_export(const char* js_name, ExportBuilder builder);

// A value of the engine's own that a method needs (a host class, a function),
// made when the module loads in an environment: before anything the
// registration does could run the program's code, so that a program which
// later replaces a global does not reach into the method. A value that cannot
// be made is left out, with no exception pending.
using LoadValueMaker = Result<napi_value> (*)(napi_env env);
void register_load_value(const char* name, LoadValueMaker make);

// The value of a script: for a maker whose value the engine's own source
// makes; `failure` is the text when the script cannot be run.
Result<napi_value> run_source(napi_env env, std::string_view source, const char* failure);

// Makes every registered load value, then defines every registered export and
// class on `exports`; errors are thrown into the host with the texts of the
// registration failures.
napi_value register_module(napi_env env, napi_value exports);

// The value made at load under `name` in this environment, or an error.
Result<napi_value> load_value(napi_env env, std::string_view name);

// The constructor of a class defined in this environment, or an error.
Result<napi_value> class_constructor(napi_env env, std::string_view js_name);

// Set while native code creates an instance through a JavaScript constructor;
// the constructors of CoreSdk, Stock and Accounting then attach nothing.
bool factory_flag();
class FactoryScope {
public:
    FactoryScope();
    ~FactoryScope();
    FactoryScope(const FactoryScope&) = delete;
    FactoryScope& operator=(const FactoryScope&) = delete;
};

// Every native class has a distinct tag; objects are tagged when wrapped so that
// an object of another class is never taken for one of this class.
struct ClassTag {
    napi_type_tag tag;
    const char* native_name;
};

// Wraps `native` into `object` and tags it. On failure `native` is not owned.
template <class T>
napi_status wrap_native(napi_env env, napi_value object, T* native, const ClassTag& tag) {
    napi_status s = napi_wrap(
        env, object, native,
        [](napi_env, void* data, void*) { delete static_cast<T*>(data); }, nullptr, nullptr);
    if (s != napi_ok) return s;
    s = napi_type_tag_object(env, object, &tag.tag);
    if (s != napi_ok) {
        void* ignored = nullptr;
        napi_remove_wrap(env, object, &ignored);
    }
    return s;
}

// The native object of `object` if it was wrapped by the class of `tag`;
// otherwise "Failed to unwrap exclusive reference of `<native_name>` type from napi value".
void* unwrap_tagged(napi_env env, napi_value object, const ClassTag& tag, Error* error);

template <class T>
Result<T*> unwrap_native(napi_env env, napi_value object, const ClassTag& tag) {
    Error error;
    void* p = unwrap_tagged(env, object, tag, &error);
    if (!p) return fail(std::move(error));
    return static_cast<T*>(p);
}

// The call's `this` and its first N arguments (missing ones read as undefined).
template <size_t N>
struct CallArgs {
    napi_value self = nullptr;
    std::array<napi_value, N == 0 ? 1 : N> argv{};
};

template <size_t N>
Result<CallArgs<N>> get_args(napi_env env, napi_callback_info info) {
    CallArgs<N> out;
    size_t argc = N;
    if (napi_get_cb_info(env, info, &argc, N ? out.argv.data() : nullptr, &out.self, nullptr) != napi_ok)
        return fail(status_error(napi_generic_failure, "Failed to initialize napi function call."));
    if (argc < N) {
        napi_value undef = nullptr;
        napi_get_undefined(env, &undef);
        for (size_t i = argc; i < N; ++i) out.argv[i] = undef;
    }
    return out;
}

}  // namespace tellsar::napi
