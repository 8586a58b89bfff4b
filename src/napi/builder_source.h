// The JavaScript source of a description's builder, which turns a tape
// (napi/tape.h) into the records' objects, from the same walk of the
// description as the tape's; and of the gatherer that hands it the tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/record.h"

namespace tellsar::napi::tape {

// nullopt for a description the builder does not cover (too deep, a list of
// lists, a name that is not a plain identifier).
std::optional<std::string> list_source(const json::ListDesc& desc);
std::optional<std::string> record_source(const json::RecordDesc& desc);

// Its arguments as a new array: a rest parameter is filled by the engine, with
// no assignment a setter on Array.prototype could see.
inline constexpr std::string_view kGather = "(function(){\"use strict\";return function(...t){return t;};})()";

}  // namespace tellsar::napi::tape
