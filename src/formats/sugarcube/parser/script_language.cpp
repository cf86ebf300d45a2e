#include "formats/sugarcube/parser/script_language.hpp"

#include <string>

#include "core/js/node.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/extraction.hpp"

namespace tolm_formats::sugarcube::parser::script_language {
namespace {

using tolm_core::text::equals_ignore_ascii_case;

// Whether the quoted argument ends with its closing quote. SugarCube's
// argument lexer fails on a string that a line break or the end of the
// arguments leaves open.
bool closed_string(std::string_view quoted) {
    for (std::size_t i = 1; i < quoted.size(); ++i) {
        if (quoted[i] == '\\') {
            ++i;
        } else if (quoted[i] == '\n') {
            return false;
        } else if (quoted[i] == quoted.front()) {
            return i + 1 == quoted.size();
        }
    }
    return false;
}

// A bare word SugarCube replaces by a value of the running story: a
// variable's, or a setting's or setup's.
bool computed_word(std::string_view word) {
    if (chars::starts_variable(word, 0)) return true;
    for (std::string_view object : {"settings", "setup"}) {
        if (word.size() > object.size() && word.starts_with(object) &&
            (word[object.size()] == '.' || word[object.size()] == '[')) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool reads_language(std::optional<tolm_core::workspace::FormatVersion> version) {
    return !version || *version >= tolm_core::workspace::FormatVersion{2, 37, 0};
}

Language language_of(std::string_view args, std::optional<tolm_core::workspace::FormatVersion> version) {
    if (!reads_language(version)) return Language::JavaScript;
    const std::vector<std::string> arguments = extraction::macro_arguments(args);
    if (arguments.empty()) return Language::JavaScript;
    const std::string& first = arguments.front();
    std::string value;
    switch (first.front()) {
        case '"':
        case '\'':
            if (!closed_string(first)) return Language::None;
            value = tolm_core::js::decode_string_literal(first);
            break;
        case '`':
            return Language::JavaScript;
        default:
            if (computed_word(first)) return Language::JavaScript;
            // Link and image markup make an object, the literal names and
            // numbers no language's name: all of them fail like any other text.
            value = first;
            break;
    }
    if (equals_ignore_ascii_case(value, "javascript")) return Language::JavaScript;
    if (equals_ignore_ascii_case(value, "twinescript")) return Language::TwineScript;
    return Language::None;
}

bool depends_on_version(std::string_view args) { return language_of(args, std::nullopt) != Language::JavaScript; }

}  // namespace tolm_formats::sugarcube::parser::script_language
