/*
 * Finds the strings that HTML attributes hold and reports them at the offsets where they are
 * written, though their values are read decoded. `outside` turns ranges of code into the ranges
 * between them, a form `start_tags` accepts as markup; the tags it reads are what
 * `event_handler_strings` searches for JavaScript literals, while `attribute_value` takes one
 * attribute's whole value as a string. Nothing is kept between calls.
 */
#include "formats/plugin/html_strings.hpp"

#include <algorithm>
#include <string>

#include "core/html_text.hpp"
#include "core/text.hpp"
#include "formats/plugin/code_strings.hpp"
#include "formats/snowman/js_tokens.hpp"

namespace tolm_formats::plugin {

using tolm_core::ByteRange;

namespace {

bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// An attribute value with its character references decoded, and where
// each piece of the decoded text was written.
class DecodedValue {
public:
    // Cuts the value into pieces that touch, in order: plain runs and single references. For
    // `a&quot;b` these are raw 0-1, 1-7 and 7-8, decoded 0-1, 1-2 and 2-3.
    explicit DecodedValue(std::string_view raw) {
        std::size_t i = 0;
        while (i < raw.size()) {
            if (raw[i] != '&') {
                const std::size_t end = std::min(raw.find('&', i), raw.size());
                add(raw.substr(i, end - i), i, end, true);
                i = end;
                continue;
            }
            // The reference's extent: "&#x…", "&#…" or "&name", then ";".
            std::size_t j = i + 1;
            if (j < raw.size() && raw[j] == '#') ++j;
            while (j < raw.size() && is_alnum(raw[j])) ++j;
            if (j < raw.size() && raw[j] == ';') ++j;
            // A legacy name without ";" followed by "=" stays as written.
            const bool equals = j < raw.size() && raw[j] == '=';
            // The "=" is passed along only so that the decoder sees what follows the name. It is
            // taken off again because it belongs to the next plain run, where it gets its own
            // offset.
            std::string decoded =
                tolm_core::html_text::decode_references(std::string(raw.substr(i, j - i)) + (equals ? "=" : ""));
            if (equals) decoded.pop_back();
            // A reference that decoding leaves unchanged, such as a lone "&", counts as plain, so
            // that positions inside it map one to one.
            add(decoded, i, j, decoded == raw.substr(i, j - i));
            i = j;
        }
    }

    const std::string& text() const { return text_; }

    // Where a position of the decoded text was written: none inside the
    // text of a reference.
    std::optional<std::size_t> raw_position(std::size_t at) const {
        // A position shared by two pieces is answered by the first, which gives the same result
        // since their raw ends meet. In `a&quot;b`, decoded position 2 is the end of the reference
        // and gives raw 7.
        for (const Piece& p : pieces_) {
            if (at < p.decoded_start || at > p.decoded_end) continue;
            if (p.plain) return p.raw_start + (at - p.decoded_start);
            if (at == p.decoded_start) return p.raw_start;
            if (at == p.decoded_end) return p.raw_end;
        }
        return std::nullopt;
    }

private:
    struct Piece {
        std::size_t raw_start, raw_end, decoded_start, decoded_end;
        bool plain;
    };
    std::string text_;
    std::vector<Piece> pieces_;

    void add(std::string_view decoded, std::size_t raw_start, std::size_t raw_end, bool plain) {
        pieces_.push_back({raw_start, raw_end, text_.size(), text_.size() + decoded.size(), plain});
        text_ += decoded;
    }
};

bool is_event_handler(std::string_view name) {
    // The name must go on after "on": `onclick` and `ONLOAD` count, `on` alone does not.
    return name.size() > 2 && tolm_core::text::equals_ignore_ascii_case(name.substr(0, 2), "on");
}

}  // namespace

std::vector<ByteRange> outside(std::vector<ByteRange> code, std::size_t size) {
    std::sort(code.begin(), code.end(), [](ByteRange a, ByteRange b) { return a.start < b.start; });
    std::vector<ByteRange> out;
    std::size_t at = 0;
    for (const ByteRange r : code) {
        if (r.start > at) out.push_back({at, std::min(r.start, size)});
        // The furthest end so far, not the last one, so nested and overlapping ranges leave no
        // false gap: with size 10, {2,4} and {3,6} give {0,2} and {6,10}.
        at = std::max(at, r.end);
    }
    if (at < size) out.push_back({at, size});
    return out;
}

std::vector<HtmlStartTag> start_tags(std::string_view text, std::vector<ByteRange> markup) {
    // Ranges that touch make one.
    std::sort(markup.begin(), markup.end(), [](ByteRange a, ByteRange b) { return a.start < b.start; });
    // Merging lets a tag that runs across the seam of two touching ranges be read whole.
    std::vector<ByteRange> merged;
    for (const ByteRange r : markup) {
        if (!merged.empty() && r.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    std::vector<HtmlStartTag> out;
    // Kept across ranges: a comment that opens in one range may close beyond it, and no tag may be
    // read from inside it.
    std::size_t resume = 0;
    const std::size_t last_close = sugarcube::parser::html_tag::start_tags_end(text);
    for (const ByteRange range : merged) {
        const std::size_t end = std::min({range.end, text.size(), last_close});
        for (std::size_t at = text.find('<', std::max(range.start, resume)); at < end;
             at = text.find('<', std::max(at + 1, resume))) {
            if (text.substr(at, 4) == "<!--") {
                const std::size_t close = text.find("-->", at + 4);
                // An unclosed comment swallows the rest of the text.
                resume = close == std::string_view::npos ? text.size() : close + 3;
                continue;
            }
            auto tag = sugarcube::parser::html_tag::read_start_tag(text, at);
            // A tag that runs past its range is dropped without moving `resume`, so the search
            // goes on from the character after this "<".
            if (!tag || tag->end > end) continue;
            resume = tag->end;
            out.push_back(std::move(*tag));
        }
    }
    return out;
}

std::vector<CodeString> event_handler_strings(const std::vector<HtmlStartTag>& tags, const MarkCertain& mark) {
    std::vector<CodeString> out;
    for (const HtmlStartTag& tag : tags) {
        for (const HtmlAttribute& attribute : tag.attributes) {
            // Without a quote or backtick there can be no literal; "&" also lets a value through,
            // because a quote may be written as `&quot;`.
            if (!is_event_handler(attribute.name) || attribute.value.find_first_of("\"'`&") == std::string_view::npos) {
                continue;
            }
            const DecodedValue code(attribute.value);
            std::vector<CodeString> strings;
            for (const auto& token : snowman::js::tokenize(code.text())) {
                if (token.kind != snowman::js::TokenKind::String && token.kind != snowman::js::TokenKind::Template) {
                    continue;
                }
                if (auto found = literal_string(code.text(), {token.start, token.end})) strings.push_back(*found);
            }
            // Must run before the loop below: `content` still counts in the decoded text, the same
            // text that `mark` receives.
            if (mark) mark(code.text(), strings);
            for (auto& found : strings) {
                // For `go(&quot;Hall&quot;)` the content is 4-8 in the decoded text and 9-13 as
                // written; the outer edges of the quotes, 3 and 9, map to 3 and 19.
                const auto start = code.raw_position(found.content.start);
                const auto end = code.raw_position(found.content.end);
                // The quotes must be written whole on both sides.
                const auto open = code.raw_position(found.content.start - 1);
                const auto close = code.raw_position(found.content.end + 1);
                // A string with an edge inside a reference's decoded text has no exact place in
                // the source, so it is left out rather than given a wrong range.
                if (!start || !end || !open || !close) continue;
                found.content = {attribute.value_start + *start, attribute.value_start + *end};
                found.form = StringForm::ScriptInAttribute;
                found.attribute_quote = attribute.quote;
                out.push_back(std::move(found));
            }
        }
    }
    return out;
}

std::optional<CodeString> attribute_value(const HtmlAttribute& attribute) {
    // An attribute without a value and one with an empty value both give none.
    if (attribute.value.empty()) return std::nullopt;
    CodeString out;
    // The range covers the value as written, so it can be longer than `value`: `a&amp;b` spans
    // seven bytes and reads as three.
    out.content = {attribute.value_start, attribute.value_start + attribute.value.size()};
    out.quote = attribute.quote;
    out.attribute_quote = attribute.quote;
    out.form = StringForm::Attribute;
    out.value = attribute.value.find('&') == std::string_view::npos
                    ? std::string(attribute.value)
                    : tolm_core::html_text::decode_references(attribute.value);
    return out;
}

}  // namespace tolm_formats::plugin
