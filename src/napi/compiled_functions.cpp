/*
 * Keeps one EnvFunctions per environment in a process-wide map guarded by a mutex. functions_of
 * makes it on first use and registers a cleanup hook that releases its references, drops its map
 * entry and frees it at teardown. compiled gives callers outside the templates a way into
 * builder_for.
 */
#include "napi/compiled_functions.h"

#include <mutex>

namespace tellsar::napi::tape {

namespace {

std::mutex g_mutex;
// Never destroyed: environments may be torn down after static destructors ran.
auto* g_functions = new std::unordered_map<napi_env, EnvFunctions*>();

void drop_functions(void* arg) {
    auto* f = static_cast<EnvFunctions*>(arg);
    for (auto& [key, ref] : f->refs) napi_delete_reference(f->env, ref);
    {
        std::lock_guard lock(g_mutex);
        g_functions->erase(f->env);
    }
    delete f;
}

}  // namespace

EnvFunctions* functions_of(napi_env env) {
    std::lock_guard lock(g_mutex);
    auto it = g_functions->find(env);
    if (it != g_functions->end()) return it->second;
    auto* f = new EnvFunctions{env, {}};
    // Without the hook the entry could never be freed, so it is neither stored nor returned, and a
    // later call for the same environment tries again.
    if (napi_add_env_cleanup_hook(env, drop_functions, f) != napi_ok) {
        delete f;
        return nullptr;
    }
    g_functions->emplace(env, f);
    return f;
}

void clear_pending(napi_env env) {
    bool pending = false;
    napi_value ignored = nullptr;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) napi_get_and_clear_last_exception(env, &ignored);
}

std::optional<napi_value> compiled(napi_env env, const void* key,
                                   const std::function<std::optional<std::string>()>& source) {
    return builder_for(env, key, source);
}

}  // namespace tellsar::napi::tape
