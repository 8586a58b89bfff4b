// connectWebsocket and the four callback-registering methods of CoreSdk.
#include <string>

#include "addon/classes.h"
#include "log/log.h"
#include "napi/convert.h"
#include "napi/error.h"
#include "napi/props.h"
#include "napi/registry.h"

namespace tellsar::addon {

namespace {

// Failures of connectWebsocket read "GenericFailure, " and the cause.
Error connect_error(const Error& cause) { return Error{"GenericFailure, " + cause.message}; }

std::string exception_text(napi_env env, napi_value exception) {
    napi_valuetype type = napi_undefined;
    napi_value text = exception;
    if (napi_typeof(env, exception, &type) == napi_ok && type == napi_object) {
        if (auto message = napi::get_property(env, exception, "message")) text = message.value();
    }
    napi_value coerced = nullptr;
    if (napi_coerce_to_string(env, text, &coerced) != napi_ok) {
        napi_value ignored = nullptr;
        napi_get_and_clear_last_exception(env, &ignored);
        return "Invalid URL";
    }
    auto s = napi::to_string(env, coerced);
    return s ? s.value() : "Invalid URL";
}

constexpr const char* kUrlParser = "notification URL parser";

// parse(text, base) -> [protocol, hostname, port, host, pathname, search,
// href] of `text` resolved against `base` (when not undefined), by the host's
// URL class and the getters of its prototype as they were when the module
// loaded: the text holds the access token, and a program that replaced URL
// later must not see it. Calling a getter through a bound Function.prototype
// .call of that time leaves later changes to both out.
constexpr std::string_view kUrlParserSource =
    "(function(){\"use strict\";const U=URL,d=Object.getOwnPropertyDescriptors(U.prototype),"
    "call=Function.prototype.call,g=k=>call.bind(d[k].get),protocol=g(\"protocol\"),hostname=g(\"hostname\"),"
    "port=g(\"port\"),host=g(\"host\"),pathname=g(\"pathname\"),search=g(\"search\"),href=g(\"href\");"
    "return function(text,base){const u=new U(text,base);"
    "return [protocol(u),hostname(u),port(u),host(u),pathname(u),search(u),href(u)];};})()";

Result<napi_value> make_url_parser(napi_env env) {
    return napi::run_source(env, kUrlParserSource, "Failed to make the URL parser");
}

// `text` (resolved against `base` when given) parsed by the host's URL class,
// which follows the WHATWG URL Standard. A redirect may name the http
// schemes; they mean the WebSocket ones.
Result<ws::Endpoint> parse_url(napi_env env, const std::string& text, const std::string* base) {
    auto parser = napi::load_value(env, kUrlParser);
    if (!parser) return fail(napi::status_error(napi_generic_failure, "Failed to parse URL"));
    napi_value undefined = nullptr, parts_array = nullptr;
    napi_value argv[2] = {nullptr, nullptr};
    napi_status s = napi_get_undefined(env, &undefined);
    argv[1] = undefined;
    if (s == napi_ok) s = napi_create_string_utf8(env, text.data(), text.size(), &argv[0]);
    if (s == napi_ok && base) s = napi_create_string_utf8(env, base->data(), base->size(), &argv[1]);
    if (s == napi_ok) s = napi_call_function(env, undefined, parser.value(), 2, argv, &parts_array);
    if (s == napi_pending_exception) {
        napi_value exception = nullptr;
        napi_get_and_clear_last_exception(env, &exception);
        return fail(exception_text(env, exception));
    }
    if (s != napi_ok) return fail(napi::status_error(s, "Failed to parse URL"));

    // protocol, hostname, port, host, pathname, search, href: elements of an
    // array literal, read without reaching any prototype.
    std::string parts[7];
    for (uint32_t i = 0; i < 7; ++i) {
        napi_value part = nullptr;
        if (napi_status e = napi_get_element(env, parts_array, i, &part); e != napi_ok)
            return fail(napi::status_error(e, "Failed to parse URL"));
        auto text_part = napi::to_string(env, part);
        if (!text_part) return fail(std::move(text_part).error());
        parts[i] = std::move(text_part).value();
    }
    ws::Endpoint ep;
    ep.href = std::move(parts[6]);
    ep.scheme = parts[0].substr(0, parts[0].size() - (parts[0].ends_with(':') ? 1 : 0));
    if (base && ep.scheme == "http") ep.scheme = "ws";
    if (base && ep.scheme == "https") ep.scheme = "wss";
    ep.host = parts[1];
    if (ep.host.size() >= 2 && ep.host.front() == '[' && ep.host.back() == ']') ep.host = ep.host.substr(1, ep.host.size() - 2);
    if (!parts[2].empty()) ep.port = static_cast<uint16_t>(std::stoul(parts[2]));
    else ep.port = ep.scheme == "wss" ? 443 : 80;
    ep.host_header = parts[3];
    ep.target = parts[4] + parts[5];
    return ep;
}

void on_env_teardown(void* arg) {
    auto* sdk = static_cast<JsCoreSDK*>(arg);
    sdk->cleanup_env = nullptr;
    end_notifications(nullptr, *sdk);
}

}  // namespace

void register_notification_load_values() { napi::register_load_value(kUrlParser, make_url_parser); }

void end_notifications(napi_env env, JsCoreSDK& sdk) {
    if (env && sdk.cleanup_env) napi_remove_env_cleanup_hook(env, on_env_teardown, &sdk);
    sdk.cleanup_env = nullptr;
    sdk.event_callbacks->end(env);
}

napi_value connect_websocket(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto call = core_call<0>(env, info);
        if (!call) return fail(std::move(call).error());
        JsCoreSDK& sdk = *call->sdk;
        std::string text, token;
        {
            std::lock_guard lock(sdk.sdk_handler->mutex);
            const auto& client = sdk.sdk_handler->state.client;
            text = ws::notification_url_text(client.base_url, client.token);
            token = client.token;
        }
        // Parsed after the lock is released: the host's URL class is
        // JavaScript, and nothing it might run may find the lock taken.
        auto endpoint = parse_url(env, text, nullptr);
        if (!endpoint) return fail(connect_error(endpoint.error()));
        const std::string href = endpoint->href;

        ws::HandshakeOptions options;
        options.secret = token;
        options.resolve = [env](std::string_view location, const ws::Endpoint& from) {
            return parse_url(env, std::string(location), &from.href);
        };
        auto socket = ws::connect(std::move(endpoint).value(), options);
        if (!socket) return fail(connect_error(socket.error()));
        TLOG(Debug, ws::kWebsocketTarget, "Successfully connected to WebSocket: " + ws::masked_url(href));

        // Open, it holds the CoreSdk and the process until its end.
        auto& events = *sdk.event_callbacks;
        if (auto ready = events.prepare(env, call->args.self); !ready) return fail(connect_error(ready.error()));
        auto connection = ws::WebSocketConnection::start(std::move(socket).value(), events.begin());
        if (!connection) {
            events.abandon(env);
            return fail(connect_error(connection.error()));
        }
        if (!sdk.cleanup_env && napi_add_env_cleanup_hook(env, on_env_teardown, &sdk) == napi_ok)
            sdk.cleanup_env = env;
        if (sdk.listener_starter.joinable()) sdk.listener_starter.detach();
        sdk.listener_starter = connection.value()->take_starter();
        events.hold(env, std::move(connection).value());
        napi_value undefined = nullptr;
        napi_get_undefined(env, &undefined);
        return undefined;
    });
}

template <ws::Slot S>
napi_value set_callback(napi_env env, napi_callback_info info) {
    return napi::guarded(env, [&]() -> Result<napi_value> {
        auto call = core_call<1>(env, info);
        if (!call) return fail(std::move(call).error());
        if (auto r = call->sdk->event_callbacks->install(env, call->args.self, S, call->args.argv[0]); !r)
            return fail(std::move(r).error());
        napi_value undefined = nullptr;
        napi_get_undefined(env, &undefined);
        return undefined;
    });
}

template napi_value set_callback<ws::Slot::Order>(napi_env, napi_callback_info);
template napi_value set_callback<ws::Slot::Filled>(napi_env, napi_callback_info);
template napi_value set_callback<ws::Slot::Error>(napi_env, napi_callback_info);
template napi_value set_callback<ws::Slot::Disconnected>(napi_env, napi_callback_info);

}  // namespace tellsar::addon
