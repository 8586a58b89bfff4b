/*
 * Collects the class, export and load-value registrations made by static initialisers, and turns
 * them into one environment's module in register_module. define_module makes the load values
 * first, then the exports, then the classes, keeping a reference to each class constructor and
 * load value in a ConstructorTable. That table is stored as the environment's instance data, and
 * delete_table frees it when the environment goes. class_constructor and load_value read the table
 * later. Each class constructor runs behind construct_with_new, which refuses calls made without
 * `new`, and unwrap_tagged checks an object's type tag before it unwraps the native pointer.
 */
#include "napi/registry.h"

#include <map>
#include <memory>
#include <new>

#include "napi/convert.h"

namespace tellsar::napi {

namespace {

struct ClassRegistration {
    std::string native_name;
    std::string js_name;
    std::vector<PropertySpec> properties;
    // Taken from the last Constructor entry among every registration that shares this native name.
    napi_callback constructor = nullptr;  // the constructor entry's callback
};

struct ExportRegistration {
    std::string js_name;
    ExportBuilder builder;
};

struct LoadValueRegistration {
    std::string name;
    LoadValueMaker make;
};

// Filled by static initialisers on the loading thread, read-only afterwards.
std::vector<ClassRegistration>& classes() {
    static std::vector<ClassRegistration> v;
    return v;
}

std::vector<ExportRegistration>& exports_registry() {
    static std::vector<ExportRegistration> v;
    return v;
}

std::vector<LoadValueRegistration>& load_values_registry() {
    static std::vector<LoadValueRegistration> v;
    return v;
}

// Per environment: one reference (count 1) to each class constructor and to
// each load value.
struct ConstructorTable {
    // std::less<> lets lookups by string_view work without building a std::string.
    std::map<std::string, napi_ref, std::less<>> refs;
    std::map<std::string, napi_ref, std::less<>> load_values;
};

// Finalizer of the instance data: deletes every reference, then the table.
void delete_table(napi_env env, void* data, void*) {
    auto* table = static_cast<ConstructorTable*>(data);
    for (auto& [name, ref] : table->refs) napi_delete_reference(env, ref);
    for (auto& [name, ref] : table->load_values) napi_delete_reference(env, ref);
    delete table;
}

ConstructorTable* table_of(napi_env env) {
    void* data = nullptr;
    if (napi_get_instance_data(env, &data) != napi_ok) return nullptr;
    return static_cast<ConstructorTable*>(data);
}

// Thread-local, so each thread sees only its own FactoryScope.
thread_local bool t_factory = false;

// Every class constructor runs behind this check: called without `new`, it
// would otherwise wrap whatever `this` is (the exports object, globalThis).
// `data` is the class's registration.
napi_value construct_with_new(napi_env env, napi_callback_info info) {
    // `data` is the registration pointer given to napi_define_class. It points into classes(),
    // which is not grown after loading.
    void* data = nullptr;
    napi_value new_target = nullptr;
    if (napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data) != napi_ok ||
        napi_get_new_target(env, info, &new_target) != napi_ok || !data) {
        throw_error(env, status_error(napi_generic_failure, "Failed to initialize napi function call."));
        return nullptr;
    }
    const auto& c = *static_cast<const ClassRegistration*>(data);
    // The new target is null when the function was called without `new`.
    if (!new_target) {
        // Building the message can throw bad_alloc, which is answered with an out-of-memory
        // exception instead of letting a C++ exception leave the callback.
        try {
            const std::string text = "Class constructor " + c.js_name + " cannot be invoked without 'new'";
            napi_throw_type_error(env, nullptr, text.c_str());
        } catch (const std::bad_alloc&) {
            throw_out_of_memory(env);
        }
        return nullptr;
    }
    return c.constructor(env, info);
}

void throw_text(napi_env env, std::string text) {
    throw_error(env, status_error(napi_generic_failure, std::move(text)));
}

}  // namespace

// Registrations with the same native name merge: the first one's js_name is kept, and later
// properties are appended, constructor entries included, which define_module skips.
void register_class(const char* native_name, const char* js_name,
                    std::vector<PropertySpec> properties) {
    ClassRegistration* target = nullptr;
    for (auto& c : classes())
        if (c.native_name == native_name) target = &c;
    if (!target) target = &classes().emplace_back(ClassRegistration{native_name, js_name, {}});
    for (const auto& p : properties)
        if (p.kind == PropertyKind::Constructor) target->constructor = p.callback;
    target->properties.insert(target->properties.end(), properties.begin(), properties.end());
}

void register_export(const char* js_name, ExportBuilder builder) {
    exports_registry().push_back({js_name, builder});
}

void register_load_value(const char* name, LoadValueMaker make) { load_values_registry().push_back({name, make}); }

// The exports and classes of one environment.
static napi_value define_module(napi_env env, napi_value exports) {
    auto table = std::make_unique<ConstructorTable>();
    // First: setting the exports below may already run a setter of the
    // program's (on Object.prototype).
    for (const auto& v : load_values_registry()) {
        // A failed load value gets no reference, and any exception it left is cleared, so loading
        // goes on; load_value later answers "No … was made at load".
        auto value = v.make(env);
        napi_ref ref = nullptr;
        if (value && napi_create_reference(env, value.value(), 1, &ref) == napi_ok)
            table->load_values.emplace(v.name, ref);
        bool pending = false;
        napi_value ignored = nullptr;
        if (napi_is_exception_pending(env, &pending) == napi_ok && pending)
            napi_get_and_clear_last_exception(env, &ignored);
    }

    for (const auto& e : exports_registry()) {
        auto value = e.builder(env);
        // A failed export is thrown into the environment, and the loop goes on with the rest.
        if (!value) {
            throw_error(env, value.error());
            continue;
        }
        if (napi_set_named_property(env, exports, e.js_name.c_str(), value.value()) != napi_ok)
            throw_text(env, "Failed to register export `" + e.js_name + "`");
    }

    for (const auto& c : classes()) {
        std::vector<napi_property_descriptor> descs;
        for (const auto& p : c.properties) {
            if (p.kind == PropertyKind::Constructor) continue;
            napi_property_descriptor d{};
            d.utf8name = p.name;
            d.attributes = static_cast<napi_property_attributes>(napi_writable | napi_enumerable |
                                                                 napi_configurable);
            // Any kind other than Method becomes a getter with no setter.
            if (p.kind == PropertyKind::Method)
                d.method = p.callback;
            else
                d.getter = p.callback;
            descs.push_back(d);
        }
        // The members go on the prototype as plain functions and accessors rather
        // than through napi_define_class, whose receiver check would answer a
        // foreign `this` with the engine's own error before the callback runs.
        napi_value cls = nullptr, proto = nullptr;
        napi_ref ref = nullptr;
        // A class without a constructor entry is never defined and is reported. The chain stops at
        // the first failed call, and `ref` is set only once the reference exists, so it is deleted
        // only when the final export step failed.
        if (!c.constructor ||
            napi_define_class(env, c.js_name.data(), c.js_name.size(), construct_with_new,
                              const_cast<ClassRegistration*>(&c), 0, nullptr, &cls) != napi_ok ||
            napi_get_named_property(env, cls, "prototype", &proto) != napi_ok ||
            napi_define_properties(env, proto, descs.size(), descs.data()) != napi_ok ||
            napi_create_reference(env, cls, 1, &ref) != napi_ok ||
            napi_set_named_property(env, exports, c.js_name.c_str(), cls) != napi_ok) {
            if (ref) napi_delete_reference(env, ref);
            throw_text(env, "Failed to register class `" + c.js_name + "` generate by struct `" +
                                c.native_name + "`");
            continue;
        }
        table->refs.emplace(c.js_name, ref);
    }
    // The environment owns the table only if it was stored; otherwise unique_ptr frees the table
    // object.
    if (napi_set_instance_data(env, table.get(), delete_table, nullptr) == napi_ok) table.release();
    return exports;
}

napi_value register_module(napi_env env, napi_value exports) {
    // A bad_alloc from building strings or vectors becomes a JavaScript out-of-memory exception
    // and does not cross into Node.
    try {
        return define_module(env, exports);
    } catch (const std::bad_alloc&) {
        throw_out_of_memory(env);
        return nullptr;
    }
}

Result<napi_value> class_constructor(napi_env env, std::string_view js_name) {
    ConstructorTable* table = table_of(env);
    // With no table, a value-initialised iterator stands in and is never compared, because the
    // next line tests `table` first.
    auto it = table ? table->refs.find(js_name) : decltype(table->refs.end()){};
    if (!table || it == table->refs.end())
        return fail(status_error(napi_generic_failure,
                                 "Failed to get constructor of class `" + std::string(js_name) + "`"));
    napi_value ctor = nullptr;
    if (napi_get_reference_value(env, it->second, &ctor) != napi_ok || !ctor)
        return fail(status_error(napi_generic_failure, "Failed to get constructor reference of class `" +
                                                           std::string(js_name) + "`"));
    return ctor;
}

Result<napi_value> run_source(napi_env env, std::string_view source, const char* failure) {
    napi_value text = nullptr, value = nullptr;
    napi_status s = napi_create_string_utf8(env, source.data(), source.size(), &text);
    if (s == napi_ok) s = napi_run_script(env, text, &value);
    // The caller's failure text is reported with the status of whichever call failed.
    if (s != napi_ok) return fail(status_error(s, failure));
    return value;
}

Result<napi_value> load_value(napi_env env, std::string_view name) {
    ConstructorTable* table = table_of(env);
    auto it = table ? table->load_values.find(name) : decltype(table->load_values.end()){};
    napi_value value = nullptr;
    if (!table || it == table->load_values.end() || napi_get_reference_value(env, it->second, &value) != napi_ok ||
        !value)
        return fail(status_error(napi_generic_failure, "No " + std::string(name) + " was made at load"));
    return value;
}

bool factory_flag() { return t_factory; }
// The flag is true from construction until destruction of the scope, on this thread only.
FactoryScope::FactoryScope() { t_factory = true; }
FactoryScope::~FactoryScope() { t_factory = false; }

void* unwrap_tagged(napi_env env, napi_value object, const ClassTag& tag, Error* error) {
    auto refuse = [&](napi_status s) -> void* {
        *error = status_error(s, "Failed to unwrap exclusive reference of `" +
                                     std::string(tag.native_name) + "` type from napi value");
        return nullptr;
    };
    bool matches = false;
    // The tag is checked before napi_unwrap, so an object wrapped for another class is refused
    // without its pointer being read.
    napi_status s = napi_check_object_type_tag(env, object, &tag.tag, &matches);
    if (s != napi_ok) return refuse(s);
    if (!matches) return refuse(napi_invalid_arg);
    void* native = nullptr;
    s = napi_unwrap(env, object, &native);
    // A wrap that holds a null pointer is refused with InvalidArg. `error` is written only on
    // failure.
    if (s != napi_ok || !native) return refuse(s != napi_ok ? s : napi_invalid_arg);
    return native;
}

}  // namespace tellsar::napi
