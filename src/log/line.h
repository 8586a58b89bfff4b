// The program log's lines: "[stamp LEVEL target] message" in base64, a line
// per record, written to the file of the record's day.
#pragma once

#include <ctime>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "log/files.h"
#include "log/log.h"

namespace tellsar::log {

// A record's message as parts that follow each other.
using Message = std::span<const std::string_view>;

std::size_t size_of(Message parts);
std::string joined(Message parts);

// The memory this thread keeps for encoding its next long line.
std::size_t kept_line_capacity();

// Writes each message as a record of one level, target and time, in order.
// Short records are gathered into writes of a few dozen KiB; a long one is
// written alone. A record that cannot be written is reported on stderr.
void write_lines(DailyFile& file, const timespec& time, Level level, std::string_view target,
                 std::span<const Message> messages);

}  // namespace tellsar::log
