/*
 * Reads HTML start tags out of passage text by hand and finds the end tag that goes with a name.
 * read_start_tag carries most of the work: it takes the tag name, then one attribute per turn of
 * its loop, and answers with nothing as soon as a piece does not fit, so a caller gets a whole tag
 * or none. start_tag_end runs the same reader and keeps just the end position. Names and values
 * are views into the text passed in, which must therefore outlive the StartTag. Positions are byte
 * offsets from the start of that text.
 */
#include "formats/sugarcube/parser/html_tag.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"

namespace tolm_formats::sugarcube::parser::html_tag {
namespace {

using tolm_core::text::decode_utf8;
using tolm_core::text::equals_ignore_ascii_case;

std::size_t skip_space(std::string_view s, std::size_t i) { return chars::skip_unicode_whitespace(s, i); }

// A tag name: a letter and then letters and digits, or a custom element's
// name, which holds a '-' and may hold '.', '_' and letters past ASCII.
std::size_t tag_name_end(std::string_view s, std::size_t i) {
    // Returning `i` itself means that no name stands here; read_start_tag tests for that.
    if (i >= s.size() || !chars::is_ascii_letter(s[i])) return i;
    std::size_t j = i + 1;
    bool custom = false;
    bool plain = true;
    while (j < s.size()) {
        const char c = s[j];
        if (chars::is_ascii_letter(c) || chars::is_ascii_digit(c)) {
            ++j;
        } else if (c == '-' || c == '.' || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
            // A byte from 0x80 up belongs to a longer character, which has to be decoded before
            // white space past ASCII can end the name.
            if (static_cast<unsigned char>(c) >= 0x80 && tolm_core::text::is_unicode_whitespace(decode_utf8(s, j).code_point)) break;
            custom = custom || c == '-';
            plain = false;
            j = chars::next_char(s, j);
        } else {
            break;
        }
    }
    // "my-tag" passes as a custom name, but "a.b" is neither plain nor holds a '-', so it yields
    // no name at all instead of the shorter "a".
    return plain || custom ? j : i;
}

// An attribute name: any characters but controls, white space, quotes, '>',
// '/' and '='.
std::size_t attribute_name_end(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const auto d = decode_utf8(s, i);
        const char32_t c = d.code_point;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || tolm_core::text::is_unicode_whitespace(c) || c == '"' ||
            c == '\'' || c == '>' || c == '/' || c == '=') {
            break;
        }
        i += d.length;
    }
    return i;
}

// '/' is not in the set, so a bare value such as a/b stays whole.
bool ends_bare_value(char c) {
    return c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`';
}

}  // namespace

const Attribute* StartTag::attribute(std::string_view wanted) const {
    // The result points into `attributes` and goes stale once that vector grows or the tag is
    // destroyed.
    for (const auto& a : attributes) {
        if (equals_ignore_ascii_case(a.name, wanted)) return &a;
    }
    return nullptr;
}

std::optional<StartTag> read_start_tag(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '<') return std::nullopt;
    const std::size_t name_end = tag_name_end(text, at + 1);
    if (name_end == at + 1) return std::nullopt;
    StartTag tag;
    tag.start = at;
    tag.name = text.substr(at + 1, name_end - at - 1);
    std::size_t i = name_end;
    while (true) {
        const std::size_t after_space = skip_space(text, i);
        if (after_space < text.size() && text[after_space] == '>') {
            tag.end = after_space + 1;
            // A tag written to end in "/>" is void, even where the '/' is
            // the last character of a bare value (which keeps it).
            tag.self_closing = after_space > at && text[after_space - 1] == '/';
            return tag;
        }
        // "<br/>" comes here: the name ends at 3, where "/>" stands, so the end is 5.
        if (text.substr(after_space, 2) == "/>") {
            tag.end = after_space + 2;
            tag.self_closing = true;
            return tag;
        }
        // Every attribute is parted from what comes before it by white space.
        if (after_space == i) return std::nullopt;
        Attribute attribute;
        attribute.name_start = after_space;
        const std::size_t attribute_end = attribute_name_end(text, after_space);
        // Also ends the loop when the text runs out after white space, and on a lone '/' or quote.
        if (attribute_end == after_space) return std::nullopt;
        attribute.name = text.substr(after_space, attribute_end - after_space);
        // `i` stays right after the name, not at `equals`: in "<input checked disabled>" the next
        // pass must still see the space that parts the two.
        attribute.value_start = attribute.end = i = attribute_end;
        const std::size_t equals = skip_space(text, attribute_end);
        if (equals < text.size() && text[equals] == '=') {
            const std::size_t v = skip_space(text, equals + 1);
            if (v >= text.size()) return std::nullopt;
            if (text[v] == '"' || text[v] == '\'') {
                // Nothing is escaped in a quoted value: it runs to the next quote of the same
                // kind, across '>' and line breaks alike.
                const std::size_t close = text.find(text[v], v + 1);
                if (close == std::string_view::npos) return std::nullopt;
                attribute.quote = text[v];
                attribute.value_start = v + 1;
                attribute.value = text.substr(v + 1, close - v - 1);
                attribute.end = close + 1;
            } else {
                std::size_t e = v;
                while (e < text.size() && !ends_bare_value(text[e]) &&
                       !tolm_core::text::is_unicode_whitespace(decode_utf8(text, e).code_point)) {
                    e = chars::next_char(text, e);
                }
                // "a=>" has an equals sign but no value, which rules out the whole tag.
                if (e == v) return std::nullopt;
                attribute.value_start = v;
                attribute.value = text.substr(v, e - v);
                attribute.end = e;
            }
            i = attribute.end;
        }
        tag.attributes.push_back(attribute);
    }
}

std::size_t start_tags_end(std::string_view text) {
    // The offset is that of the '>' itself, so a tag can begin only at positions below it.
    const std::size_t last = text.rfind('>');
    return last == std::string_view::npos ? 0 : last;
}

std::optional<std::size_t> start_tag_end(std::string_view text, std::size_t at) {
    const auto tag = read_start_tag(text, at);
    if (!tag) return std::nullopt;
    return tag->end;
}

std::optional<std::string_view> directive_target(std::string_view name) {
    constexpr std::string_view kEval = "sc-eval:";
    // A lone "@" gives an empty target, which is not the same as none.
    if (!name.empty() && name.front() == '@') return name.substr(1);
    if (name.size() >= kEval.size() && equals_ignore_ascii_case(name.substr(0, kEval.size()), kEval)) {
        return name.substr(kEval.size());
    }
    return std::nullopt;
}

bool is_void_element(std::string_view name) {
    for (const std::string_view known : {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen", "link",
                                         "menuitem", "meta", "param", "source", "track", "wbr"}) {
        if (equals_ignore_ascii_case(name, known)) return true;
    }
    return false;
}

std::optional<std::size_t> find_end_tag(std::string_view text, std::string_view name, std::size_t from,
                                        std::size_t limit) {
    limit = std::min(limit, text.size());
    for (std::size_t i = text.find("</", from); i != std::string_view::npos && i < limit; i = text.find("</", i + 2)) {
        const std::size_t after_name = i + 2 + name.size();
        if (after_name > limit || !equals_ignore_ascii_case(text.substr(i + 2, name.size()), name)) continue;
        // When "b" is sought in "</bold>", after_name lands on the 'o', no '>' follows, and the
        // search moves on.
        const std::size_t gt = skip_space(text, after_name);
        // The '>' must itself lie before `limit`; an end tag that the limit cuts is not found.
        if (gt < limit && text[gt] == '>') return i;
    }
    return std::nullopt;
}

}  // namespace tolm_formats::sugarcube::parser::html_tag
