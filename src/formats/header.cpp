/*
 * Splits a passage header into name, tags and metadata, and writes names so that they can be read
 * back. The metadata block is cut off the end first, then the tags are read from what is left, and
 * the name is the part before the first unescaped bracket. Escapes are decoded only after these
 * cuts, because a backslash decides whether a bracket, brace or space belongs to the name.
 * Parsing, name extraction and the name range share this order and must stay in step.
 */
#include "formats/header.hpp"

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/json_sax.hpp"
#include "core/text.hpp"

namespace tolm_formats::header {

namespace text = tolm_core::text;

namespace {

std::string_view strip_trailing_cr(std::string_view s) {
    while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// A SAX consumer that accepts everything but refuses to go deeper than the
// limit, so that a pathological block is rejected instead of built.
class DepthLimitedValidator : public tolm_core::json_sax::AcceptingSax {
public:
    bool start_object(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }

private:
    // Returning false makes the parser stop. The depth is raised before it is compared, so a block
    // nested exactly to the limit still passes.
    bool enter() { return ++depth_ <= kMaxMetadataDepth; }
    bool leave() {
        --depth_;
        return true;
    }
    std::size_t depth_ = 0;
};

// True when the character at `pos` is escaped by an odd run of backslashes.
bool is_escaped(std::string_view s, std::size_t pos) {
    std::size_t count = 0;
    while (pos > count && s[pos - count - 1] == '\\') ++count;
    return count % 2 == 1;
}

}  // namespace

// The text without the white space at its end that no backslash escapes:
// "Name\\  " keeps one space, the one written "\\ ".
std::string_view trim_end_unescaped(std::string_view s) {
    const std::string_view t = text::trim_end(s);
    if (t.size() == s.size() || !is_escaped(s, t.size())) return t;
    // The first trimmed character follows an unpaired backslash and belongs to the name. It is put
    // back whole, by its UTF-8 length, since white space may take several bytes.
    return s.substr(0, t.size() + text::utf8_sequence_length(static_cast<unsigned char>(s[t.size()])));
}

namespace {

// The first `c` at or after `from` that no backslash escapes.
std::size_t find_unescaped(std::string_view s, char c, std::size_t from = 0) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
        } else if (s[i] == c) {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

namespace detail {

// Builds no JSON value, it only checks; an exception from the parser counts as invalid.
bool is_valid_json(std::string_view candidate) {
    DepthLimitedValidator validator;
    try {
        return nlohmann::json::sax_parse(candidate.begin(), candidate.end(), &validator);
    } catch (const std::exception&) {
        return false;
    }
}

JsonBlockSplit extract_json_block(std::string_view input) {
    const std::string_view t = text::trim_end(input);
    if (t.empty() || t.back() != '}' || is_escaped(t, t.size() - 1) || t.find('{') == std::string_view::npos) {
        return {input, std::nullopt};
    }

    // Walk back from the final "}" to the "{" that balances it, skipping
    // braces inside JSON strings and escaped braces of the name.
    std::size_t depth = 0;
    bool in_string = false;
    std::optional<std::size_t> start;
    // The last character is an unescaped "}", so the depth is 1 after the first round, and the
    // loop leaves as soon as it returns to 0; the unsigned count cannot go below zero.
    for (std::size_t i = t.size(); i-- > 0;) {
        const char c = t[i];
        if (in_string) {
            // Read backwards, a string is entered at its closing quote and left at its opening
            // one. In {"a":"}"} the inner brace is thus skipped and the block starts at the first
            // brace.
            if (c == '"' && !is_escaped(t, i)) in_string = false;
            continue;
        }
        if ((c == '{' || c == '}') && is_escaped(t, i)) continue;
        if (c == '"') {
            in_string = true;
        } else if (c == '}') {
            ++depth;
        } else if (c == '{') {
            --depth;
            if (depth == 0) {
                start = i;
                break;
            }
        }
    }
    if (!start) return {input, std::nullopt};
    const std::string_view candidate = t.substr(*start);
    // Balanced braces that are not JSON are left in the text, so they stay part of the name or
    // tags.
    if (!is_valid_json(candidate)) return {input, std::nullopt};
    return {trim_end_unescaped(t.substr(0, *start)), candidate};
}

// Reads the tags of all bracket groups: "Room [a b] [a c]" gives a, b and c with the name part
// "Room ". An opening bracket that nothing closes adds no tags but still ends the name part.
TagSplit extract_tags(std::string_view s) {
    TagSplit out;
    const std::size_t first = find_unescaped(s, '[');
    out.name_part = first == std::string_view::npos ? s : s.substr(0, first);

    std::unordered_set<std::string> seen;
    std::size_t from = 0;
    while (true) {
        const std::size_t open = find_unescaped(s, '[', from);
        if (open == std::string_view::npos) break;
        const std::size_t close = find_unescaped(s, ']', open + 1);
        if (close == std::string_view::npos) break;
        for (std::string_view piece : text::split_whitespace(s.substr(open + 1, close - open - 1))) {
            std::string tag = decode_escapes(piece);
            // Repeats are found by the decoded tag, and the first one keeps its place. Tags and
            // spans grow together, so equal indices belong together.
            if (!seen.insert(tag).second) continue;
            // The pointer difference needs the pieces to be views into s. The span covers the tag
            // as written, escapes included, counted from the start of s.
            const auto at = static_cast<std::size_t>(piece.data() - s.data());
            out.tags.push_back(std::move(tag));
            out.spans.push_back({at, at + piece.size()});
        }
        from = close + 1;
    }
    return out;
}

}  // namespace detail

std::optional<TweeHeader> parse_twee_header(std::string_view line, std::size_t line_offset) {
    if (line.size() < 2 || line[0] != ':' || line[1] != ':') return std::nullopt;
    std::string_view rest = text::trim_start(line.substr(2));
    // The name offset is measured before the carriage returns go.
    const std::size_t rest_length = rest.size();
    rest = strip_trailing_cr(rest);

    // The block has to go before the tags are read, since a JSON array in it would otherwise look
    // like a group of tags.
    const detail::JsonBlockSplit block = detail::extract_json_block(rest);
    detail::TagSplit tags = detail::extract_tags(block.before);
    const std::string_view name = trim_end_unescaped(tags.name_part);
    // A header with tags or metadata but no name, such as ":: [tag]", is no header.
    if (name.empty()) return std::nullopt;

    TweeHeader header;
    header.name = decode_escapes(name);
    // This is the length as written, not that of the decoded name: "a\[b" has the name "a[b" but
    // the length 4.
    header.name_length = name.size();
    header.tags = std::move(tags.tags);
    header.tag_spans = std::move(tags.spans);
    header.raw_name = std::string(tags.name_part);
    header.text_without_metadata = std::string(block.before);
    if (block.block) header.metadata = std::string(*block.block);
    header.line_offset = line_offset;
    // For ":: Room" plus a carriage return at line offset 100 this is 100 + 8 - 5 = 103. Measured
    // after the stripping, the rest would be 4 long and the offset one too far.
    header.name_offset = line_offset + line.size() - rest_length;
    return header;
}

// Takes the text after the "::" and follows the same steps as parse_twee_header, but gives an
// empty string where that one gives no header.
std::string extract_passage_name(std::string_view header_text) {
    const std::string_view t = strip_trailing_cr(text::trim_start(header_text));
    const detail::JsonBlockSplit block = detail::extract_json_block(t);
    return decode_escapes(trim_end_unescaped(detail::extract_tags(block.before).name_part));
}

std::string decode_escapes(std::string_view written) {
    std::string out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The character after a backslash is kept as it is, so a doubled backslash gives one; a
        // lone backslash at the very end stays.
        if (written[i] == '\\' && i + 1 < written.size()) ++i;
        out.push_back(written[i]);
    }
    return out;
}

std::string escape_name(std::string_view name) {
    // White space at an end of the name is escaped where the reader would
    // trim it: its first character and its last one.
    const bool leading_space = text::trim_start(name).size() != name.size();
    // The start of the last character, not its last byte, so that the backslash does not split a
    // multi-byte space.
    const std::size_t last = name.empty() ? 0 : text::floor_char_boundary(name, name.size() - 1);
    const bool trailing_space = text::trim_end(name).size() != name.size();
    std::string out;
    out.reserve(name.size() + 2);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\\' || c == '[' || c == ']' || c == '{' || c == '}' || (i == 0 && leading_space) ||
            (i == last && trailing_space)) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

bool header_can_hold(std::string_view name) {
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return false;
    // Settled by a round trip through the writer and the reader, so the answer follows any change
    // to either of them.
    return extract_passage_name(escape_name(name)) == name;
}

std::optional<std::pair<std::string, std::string>> extract_json_block_public(std::string_view s) {
    const detail::JsonBlockSplit block = detail::extract_json_block(s);
    if (!block.block) return std::nullopt;
    return std::make_pair(std::string(block.before), std::string(*block.block));
}

std::optional<tolm_core::ByteRange> passage_name_range_in_header(std::string_view header_text) {
    const std::string_view trimmed = text::trim_start(header_text);
    const std::size_t lead = header_text.size() - trimmed.size();
    const std::string_view t = strip_trailing_cr(trimmed);
    const std::string_view before = detail::extract_json_block(t).before;
    const std::size_t bracket = find_unescaped(before, '[');
    // Without a bracket the position is npos, and substr then takes the whole text.
    const std::size_t n = trim_end_unescaped(before.substr(0, bracket)).size();
    if (n == 0) return std::nullopt;
    // The range covers the name as written, relative to the text passed in: "  Room [x]" has 2
    // leading spaces and a name of 4, giving 2 to 6.
    return tolm_core::ByteRange{lead, lead + n};
}

}  // namespace tolm_formats::header
