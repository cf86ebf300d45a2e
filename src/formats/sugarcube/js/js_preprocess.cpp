/*
 * Turns TwineScript into text a JavaScript parser accepts and keeps a ledger of each replacement.
 * A single left-to-right scan copies strings and comments untouched, rewrites variables, def/ndef
 * tests and operator words, and copies the rest byte for byte. Because the scan moves one way, the
 * ledger is sorted by position in both texts, and the position lookups rely on that order for
 * their binary searches. Those lookups then carry parser positions back to the input, or rebuild
 * input text from a range of code.
 */
#include "formats/sugarcube/js/js_preprocess.hpp"

#include "core/module_logger.hpp"
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "core/text.hpp"

namespace tolm_formats::sugarcube::js::js_preprocess {
namespace {

constexpr const char* kLogTarget = "tolm_formats::sugarcube::js::js_preprocess";

std::shared_ptr<spdlog::logger> logger() { return tolm_core::module_logger(std::string(kLogTarget)); }

// `$` is left out, so it ends a name and counts as a word boundary for the character after it.
bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_start(char c) { return is_alpha(c) || c == '_'; }

struct OperatorWord {
    std::string_view word;
    std::string_view op;
};

// Longest words first, so that `isnot` wins over `is`.
constexpr std::array<OperatorWord, 12> kOperatorWords{{
    {"isnot", "!=="},
    {"and", "&&"},
    {"not", "!"},
    {"gte", ">="},
    {"lte", "<="},
    {"neq", "!=="},
    {"eq", "==="},
    {"is", "==="},
    {"gt", ">"},
    {"lt", "<"},
    {"or", "||"},
    {"to", "="},
}};

// Each step of the scan either copies input unchanged or calls `substitute`, so input and code
// differ nowhere but in recorded substitutions. The output object is held by reference and must
// outlive the rewriter.
class Rewriter {
public:
    Rewriter(std::string_view text, PreprocessedJs& out, Dialect dialect)
        : text_(text), out_(out), twine_(dialect == Dialect::TwineScript) {}

    // The order of the branches matters: quotes and comments are tried first, so a `$name` or an
    // `and` inside them is skipped whole and never reaches the rewriting branches.
    void run() {
        const std::size_t n = text_.size();
        std::size_t i = 0;
        while (i < n) {
            const char c = text_[i];
            if (c == '"' || c == '\'') {
                i = copy_string(i);
            } else if (c == '/' && i + 1 < n && text_[i + 1] == '/') {
                // The line feed is copied with the comment; a comment on the last line, with no
                // line feed, runs to the end of the text.
                std::size_t lf = text_.find('\n', i + 2);
                std::size_t end = lf == std::string_view::npos ? n : lf + 1;
                copy(i, end);
                i = end;
            } else if (c == '/' && i + 1 < n && text_[i + 1] == '*') {
                std::size_t close = text_.find("*/", i + 2);
                std::size_t end = close == std::string_view::npos ? n : close + 2;
                copy(i, end);
                i = end;
            } else if (c == '$' && i + 1 < n && text_[i + 1] == '$') {
                // Both signs are consumed together; otherwise the second one would start a
                // variable on the next turn.
                copy(i, i + 2);
                i += 2;
            } else if (twine_ && c == '$' && i + 1 < n && is_name_start(text_[i + 1])) {
                // The path is folded into one identifier: `$a.b` becomes `State_variables_a_b`.
                // This prefix is 16 bytes long, as is the temporary one, and the demangling in
                // js_var_access.cpp cuts names at that length.
                std::string mangled = "State_variables_";
                std::size_t end = read_variable(i, mangled);
                substitute(i, end, mangled);
                i = end;
            } else if (twine_ && (c == 'd' || c == 'n') && at_boundary(i) && !after_dot(i) && try_def(i)) {
                i = last_end_;
            } else if (twine_ && c == '_' && at_boundary(i) && i + 1 < n && is_name_start(text_[i + 1])) {
                // Here the name alone is replaced and a path stays in the code: `_x.y` becomes
                // `State_temporary_x.y`, unlike the story variables above.
                std::size_t end = i + 1;
                while (end < n && is_ident(text_[end])) ++end;
                std::string mangled = "State_temporary_";
                mangled.append(text_.substr(i + 1, end - i - 1));
                substitute(i, end, mangled);
                i = end;
            } else if (twine_ && is_alpha(c) && at_boundary(i) && !after_dot(i) && try_operator_word(i)) {
                i = last_end_;
            } else {
                // At least one byte is consumed for any position inside the text, which guarantees
                // that the loop ends.
                i += push_utf8_char(text_, i, out_.code);
            }
        }
    }

private:
    // Keeps the `and` in `band` from being read as an operator; `word_at` checks the other side of
    // the word.
    bool at_boundary(std::size_t i) const { return i == 0 || !is_ident(text_[i - 1]); }

    // A word right after a "." (blanks between allowed) is a property name,
    // as in jQuery's `.is(` and `.not(`, and is never rewritten.
    bool after_dot(std::size_t i) const {
        while (i > 0) {
            const char p = text_[i - 1];
            if (p == ' ' || p == '\t' || p == '\n' || p == '\r') {
                --i;
                continue;
            }
            return p == '.';
        }
        return false;
    }

    // Tests the right edge alone, so `or` does not match in `order`. Callers must have checked the
    // left edge with `at_boundary`.
    bool word_at(std::size_t i, std::string_view word) const {
        if (text_.substr(i, word.size()) != word) return false;
        const std::size_t after = i + word.size();
        return after >= text_.size() || !is_ident(text_[after]);
    }

    void copy(std::size_t from, std::size_t to) { out_.code.append(text_.substr(from, to - from)); }

    std::size_t copy_string(std::size_t i) {
        const char quote = text_[i];
        const std::size_t n = text_.size();
        std::size_t j = i + 1;
        while (j < n) {
            if (text_[j] == '\\') {
                // Skipping the escaped character keeps the `\"` in `"a\"b"` from ending the
                // string. The clamp covers a backslash that is the last byte; an unclosed string
                // runs to the end of the text.
                j = std::min(n, j + 2);
                continue;
            }
            if (text_[j++] == quote) break;
        }
        copy(i, j);
        return j;
    }

    // Reads the variable whose sigil is at `i` (name and dotted path) and
    // appends its name and path segments, each after "_", to `mangled`.
    std::size_t read_variable(std::size_t i, std::string& mangled) const {
        const std::size_t n = text_.size();
        std::size_t j = i + 1;
        while (j < n && is_ident(text_[j])) ++j;
        // `$a.b` and `$a_b` both give `a_b` here. The code alone cannot tell them apart, which is
        // why the substitution keeps the source text.
        mangled.append(text_.substr(i + 1, j - i - 1));
        // A dot with blanks after it («$list. find(…)», a line joined by
        // nobr) stays in the code: JavaScript reads the property after them.
        while (j + 1 < n && text_[j] == '.' && is_ident(text_[j + 1])) {
            ++j;
            std::size_t seg = j;
            while (j < n && is_ident(text_[j])) ++j;
            if (j > seg) {
                mangled.push_back('_');
                mangled.append(text_.substr(seg, j - seg));
            }
        }
        return j;
    }

    // Rewrites a def or ndef test at `i`, together with its operand when that is a variable on the
    // same line. On false nothing has been written and `last_end_` is unchanged, so the caller can
    // go on to its other branches.
    bool try_def(std::size_t i) {
        std::string_view word = text_[i] == 'd' ? "def" : "ndef";
        if (!word_at(i, word)) return false;
        const std::size_t n = text_.size();
        std::size_t j = i + word.size();
        while (j < n && (text_[j] == ' ' || text_[j] == '\t')) ++j;
        if (j + 1 >= n || (text_[j] != '$' && text_[j] != '_') || !is_name_start(text_[j + 1])) {
            // Any other operand: the word becomes the test itself, which
            // applies to whatever expression follows, as SugarCube reads it.
            if (j >= n) return false;
            // The comparison is turned round so that the code ends in `typeof` and the operand can
            // follow: `def foo` becomes `"undefined" !== typeof foo`. The operand is not consumed,
            // so the scan still rewrites any variables in it.
            substitute(i, i + word.size(),
                       word.size() == 3 ? "\"undefined\" !== typeof" : "\"undefined\" === typeof");
            last_end_ = i + word.size();
            return true;
        }
        std::string variable = text_[j] == '$' ? "State_variables_" : "State_temporary_";
        const std::size_t end = read_variable(j, variable);
        // The parentheses keep the test whole beside other operators: in `not def $a` the `!`
        // would otherwise bind to `typeof` alone. The path of a temporary variable is folded in
        // here too, so `def _x.y` tests `State_temporary_x_y`.
        std::string replacement = "(typeof ";
        replacement += variable;
        replacement += word.size() == 3 ? " !== \"undefined\")" : " === \"undefined\")";
        substitute(i, end, replacement);
        last_end_ = end;
        return true;
    }

    bool try_operator_word(std::size_t i) {
        for (const auto& [word, op] : kOperatorWords) {
            if (word_at(i, word)) {
                substitute(i, i + word.size(), std::string(op));
                last_end_ = i + word.size();
                return true;
            }
        }
        return false;
    }

    // Replaces the input range `from` to `to`. The processed range is measured around the append
    // and counts positions in `code`, without `prefix_len`. Calls must come in increasing input
    // order, or the binary searches over the list break.
    void substitute(std::size_t from, std::size_t to, std::string replacement) {
        Substitution s;
        s.source_text.assign(text_.substr(from, to - from));
        s.source_start = from;
        s.source_end = to;
        s.processed_start = out_.code.size();
        out_.code += replacement;
        s.processed_end = out_.code.size();
        s.replacement = std::move(replacement);
        out_.substitutions.push_back(std::move(s));
    }

    std::string_view text_;
    PreprocessedJs& out_;
    // Variables, operator words and the def/ndef tests are TwineScript;
    // plain JavaScript keeps them as the names they are there (`$el` is a
    // JavaScript identifier, not the story variable).
    bool twine_;
    // Where the scan resumes after `try_def` or `try_operator_word`; meaningful right after one of
    // them has returned true.
    std::size_t last_end_ = 0;
};

}  // namespace

std::size_t push_utf8_char(std::string_view text, std::size_t position, std::string& output) {
    if (position >= text.size()) return 0;
    std::size_t len = tolm_core::text::utf8_sequence_length(static_cast<unsigned char>(text[position]));
    // The early return above leaves at least one byte, so the bounds of the clamp are in order. A
    // sequence cut off by the end of the text is copied as far as it goes.
    len = std::clamp<std::size_t>(len, 1, text.size() - position);
    output.append(text.substr(position, len));
    return len;
}

bool is_operator_word(std::string_view word) {
    // These two are missing from the table because `try_def` rewrites them, with a replacement
    // that depends on the operand.
    if (word == "def" || word == "ndef") return true;
    return std::any_of(kOperatorWords.begin(), kOperatorWords.end(),
                       [&](const OperatorWord& entry) { return entry.word == word; });
}

PreprocessedJs preprocess_for_js(std::string_view text, bool enabled, Dialect dialect) {
    PreprocessedJs out;
    out.code.reserve(text.size() + 64);
    if (!enabled) {
        // With no substitutions recorded, positions map straight through, shifted by nothing but
        // `base` and `prefix_len`.
        out.code.assign(text);
        return out;
    }
    Rewriter(text, out, dialect).run();
    return out;
}

const Substitution* PreprocessedJs::substitution_at(std::uint64_t code_position) const {
    auto it = std::partition_point(substitutions.begin(), substitutions.end(),
                                   [&](const Substitution& s) { return s.processed_end <= code_position; });
    // The search finds the first replacement ending after the position, which may still start
    // later. `$a + $b` has replacements at 0 to 17 and 20 to 37: position 17 finds the second,
    // starts before it, and gives null.
    if (it == substitutions.end() || code_position < it->processed_start) return nullptr;
    return &*it;
}

std::size_t PreprocessedJs::first_processed_end_after(std::uint64_t code_position) const {
    auto it = std::partition_point(substitutions.begin(), substitutions.end(),
                                   [&](const Substitution& s) { return s.processed_end <= code_position; });
    // Equals the size of the list when no replacement ends later, so it can start a loop directly.
    return static_cast<std::size_t>(it - substitutions.begin());
}

std::size_t PreprocessedJs::first_source_end_after(std::uint64_t source_position) const {
    auto it = std::partition_point(substitutions.begin(), substitutions.end(),
                                   [&](const Substitution& s) { return s.source_end <= source_position; });
    return static_cast<std::size_t>(it - substitutions.begin());
}

// Outside the replacements the code is a byte-for-byte copy of the input, so
// the shift accumulated before a position is that of the last substitution
// ending at or before it: found by binary search instead of a walk.
std::uint64_t PreprocessedJs::map_to_original(std::uint64_t position) const {
    // A position inside the prefix counts as the start of the code.
    const std::uint64_t q = position >= prefix_len ? position - prefix_len : 0;
    auto it = std::partition_point(substitutions.begin(), substitutions.end(),
                                   [&](const Substitution& s) { return s.processed_end <= q; });
    if (it != substitutions.end() && q >= it->processed_start) return it->source_start + base;
    if (it == substitutions.begin()) return q + base;
    const Substitution& prev = *(it - 1);
    // shift = source_end - processed_end of the previous substitution.
    if (prev.source_end < prev.processed_end && q < prev.processed_end - prev.source_end) {
        const long long shift = static_cast<long long>(prev.source_end) - static_cast<long long>(prev.processed_end);
        logger()->warn("PreprocessedJs::map_to_original: position underflow (processed_pos={}, offset={}), clamping to 0",
                       q, shift);
        return base;
    }
    // In `$a + $b` the plus sign is at 18 in the code: 18 - 17 + 2 gives 3, its place in the
    // input. Subtracting first cannot wrap, since `q` is at or past the end of the previous
    // replacement.
    return q - prev.processed_end + prev.source_end + base;
}

std::pair<std::uint64_t, std::uint64_t> PreprocessedJs::map_range_to_original(std::uint64_t start,
                                                                              std::uint64_t end) const {
    // The end of a replacement maps to the end of its source, so 0 to 17 in `$a + $b` gives 0 to
    // 2. A range strictly inside one replacement collapses to an empty one.
    return {map_to_original(start), map_to_original(end)};
}

std::string PreprocessedJs::original_text(std::uint64_t start, std::uint64_t end) const {
    std::string out;
    std::uint64_t cursor = start >= prefix_len ? start - prefix_len : 0;
    // Cutting at the size of the code drops anything the caller put after it, such as a closing
    // parenthesis.
    const std::uint64_t stop = std::min<std::uint64_t>(end >= prefix_len ? end - prefix_len : 0, code.size());
    for (std::size_t k = first_processed_end_after(cursor); k < substitutions.size(); ++k) {
        const Substitution& s = substitutions[k];
        // A replacement cut by either edge of the range stays as code. For `$a + $b`, the range 0
        // to 25 gives `$a + State`: the first is restored, the second reaches past the end.
        if (s.processed_end > stop) break;
        if (s.processed_start < cursor) continue;
        out.append(code, cursor, s.processed_start - cursor);
        out += s.source_text;
        cursor = s.processed_end;
    }
    if (stop > cursor) out.append(code, cursor, stop - cursor);
    return out;
}

}  // namespace tolm_formats::sugarcube::js::js_preprocess
