/*
 * Reduces snippet syntax to its default text with a recursive reader that shares one cursor, i_.
 * The method any copies ordinary characters and hands each unescaped "$" to read_element, which
 * calls any again for the default text of a placeholder, so nesting follows the call stack. When
 * no element can be read, the cursor is still, or again, on the "$", which any then copies like
 * other text. Dropping line breaks is a separate pass that knows nothing of snippets.
 */
#include "server/handlers/helpers/snippet_text.hpp"

#include <optional>

namespace tolm_server::handlers::helpers::snippet_text {

namespace {

// Plain ASCII ranges: the bytes of a multi-byte UTF-8 character match none of these, whether char
// is signed or not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

class Reader {
public:
    explicit Reader(std::string_view snippet) : s_(snippet) {}

    // Text up to the end, or, when `nested`, up to the "}" that closes the
    // enclosing placeholder (left for the caller).
    std::string any(bool nested) {
        std::string out;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A backslash before any other character, or as the last one, is no escape and is
            // copied itself.
            if (c == '\\' && i_ + 1 < s_.size() && (s_[i_ + 1] == '$' || s_[i_ + 1] == '}' || s_[i_ + 1] == '\\')) {
                out += s_[i_ + 1];
                i_ += 2;
                continue;
            }
            // The "}" stays unread so that read_element can tell a closed placeholder from text
            // that ran out.
            if (nested && c == '}') return out;
            if (c == '$') {
                if (auto element = read_element()) {
                    out += *element;
                    continue;
                }
            }
            out += c;
            ++i_;
        }
        return out;
    }

private:
    std::size_t skip(std::size_t at, bool (*accept)(char)) const {
        while (at < s_.size() && accept(s_[at])) ++at;
        return at;
    }

    // At a "$": the plain text of the tab stop, placeholder, choice or
    // variable it starts, the reader moved past it; none, the reader where
    // it was, when it starts none.
    std::optional<std::string> read_element() {
        const std::size_t start = i_;
        std::size_t at = start + 1;
        if (at >= s_.size()) return std::nullopt;
        if (is_digit(s_[at])) {
            // Takes the whole run of digits: "$12a" is one tab stop followed by "a".
            i_ = skip(at, is_digit);
            return std::string();
        }
        if (is_name_start(s_[at])) {
            i_ = skip(at, is_name_char);
            return std::string();
        }
        if (s_[at] != '{') return std::nullopt;
        ++at;
        if (at >= s_.size()) return std::nullopt;
        const bool numbered = is_digit(s_[at]);
        if (numbered) {
            at = skip(at, is_digit);
        } else if (is_name_start(s_[at])) {
            at = skip(at, is_name_char);
        } else {
            return std::nullopt;
        }
        if (at >= s_.size()) return std::nullopt;
        if (s_[at] == '}') {
            i_ = at + 1;
            return std::string();
        }
        if (s_[at] == ':') {
            i_ = at + 1;
            // For "${1:a${2:b}c}" the inner call copies "a", gets "b" from the nested placeholder,
            // copies "c" and stops at the last "}", giving "abc".
            std::string inner = any(true);
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return inner;
            }
            // Nothing closed the placeholder: the inner text is dropped and the cursor returns to
            // the "$", so the text is read again as ordinary characters.
            i_ = start;
            return std::nullopt;
        }
        if (s_[at] == '|' && numbered) return read_choice(start, at + 1);
        return std::nullopt;
    }

    // The options of a choice from `at` to its "|}": the first one.
    std::optional<std::string> read_choice(std::size_t start, std::size_t at) {
        std::string first;
        bool in_first = true;
        while (at < s_.size()) {
            const char c = s_[at];
            // Inside a choice "," and "|" can be escaped too: "${1|a\,b,c|}" gives "a,b". Escapes
            // in later options are still stepped over, so that an escaped "|" does not end the
            // choice.
            if (c == '\\' && at + 1 < s_.size() &&
                (s_[at + 1] == '$' || s_[at + 1] == '}' || s_[at + 1] == '\\' || s_[at + 1] == ',' ||
                 s_[at + 1] == '|')) {
                if (in_first) first += s_[at + 1];
                at += 2;
                continue;
            }
            // Only "|" directly before "}" ends the choice; any other "|" is part of an option.
            if (c == '|' && at + 1 < s_.size() && s_[at + 1] == '}') {
                i_ = at + 2;
                return first;
            }
            if (c == ',') in_first = false;
            else if (in_first) first += c;
            ++at;
        }
        i_ = start;
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::string plain_text(std::string_view snippet) { return Reader(snippet).any(false); }

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace tolm_server::handlers::helpers::snippet_text
