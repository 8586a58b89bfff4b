// The fast road of the generic record writer (napi/record_js.h). Building a
// JavaScript object through Node-API costs a call per value and a generic
// property definition per key; for lists of thousands of records that costs
// several times what reading the JSON did. Here the records are flattened into
// a tape (integers, doubles and a table of distinct texts), and a builder
// function, compiled once per record description and environment, turns the
// tape into the objects in JavaScript, where the engine creates them with its
// own fast paths.
//
// The builder writes exactly what the property-by-property writer writes:
// present fields in declaration order (ordinary assignment, as
// napi_set_named_property does), absent fields left off, enums as their names,
// nested records as objects and lists as arrays of their length. A text that
// occurs many times becomes one JavaScript string, used by every record.
//
// Every function gives std::nullopt when the fast road cannot be taken (a
// description it does not cover, a Node-API call that failed); any JavaScript
// exception it caused is cleared first, and the caller then writes the value
// property by property, which reports its own failure texts.
#pragma once

#include <node_api.h>

#include <optional>

#include "json/record.h"

namespace tellsar::napi::tape {

std::optional<napi_value> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record);
std::optional<napi_value> list_to_js(napi_env env, const json::ListDesc& desc, const void* list);

}  // namespace tellsar::napi::tape
