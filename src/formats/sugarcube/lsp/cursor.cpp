/*
 * Works out what stands at or around the cursor in a story file, mostly from the raw text and
 * partly from the workspace's parsed passages or the variable tree. The functions are free and
 * share no state. Positions inside them are byte offsets, so an editor's line and character have
 * to be converted first. One group reads the text before the cursor for a quote, a sigil, a path
 * before a dot or a macro's argument; another lists the macro tags once and uses that list to pair
 * calls with their closing tags. Half-typed input is the normal case, so an unclosed tag or string
 * yields an empty result, npos or a flag.
 */
#include "formats/sugarcube/lsp/cursor.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "core/document.hpp"
#include "core/text.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/header.hpp"
#include "formats/sugarcube/lsp/char_rules.hpp"
#include "formats/sugarcube/macros/classifiers.hpp"
#include "formats/sugarcube/macros/globals.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/parser/html_tag.hpp"
#include "formats/sugarcube/parser/macro_parser.hpp"

namespace tolm_formats::sugarcube {

namespace {

using lsp::all_chars;
using lsp::is_identifier_char;
using tolm_core::text::decode_utf8;

// A fixed ASCII list, so the result depends on no locale and a byte of a multi-byte character,
// negative where char is signed, is plainly no space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Zero-based lines cut at line feeds, a carriage return before the line feed
// dropped; a final line feed starts no further line, and a byte order mark
// is no part of the first.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = tolm_core::text::byte_order_mark_length(text);
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        std::string_view line = text.substr(start, end - start);
        // Only a line that ends in a line feed loses its carriage return; a last line without one
        // keeps it. "a\r\nb\n" gives "a" and "b".
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

// Takes off all dots at the end, so "$player." and "$player.." both leave "$player".
std::string_view strip_trailing_dots(std::string_view s) {
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    return s;
}

// The dot and the hyphen are allowed beside identifier characters, so "inv.item-1" passes as one
// path, while a space or an operator shows that the sigil before it belongs to something else.
bool is_path_rest(std::string_view rest) {
    return all_chars(rest, [](char32_t c) { return is_identifier_char(c) || c == U'-' || c == U'.'; });
}

// The two colons must be the first characters of the line. A header without a name counts as no
// header, so callers walking upwards pass over it.
std::optional<std::string> header_name(std::string_view line) {
    if (line.size() < 2 || line[0] != ':' || line[1] != ':') return std::nullopt;
    std::string name = header::extract_passage_name(line.substr(2));
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace

// `character` counts UTF-16 units, as the Language Server Protocol does by default. A line past
// the end gives the size of the text, and a character past the line's end gives the line's end,
// before its line feed.
std::uint64_t line_char_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character) {
    if (text.empty()) return 0;
    std::size_t line_start = 0;
    for (std::uint32_t seen = 0; seen < line; ++seen) {
        std::size_t lf = text.find('\n', line_start);
        if (lf == std::string_view::npos) return text.size();
        line_start = lf + 1;
    }
    std::size_t lf = text.find('\n', line_start);
    std::size_t line_end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t pos = line_start;
    std::uint64_t units = 0;
    while (units < character && pos < line_end) {
        auto d = decode_utf8(text, pos);
        // A code point above U+FFFF takes two units: in "a", U+1F600, "b" character 3 is byte 5,
        // one byte for "a" and four for the next. A position between the two units moves on to the
        // end of that code point.
        units += d.code_point > 0xFFFF ? 2 : 1;
        // The `min` keeps a sequence cut short at the end of the line from carrying the position
        // into the next one.
        pos = std::min(pos + d.length, line_end);
    }
    return pos;
}

// Counts as line_char_to_byte_offset does, but a line past the end gives an empty view. The result
// points into `text` and must not outlive it.
std::string_view line_prefix(std::string_view text, std::uint32_t line, std::uint32_t character) {
    std::size_t line_start = 0;
    for (std::uint32_t seen = 0; seen < line; ++seen) {
        std::size_t lf = text.find('\n', line_start);
        if (lf == std::string_view::npos) return {};
        line_start = lf + 1;
    }
    if (line_start >= text.size()) return {};
    std::size_t lf = text.find('\n', line_start);
    std::size_t line_end = lf == std::string_view::npos ? text.size() : lf;
    // Leaves the carriage return out, so a position past the end of a line yields the bare line.
    if (lf != std::string_view::npos && line_end > line_start && text[line_end - 1] == '\r') --line_end;
    std::size_t pos = line_start;
    std::uint64_t units = 0;
    while (pos < line_end && units < character) {
        auto d = decode_utf8(text, pos);
        units += d.code_point > 0xFFFF ? 2 : 1;
        pos = std::min(pos + d.length, line_end);
    }
    return text.substr(line_start, pos - line_start);
}

// Looks for the nearest opening of a macro that takes a passage, then asks whether a string is
// open since. `<<goto "Cel` has one quote and gives a context; `<<goto "Cellar"` has two and gives
// none.
std::optional<types::CompletionContext> detect_passage_in_quote(std::string_view prefix) {
    std::optional<std::size_t> kept_pos;
    std::string kept_name;
    for (const auto& name : macros::classifiers::passage_arg_macro_names()) {
        std::size_t pos = prefix.rfind("<<" + name);
        if (pos == std::string_view::npos) continue;
        // The names come in the set's order, not the text's, so the largest position has to be
        // kept to find the opening nearest to the cursor.
        if (!kept_pos || pos > *kept_pos) {
            kept_pos = pos;
            kept_name = name;
        }
    }
    if (!kept_pos) return std::nullopt;
    std::string_view rest = prefix.substr(*kept_pos);
    if (rest.find(">>") != std::string_view::npos) return std::nullopt;
    if (std::count(rest.begin(), rest.end(), '"') % 2 == 0) return std::nullopt;
    return types::completion_context::PassageArgument{"", kept_name, false};
}

// Walks the arguments of the last "<<" one by one up to the end of `prefix`, which is the cursor.
// The argument that reaches the end is the one being typed, and it is reported only when its place
// is one that names a passage. For a macro whose passage is at place 1, `<<link "Go" Cel` passes
// "Go" as place 0 and returns "Cel" without a quote.
std::optional<TypedPassageArgument> passage_argument_typed(std::string_view prefix) {
    const std::size_t open = prefix.rfind("<<");
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view rest = prefix.substr(open + 2);
    if (rest.find(">>") != std::string_view::npos) return std::nullopt;
    std::size_t i = 0;
    while (i < rest.size() && (is_identifier_char(static_cast<unsigned char>(rest[i])) || rest[i] == '-')) ++i;
    const std::string name(rest.substr(0, i));
    const auto* macro = macros::lookup::find_macro(name);
    if (!macro || !macro->args || !macros::classifiers::passage_arg_macro_names().contains(name)) {
        return std::nullopt;
    }
    // With nothing after the name the cursor is still in the name itself, and no argument has
    // begun.
    if (i == rest.size() || !is_space(rest[i])) return std::nullopt;
    // The place of the argument that names the passage ("actions" names one
    // in every place).
    std::size_t passage_place = 0;
    // The first argument marked as a passage decides; with none marked the place stays 0.
    for (const auto& spec : *macro->args) {
        if (spec.is_passage) {
            passage_place = spec.position;
            break;
        }
    }
    TypedPassageArgument out{name, macro->body != macros::MacroBodyKind::None, std::nullopt, {}};
    // Judges a word typed without quotes, and fills `out` only once place and characters are
    // accepted.
    auto bare_at = [&](std::size_t place, std::string_view typed) -> std::optional<TypedPassageArgument> {
        if (place != passage_place && name != "actions") return std::nullopt;
        // A sigil starts a variable, anything but a word's characters an expression.
        if (typed.starts_with('_') ||
            !all_chars(typed, [](char32_t c) { return lsp::is_alphanumeric(c) || c == U'-' || c == U'_'; })) {
            return std::nullopt;
        }
        out.typed = typed;
        return out;
    };
    for (std::size_t place = 0;; ++place) {
        while (i < rest.size() && is_space(rest[i])) ++i;
        // After a space with nothing typed yet, the next argument is about to begin: it is
        // returned empty, with the same test of its place.
        if (i == rest.size()) return bare_at(place, {});
        const char c = rest[i];
        if (c == '"' || c == '\'') {
            // A backslash skips the character after it, so an escaped quote does not close the
            // string. The step of two can carry `j` past the end, which is why the test below uses
            // >= and not ==.
            std::size_t j = i + 1;
            while (j < rest.size() && rest[j] != c) j += rest[j] == '\\' ? 2 : 1;
            if (j >= rest.size()) {
                // A string in another place is no passage: the label of
                // <<link "Go" "Cellar">> or <<button 'Return' `previous()`>>.
                if (place != passage_place && name != "actions") return std::nullopt;
                out.quote = c;
                out.typed = rest.substr(i + 1);
                return out;
            }
            i = j + 1;
        } else if (c == '`') {
            // A backquoted expression is one argument; inside it the
            // cursor is in code, where no name is typed bare.
            std::size_t j = i + 1;
            while (j < rest.size() && rest[j] != '`') j += rest[j] == '\\' ? 2 : 1;
            // An unclosed expression holds the cursor, so no passage name is being typed.
            if (j >= rest.size()) return std::nullopt;
            i = j + 1;
        } else if (rest.substr(i).starts_with("[[")) {
            // Link markup counts as one argument, even with spaces inside it.
            const std::size_t close = rest.find("]]", i);
            if (close == std::string_view::npos) return std::nullopt;
            i = close + 2;
        } else {
            std::size_t j = i;
            while (j < rest.size() && !is_space(rest[j])) ++j;
            // Only the word that touches the cursor is judged. A word followed by a space is
            // finished and just counts as a place.
            if (j == rest.size()) return bare_at(place, rest.substr(i));
            i = j;
        }
    }
}

// An odd number of unescaped double quotes means that the last one is still open, and the text
// after it is returned. `"a" "Ce` has three and gives "Ce". An empty result stands both for no
// open string and for one just opened.
std::string extract_partial_in_quote(std::string_view prefix) {
    std::size_t count = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (prefix[i] != '"') continue;
        // An odd run of backslashes escapes the quote, an even run is made of escaped backslashes
        // and leaves it real. The bound on `i` stops the walk at the start of the text.
        std::size_t backslashes = 0;
        while (backslashes < i && prefix[i - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 1) continue;
        ++count;
        last = i;
    }
    if (count % 2 == 0) return {};
    return std::string(prefix.substr(last + 1));
}

// Reads forward from the last sigil over identifier characters and dots, so "$player.na" gives
// "player.na". It may stop before the cursor: "$a + b" gives "a".
std::string_view extract_partial_after_sigil(std::string_view prefix, char sigil) {
    std::size_t pos = prefix.rfind(sigil);
    if (pos == std::string_view::npos) return {};
    std::size_t start = pos + 1;
    std::size_t i = start;
    while (i < prefix.size()) {
        auto d = decode_utf8(prefix, i);
        if (!is_identifier_char(d.code_point) && d.code_point != U'.') break;
        i += d.length;
    }
    return prefix.substr(start, i - start);
}

// Answers only when the last name before the dot is a known global object: "x + Math." gives
// "Math".
std::optional<std::string> find_namespace_before_dot(std::string_view prefix) {
    std::string_view rest = strip_trailing_dots(prefix);
    // The last run of identifier characters at the end.
    std::size_t piece_start = 0;
    // Decodes forwards, since UTF-8 is read from a character's first byte; the start moves behind
    // each character that is not part of an identifier and ends up at the last name.
    for (std::size_t i = 0; i < rest.size();) {
        auto d = decode_utf8(rest, i);
        i += d.length;
        if (!is_identifier_char(d.code_point)) piece_start = i;
    }
    std::string piece(rest.substr(piece_start));
    if (macros::globals::global_object_names().contains(piece)) return piece;
    return std::nullopt;
}

// Splits a path that runs through an index: "$inv[0].bag." becomes the array "$inv", the index "0"
// and the names ".bag". The index is returned as written, so it may be an expression.
std::optional<ElementBeforeDot> element_before_dot(std::string_view before) {
    before = strip_trailing_dots(before);
    // The names after the element, each after its dot.
    std::size_t names_start = before.size();
    while (true) {
        // Moves back one name per turn. In "$inv[0].bag.x" the names start goes from 13 to 11 to
        // 7, where no earlier dot is left and "$inv[0]" remains as the element.
        const std::size_t dot = before.rfind('.', names_start == 0 ? 0 : names_start - 1);
        if (dot == std::string_view::npos || dot + 1 >= names_start) break;
        const std::string_view name = before.substr(dot + 1, names_start - dot - 1);
        // A piece such as "b]" from "$inv[$a.b]" is no name: that dot lies within the index, so
        // the walk ends there.
        if (!all_chars(name, [](char32_t c) { return is_identifier_char(c); })) break;
        names_start = dot;
    }
    const std::string_view element = before.substr(0, names_start);
    if (!element.ends_with(']')) return std::nullopt;
    const std::size_t open = element.rfind('[');
    if (open == std::string_view::npos || open == 0) return std::nullopt;
    const std::string_view head = element.substr(0, open);
    // The '$' must be tried first: in "$my_inv" the search for '_' would give "_inv", a different
    // variable.
    for (char sigil : {'$', '_'}) {
        const std::size_t pos = head.rfind(sigil);
        if (pos != std::string_view::npos && pos + 1 < head.size() && is_path_rest(head.substr(pos + 1))) {
            return ElementBeforeDot{std::string(head.substr(pos)), element.substr(open + 1, element.size() - open - 2),
                                    std::string(before.substr(names_start))};
        }
    }
    return std::nullopt;
}

// Tries three sources in order: a plain path written before the dot, an element of an array, and
// last the path the tree recorded at this place of the passage. The result names an element with a
// dot, "$inv.0" and not "$inv[0]", which is the form the tree's lookups are given.
std::optional<std::string> find_variable_path_before_dot(const tolm_core::workspace::Workspace& workspace,
                                                         std::string_view uri, std::string_view text,
                                                         std::size_t cursor, std::string_view prefix,
                                                         const registries::variable_tree::VariableTree& tree) {
    std::string_view stripped = strip_trailing_dots(prefix);
    // The '$' goes first here too, or "$my_inv." would be read as the temporary variable "_inv".
    for (char sigil : {'$', '_'}) {
        std::size_t pos = stripped.rfind(sigil);
        if (pos != std::string_view::npos && is_path_rest(stripped.substr(pos + 1))) {
            return std::string(stripped.substr(pos));
        }
    }
    // After an element ("$inv[0].", "$inv[_i].", "$inv[0].bag."): the
    // element's path, whose properties follow the dot, never the array's
    // own; with an index the story writes no element of, its first element
    // stands for all.
    if (const auto element = element_before_dot(stripped)) {
        using registries::variable_tree::is_element_index;
        const std::string& array = element->array;
        const std::string index(element->index);
        // An index on a temporary array is accepted as written, without asking the tree; for a
        // story variable the element has to exist there.
        if (is_element_index(index) && (array.starts_with('_') || tree.get_node_by_path(array + "." + index))) {
            return array + "." + index + element->names;
        }
        if (auto node = tree.get_node_by_path(array)) {
            // With elements 0 and 1 listed in that order, "$inv[_i].bag." becomes "$inv.0.bag".
            for (const auto& child : tree.child_names(node->handle)) {
                if (is_element_index(child)) return array + "." + child + element->names;
            }
        }
        // Ends the search instead of falling through to the lookup by offset, so an array without
        // known elements offers nothing.
        return std::nullopt;
    }
    const auto* document = workspace.get_document(uri);
    if (!document) return std::nullopt;
    for (const auto& passage : document->passages) {
        // A passage whose base lies after the cursor does not hold it.
        if (cursor < passage.base_offset || !passage.span.contains(cursor - passage.base_offset)) continue;
        std::size_t span_start = std::min(passage.base_offset + passage.span.start, text.size());
        // The body starts after the header's line feed. With a span starting at 100 and "::Hall"
        // plus its line feed, it starts at 107, so a cursor at 120 has offset 13 in it.
        std::size_t lf = text.find('\n', span_start);
        std::size_t body_start = lf == std::string_view::npos ? span_start : lf + 1;
        // A cursor within the header line gives 0 instead of wrapping below zero.
        std::size_t column = cursor > body_start ? cursor - body_start : 0;
        if (auto path = tree.path_at_offset(document->uri, passage.name, column)) return path;
    }
    return std::nullopt;
}

// Finds the namespace token that ends nearest before the cursor, at most 10 bytes away, and
// returns its text. For a cursor at 30, a token ending at 20 is still taken and one ending at 19
// is not.
std::string find_preceding_namespace_token(const std::vector<plugin::PassageTokenGroup>& groups,
                                           std::string_view text, std::size_t cursor) {
    std::optional<std::pair<std::size_t, std::size_t>> best;
    for (const auto& group : groups) {
        for (const auto& token : group.tokens) {
            if (token.token_type != plugin::SemanticTokenType::Namespace) continue;
            std::size_t start = group.base_offset + token.start;
            std::size_t end = start + token.length;
            // The order matters: `end > cursor` has to be ruled out before the unsigned
            // subtraction. The checks against the text's size keep the `substr` below within
            // range.
            if (end > cursor || cursor - end > 10 || start >= text.size() || end > text.size()) continue;
            if (!best || end > best->second) best = std::pair{start, end};
        }
    }
    if (!best) return {};
    return std::string(text.substr(best->first, best->second - best->first));
}

// Takes the name after the last "<<" whether or not that tag is already closed, so "<<set $a to
// 1>> te" still gives "set". A closing tag gives an empty name because of its slash. The flag is
// false for a macro without a body and for an unknown one alike.
std::pair<std::string, bool> resolve_macro_name_from_offset(std::string_view prefix) {
    std::size_t pos = prefix.rfind("<<");
    if (pos == std::string_view::npos) return {"", false};
    std::size_t start = pos + 2;
    std::size_t i = start;
    while (i < prefix.size()) {
        auto d = decode_utf8(prefix, i);
        if (!is_identifier_char(d.code_point) && d.code_point != U'-') break;
        i += d.length;
    }
    if (i == start) return {"", false};
    std::string name(prefix.substr(start, i - start));
    const auto* macro = macros::lookup::find_macro(name);
    bool has_body = macro != nullptr && macro->body != macros::MacroBodyKind::None;
    return {std::move(name), has_body};
}

// The end is exclusive here: a cursor just behind the argument is outside it.
std::optional<tolm_core::passage::MacroArgRef> find_macro_arg_ref_at_offset(
    const tolm_core::workspace::Workspace& workspace, std::string_view uri, std::size_t offset) {
    const auto* document = workspace.get_document(uri);
    if (!document) return std::nullopt;
    for (const auto& passage : document->passages) {
        for (const auto& ref : passage.macro_arg_refs) {
            const std::size_t base = passage.base_offset;
            if (base + ref.span.start <= offset && offset < base + ref.span.end) {
                // Works on a copy: its three spans are moved from the passage's base to the whole
                // text, and the document keeps its relative ones.
                auto found = ref;
                for (auto* span : {&found.span, &found.macro_name_span, &found.macro_span}) {
                    *span = tolm_core::PackedRange(base + span->start, base + span->end);
                }
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> find_enclosing_passage_name(std::string_view text, std::uint32_t line) {
    auto lines = split_lines(text);
    if (lines.empty()) return std::nullopt;
    // A line past the end is treated as the last one, so a cursor below the text still belongs to
    // the last passage.
    std::size_t index = std::min<std::size_t>(line, lines.size() - 1);
    for (std::size_t i = index + 1; i-- > 0;) {
        if (auto name = header_name(lines[i])) return name;
    }
    return std::nullopt;
}

// Looks at this one line only and does not clamp: a line past the end has no header.
std::optional<std::string> find_passage_header_at_position(std::string_view text, std::uint32_t line) {
    auto lines = split_lines(text);
    if (line >= lines.size()) return std::nullopt;
    return header_name(lines[line]);
}

// Lists the finished tags in the order of the text, both calls and closing tags. Their names are
// views into `text`, which must outlive the list.
std::vector<MacroTag> read_macro_tags(std::string_view text) {
    namespace macro_parser = parser::macro_parser;
    constexpr std::size_t npos = std::string_view::npos;
    std::vector<MacroTag> tags;
    macro_parser::TagEnds ends(text);
    std::size_t i = text.find("<<");
    while (i != npos) {
        const std::size_t name_end = macro_parser::tag_name_end(text, i);
        if (name_end == npos) {
            // A "<<" with no macro name behind it is passed over, and the search goes on after its
            // two characters.
            i = text.find("<<", i + 2);
            continue;
        }
        const auto [close, after] = ends.find(name_end);
        // No ">>" follows: no later tag closes either.
        if (close == text.size()) break;
        // A tag that opens among the arguments: the call is being typed,
        // and the tag is that one.
        if (const std::size_t typed = macro_parser::last_tag_open_in_arguments(text, name_end, close);
            typed != npos) {
            // In `<<link "a" <<set $x to 1>>` the ">>" belongs to "set", so "link" is dropped and
            // reading starts again at the inner tag.
            i = typed;
            continue;
        }
        const bool is_close = text[i + 2] == '/';
        const std::size_t name_start = i + 2 + (is_close ? 1 : 0);
        // The name leaves out the slash of a closing tag. `end` lies behind the ">>", so the
        // arguments reach up to `end - 2`.
        tags.push_back(MacroTag{text.substr(name_start, name_end - name_start), is_close, i, name_end, after});
        i = text.find("<<", after);
    }
    return tags;
}

// Gives the name of the macro a tag closes, for both spellings: "<</if>>" and "<<endif>>" give
// "if". "<<endif $x>>" has an argument and "<<end>>" has no name left, so neither closes anything.
// `text` must be the text the tag was read from.
std::optional<std::string_view> closing_tag_target(std::string_view text, const MacroTag& tag) {
    if (tag.is_close) return tag.name;
    const std::string_view args = text.substr(tag.args_start, tag.end - 2 - tag.args_start);
    if (tag.name.size() > 3 && tag.name.starts_with("end") &&
        std::all_of(args.begin(), args.end(), [](char c) { return is_space(c); })) {
        return tag.name.substr(3);
    }
    return std::nullopt;
}

// Finds closing tags in `after` that would be free for a call written between the two texts. With
// "<<if $a>>" before, one "<</if>>" after belongs to that call and the result is empty; a second
// "<</if>>" has no owner and puts "if" in the result.
std::unordered_set<std::string_view> names_with_own_closing_tag(std::string_view before,
                                                               const std::vector<MacroTag>& before_tags,
                                                               std::string_view after,
                                                               const std::vector<MacroTag>& after_tags) {
    // The calls of each name open where the new one is written.
    std::unordered_map<std::string_view, std::size_t> enclosing;
    for (const auto& tag : before_tags) {
        if (!tag.is_close) ++enclosing[tag.name];
        if (const auto target = closing_tag_target(before, tag)) {
            // The count stops at 0, so a stray closing tag cannot cancel a call that opens later.
            if (auto it = enclosing.find(*target); it != enclosing.end() && it->second > 0) --it->second;
        }
    }
    std::unordered_set<std::string_view> out;
    std::unordered_map<std::string_view, std::size_t> depth;
    for (const auto& tag : after_tags) {
        if (!tag.is_close) ++depth[tag.name];
        const auto target = closing_tag_target(after, tag);
        if (!target || out.contains(*target)) continue;
        // Calls opened after the insertion point are nearer and take the closing tag first; only
        // then may an enclosing call from before take it.
        if (auto it = depth.find(*target); it != depth.end() && it->second > 0) {
            --it->second;
        } else if (auto open = enclosing.find(*target); open != enclosing.end() && open->second > 0) {
            --open->second;
        } else {
            out.insert(*target);
        }
    }
    return out;
}

bool own_closing_tag_follows(std::string_view before, const std::vector<MacroTag>& before_tags,
                             std::string_view after, const std::vector<MacroTag>& after_tags,
                             std::string_view name) {
    return !name.empty() && names_with_own_closing_tag(before, before_tags, after, after_tags).contains(name);
}

// Searching from `offset - 1` lets a header that begins exactly at `offset` count as the start:
// its line feed is at `offset - 1`, and adding 1 gives `offset` back. Without a header line after
// a line feed the start is 0.
std::size_t passage_start_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    const std::size_t header = text.rfind("\n::", offset - 1);
    return header == std::string_view::npos ? 0 : header + 1;
}

// Returns the calls still open at `offset`, outermost first. Only tags finished before the offset
// count, and only names in `opening_names` are pushed, so a macro without a body never waits for a
// closing tag.
std::vector<std::string> build_open_macro_stack_at_offset(std::string_view text, std::size_t offset,
                                                          const std::unordered_set<std::string>& opening_names) {
    const std::string_view scanned = text.substr(0, std::min(offset, text.size()));
    std::vector<std::string> stack;
    for (const auto& tag : read_macro_tags(scanned)) {
        if (const auto target = closing_tag_target(scanned, tag)) {
            // A closing tag ends the innermost call of its name and all calls opened inside it:
            // with if, link, for on the stack, closing link leaves only if. One without a match
            // changes nothing.
            for (std::size_t k = stack.size(); k-- > 0;) {
                if (stack[k] == *target) {
                    stack.resize(k);
                    break;
                }
            }
            continue;
        }
        if (opening_names.contains(std::string(tag.name))) stack.emplace_back(tag.name);
    }
    return stack;
}

// Returns what is typed of a closing tag's name: "<</li" gives "li". A prefix ending in a bare
// "<<" gives an empty string, which is a valid context with nothing typed and differs from
// nullopt.
std::optional<std::string> detect_close_tag_context(std::string_view prefix) {
    std::size_t pos = prefix.rfind("<</");
    if (pos != std::string_view::npos) {
        std::string_view after = prefix.substr(pos + 3);
        if (all_chars(after, [](char32_t c) { return is_identifier_char(c); })) return std::string(after);
    }
    if (prefix.size() >= 2 && prefix.ends_with("<<")) return std::string();
    return std::nullopt;
}

bool in_text_attribute_value(std::string_view text, std::size_t offset) {
    namespace html_tag = parser::html_tag;
    // The tag is looked for near the cursor only: it starts at the nearest
    // '<' before the cursor that opens a tag (one inside a value opens
    // none), the second '<' of a macro tag's "<<" aside.
    constexpr std::size_t kReach = 4096;
    constexpr int kOpeners = 32;
    offset = std::min(offset, text.size());
    // The window reaches 4096 bytes to either side, which bounds the work in a large file. Offset
    // 10000 gives a window from 5904 with the cursor at 4096 in it; near the start of the text the
    // window begins at 0.
    const std::size_t low = offset > kReach ? offset - kReach : 0;
    const std::string_view near = text.substr(low, std::min(text.size() - low, offset - low + kReach));
    const std::size_t cursor = offset - low;
    std::size_t at = cursor;
    for (int tries = 0; tries < kOpeners && at > 0; ++tries) {
        at = near.rfind('<', at - 1);
        if (at == std::string_view::npos) return false;
        if (at > 0 && near[at - 1] == '<') continue;
        const auto tag = html_tag::read_start_tag(near, at);
        if (!tag) continue;
        // The nearest tag is finished before the cursor, so the cursor is in plain text and no
        // earlier tag needs a look.
        if (tag->end <= cursor) return false;
        for (const html_tag::Attribute& attribute : tag->attributes) {
            // An attribute without a value, such as `checked`, ends where its name does.
            const bool has_value = attribute.end != attribute.name_start + attribute.name.size();
            if (!has_value || cursor < attribute.value_start || cursor > attribute.value_start + attribute.value.size()) {
                continue;
            }
            // The values of directives and of data-setter hold code, not text; the latter name is
            // compared without regard to case.
            return !html_tag::directive_target(attribute.name) &&
                   !tolm_core::text::equals_ignore_ascii_case(attribute.name, "data-setter");
        }
        return false;
    }
    return false;
}

namespace {

// The end of a quoted unit opening at `at` (after its closing `quote`), or
// npos when no closing quote follows on the text.
std::size_t quoted_end(std::string_view text, std::size_t at, char quote) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // The character after a backslash is skipped, whatever it is: for `"a\"b"` the end is 6,
        // behind the last quote.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i + 1;
        } else if (text[i] == '\n') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// The end of square-bracketed markup opening at `at` ("[[...]]", "[img[...]]"),
// depth counted as SugarCube's argument lexer counts it; npos when unclosed.
std::size_t square_bracket_end(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    while (i < text.size() && std::string_view("<>IiMmGg").find(text[i]) != std::string_view::npos) ++i;
    if (i >= text.size() || text[i] != '[') return std::string_view::npos;
    // Two brackets are open at this point, the outer one and the one just checked.
    int depth = 2;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (c == '\n') {
            return std::string_view::npos;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth < 0) return std::string_view::npos;
            // At depth 1 a second "]" right behind ends the markup. "[[a]]" ends at 5; in
            // "[[a][b]]" the first "]" is followed by "[", so the depth rises again and the end is
            // 8.
            if (depth == 1) {
                if (i + 1 < text.size() && text[i + 1] == ']') return i + 2;
            }
        }
    }
    return std::string_view::npos;
}


}  // namespace

// Splits a call's arguments into units with their start, end, kind and closed flag. Each turn
// moves past at least one character, so the loop comes to an end on broken input too.
std::vector<MacroArgument> lex_macro_arguments(std::string_view args) {
    using Kind = MacroArgument::Kind;
    std::vector<MacroArgument> out;
    std::size_t i = 0;
    while (true) {
        while (i < args.size() && is_space(args[i])) ++i;
        if (i >= args.size()) break;
        const char c = args[i];
        MacroArgument arg;
        arg.start = i;
        std::size_t end = std::string_view::npos;
        if (c == '`' || c == '"' || c == '\'') {
            arg.kind = c == '`' ? Kind::Expression : Kind::String;
            end = quoted_end(args, i, c);
        } else if (c == '[') {
            arg.kind = Kind::SquareBracket;
            end = square_bracket_end(args, i);
        } else {
            // A bare word runs to the next space, and a quote inside it has no meaning: `a"b c"`
            // gives `a"b` and `c"`. It keeps the kind a new MacroArgument starts with.
            end = i;
            while (end < args.size() && !is_space(args[end])) ++end;
        }
        if (end == std::string_view::npos) {
            // Unclosed: SugarCube refuses the call; the argument runs to the end.
            arg.closed = false;
            end = args.size();
        }
        arg.end = end;
        out.push_back(arg);
        // No space is needed between arguments: `"a"b` gives a string and then the word b.
        i = end;
    }
    return out;
}

// Accepts "[[", "[img[", "[<img[" and "[>IMG[", with the letters in either case.
bool opens_link_or_image(std::string_view text) {
    if (text.starts_with("[[")) return true;
    if (!text.starts_with('[')) return false;
    std::size_t i = 1;
    if (i < text.size() && (text[i] == '<' || text[i] == '>')) ++i;
    // Makes sure of the three letters and the bracket after them, so the reads below stay in
    // range.
    if (text.size() < i + 4) return false;
    for (const char letter : std::string_view("img")) {
        if (std::tolower(static_cast<unsigned char>(text[i++])) != letter) return false;
    }
    return text[i] == '[';
}

// `rest` begins right behind the macro's name, and the result is the position of ">>" counted from
// there. A call whose arguments contain the opening of another tag counts as unclosed, as in
// read_macro_tags.
std::size_t macro_call_close(std::string_view rest) {
    namespace macro_parser = parser::macro_parser;
    const std::size_t close = macro_parser::find_tag_end(rest, 0).first;
    if (close == rest.size() || macro_parser::last_tag_open_in_arguments(rest, 0, close) != std::string_view::npos) {
        return std::string_view::npos;
    }
    return close;
}

std::size_t macro_name_end(std::string_view text, std::size_t open) {
    // A close tag is no call.
    if (open + 2 < text.size() && text[open + 2] == '/') return std::string_view::npos;
    return parser::macro_parser::tag_name_end(text, open);
}

// Goes through the calls of the line from left to right and returns the one whose name or
// arguments hold `at`. In "<<set $a to 1>> x" the arguments end at 13, so 13 is still inside and
// 14, between the two closing signs, is not.
std::optional<MacroCallOnLine> macro_call_at(std::string_view line, std::size_t at) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = line.find("<<", pos);
        // Calls come in order, so once one opens behind the position, or the position is within
        // its "<<", no later call can hold it.
        if (open == std::string_view::npos || open + 2 > at) return std::nullopt;
        const std::size_t name_end = macro_name_end(line, open);
        if (name_end == std::string_view::npos) {
            pos = open + 2;
            continue;
        }
        const std::size_t close = macro_call_close(line.substr(name_end));
        // An unclosed call takes the rest of the line and is marked by the last field, so a call
        // being typed is still found.
        MacroCallOnLine call{std::string(line.substr(open + 2, name_end - open - 2)), open, name_end,
                             close == std::string_view::npos ? line.size() : name_end + close,
                             close != std::string_view::npos};
        if (at <= call.args_end) return call;
        pos = call.args_end + 2;
    }
}

// Scans from the start with one state: 0 outside, the quote character inside a string, or '/'
// inside a block comment. Despite the name, an unclosed block comment gives true as well.
bool ends_inside_js_string(std::string_view code) {
    char open = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (open == '/') {
            if (c == '*' && i + 1 < code.size() && code[i + 1] == '/') {
                open = 0;
                ++i;
            }
        } else if (open) {
            if (c == '\\') {
                // Skips the escaped character, so `\"` does not end the string.
                ++i;
            } else if (c == open) {
                open = 0;
            }
        } else if (c == '"' || c == '\'' || c == '`') {
            open = c;
        } else if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
            open = '/';
            ++i;
        }
    }
    return open != 0;
}

}  // namespace tolm_formats::sugarcube
