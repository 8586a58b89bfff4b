// A builder's call over a tape: the tape's numbers lent as typed arrays, its
// texts made strings and its lists' arrays made, then the objects built.
#pragma once

#include <node_api.h>

#include <optional>

#include "common/result.h"
#include "napi/tape.h"

namespace tellsar::napi {
struct ListCut;  // napi/record_js.h
}

namespace tellsar::napi::tape {

// The value of the tape, made by the builder. nullopt when a Node-API call
// failed (nothing of it left pending). `cut`, when given, is set when the
// builder of a list threw (the exception pending); `into`, when given, is
// the outermost list's array.
std::optional<Result<napi_value>> run(napi_env env, napi_value builder, Tape& tape, ListCut* cut = nullptr,
                                      napi_value into = nullptr);

}  // namespace tellsar::napi::tape
