#pragma once
// Where the StoryData passage's JSON names the start passage: the string
// value of its top-level "start" member, which a rename of that passage
// rewrites.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_server::handlers::helpers::story_data_start {

struct StartValue {
    // The bytes between the value's quotes, in offsets of the text read.
    tolm_core::ByteRange content;
    // The value as JSON reads it, escapes decoded.
    std::string value;
};

// The string values of the "start" members of the JSON object that starts at
// the text's first "{" (as the story data is read), in text order. None
// where the text holds no such object.
std::vector<StartValue> start_values(std::string_view text);

// Where a "start" member naming `name` goes into the JSON object that
// starts at the text's first "{", and what to insert there: before the first
// member, with the white space that precedes it, or alone in an empty
// object. None where the text holds no such object.
struct Insertion {
    std::size_t at = 0;
    std::string text;
};
std::optional<Insertion> start_insertion(std::string_view text, std::string_view name);

// `value` written between the quotes of a JSON string.
std::string json_string_content(std::string_view value);

}  // namespace tolm_server::handlers::helpers::story_data_start
