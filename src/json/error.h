// A JSON reading failure: the reader's message and where it stopped.
#pragma once

#include <cstddef>
#include <string>

namespace tellsar::json {

struct JsonError {
    std::string message;
    size_t line = 0;    // from 1; 0 when the error has no position
    size_t column = 0;  // bytes of that line read so far

    // "{message} at line {L} column {C}", or the bare message without a position.
    std::string text() const {
        if (line == 0) return message;
        std::string out;
        out.reserve(message.size() + 40);
        out += message;
        out += " at line ";
        out += std::to_string(line);
        out += " column ";
        out += std::to_string(column);
        return out;
    }
};

}  // namespace tellsar::json
