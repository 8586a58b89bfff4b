// The road of the generic record writer (napi/record_js.h) for one record of
// plain values (texts, numbers, booleans, enums): a function compiled once per
// record description and environment takes the values as its arguments and
// assigns them in declaration order. A lone record, an order notification
// say, then costs one call into JavaScript and one Node-API call per value,
// where the tape road (napi/record_tape.h) makes typed arrays and tables
// through several calls before its builder runs, and the property-by-property
// road defines each property through a generic lookup of its name.
//
// The function writes what the other roads write: present values in
// declaration order by ordinary assignment, absent ones (undefined as an
// argument) left off, enums as their names. It names no global.
//
// std::nullopt when this road cannot be taken (a record with a nested record
// or a list, more fields than it takes, a property name that is no plain
// identifier, a Node-API call that failed): nothing of its making is left
// pending then. An exception thrown by a setter of the program's while the
// function assigned stays pending and is given as the failure, as on the
// tape road.
#pragma once

#include <node_api.h>

#include <optional>

#include "common/result.h"
#include "json/record.h"

namespace tellsar::napi::args {

// The most fields a record may have for this road.
inline constexpr size_t kMaxFields = 64;

std::optional<Result<napi_value>> record_to_js(napi_env env, const json::RecordDesc& desc, const void* record);

}  // namespace tellsar::napi::args
