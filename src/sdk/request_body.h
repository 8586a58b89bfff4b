// A compact JSON object of string members, in the given order: the bodies of
// login and API-authorization requests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/writer.h"

namespace tellsar::sdk {

inline std::string string_object(
    std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    json::ObjectWriter w;
    w.open();
    for (const auto& [key, value] : members) w.string_member(key, value);
    return std::move(w).close();
}

}  // namespace tellsar::sdk
