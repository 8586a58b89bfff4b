// Where a logged text holds hidden values, as a reader of the log reads it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tellsar::http {

// The bytes [begin, end) of a text.
struct Span {
    std::size_t begin;
    std::size_t end;
};

// How many times over a text's escapes are undone: the log's own notation
// around a broker's JSON around a body it echoed, and one more.
inline constexpr std::size_t kEscapeDepth = 4;

// The ranges of `text` that hold one of `values` as a reader of the log reads
// the text: with every escape the log's writers and a broker use undone
// (JSON's \" \\ \/ \b \f \n \r \t and \uXXXX in either case, surrogate pairs
// too; a header record's \xHH; the debugging notation's \u{H} and \0),
// wherever it stands, in a string or not, and again in what that gives, up to
// kEscapeDepth times. A range takes in the whole of each escape it touches;
// ranges come in order, those that overlap or touch joined. Linear in the
// text's size for each value and depth, whatever the text and values.
std::vector<Span> find_values(std::string_view text, std::span<const std::string> values);

// For tests: the bytes the searches for hidden values have read so far in this
// process (as loosely counted).
std::size_t value_search_bytes();

}  // namespace tellsar::http
