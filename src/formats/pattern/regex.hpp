#pragma once
// Regular expressions of the pattern-based format plugins.
//
// Patterns are written in RE2 syntax with two additions: `\s` and `\S` mean
// Unicode White_Space and its complement (RE2's own are ASCII-only), and `\w`
// and `\W` mean Unicode word characters. `\b` and `\B` are refused: a word
// boundary after a word is spelt as an explicit look-ahead group (see
// `find_all`). Texts are searched as UTF-8; a byte that is not part of a
// valid character matches no class.
//
// Each pattern is compiled once, into a function-local static, and shared
// read-only by every thread afterwards:
//
//     const RE2& re_example() {
//         static const RE2& re = compile_pattern("RE_EXAMPLE", R"(\[\[(.+?)\]\])");
//         return re;
//     }
#include <re2/re2.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::pattern {

// The Unicode White_Space code points as RE2 class items (without brackets).
inline constexpr std::string_view kWhiteSpaceItems =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
// Letters, marks, decimal and letter numbers and connector punctuation.
inline constexpr std::string_view kWordItems = "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}";

// Rewrites the `\s \S \w \W` escapes into the Unicode classes; throws
// std::invalid_argument for `\b`, `\B`, or `\S` / `\W` inside a bracket class.
std::string expand_pattern(std::string_view pattern);

// Compiles an expanded pattern (case-sensitive, UTF-8, "^" and "$" at the
// ends of the searched text, "." not matching a line feed). A pattern that
// does not compile throws std::logic_error("invalid regex for NAME: ERROR").
// The returned object lives for the rest of the process.
const RE2& compile_pattern(std::string_view name, std::string_view pattern);

// One match; offsets are byte offsets in the searched text.
class Match {
public:
    Match(std::string_view text, std::vector<re2::StringPiece> groups, std::size_t end);

    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }
    tolm_core::ByteRange span() const { return {start_, end_}; }
    std::string_view str() const { return text_.substr(start_, end_ - start_); }

    // Group 0 is the whole match (up to `end()`); an unmatched group is empty.
    bool has_group(std::size_t i) const;
    std::string_view group(std::size_t i) const;
    std::size_t group_start(std::size_t i) const;
    std::size_t group_end(std::size_t i) const;

private:
    std::string_view text_;
    std::vector<re2::StringPiece> groups_;
    std::size_t start_;
    std::size_t end_;
};

// Every match of `re` over the whole of `text`, left to right, each search
// starting where the previous match ended (so "^" and boundaries keep their
// context). With `lookahead_group`, that group stands for a look-ahead: when
// it took part in a match, the match ends where the group starts and the
// next search begins there.
std::vector<Match> find_all(const RE2& re, std::string_view text,
                            std::optional<std::size_t> lookahead_group = std::nullopt);

// Whether the character that ends right before `pos` is a word character
// (`\w`); false at the start of the text and after an invalid byte.
bool word_char_before(std::string_view text, std::size_t pos);

// Whether the character that starts at `pos` is a word character; false at
// the end of the text and at an invalid byte.
bool word_char_at(std::string_view text, std::size_t pos);

// The matches of a pattern that must begin at a word start, "\b" before a
// pattern whose first character is a word character: like `find_all`, but a
// match counts only where no word character stands right before it, and
// after a refused match the search resumes one character past its start.
std::vector<Match> find_all_at_word_start(const RE2& re, std::string_view text);

}  // namespace tolm_formats::pattern
