// A compact JSON object of string members, in the given order: the bodies of
// login and API-authorization requests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "models/enums.h"

namespace tellsar::sdk {

inline std::string string_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    models::RequestWriter w;
    w.out += '{';
    for (const auto& [key, value] : members) models::write_str_field(w, key, value);
    w.out += '}';
    return std::move(w.out);
}

}  // namespace tellsar::sdk
