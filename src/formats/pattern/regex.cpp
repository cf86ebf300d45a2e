/*
 * Compiles patterns for RE2 and walks their matches over a text. compile_pattern first has
 * expand_pattern spell out the white space and word classes, so every pattern built through it
 * shares one definition of each. find_all and find_all_at_word_start return Match objects whose
 * groups point into the searched text, which must therefore outlive them. RE2 has no look-around,
 * so a captured group stands in for look-ahead, and a check of the preceding character for
 * look-behind.
 */
#include "formats/pattern/regex.hpp"

#include <cctype>
#include <memory>
#include <stdexcept>

#include "core/text.hpp"

namespace tolm_formats::pattern {

// Copies the pattern through, tracking whether the position is inside a bracket class. Escapes are
// consumed as pairs, so "\[" opens no class and "\]" closes none. A lone backslash at the end is
// copied as it is and left for RE2 to reject.
std::string expand_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 64);
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char e = pattern[i + 1];
            ++i;
            switch (e) {
                case 's':
                    // Inside a class the items are spliced in bare, because a nested "[" would be
                    // read as a literal: "[\s,]" becomes "[", the items, then ",]".
                    if (in_class) {
                        out += kWhiteSpaceItems;
                    } else {
                        out += '[';
                        out += kWhiteSpaceItems;
                        out += ']';
                    }
                    continue;
                case 'w':
                    if (in_class) {
                        out += kWordItems;
                    } else {
                        out += '[';
                        out += kWordItems;
                        out += ']';
                    }
                    continue;
                case 'S':
                case 'W':
                    // A negated set cannot be written as items of a surrounding class, so the
                    // pattern is refused instead of changing its meaning.
                    if (in_class) throw std::invalid_argument("negated class escape inside a bracket class");
                    out += "[^";
                    out += e == 'S' ? kWhiteSpaceItems : kWordItems;
                    out += ']';
                    continue;
                case 'b':
                case 'B':
                    if (in_class) break;  // "\b" in a class is a backspace in RE2 syntax; keep it
                    // RE2 decides "\b" by ASCII word characters alone.
                    throw std::invalid_argument("word boundaries must be spelt as look-ahead groups");
                default:
                    break;
            }
            out += '\\';
            out += e;
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out += c;
            // A "]" or "^]" right after the opening bracket is a literal.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
            continue;
        }
        if (in_class && c == ']') in_class = false;
        out += c;
    }
    return out;
}

// Compiles anew on each call and hands out an object that is never freed, so callers should keep
// the reference in a function static, as re_header_detect does. Both kinds of failure surface as
// std::logic_error naming the pattern.
const RE2& compile_pattern(std::string_view name, std::string_view pattern) {
    std::string expanded;
    try {
        expanded = expand_pattern(pattern);
    } catch (const std::invalid_argument& e) {
        throw std::logic_error("invalid regex for " + std::string(name) + ": " + e.what());
    }
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    auto re = std::make_unique<RE2>(expanded, options);
    if (!re->ok()) throw std::logic_error("invalid regex for " + std::string(name) + ": " + re->error());
    // Kept for the life of the process, like the static that holds it.
    return *re.release();
}

// Needs a non-empty groups vector whose first entry matched inside text, since the start is found
// by pointer difference. The end is passed separately because look-ahead may place it before the
// end of groups[0].
Match::Match(std::string_view text, std::vector<re2::StringPiece> groups, std::size_t end)
    : text_(text), groups_(std::move(groups)), end_(end) {
    start_ = static_cast<std::size_t>(groups_[0].data() - text_.data());
}

// A null pointer marks a group that took no part in the match; one that matched empty text has a
// pointer and counts as present.
bool Match::has_group(std::size_t i) const { return i < groups_.size() && groups_[i].data() != nullptr; }

std::string_view Match::group(std::size_t i) const {
    if (i == 0) return str();
    if (!has_group(i)) return {};
    return std::string_view(groups_[i].data(), groups_[i].size());
}

// For an absent group both the start and the end are the match's end, giving an empty range there.
std::size_t Match::group_start(std::size_t i) const {
    if (i == 0) return start_;
    if (!has_group(i)) return end_;
    return static_cast<std::size_t>(groups_[i].data() - text_.data());
}

std::size_t Match::group_end(std::size_t i) const {
    if (i == 0) return end_;
    if (!has_group(i)) return end_;
    return group_start(i) + groups_[i].size();
}

std::vector<Match> find_all(const RE2& re, std::string_view text, std::optional<std::size_t> lookahead_group) {
    std::vector<Match> matches;
    const int count = 1 + re.NumberOfCapturingGroups();
    const re2::StringPiece whole(text.data(), text.size());
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::vector<re2::StringPiece> groups(static_cast<std::size_t>(count));
        if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups.data(), count)) break;
        const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
        std::size_t end = start + groups[0].size();
        // The look-ahead group's text is cut from the match and stays available to the next one:
        // for "a(b)" on "ab" with group 1, the match ends at 1 and the search goes on from "b". If
        // the group took no part, the full end stands.
        if (lookahead_group && *lookahead_group < groups.size() && groups[*lookahead_group].data() != nullptr) {
            end = static_cast<std::size_t>(groups[*lookahead_group].data() - text.data());
        }
        matches.emplace_back(text, std::move(groups), end);
        if (end > pos) {
            pos = end;
        } else {
            // An empty match: step over one character.
            if (pos >= text.size()) break;
            // Rounding up keeps the search from resuming inside a multi-byte character.
            pos = tolm_core::text::ceil_char_boundary(text, pos + 1);
        }
    }
    return matches;
}

namespace {

// Whether the character at [start, start + length) of `text` is a word
// character (`\w`).
bool is_word_char(std::string_view text, std::size_t start, std::size_t length) {
    // Built from the same "\w" expansion as the other patterns, so these checks agree with them on
    // non-ASCII letters.
    static const RE2& word = compile_pattern("RE_WORD_CHAR", R"(\w)");
    return RE2::FullMatch(re2::StringPiece(text.data() + start, length), word);
}

}  // namespace

bool word_char_before(std::string_view text, std::size_t pos) {
    if (pos == 0 || pos > text.size()) return false;
    const auto last = static_cast<unsigned char>(text[pos - 1]);
    if (last < 0x80) return std::isalnum(last) != 0 || last == '_';
    const std::size_t start = tolm_core::text::floor_char_boundary(text, pos - 1);
    const tolm_core::text::Decoded decoded = tolm_core::text::decode_utf8(text, start);
    // A real U+FFFD takes three bytes in UTF-8, so a length of 1 means a byte that did not decode.
    if (decoded.code_point == 0xFFFD && decoded.length == 1) return false;
    // The decoded character must end exactly at pos. With a two-byte letter at 0, pos 2 passes,
    // while pos 1 lies inside the letter and gives false.
    if (start + decoded.length != pos) return false;
    return is_word_char(text, start, decoded.length);
}

bool word_char_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    const auto first = static_cast<unsigned char>(text[pos]);
    if (first < 0x80) return std::isalnum(first) != 0 || first == '_';
    const tolm_core::text::Decoded decoded = tolm_core::text::decode_utf8(text, pos);
    if (decoded.code_point == 0xFFFD && decoded.length == 1) return false;
    return is_word_char(text, pos, decoded.length);
}

// Like find_all without look-ahead, but drops matches that have a word character directly before
// them. The check reads the whole text, so it also sees characters an earlier match consumed: "a"
// on "aa" yields only the first.
std::vector<Match> find_all_at_word_start(const RE2& re, std::string_view text) {
    std::vector<Match> matches;
    const int count = 1 + re.NumberOfCapturingGroups();
    const re2::StringPiece whole(text.data(), text.size());
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::vector<re2::StringPiece> groups(static_cast<std::size_t>(count));
        if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups.data(), count)) break;
        const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = start + groups[0].size();
        if (word_char_before(text, start)) {
            if (start >= text.size()) break;
            // Retries one character past the rejected start, not past its end, so a match
            // beginning inside the rejected stretch is still found: "a[-a]*" on "xa-ab" rejects
            // the match at 1 and accepts the one at 3.
            pos = tolm_core::text::ceil_char_boundary(text, start + 1);
            continue;
        }
        matches.emplace_back(text, std::move(groups), end);
        if (end > pos) {
            pos = end;
        } else {
            if (pos >= text.size()) break;
            pos = tolm_core::text::ceil_char_boundary(text, pos + 1);
        }
    }
    return matches;
}

}  // namespace tolm_formats::pattern
