#pragma once
// Rewriting SugarCube code into plain JavaScript: story variables ($name),
// temporary variables (_name), the def/ndef tests and the operator words
// become JavaScript the parser understands. Every rewrite is recorded so that
// positions in the rewritten code map back to the author's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolm_formats::sugarcube::js::js_preprocess {

struct Substitution {
    std::string source_text;  // the replaced input text
    std::string replacement;  // what the code holds in its place
    std::uint64_t source_start = 0;
    std::uint64_t source_end = 0;
    std::uint64_t processed_start = 0;
    std::uint64_t processed_end = 0;
    bool operator==(const Substitution&) const = default;
};

struct PreprocessedJs {
    std::string code;
    // In increasing position order, in both the input and the code.
    std::vector<Substitution> substitutions;
    // Added to every mapped position (the snippet's offset in its passage body).
    std::uint64_t base = 0;
    // Bytes put in front of `code` before parsing (1 for an expression wrapped in parentheses).
    std::uint64_t prefix_len = 0;

    // The input position (plus `base`) of a position in the parsed text. A
    // position inside a replacement maps to the start of the replaced text.
    std::uint64_t map_to_original(std::uint64_t position) const;
    std::pair<std::uint64_t, std::uint64_t> map_range_to_original(std::uint64_t start, std::uint64_t end) const;
    // The input text of a range of the parsed text: the code there, each
    // replacement that lies whole inside the range put back to the text it
    // replaced. It starts at `map_to_original(start)`.
    std::string original_text(std::uint64_t start, std::uint64_t end) const;

    // The substitution whose replacement holds `code_position` (a position in
    // `code`, not counting `prefix_len`); null when none. Binary search.
    const Substitution* substitution_at(std::uint64_t code_position) const;
    // Index of the first substitution whose replacement ends after `code_position`.
    std::size_t first_processed_end_after(std::uint64_t code_position) const;
    // Index of the first substitution whose input range ends after `source_position`.
    std::size_t first_source_end_after(std::uint64_t source_position) const;

    bool operator==(const PreprocessedJs&) const = default;
};

// Which language the text is written in. SugarCube rewrites variables, the
// operator words and the def/ndef tests only in TwineScript (macro
// arguments, print expressions, link setters); script passages, script
// files and the body of a script macro are plain JavaScript, run as
// written, where `$el`, `_x`, `is`, `to` or `eq` are ordinary names.
enum class Dialect { TwineScript, Plain };

// Whether `word` is one of the words TwineScript reads as an operator
// ("to", "is", "and", "gte", "def"…).
bool is_operator_word(std::string_view word);

// Rewrites `text`; with `enabled` false the code is a plain copy.
PreprocessedJs preprocess_for_js(std::string_view text, bool enabled, Dialect dialect = Dialect::TwineScript);

// Appends the whole UTF-8 character starting at `position` (1 to 4 bytes,
// never past the end of `text`) to `output`; returns the bytes copied.
std::size_t push_utf8_char(std::string_view text, std::size_t position, std::string& output);

}  // namespace tolm_formats::sugarcube::js::js_preprocess
