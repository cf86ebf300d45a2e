/*
 * Finds the end of a parenthesised call with an explicit stack instead of recursion, so deep
 * nesting does not use up the call stack. One search also records the result of the nested
 * parentheses it passes, and later calls read it from the memo. The text is held as a view and
 * must outlive the matcher.
 */
#include "formats/harlowe/paren_matcher.hpp"

#include "formats/harlowe/markup_scan.hpp"

namespace tolm_formats::harlowe {

namespace {
constexpr std::size_t kUnknown = 0;
constexpr std::size_t kUnclosed = 1;
// Keeps stored ends apart from the two marks: in "(a(b))" the inner end 5 is stored as 7 and the
// outer end 6 as 8.
constexpr std::size_t kEndBias = 2;
}  // namespace

ParenMatcher::ParenMatcher(std::string_view text) : text_(text), memo_(text.size(), kUnknown) {}

std::optional<std::size_t> ParenMatcher::closing_end(std::size_t open) {
    if (open >= text_.size() || text_[open] != '(') return std::nullopt;
    if (memo_[open] == kUnknown) {
        // The walk from a nested "(" is the same as the walk of its own
        // search, so each nested call is resolved once and then jumped over.
        std::vector<std::size_t> open_stack{open};
        std::size_t pos = open + 1;
        while (!open_stack.empty()) {
            if (pos >= text_.size()) {
                for (std::size_t p : open_stack) memo_[p] = kUnclosed;
                break;
            }
            const char c = text_[pos];
            if (is_possessive(text_, pos)) {
                pos += 2;
            } else if (c == '"' || c == '\'') {
                pos = string_end(text_, pos);
            } else if (c == '(') {
                const std::size_t known = memo_[pos];
                if (known == kUnclosed) {
                    // A nested parenthesis that never closes has run to the end of the text, so
                    // those around it cannot close either.
                    for (std::size_t p : open_stack) memo_[p] = kUnclosed;
                    break;
                }
                if (known == kUnknown) {
                    open_stack.push_back(pos);
                    ++pos;
                } else {
                    pos = known - kEndBias;
                }
            } else if (c == ')') {
                memo_[open_stack.back()] = pos + 1 + kEndBias;
                open_stack.pop_back();
                ++pos;
            } else {
                ++pos;
            }
        }
    }
    if (memo_[open] == kUnclosed) return std::nullopt;
    return memo_[open] - kEndBias;
}

}  // namespace tolm_formats::harlowe
