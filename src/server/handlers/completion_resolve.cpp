// "completionItem/resolve": documentation for macro, passage, variable and
// property items, built in Markdown from fixed templates out of the item's
// `data`, the plugin's catalogue and registries, and the workspace, and sent
// in the markup the client prefers.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "formats/sugarcube/lsp/deprecations.hpp"
#include "formats/sugarcube/macros/records.hpp"
#include "server/handlers/completion.hpp"
#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/macros.hpp"

namespace tolm_server::handlers::completion {

namespace {

using tolm_formats::plugin::FormatPlugin;

// Typed reads of `data`: a key of another JSON type counts as absent.
std::optional<std::string> read_string(const json& data, const char* key) {
    // `data` makes a round trip through the client, so a wrong type is treated like a missing key
    // and does not throw.
    auto it = data.find(key);
    if (it == data.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool read_bool(const json& data, const char* key) {
    auto it = data.find(key);
    return it != data.end() && it->is_boolean() && it->get<bool>();
}

// Gives 0 for a missing key, a fraction such as 4.5 or a negative number such as -3. The unsigned
// test comes first, so a large unsigned value is not read as a negative one.
std::uint64_t read_count(const json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || !it->is_number_integer()) return 0;
    if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return 0;
    return it->get<std::uint64_t>();
}

// Elements that are not strings are dropped, so the result can be shorter than the array in
// `data`.
std::vector<std::string> read_names(const json& data, const char* key) {
    std::vector<std::string> names;
    auto it = data.find(key);
    if (it == data.end() || !it->is_array()) return names;
    for (const auto& element : *it) {
        if (element.is_string()) names.push_back(element.get<std::string>());
    }
    return names;
}

std::string_view arg_kind_name(tolm_formats::sugarcube::macros::MacroArgKind kind) {
    // Works on the enum's numeric value, so these cases must follow the order of MacroArgKind's
    // members. A value outside the list reads as "expr".
    switch (static_cast<std::uint8_t>(kind)) {
        case 0: return "expr";
        case 1: return "string";
        case 2: return "selector";
        case 3: return "variable";
        case 4: return "keyword";
        case 5: return "link";
        case 6: return "image";
        case 7: return "number";
        default: return "expr";
    }
}

// Puts the parts in a fixed order: label and name, description, deprecation, note on the kind,
// parameters. The description and the deprecation test take the story's format version, so the
// same macro can read differently in two stories.
std::string builtin_macro_text(const tolm_formats::plugin::BuiltinMacro& macro, const FormatPlugin& plugin,
                               std::optional<tolm_core::workspace::FormatVersion> version) {
    const auto kind = macros::classify(macro.name, macro, plugin);
    std::string text = fmt::format("**{}** `{}`\n\n{}", macros::hover_kind_label(kind),
                                   plugin.format_macro_label(macro.name),
                                   tolm_formats::sugarcube::lsp::description_for(macro, version));
    // The paragraph needs both a deprecation that holds for this version and a message to show;
    // with one of them missing it is left out.
    if (tolm_formats::sugarcube::lsp::deprecated_for(macro, version) && macro.deprecation_message) {
        text += fmt::format("\n\n**Deprecated**: {}", *macro.deprecation_message);
    }
    if (auto note = macros::hover_kind_note(kind, macro.name, plugin)) text += fmt::format("\n\n{}", *note);
    if (macro.args && !macro.args->empty()) {
        text += "\n\n**Parameters:**\n";
        for (const auto& arg : *macro.args) {
            // A required string argument "target" that names a passage gives "- `target
            // (required)`: string passage"; an optional one that does not gives "- `target`:
            // string".
            text += fmt::format("- `{}{}`: {}{}\n", arg.name, arg.required ? " (required)" : "",
                                arg_kind_name(arg.kind), arg.is_passage ? " passage" : "");
        }
    }
    return text;
}

std::string custom_macro_text(std::string_view name, const tolm_formats::plugin::CustomMacroDetail& detail) {
    std::string_view label = "Custom macro";
    // Being a container changes the label of widgets alone; another custom macro stays "Custom
    // macro" even when it is one. The `_contents` hint at the end is added for either kind.
    if (detail.kind == tolm_formats::plugin::CustomMacroKind::Widget) {
        label = detail.is_container ? "Container widget" : "Widget";
    }
    std::string text = fmt::format("**{}** `{}`\n\n{} macro", label, name, label);
    if (detail.args) text += fmt::format(" — {}", *detail.args);
    text += fmt::format("\n\n**Defined in:** {}", detail.passage);
    if (detail.arg_count) text += fmt::format("\n\n**Arguments:** {}", *detail.arg_count);
    if (detail.is_container) text += "\n\nHas access to `_contents` via `<<include _contents>>`";
    return text;
}

// The opening line of a passage's text, worded by the macro whose argument is being completed.
// Without a macro it is the bare name; a macro not listed here gets the general "Passage target"
// wording.
std::string passage_lead(std::string_view name, const std::optional<std::string>& macro_name) {
    if (!macro_name) return fmt::format("**{}**\n\n", name);
    const std::string& m = *macro_name;
    if (m == "goto") return fmt::format("**{}** — Navigation target for <<goto>>\n\n", name);
    if (m == "back") return fmt::format("**{}** — Return passage for <<back>>\n\n", name);
    if (m == "return") return fmt::format("**{}** — Return passage for <<return>>\n\n", name);
    if (m == "actions") return fmt::format("**{}** — Choice passage for <<actions>>\n\n", name);
    if (m == "include" || m == "display") return fmt::format("**{}** — Included passage for <<{}>>\n\n", name, m);
    if (m == "link" || m == "click" || m == "button" || m == "linkappend" || m == "linkrepeat" ||
        m == "linkprepend" || m == "linkreplace") {
        return fmt::format("**{}** — Link target for <<{}>>\n\n", name, m);
    }
    return fmt::format("**{}** — Passage target for <<{}>>\n\n", name, m);
}

std::string passage_text(const tolm_core::workspace::Workspace& workspace, const std::string& name,
                         const tolm_core::document::Document& document, const tolm_core::passage::Passage& passage,
                         const std::optional<std::string>& macro_name) {
    const std::string tags = passage.tags.empty() ? std::string("none") : fmt::format("{}", fmt::join(passage.tags, ", "));
    // "Links out" counts the links as written, so two links to the same passage count as 2, while
    // "Incoming" comes from the shared diagnostics helper.
    return fmt::format("{}File: {}\nLinks out: {} | Incoming: {} | Tags: {}", passage_lead(name, macro_name),
                       document.uri, passage.links.size(),
                       helpers::diagnostics::count_incoming_links(workspace, name), tags);
}

std::string variable_text(const json& data, const std::string& name, const FormatPlugin* plugin) {
    // A missing or mistyped flag reads as false, so the variable is then described as one that
    // persists across passages.
    const bool is_temp = read_bool(data, "is_temp");
    std::string label = is_temp ? "temporary variable" : "variable";
    if (plugin) {
        const auto sigils = plugin->variable_sigils();
        const tolm_formats::plugin::VariableSigil* chosen = nullptr;
        for (const auto& s : sigils) {
            // For a temporary variable this picks the first sigil that is '_', otherwise the first
            // one that is not. If the format has no match, its first sigil serves.
            if ((s.sigil == '_') == is_temp) {
                chosen = &s;
                break;
            }
        }
        if (!chosen && !sigils.empty()) chosen = &sigils.front();
        // `chosen` points into `sigils`, which ends with this block; the description is therefore
        // copied into `label`, which is still needed below.
        if (chosen) label = chosen->description;
    }

    const auto kind = read_string(data, "inferred_kind");
    const auto names = read_names(data, "child_names");
    const auto child_count = read_count(data, "child_count");
    std::string header;
    // `kind` is optional: an absent value equals none of these literals and falls to the last
    // branch, which gives a header without a kind.
    if (kind == "object") {
        std::string listed;
        // Six or more names are cut to the first five and an ellipsis, so seven properties show
        // five; up to five are listed in full.
        if (names.size() >= 6) {
            listed = fmt::format("{}, …", fmt::join(names.begin(), names.begin() + 5, ", "));
        } else {
            listed = fmt::format("{}", fmt::join(names, ", "));
        }
        header = fmt::format("**{}** — Object {{ {} }}\n\n", name, listed);
    } else if (kind == "scalar") {
        header = fmt::format("**{}** — Scalar\n\n", name);
    } else if (kind == "array") {
        // The number is the count stored in `data`, not the length of `names`, which may hold
        // fewer entries.
        header = fmt::format("**{}** — Array ({} element properties)\n\n", name, child_count);
    } else {
        header = fmt::format("**{}**\n\n", name);
    }
    std::string text = fmt::format("{}{} — {}", header, label,
                                   is_temp ? "Scoped to the current passage (`State.temporary.*`)"
                                           : "Persists across passages (`State.variables.*`)");
    if (!names.empty() && kind != "scalar") {
        std::vector<std::string> lines;
        // The list shows at most ten properties, each written as a path such as `$player.hp`.
        for (std::size_t i = 0; i < names.size() && i < 10; ++i) {
            lines.push_back(fmt::format("- `{}.{}`", name, names[i]));
        }
        text += fmt::format("\n\n**Properties:**\n{}", fmt::join(lines, "\n"));
        // The counts are unsigned, so the comparison also keeps the subtraction from wrapping
        // round. With a child_count of 14 the line says "… and 4 more".
        if (child_count > 10) text += fmt::format("\n- … and {} more", child_count - 10);
    }
    return text;
}

std::string property_text(const json& data, const std::string& name) {
    const auto kind = read_string(data, "inferred_kind");
    std::string_view label = "Property";
    if (kind == "array") label = "Array property";
    else if (kind == "object") label = "Object property";
    else if (kind == "scalar") label = "Scalar property";
    const std::string parent = read_string(data, "parent_path").value_or("");
    // Without a "property" key the item's name takes its place; a missing parent path is left
    // empty.
    const std::string property = read_string(data, "property").value_or(name);
    // With parent "$player", property "hp" and kind scalar, the first line reads "**$player.hp** —
    // Scalar property of `$player`", followed by the access path `$player.hp`.
    return fmt::format("**{}.{}** — {}{} of `{}`\n\nAccessed via `{}.{}`", parent, property, label,
                       read_bool(data, "is_method") ? " (method)" : "", parent, parent, property);
}

}  // namespace

json completion_resolve(state::StateLock& inner, json item, helpers::markup::Markup markup) {
    // Held to the end because the plugin, the macro records and the passage pointers used below
    // belong to the guarded state.
    auto guard = inner.read();
    const auto& workspace = guard->workspace;
    const FormatPlugin* plugin = guard->format_registry.get(workspace.resolve_format());

    if (!item.is_object()) return item;
    auto data_it = item.find("data");
    if (data_it == item.end() || !data_it->is_object()) return item;
    // A reference into `item`, so the item must not be moved or lose its `data` while the text is
    // being built; `documentation` is written after the last read.
    const json& data = *data_it;
    const auto type = read_string(data, "type");
    if (!type) return item;
    const std::string name = read_string(data, "name").value_or("");

    std::optional<std::string> text;
    if (*type == "macro") {
        if (!plugin) return item;
        // Built-in macros are looked up first, so a custom macro that shares a built-in name is
        // described as the built-in one.
        if (const auto* macro = plugin->find_macro(name)) {
            text = builtin_macro_text(*macro, *plugin, workspace.format_version());
        } else if (auto detail = plugin->find_custom_macro_detail(name)) {
            text = custom_macro_text(name, *detail);
        }
    } else if (*type == "passage") {
        // The passage is looked up afresh by name. If it was renamed or removed after the list was
        // sent, no text is made and the item goes back as received.
        if (auto found = workspace.find_passage(name)) {
            text = passage_text(workspace, name, *found->first, *found->second, read_string(data, "macro_name"));
        }
    } else if (*type == "variable") {
        // Built from the item's `data`, with the plugin used just for the sigil's description, so
        // it also works for a format without a plugin.
        text = variable_text(data, name, plugin);
    } else if (*type == "variable_property") {
        text = property_text(data, name);
    }
    // Reached without a text for an unknown type or for a macro or passage that was not found; the
    // item then goes back untouched.
    if (!text) return item;
    // Replaces any documentation the item already had; its other fields go back as the client sent
    // them.
    item["documentation"] = helpers::markup::content(std::move(*text), markup);
    return item;
}

}  // namespace tolm_server::handlers::completion
