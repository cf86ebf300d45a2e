/*
 * Finds and places the start passage's name in the story data by byte offset, so that an edit can
 * leave the rest of the JSON as it is laid out. Reading and inserting both begin at the first "{"
 * and go on only if nlohmann::json accepts everything from there to the end. The scan that follows
 * can therefore track just depth, strings, colons and commas, and leaves decoding and escaping to
 * the library.
 */
#include "server/handlers/helpers/story_data_start.hpp"

#include <nlohmann/json.hpp>

namespace tolm_server::handlers::helpers::story_data_start {

namespace {

// The end of the JSON string whose opening quote is at `at` (just after its
// closing quote); none when nothing closes it.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
    // Skipping the byte after a backslash keeps an escaped quote from ending the string.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::nullopt;
}

// With exceptions turned off, a failed parse comes back as a discarded value, which gives none
// here.
std::optional<std::string> decoded(std::string_view literal) {
    const auto value = nlohmann::json::parse(literal.begin(), literal.end(), nullptr, false);
    if (value.is_discarded() || !value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace

std::vector<StartValue> start_values(std::string_view text) {
    std::vector<StartValue> out;
    const std::size_t brace = text.find('{');
    if (brace == std::string_view::npos) return out;
    // Only a text the story data reads as an object.
    const std::string_view candidate = text.substr(brace);
    if (!nlohmann::json::accept(candidate.begin(), candidate.end())) return out;
    // Depth 1 is directly inside the outer object, so a "start" key in a nested object or array is
    // passed over.
    int depth = 0;
    // Within the top-level object: whether the next string is a key, and
    // whether the value being read belongs to "start".
    bool want_key = true;
    bool start_member = false;
    for (std::size_t i = brace; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const auto end = string_end(text, i);
            if (!end) break;
            if (depth == 1) {
                const auto value = decoded(text.substr(i, *end - i));
                if (want_key) {
                    start_member = value && *value == "start";
                } else if (start_member && value) {
                    // In {"start":"A"} the value's quote is at 9 and string_end gives 12, so the
                    // range is 10 to 11, just the "A". Repeated "start" members each add an entry.
                    out.push_back({{i + 1, *end - 1}, *value});
                }
            }
            // Lands on the closing quote, which the loop then steps past, so brackets, colons and
            // commas inside strings are never counted.
            i = *end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) break;
        } else if (depth == 1 && c == ':') {
            want_key = false;
        } else if (depth == 1 && c == ',') {
            want_key = true;
            start_member = false;
        }
    }
    return out;
}

std::optional<Insertion> start_insertion(std::string_view text, std::string_view name) {
    const std::size_t brace = text.find('{');
    if (brace == std::string_view::npos) return std::nullopt;
    const std::string_view candidate = text.substr(brace);
    if (!nlohmann::json::accept(candidate.begin(), candidate.end())) return std::nullopt;
    const std::string member = "\"start\": \"" + json_string_content(name) + "\"";
    const std::size_t first = text.find_first_not_of(" \t\r\n", brace + 1);
    // In accepted JSON, anything but a quote here is the "}" of an empty object, so the member
    // needs no comma.
    if (first == std::string_view::npos || text[first] != '"') return Insertion{brace + 1, member};
    // Repeats the white space after the brace: { "a": 1} becomes { "start": "X", "a": 1}.
    return Insertion{first, member + "," + std::string(text.substr(brace + 1, first - brace - 1))};
}

std::string json_string_content(std::string_view value) {
    // The replace handler puts U+FFFD for invalid UTF-8, where the default would throw. Other
    // non-ASCII text is written as it is, and the outer quotes are cut off below.
    const std::string written =
        nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return written.substr(1, written.size() - 2);
}

}  // namespace tolm_server::handlers::helpers::story_data_start
