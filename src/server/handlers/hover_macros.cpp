// Hovers on macro calls, closing tags and passage-naming macro arguments.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "formats/sugarcube/lsp/deprecations.hpp"
#include "formats/sugarcube/macros/records.hpp"
#include "server/handlers/hover.hpp"
#include "server/handlers/hover_support.hpp"

namespace tolm_server::handlers::hover {

namespace {

using support::absolute;
using tolm_core::passage::MacroArgRef;
using tolm_core::passage::MacroInvocation;
using tolm_core::workspace::FormatVersion;
using tolm_formats::plugin::BuiltinMacro;
using tolm_formats::plugin::CustomMacroDetail;
using tolm_formats::sugarcube::macros::MacroRole;

// Works on the bare number of the argument kind, which catalogue_text obtains by a cast.
// Reordering the enum behind it would therefore change the texts without a compile error. A number
// outside 0 to 7 gets the same text as 0.
std::string_view arg_description(std::uint8_t kind) {
    switch (kind) {
        case 0: return "a SugarCube expression — variables, literals, or function calls";
        case 1: return "a quoted string literal";
        case 2: return "a CSS selector";
        case 3: return "a variable reference ($var or _var)";
        case 4: return "a bareword keyword (e.g., autofocus, selected, keep)";
        case 5: return "a link markup ([[...]])";
        case 6: return "an image markup ([img[...]])";
        case 7: return "a numeric literal (e.g., 100, 0.5)";
        default: return "a SugarCube expression — variables, literals, or function calls";
    }
}

// The end is exclusive: a span from 4 to 7 holds offsets 4 and 6 but not 7, so two spans that
// touch never both hold the cursor.
bool contains(std::size_t start, std::size_t end, std::size_t offset) { return start <= offset && offset < end; }

// The smallest body-carrying call of the passage whose opening tag ends
// before the cursor.
const MacroInvocation* current_container(const Passage& passage, std::size_t offset) {
    const MacroInvocation* best = nullptr;
    for (const auto& call : passage.macro_invocations) {
        // An end equal to the offset counts as before the cursor, because ends are exclusive. A
        // call whose own span holds the cursor ends after it and is skipped, so a hovered opening
        // tag is not taken for its own container.
        if (!call.has_body || absolute(passage.base_offset, call.span.end) > offset) continue;
        // The comparison is strict, so of two calls of equal length the earlier one is kept.
        if (!best || call.span.length() < best->span.length()) best = &call;
    }
    return best;
}

// Builds the Markdown by appending sections in a fixed order: label and description, deprecation,
// closing tag, parameters, container rules. The offset serves the last of these alone, where the
// surrounding container is looked up.
std::string catalogue_text(const BuiltinMacro& macro, const Passage& passage, std::size_t offset,
                           const FormatPlugin& plugin, std::optional<FormatVersion> version) {
    std::string out = fmt::format("**`{}`**\n\n{}", plugin.format_macro_label(macro.name),
                                  tolm_formats::sugarcube::lsp::description_for(macro, version));
    // Both tests are needed: the first depends on the format version, the second guards the
    // dereference of the message. A deprecated macro without a message gets no such section.
    if (tolm_formats::sugarcube::lsp::deprecated_for(macro, version) && macro.deprecation_message) {
        out += fmt::format("\n\n**Deprecated**: {}", *macro.deprecation_message);
    }
    if (macro.role == MacroRole::Block) {
        const std::string close = plugin.format_close_macro_label(macro.name);
        // An empty label means there is no closing form to show, so the sentence is left out.
        if (!close.empty()) out += fmt::format("\n\nClose with `{}`.", close);
    }
    if (macro.args && !macro.args->empty()) {
        out += "\n\n**Parameters:**\n";
        for (const auto& arg : *macro.args) {
            const std::string_view description = arg_description(static_cast<std::uint8_t>(arg.kind));
            out += fmt::format("- `{}{}`: {}\n", arg.name, arg.required ? " (required)" : " (optional)",
                               arg.is_passage ? fmt::format("{} (passage name)", description)
                                              : std::string(description));
        }
    }
    // The names that satisfy the container rule, as views into the catalogue entry, which outlives
    // this call. They are kept as raw names, since the container is compared by name and not by
    // its formatted label.
    std::vector<std::string_view> allowed;
    if (macro.parent) {
        out += fmt::format("\nMust be inside `{}`.", plugin.format_macro_label(*macro.parent));
        allowed.push_back(*macro.parent);
    }
    if (macro.allowed_parents) {
        std::vector<std::string> labels;
        for (const auto& parent : *macro.allowed_parents) labels.push_back(plugin.format_macro_label(parent));
        out += fmt::format("\nMust be inside one of: {}.", fmt::join(labels, ", "));
        // A single required parent takes precedence in the check. With both fields set, both
        // sentences are written, but the list keeps just that one parent.
        if (!macro.parent) allowed.assign(macro.allowed_parents->begin(), macro.allowed_parents->end());
    }
    if (macro.parent || macro.allowed_parents) {
        const MacroInvocation* container = current_container(passage, offset);
        // No container at all counts as not inside, so a macro at the top level of a passage is
        // reported too. The null test must come before the name is read.
        const bool inside = container && std::find(allowed.begin(), allowed.end(), container->name) != allowed.end();
        if (!inside) {
            std::vector<std::string> labels;
            // With allowed parents a and b and a container c, the text reads "must be inside a or
            // b (currently inside `c`)", each name in the plugin's label form. At the top level
            // the bracketed part is missing.
            for (const auto& name : allowed) labels.push_back(plugin.format_macro_label(name));
            std::string violation = fmt::format("must be inside {}", fmt::join(labels, " or "));
            if (container) {
                violation += fmt::format(" (currently inside `{}`)", plugin.format_macro_label(container->name));
            }
            out += fmt::format("\n\n**Container violation**: {}", violation);
        }
    }
    return out;
}

// Name, kind and defining passage are written in every case; the remaining paragraphs depend on
// what the definition supplies. The argument text is tested for emptiness as well as presence, so
// that an empty one leaves no blank paragraph.
std::string custom_text(std::string_view name, const CustomMacroDetail& detail, const FormatPlugin& plugin) {
    std::string out = fmt::format("**`{}`** `{}`\n\nDefined in `:: {}`", plugin.format_macro_label(name),
                                  detail.kind == tolm_formats::plugin::CustomMacroKind::Widget ? "Widget"
                                                                                              : "Custom macro",
                                  detail.passage);
    if (detail.arg_count) out += fmt::format("\n\n**Args:** {}", *detail.arg_count);
    if (detail.is_container) out += "\n\n*Container* — has a body between open and close tags.";
    if (detail.args && !detail.args->empty()) out += fmt::format("\n\n{}", *detail.args);
    return out;
}

bool is_tag_name_byte(char c) { return support::is_word_byte(c) || c == '-'; }

// Where a closing tag "<</" begins on the line, for a cursor on it, on its
// name or on its closing ">>"; none past the end of an earlier tag.
std::optional<std::size_t> close_tag_start(std::string_view line, std::size_t cursor) {
    // On the "<</" itself.
    for (std::size_t back = 0; back < 3 && back <= cursor; ++back) {
        // Steps back at most two bytes, which covers a cursor on either "<" or on the "/". A
        // cursor at the line's end is fine here, as substr at the size yields an empty view
        // instead of throwing.
        if (line.substr(cursor - back, 3) == "<</") return cursor - back;
    }
    // Walks left, looking at the bytes that end just before p. In "<</if>>" with the cursor at 4,
    // p = 4 sees "</i" and goes on, then p = 3 sees "<</" and returns 0.
    for (std::size_t p = cursor; p > 1; --p) {
        if (p >= 3 && p <= line.size() && line.substr(p - 3, 3) == "<</") return p - 3;
        // A ">>" that lies wholly before the cursor ends the walk. In "<</if>>" a cursor at 6, on
        // the last ">", still finds the tag, while one at 7 does not.
        if (p > 2 && line.substr(p - 2, 2) == ">>") return std::nullopt;
    }
    return std::nullopt;
}

// The first answer `answer` gives for a passage-naming argument under the
// cursor (passages and arguments in order); arguments whose trimmed name is
// empty are passed over.
template <typename Answer>
std::optional<Hover> first_arg_ref_answer(std::size_t offset, const Document* document, Answer&& answer) {
    // The walker behind both argument hovers, with and without a plugin; they differ in the
    // callback alone. Without a document there are no recorded arguments to search.
    if (!document) return std::nullopt;
    for (const Passage& passage : document->passages) {
        for (const auto& ref : passage.macro_arg_refs) {
            const std::size_t start = absolute(passage.base_offset, ref.span.start);
            const std::size_t end = absolute(passage.base_offset, ref.span.end);
            // The trimmed name is a view into the argument's own text, so it is valid during the
            // callback. The highlighted range still covers the untrimmed span.
            const std::string_view name = tolm_core::text::trim(ref.passage);
            if (!contains(start, end, offset) || name.empty()) continue;
            // An empty answer does not end the search: the next argument that holds the cursor
            // gets its turn.
            if (auto h = answer(name, ref, start, end)) return h;
        }
    }
    return std::nullopt;
}

}  // namespace

// Goes through the calls in document order and answers for the first one under the cursor that the
// plugin knows. A call unknown both as a built-in and as a custom macro is passed over, so another
// call that spans the same place may still answer.
std::optional<Hover> try_macro_hover(std::string_view text, std::size_t offset, const Document* document,
                                     const FormatPlugin& plugin, std::optional<FormatVersion> version) {
    if (!document) return std::nullopt;
    for (const Passage& passage : document->passages) {
        for (const auto& call : passage.macro_invocations) {
            const std::size_t name_start = absolute(passage.base_offset, call.name_span.start);
            const std::size_t name_end = absolute(passage.base_offset, call.name_span.end);
            const std::size_t tag_start = absolute(passage.base_offset, call.span.start);
            const std::size_t tag_end = absolute(passage.base_offset, call.span.end);
            std::size_t start = 0, end = 0;
            // The name is tested before the whole call, so that the highlight is as narrow as
            // possible. With a name at 2 to 5 in a call at 0 to 12, offset 3 marks the name and
            // offset 8 marks the whole call.
            if (contains(name_start, name_end, offset)) {
                start = name_start, end = name_end;
            } else if (contains(tag_start, tag_end, offset)) {
                start = tag_start, end = tag_end;
            } else {
                continue;
            }
            // Built-in macros are asked first, so a custom macro of the same name does not replace
            // the catalogue text.
            if (const BuiltinMacro* macro = plugin.find_macro(call.name)) {
                return support::hover_over(catalogue_text(*macro, passage, offset, plugin, version), text, start, end);
            }
            if (auto detail = plugin.find_custom_macro_detail(call.name)) {
                return support::hover_over(custom_text(call.name, *detail, plugin), text, start, end);
            }
        }
    }
    return std::nullopt;
}

// Works from the text of the cursor's line and needs no parsed document. Offsets inside the
// function count from the line's start and are turned back into text offsets for the range at the
// end.
std::optional<Hover> try_close_tag_hover(std::string_view text, std::size_t offset, const FormatPlugin& plugin) {
    const auto line = support::cursor_line(text, offset);
    const auto start = close_tag_start(line.text, line.cursor);
    if (!start) return std::nullopt;
    // Skips the three bytes of "<</"; the name then runs over word bytes and "-".
    const std::size_t name_start = *start + 3;
    std::size_t name_end = name_start;
    while (name_end < line.text.size() && is_tag_name_byte(line.text[name_end])) ++name_end;
    // A "<</" with no name directly behind it is not taken as a closing tag.
    if (name_end == name_start) return std::nullopt;
    const std::size_t close = line.text.find(">>", name_end);
    // The end is exclusive: in "<</if>>" the ">>" is found at 5, which gives 7. Without a ">>" the
    // line still holds "<</" and at least one name byte, so size() - 1 cannot wrap.
    const std::size_t tag_end = close != std::string_view::npos ? close + 2 : line.text.size() - 1;
    if (line.cursor < *start || line.cursor > tag_end) return std::nullopt;
    const std::string name(line.text.substr(name_start, name_end - name_start));
    // Asks for built-in macros alone, so the closing tag of a custom macro gets no hover from
    // here.
    if (!plugin.find_macro(name)) return std::nullopt;
    return support::hover_over(fmt::format("**`{}`** `Close tag`\n\nCloses the `{}` block.",
                                           plugin.format_close_macro_label(name), plugin.format_macro_label(name)),
                               text, line.start + *start, line.start + tag_end);
}

std::optional<Hover> try_macro_arg_ref_hover(std::string_view text, std::size_t offset, const Document* document,
                                             const FormatPlugin& plugin, const WorkspaceIndexes& indexes) {
    return first_arg_ref_answer(
        offset, document, [&](std::string_view name, const MacroArgRef& ref, std::size_t start, std::size_t end) {
            // Each path through this callback gives a hover, so the first named argument under the
            // cursor settles the matter. A missing passage is reported as a broken link.
            std::string markdown;
            if (auto found = indexes.workspace().find_passage(name)) {
                // Uses the compact passage text, followed by the label of the macro whose argument
                // was hovered.
                markdown = fmt::format(
                    "{}\n\n*Referenced by* `{}`",
                    build_passage_target_hover_text_impl(name, *found->first, *found->second, indexes, true),
                    plugin.format_macro_label(ref.macro_name));
            } else {
                markdown = fmt::format("**Broken link** — passage `{}` does not exist", name);
            }
            return std::optional<Hover>(support::hover_over(std::move(markdown), text, start, end));
        });
}

std::optional<Hover> try_macro_arg_ref_hover_no_plugin(std::string_view text, std::size_t offset,
                                                       const Document* document, const WorkspaceIndexes& indexes) {
    return first_arg_ref_answer(
        offset, document, [&](std::string_view name, const MacroArgRef&, std::size_t start, std::size_t end) {
            auto found = indexes.workspace().find_passage(name);
            // Unlike the variant with a plugin, a name that matches no passage gives no answer
            // rather than a broken link. The walker then tries later arguments, and if none
            // answers the caller gets nothing.
            if (!found) return std::optional<Hover>();
            return std::optional<Hover>(support::hover_over(
                build_passage_target_hover_text_impl(name, *found->first, *found->second, indexes, true), text,
                start, end));
        });
}

}  // namespace tolm_server::handlers::hover
