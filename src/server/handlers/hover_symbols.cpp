// Hovers on the symbols of passage code that the plugin's semantic tokens
// mark (properties, operators, functions, templates) and on global objects.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "formats/sugarcube/lsp/char_rules.hpp"
#include "server/handlers/hover.hpp"
#include "server/handlers/hover_support.hpp"

namespace tolm_server::handlers::hover {

namespace {

namespace position = helpers::position;
using support::absolute;
using support::is_word_byte;
using tolm_formats::plugin::SemanticTokenType;
using tolm_formats::types::PropertyKind;

std::string_view kind_label(std::optional<PropertyKind> kind) {
    // A kind that was not found and one recorded as unknown read the same to the user.
    if (!kind) return "Unknown";
    switch (*kind) {
        case PropertyKind::Scalar: return "Scalar";
        case PropertyKind::Object: return "Object";
        case PropertyKind::Array: return "Array";
        case PropertyKind::Unknown: return "Unknown";
    }
    return "Unknown";
}

bool is_operator_byte(char c) {
    return std::string_view("!%&*+-/<=>|").find(c) != std::string_view::npos;
}

bool is_owner_gap_char(char32_t c) { return c == U'.' || c == U'_' || tolm_formats::sugarcube::lsp::is_alphanumeric(c); }

// Only letters, digits, "." and "_" between a variable and its property.
bool is_owner_gap(std::string_view gap) {
    // Moves by whole code points, so that letters outside ASCII count as path characters too. An
    // empty gap passes: the property may follow the variable directly.
    for (std::size_t i = 0; i < gap.size();) {
        const auto decoded = tolm_core::text::decode_utf8(gap, i);
        if (!is_owner_gap_char(decoded.code_point)) return false;
        i += decoded.length;
    }
    return true;
}

// The one place where both routes of the template hover end. It expects the offset of the "?" and
// a name_end beyond it. The range includes the "?", the look-up does not, and a name the plugin
// does not know gives no hover.
std::optional<Hover> template_answer(std::string_view text, std::size_t question, std::size_t name_end,
                                     const FormatPlugin& plugin) {
    const std::string_view name = text.substr(question + 1, name_end - question - 1);
    if (name.empty() || !plugin.find_template(name)) return std::nullopt;
    return support::hover_over(fmt::format("**`?{}`** `Template`", name), text, question, name_end);
}

bool is_template_name_byte(char c) { return is_word_byte(c) || c == '-'; }

}  // namespace

std::optional<Hover> try_property_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups, const Document* document) {
    const auto tokens = support::tokens_at(text, groups, offset, SemanticTokenType::Property);
    if (tokens.empty()) return std::nullopt;
    // Where several property tokens hold the cursor, the last in group and token order is used.
    const auto token = tokens.back();
    const std::string_view name = text.substr(token.start, token.end - token.start);
    // Names of built-in methods are declined here, even when the token is marked as a property.
    if (plugin.describe_builtin_method(name)) return std::nullopt;
    if (!document) return std::nullopt;
    const Passage* passage = support::passage_at(*document, offset);
    if (!passage) return std::nullopt;

    // The owner: the path written before the property when a recorded
    // operation spans both (its name is the variable; the path may be
    // longer); else the last operation that ends before the property with
    // nothing but a path between them.
    std::string owner = "unknown";
    std::optional<PropertyKind> kind;
    bool spanned = false;
    // The distance test also proves that token.start is at least 2, so reading the byte before it
    // is in range. It further ensures that the path cut out below is not empty.
    if (const auto found = document->var_op_at(token.start);
        found && found->bytes.start + 1 < token.start && text[token.start - 1] == '.') {
        const std::string_view path = text.substr(found->bytes.start, token.start - 1 - found->bytes.start);
        // For "$a.b.c" with the cursor on c at 5 and an operation named $a starting at 0, the path
        // is "$a.b". It starts with the name and the rest, ".b", is a plain path, so the owner
        // becomes "$a.b" and not just "$a".
        if (tolm_core::text::starts_with(path, found->op->name) && is_owner_gap(path.substr(found->op->name.size()))) {
            owner = std::string(path);
            kind = plugin.variable_kind_at_path_for_passage(owner, passage->name);
            spanned = true;
        }
    }
    for (const auto& op : passage->var_ops) {
        if (spanned) break;
        const std::size_t end = absolute(passage->base_offset, op.span.end);
        // The order matters: only once the end is known not to lie past the property can the
        // difference be taken without wrapping. A space or a bracket in between rules the
        // operation out.
        if (end > token.start || !is_owner_gap(text.substr(end, token.start - end))) continue;
        owner = op.name;
        if (auto k = plugin.variable_kind_at_path_for_passage(op.name, passage->name)) kind = k;
    }
    const auto children = plugin.variable_children_with_kind_for_passage(owner, passage->name);
    // An owner without known properties gives no hover. This also applies when no owner was found
    // and the look-up ran with the placeholder name.
    if (children.empty()) return std::nullopt;
    std::vector<std::string_view> siblings;
    // At most eight names are shown; the ellipsis below appears from the ninth property on. The
    // hovered property is not filtered out of the list.
    for (std::size_t i = 0; i < children.size() && i < 8; ++i) siblings.push_back(children[i].first);
    return support::hover_over(fmt::format("**{}** `Property of {}` ({})\n\n**Siblings:** {}{}", name, owner,
                                           kind_label(kind), fmt::join(siblings, ", "),
                                           children.size() > 8 ? ", …" : ""),
                               text, token.start, token.end);
}

// The token merely proves that an operator is under the cursor. The operator's extent is then read
// from the line's text, by growing a run of similar bytes in both directions.
std::optional<Hover> try_operator_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups) {
    if (support::tokens_at(text, groups, offset, SemanticTokenType::Operator).empty()) return std::nullopt;
    const auto line = support::cursor_line(text, offset);
    if (line.text.empty()) return std::nullopt;
    // The cursor may stand behind the last byte of the line, in which case that last byte is used.
    // The empty line was turned away above, so the subtraction cannot wrap.
    const std::size_t at = std::min(line.cursor, line.text.size() - 1);
    // The test for the kind of byte under the cursor, either word bytes or symbols. One run never
    // mixes the two: in "x+=1" with the cursor on "+" it grows to "+=" and stops at x and 1.
    bool (*member)(char) = nullptr;
    if (is_word_byte(line.text[at])) {
        member = is_word_byte;
    } else if (is_operator_byte(line.text[at])) {
        member = is_operator_byte;
    } else {
        return std::nullopt;
    }
    std::size_t start = at, end = at + 1;
    while (start > 0 && member(line.text[start - 1])) --start;
    while (end < line.text.size() && member(line.text[end])) ++end;
    const std::string_view op = line.text.substr(start, end - start);
    auto description = plugin.describe_operator(op);
    if (!description) return std::nullopt;
    return support::hover_over(fmt::format("**{}** `Operator`\n\n{}", op, *description), text, line.start + start,
                               line.start + end);
}

// Tries the function tokens under the cursor in order and returns the first that can be described.
// Functions found in the story come before built-in methods of the same name.
std::optional<Hover> try_function_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups) {
    for (const auto& token : support::tokens_at(text, groups, offset, SemanticTokenType::Function)) {
        const std::string_view name = text.substr(token.start, token.end - token.start);
        // A function without a parameter count is not shown as one; the name then falls through to
        // the built-in methods.
        if (auto function = plugin.find_function(name); function && function->param_count) {
            return support::hover_over(fmt::format("**{}** `Function` ({} params)\n\nDefined in `:: {}`", name,
                                                   *function->param_count, function->passage),
                                       text, token.start, token.end);
        }
        if (auto description = plugin.describe_builtin_method(name)) {
            return support::hover_over(fmt::format("**{}** `Method`\n\n{}", name, *description), text, token.start,
                                       token.end);
        }
    }
    return std::nullopt;
}

// Semantic tokens are consulted first, and the plain text is read just when no token touches the
// cursor. The first token that does touch it decides, even if its answer is none.
std::optional<Hover> try_template_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin,
                                        const TokenGroups& groups) {
    // A token over the name, or over "?" and the name; or one that starts
    // right after the "?" under the cursor.
    for (const auto& group : groups) {
        for (const auto& token : group.tokens) {
            if (token.token_type != SemanticTokenType::Function) continue;
            const auto bytes = support::token_bytes(text, group, token);
            // A token within the text that is not empty has a readable first byte, which the tests
            // on text[bytes->start] rely on.
            if (!bytes || bytes->start == bytes->end) continue;
            const bool holds = bytes->start <= offset && offset < bytes->end;
            // For "?box" with a token over "box" at 1, a cursor on the "?" at 0 lies outside the
            // token but still belongs to the template.
            const bool after_question = offset < text.size() && text[offset] == '?' && bytes->start == offset + 1;
            if (!holds && !after_question) continue;
            if (text[bytes->start] == '?') return template_answer(text, bytes->start, bytes->end, plugin);
            // A function token with no "?" before it is an ordinary function name, so the search
            // ends here and does not go on to the text. The test for 0 keeps the index from
            // wrapping.
            if (bytes->start == 0 || text[bytes->start - 1] != '?') return std::nullopt;
            return template_answer(text, bytes->start - 1, bytes->end, plugin);
        }
    }
    // In the text: the cursor on the "?" or on (or just after) the name.
    if (offset > text.size()) return std::nullopt;
    std::size_t question = offset;
    // With the cursor elsewhere than on the "?", the name is followed to the left until its start.
    // In "?box" a cursor at 4, behind the name, stops at i = 1 and finds the "?" at 0.
    if (offset >= text.size() || text[offset] != '?') {
        std::size_t i = offset;
        while (i > 0 && is_template_name_byte(text[i - 1])) --i;
        // No name byte on the left is accepted just when one stands under the cursor, as when the
        // cursor is right behind the "?".
        if (i == offset && !(offset < text.size() && is_template_name_byte(text[offset]))) return std::nullopt;
        if (i == 0 || text[i - 1] != '?') return std::nullopt;
        question = i - 1;
    }
    // A word byte directly before the "?" speaks for a conditional such as "a?b", not for a
    // template.
    if (question > 0 && is_word_byte(text[question - 1])) return std::nullopt;
    // The name must begin with a letter or "_", though digits and "-" may follow. This also turns
    // away a "?" at the end of the text or before a space.
    if (!(question + 1 < text.size() && (support::is_ascii_letter(text[question + 1]) || text[question + 1] == '_'))) {
        return std::nullopt;
    }
    std::size_t end = question + 1;
    while (end < text.size() && is_template_name_byte(text[end])) ++end;
    return template_answer(text, question, end, plugin);
}

// Takes one line and a column in UTF-16 units, finds the word around it, and answers if the plugin
// lists that word as a global object. Byte indexes and columns are moved side by side throughout,
// as the text is UTF-8 and the returned range needs columns.
std::optional<Hover> try_global_hover(std::string_view line_text, std::uint32_t line, std::uint32_t character,
                                      const FormatPlugin& plugin) {
    // No globals on a header line (the first after a byte order mark).
    const std::string_view content =
        line == 0 ? line_text.substr(tolm_core::text::byte_order_mark_length(line_text)) : line_text;
    // The byte order mark is skipped for this test alone. The column count below runs over the
    // full line, mark included.
    if (tolm_core::text::starts_with(tolm_core::text::trim_start(content), "::")) return std::nullopt;
    // A code point from 0x10000 up takes two UTF-16 units, a surrogate pair; the others take one.
    const auto units = [](char32_t c) -> std::uint32_t { return c >= 0x10000 ? 2 : 1; };
    const auto is_word = [](char32_t c) { return c == U'_' || tolm_formats::sugarcube::lsp::is_alphanumeric(c); };
    // The cursor: the first character at or after the column (the line's end
    // at most); a column beyond the line declines.
    std::size_t cursor = 0;
    std::uint32_t column = 0;
    // Whole characters are consumed, so a column in the middle of a pair moves on behind it:
    // column 1 before a two-unit character ends with column = 2.
    while (cursor < line_text.size() && column < character) {
        const auto decoded = tolm_core::text::decode_utf8(line_text, cursor);
        column += units(decoded.code_point);
        cursor += decoded.length;
    }
    if (column < character) return std::nullopt;

    std::size_t start = cursor;
    std::uint32_t start_column = column;
    while (start > 0) {
        // start - 1 may fall on a continuation byte of a longer character. Moving back to the
        // boundary lets that character be decoded whole.
        const std::size_t before = tolm_core::text::floor_char_boundary(line_text, start - 1);
        const auto decoded = tolm_core::text::decode_utf8(line_text, before);
        if (!is_word(decoded.code_point)) break;
        start = before;
        // Takes off the same units that the forward count added, so the start column stays right
        // when the word follows characters of two units.
        start_column -= units(decoded.code_point);
    }
    std::size_t end = cursor;
    std::uint32_t end_column = column;
    while (end < line_text.size()) {
        const auto decoded = tolm_core::text::decode_utf8(line_text, end);
        if (!is_word(decoded.code_point)) break;
        end += decoded.length;
        end_column += units(decoded.code_point);
    }
    // No word character stands on either side of the cursor. A cursor just behind a word still
    // finds it, through the walk to the left.
    if (start == end) return std::nullopt;
    const std::string word(line_text.substr(start, end - start));
    // Membership is tested before the text is asked for, so words that are not listed globals end
    // here. A listed name for which the plugin has no text gives no hover either.
    if (!plugin.global_object_names().contains(word)) return std::nullopt;
    auto markdown = plugin.global_hover_text(word);
    if (!markdown) return std::nullopt;
    return Hover{std::move(*markdown), position::Range{{line, start_column}, {line, end_column}}};
}

}  // namespace tolm_server::handlers::hover
