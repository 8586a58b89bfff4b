/*
 * Builds a query string from fixed pairs and argument texts.
 */
#include "sdk/query.h"

namespace tellsar::sdk {

std::string build_query(std::span<const QueryKey> keys,
                        std::span<const std::optional<std::string_view>> arg_texts) {
    std::string query;
    for (const QueryKey& k : keys) {
        if (k.arg < 0) {
            http::append_query(query, k.key, k.fixed);
        } else if (const auto& text = arg_texts[static_cast<size_t>(k.arg)]) {
            http::append_query(query, k.key, *text);
        }
    }
    return query;
}

}  // namespace tellsar::sdk
