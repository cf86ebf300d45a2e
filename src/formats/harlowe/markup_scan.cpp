/*
 * Reads a passage body once from left to right and gathers literal spans, string spans and bracket
 * findings. A stack of open macro calls, groupings and hooks decides how the next byte is read:
 * with a call or grouping on top the walk is in code, with a hook on top or an empty stack it is
 * in prose. scan_markup runs a Walker over the body, and the masking functions blank the literal
 * spans it returns. ParenMatcher uses the same string_end and is_possessive, so both agree on
 * where a string ends.
 */
#include "formats/harlowe/markup_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "core/text.hpp"

namespace tolm_formats::harlowe {

namespace {

using plugin::FormatDiagnostic;
using tolm_core::ByteRange;

// npos is greater than any real position, so link_end can compare search results by size even when
// one of them found nothing.
constexpr std::size_t kNone = std::string_view::npos;
constexpr std::uint8_t kWarning = 1;

FormatDiagnostic warning(const char* message, const char* code, std::size_t start, std::size_t end) {
    return FormatDiagnostic{message, code, start, end, kWarning};
}

// Bytes from 0x80 up count as name bytes, so UTF-8 letters outside ASCII do not cut a name short.
// The cast is needed because a plain char may be negative.
bool is_name_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
           u >= 0x80;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The word must be given in lower case, since only the text is folded, and the position must not
// exceed the size of the text, or the subtraction would wrap round.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view word) {
    if (s.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (lower(s[at + k]) != word[k]) return false;
    }
    return true;
}


constexpr std::array<std::string_view, 3> kRawElements{"script", "style", "textarea"};

class Walker {
public:
    // Holds a view, so the text must outlive the walk. One Walker serves one run: the result is
    // moved out at the end, and the stack and the search state are not reset.
    explicit Walker(std::string_view s) : s_(s) {}

    MarkupScan run() {
        const std::size_t n = s_.size();
        std::size_t i = 0;
        while (i < n) {
            const char c = s_[i];
            if (in_code()) {
                // Tested before the quotes: in "(print: (passage:)'s name)" the apostrophe would
                // otherwise open a string that runs over the last ")" and leaves the call open.
                if (is_possessive(s_, i)) {
                    i += 2;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    const std::size_t end = string_end(s_, i);
                    out_.strings.push_back({i, end});
                    i = end;
                    continue;
                }
                if (c == '(') {
                    const std::size_t opener = macro_opener_length(s_, i);
                    // A parenthesis without a macro name is pushed as well, so that its ")" does
                    // not close the call around it.
                    push(opener > 0 ? Kind::Macro : Kind::Group, i);
                    i += std::max<std::size_t>(opener, 1);
                    continue;
                }
                if (c == ')') {
                    // In code the top frame is a call or a grouping, so the stack is not empty
                    // here and no index in hooks_ loses its frame.
                    stack_.pop_back();
                    ++i;
                    continue;
                }
            } else {
                if (c == '(') {
                    if (const std::size_t opener = macro_opener_length(s_, i)) {
                        push(Kind::Macro, i);
                        i += opener;
                        continue;
                    }
                } else if (c == '`') {
                    std::size_t run = 1;
                    while (i + run < n && s_[i + run] == '`') ++run;
                    // A run that nothing closes is skipped whole; stepping by one byte would read
                    // "```" again as a run of two and might find a closer for that.
                    if (const auto end = verbatim_end(i, run)) {
                        out_.literal.push_back({i, *end});
                        i = *end;
                    } else {
                        i += run;
                    }
                    continue;
                } else if (c == '<') {
                    if (const auto end = comment_end(i)) {
                        out_.literal.push_back({i, *end});
                        i = *end;
                        continue;
                    }
                    if (const auto end = element_end(i)) {
                        out_.literal.push_back({i, *end});
                        i = *end;
                        continue;
                    }
                }
            }
            const bool doubled = i + 1 < n && s_[i + 1] == c;
            if (c == '[' && doubled) {
                // A whole link is jumped over, so quotes, parentheses and brackets in its text
                // never reach the stack.
                if (const auto end = link_end(i)) {
                    i = *end;
                } else if (brackets_.find(s_, i + 2) == kNone) {
                    // No "]" follows, so no later "[[" can be closed either; keeping the first one
                    // gives a single finding for all of them.
                    if (!open_link_) open_link_ = i;
                    i += 2;
                } else {
                    // A hook, as in "[[//Saving//]<slot|…]"; the next "["
                    // is read again.
                    push(Kind::Hook, i);
                    ++i;
                }
                continue;
            }
            if (c == '[') {
                push(Kind::Hook, i);
            } else if (c == ']') {
                // A "]" closes an open hook even when another "]" follows, so with two hooks open
                // "]]" closes both, one per round. A pair is reported as one stray "]]" only when
                // no hook is open.
                if (!close_hook()) {
                    if (doubled) {
                        out_.links.push_back(
                            warning("Unexpected `]]` without matching `[[`", "hl-broken-link", i, i + 2));
                        i += 2;
                        continue;
                    }
                    out_.hooks.push_back(warning("Unexpected `]` without matching `[`", "hl-unclosed-hook", i, i + 1));
                }
            }
            ++i;
        }

        // Calls still on the stack at the end of the text compete with those that close_hook
        // dropped earlier.
        note_open_macro(0);
        if (open_command_) {
            out_.commands.push_back(warning("Unclosed parenthetical command — missing `)`", "hl-unclosed-command",
                                            *open_command_, *open_command_ + 1));
        }
        if (open_link_) {
            out_.links.push_back(
                warning("Unclosed link `[[` — missing `]]`", "hl-broken-link", *open_link_, *open_link_ + 2));
        }
        // The stack is in text order, so the first hook frame is the outermost one left open, and
        // the hooks inside it are not reported.
        for (const Frame& f : stack_) {
            if (f.kind != Kind::Hook) continue;
            out_.hooks.push_back(warning("Unclosed hook `[` — missing `]`", "hl-unclosed-hook", f.pos, f.pos + 1));
            break;
        }
        return std::move(out_);
    }

private:
    enum class Kind : std::uint8_t { Macro, Group, Hook };
    struct Frame {
        Kind kind;
        std::size_t pos;
    };

    bool in_code() const { return !stack_.empty() && stack_.back().kind != Kind::Hook; }

    // Just past the link starting at the "[[" at `i`, when a whole link
    // follows: "[[" not followed by "[", then either text without "]" that
    // is not empty, or text holding single "]" but no "|", then "]]".
    std::optional<std::size_t> link_end(std::size_t i) {
        if (i + 2 >= s_.size() || s_[i + 2] == '[') return std::nullopt;
        const std::size_t close = closers_.find(s_, i + 2);
        if (close == kNone) return std::nullopt;
        // No single "]" stands before the closer: for "[[Next]]" at 0 both searches give 6 and the
        // result is 8. For "[[]]" both give 2, which is an empty text and so no link.
        if (brackets_.find(s_, i + 2) >= close) {
            if (close > i + 2) return close + 2;
            return std::nullopt;
        }
        // Here the text holds a lone "]": "[[a]b]]" has its closer at 5 and no "|", so it ends at
        // 7, while a "|" before the closer makes the brackets hooks.
        if (pipes_.find(s_, i + 2) > close) return close + 2;
        return std::nullopt;
    }

    // Just past the run of exactly `run` backquotes that closes the run at `i`.
    std::optional<std::size_t> verbatim_end(std::size_t i, std::size_t run) {
        // When no run of this length follows one position, none follows a later one, so a failed
        // search is not repeated for the rest of the walk.
        const auto failed = no_verbatim_closer_.find(run);
        if (failed != no_verbatim_closer_.end() && failed->second <= i) return std::nullopt;
        std::size_t k = i + run;
        while ((k = s_.find('`', k)) != kNone) {
            std::size_t e = k;
            while (e < s_.size() && s_[e] == '`') ++e;
            // Runs of another length are part of the text: from "``a`b``" at 0 the single
            // backquote at 3 is passed over and the pair at 5 closes, giving 7.
            if (e - k == run) return e;
            k = e;
        }
        no_verbatim_closer_[run] = i;
        return std::nullopt;
    }

    // Just past an HTML comment starting at `i`: "<!--" up to the first "-->"
    // after it. Harlowe shows nothing of a comment; one that nothing closes
    // is text.
    std::optional<std::size_t> comment_end(std::size_t i) {
        if (s_.compare(i, 4, "<!--") != 0) return std::nullopt;
        // Starting after the four opening bytes keeps the opener's own dashes from serving as the
        // closer, as they would in "<!-->".
        const std::size_t close = comment_closers_.find(s_, i + 4);
        if (close == kNone) return std::nullopt;
        return close + 3;
    }

    // Just past a script, style or textarea element starting at `i`.
    std::optional<std::size_t> element_end(std::size_t i) {
        for (std::size_t e = 0; e < kRawElements.size(); ++e) {
            const std::string_view name = kRawElements[e];
            if (!starts_with_ci(s_, i + 1, name)) continue;
            const std::size_t after = i + 1 + name.size();
            // The name has to end here, so a longer element name that merely begins with "script"
            // is not taken for a raw element.
            if (after >= s_.size() || (s_[after] != '>' && s_[after] != ' ' && s_[after] != '\t' &&
                                       s_[after] != '\n' && s_[after] != '\r')) {
                continue;
            }
            const std::size_t tag_end = s_.find('>', after);
            if (tag_end == kNone || no_element_closer_[e] <= i) return std::nullopt;
            for (std::size_t k = s_.find("</", tag_end); k != kNone; k = s_.find("</", k + 2)) {
                // The closing tag counts only with ">" directly after the name. For a script
                // element with the one-byte text "x", starting at 0, the closing tag is at 9 and
                // the result is 9 + 3 + 6 = 18.
                if (starts_with_ci(s_, k + 2, name) && k + 2 + name.size() < s_.size() &&
                    s_[k + 2 + name.size()] == '>') {
                    return k + 3 + name.size();
                }
            }
            no_element_closer_[e] = i;
            return std::nullopt;
        }
        return std::nullopt;
    }

    // Closes the innermost open hook, leaving any macro call opened inside
    // it unclosed; false when no hook is open.
    bool close_hook() {
        if (hooks_.empty()) return false;
        const std::size_t k = hooks_.back();
        hooks_.pop_back();
        // Must come before the resize, which removes the hook's frame and those above it, and with
        // them the positions of calls left open inside the hook.
        note_open_macro(k + 1);
        stack_.resize(k);
        return true;
    }

    void push(Kind kind, std::size_t pos) {
        // The index is taken before the push, so it is the one the new frame gets.
        if (kind == Kind::Hook) hooks_.push_back(stack_.size());
        stack_.push_back({kind, pos});
    }

    // Remembers the outermost macro call among the open frames from `from`
    // on, when it opened after the one remembered so far.
    void note_open_macro(std::size_t from) {
        for (std::size_t k = from; k < stack_.size(); ++k) {
            if (stack_[k].kind != Kind::Macro) continue;
            // In "[(a:][(b:]" the first "]" records the call at 1 and the second replaces it by
            // the one at 6, so the last such call is reported.
            if (!open_command_ || *open_command_ < stack_[k].pos) open_command_ = stack_[k].pos;
            return;
        }
    }

    std::string_view s_;
    MarkupScan out_;
    std::vector<Frame> stack_;
    std::vector<std::size_t> hooks_;  // indices of the open hooks in stack_
    std::optional<std::size_t> open_command_;
    std::optional<std::size_t> open_link_;
    // These finders rely on positions that never go back, which holds because the walk only moves
    // forward and each is asked at a fixed distance from it.
    NextOf closers_{"]]"};
    NextOf brackets_{"]"};
    NextOf pipes_{"|"};
    NextOf comment_closers_{"-->"};
    std::unordered_map<std::size_t, std::size_t> no_verbatim_closer_;
    // Indexed like kRawElements: the position from which a search for that element's closing tag
    // failed. The initial kNone lies beyond any position and so blocks no search.
    std::array<std::size_t, kRawElements.size()> no_element_closer_{kNone, kNone, kNone};
};

}  // namespace

// A line break after the "s" does not count as a blank. The last test accepts the no-break space,
// which is the two bytes C2 A0 in UTF-8.
bool is_possessive(std::string_view text, std::size_t i) {
    if (i + 2 >= text.size() || text[i] != '\'' || text[i + 1] != 's') return false;
    const char c = text[i + 2];
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') return true;
    return c == '\xC2' && i + 3 < text.size() && text[i + 3] == '\xA0';
}

// The result is a key for comparing, not for display: "my_hook-2" and "myhook2" both give
// "myhook2".
std::string insensitive_name(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        if (c != '-' && c != '_') key += tolm_core::text::ascii_lower(c);
    }
    return key;
}

// Does not check that a "(" stands at the given position; the walk does so before it calls.
// "(set:" gives 5, "($x:" gives 4, and "(:" gives 0 because the name is empty.
std::size_t macro_opener_length(std::string_view s, std::size_t i) {
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '$') ++j;
    const std::size_t name = j;
    while (j < s.size() && is_name_byte(s[j])) ++j;
    if (j == name || j >= s.size() || s[j] != ':') return 0;
    if (j + 1 < s.size() && s[j + 1] == '/') return 0;
    return j + 1 - i;
}

std::size_t string_end(std::string_view s, std::size_t open) {
    const char quote = s[open];
    std::size_t j = open + 1;
    while (j < s.size() && s[j] != quote) j += s[j] == '\\' ? 2 : 1;
    // A backslash as the last byte moves j one past the end, so the result is held to the size of
    // the text.
    return j < s.size() ? j + 1 : s.size();
}

MarkupScan scan_markup(std::string_view body) { return Walker(body).run(); }

std::string_view mask_literal_text(std::string_view body, std::string& storage) {
    // A literal span starts with a backquote or "<", so a body with neither needs no scan.
    if (body.find('`') == kNone && body.find('<') == kNone) return body;
    return mask_literal_text(body, scan_markup(body).literal, storage);
}

// The spans must come from a scan of this same body, since they index the copy unchecked. The
// returned view may point into storage, which must then outlive it unchanged.
std::string_view mask_literal_text(std::string_view body, const std::vector<ByteRange>& literal,
                                   std::string& storage) {
    if (literal.empty()) return body;
    storage.assign(body);
    for (const ByteRange& span : literal) {
        for (std::size_t k = span.start; k < span.end; ++k) {
            // Blanks are written byte for byte, so "a`b`c" becomes "a   c" and the "c" stays at 4;
            // kept line breaks leave the line structure as it was.
            if (storage[k] != '\n') storage[k] = ' ';
        }
    }
    return storage;
}

}  // namespace tolm_formats::harlowe
