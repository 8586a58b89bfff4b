// Answers that are a wrapper around one field: reading that field alone, and
// taking its value out with an absent one taken as empty.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "json/error.h"
#include "json/reader.h"
#include "json/record.h"

namespace tellsar::models {

// A wrapper's one field `M`, read exactly as the wrapper reads it.
template <class W, auto M>
auto read_wrapper_value(json::Reader& r)
    -> Result<std::remove_cvref_t<decltype(std::declval<W&>().*M)>, json::JsonError> {
    W w;
    if (auto e = json::read_field_into(r, W::json_desc().fields[0], &w); !e)
        return fail(std::move(e).error());
    return std::move(w.*M);
}

// The field's value, or an empty one where the answer had none.
template <class T>
T value_or_empty(std::optional<T>&& v) {
    return v ? std::move(*v) : T{};
}

}  // namespace tellsar::models
