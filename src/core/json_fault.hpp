#pragma once
// Where a text stops being JSON, told to its author: the line and column of
// the character at fault and what is wrong there, with a word on the slips
// people make most (comments, a comma before a closing bracket, single
// quotes).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolm_core::json_fault {

// JSON's white space: a space, a tab, a line feed or a carriage return.
inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How many characters of a value the messages quote.
inline constexpr std::size_t kShownCharacters = 40;

// The JSON reader's description with the text it last read (which runs
// from the start of the token at fault, a long string whole) cut down to
// its end, where the fault is.
std::string shortened_description(std::string_view description);

// The description of a reader's exception text, "[json.exception...] parse
// error at line L, column C: description", without the reader's own
// position, shortened as above.
std::string reader_description(std::string_view what);

// "line L, column C" of the character at which the reader stopped after
// `consumed` bytes: columns count characters from 1, and a line break
// that is to blame stands after its line's last character.
std::string author_position(std::string_view text, std::size_t consumed);

// Why text is no JSON, for the author: "line L, column C: this is not valid
// JSON (description)", then the word on a common slip, and a full stop.
std::string syntax_problem(std::string_view text, std::size_t consumed, std::string_view description);

// Where the reader stops on a text that should be one JSON value with
// nothing but white space after it: the bytes it had consumed, and its
// description (reader_description's).
struct Fault {
    std::size_t consumed = 0;
    std::string description;
};
// None when the text is such a value.
std::optional<Fault> first_fault(std::string_view text);

}  // namespace tolm_core::json_fault
