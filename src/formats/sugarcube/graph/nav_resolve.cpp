#include "formats/sugarcube/graph/nav_resolve.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "core/text.hpp"

namespace tolm_formats::sugarcube::graph::nav_resolve {
namespace {

using tolm_core::graph::EdgeType;
using tolm_core::passage::MacroBlock;
namespace text = tolm_core::text;

// Byte length of the first Unicode white-space character at `pos`, or 0.
std::size_t whitespace_at(std::string_view s, std::size_t pos) {
    const auto d = text::decode_utf8(s, pos);
    return text::is_unicode_whitespace(d.code_point) ? d.length : 0;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> extract_set_string_literal(std::string_view args) {
    const std::string_view t = text::trim(args);
    if (t.empty()) return std::nullopt;
    std::size_t cut = 0;
    while (cut < t.size() && whitespace_at(t, cut) == 0) cut += text::decode_utf8(t, cut).length;
    const std::string_view var = t.substr(0, cut);
    if (var.front() != '$' && var.front() != '_') return std::nullopt;
    const std::string_view rest = text::trim(t.substr(cut));
    std::string_view value;
    if (rest.starts_with("to")) {
        value = rest.substr(2);
    } else if (rest.starts_with("=")) {
        value = rest.substr(1);
    } else {
        return std::nullopt;
    }
    value = text::trim(value);
    if (value.size() < 2) return std::nullopt;
    const char q = value.front();
    if ((q != '"' && q != '\'') || value.back() != q) return std::nullopt;
    return std::make_pair(std::string(var), std::string(value.substr(1, value.size() - 2)));
}

void add_document_var_strings(const tolm_core::document::Document& document, types::VarStringMap& map) {
    for (const auto& passage : document.passages) {
        for (const auto& assignment : passage.text_assignments) {
            map[std::string(assignment.variable.view())].emplace_back(assignment.text.view());
        }
    }
}

types::VarStringMap build_var_string_map_impl(const tolm_core::workspace::Workspace& workspace) {
    types::VarStringMap map;
    for (const auto& doc : workspace.documents()) add_document_var_strings(doc, map);
    return map;
}

std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links_impl(const tolm_core::passage::Passage& passage,
                                                                          const types::VarStringMap& map) {
    std::vector<types::ResolvedNavLink> out;
    if (map.empty()) return out;
    auto resolve = [&](std::string_view variable, EdgeType type) {
        const auto it = map.find(std::string(variable));
        if (it == map.end()) return false;
        for (const auto& target : it->second) {
            out.push_back(types::ResolvedNavLink{target, "via " + std::string(variable), type});
        }
        return true;
    };
    // Macros at the top of the body whose whole argument is the variable.
    std::vector<tolm_core::ByteRange> resolved;
    for (const auto& block : passage.blocks) {
        const auto* m = std::get_if<MacroBlock>(&block);
        if (!m) continue;
        const bool include = m->name == "include";
        if (!include && m->name != "button" && m->name != "goto" && m->name != "link") continue;
        const std::string_view arg = text::trim(m->args);
        if (!arg.starts_with("$")) continue;
        if (resolve(arg, include ? EdgeType::Include : EdgeType::Navigation)) resolved.push_back(m->span);
    }
    // Every other link to a story variable, those inside macro bodies too.
    for (const auto& link : passage.links) {
        const std::string_view target = text::trim(link.target.view());
        if (!target.starts_with("$")) continue;
        const tolm_core::ByteRange span = link.span;
        const bool done = std::any_of(resolved.begin(), resolved.end(), [&](const tolm_core::ByteRange& r) {
            return r.start <= span.start && span.end <= r.end;
        });
        if (!done) resolve(target, link.type_hint.value_or(EdgeType::Navigation));
    }
    return out;
}

bool display_includes(std::optional<tolm_core::workspace::FormatVersion> version) {
    return version && *version < tolm_core::workspace::FormatVersion{2, 37, 0};
}

std::vector<types::ResolvedNavLink> display_links(const tolm_core::passage::Passage& passage) {
    std::vector<types::ResolvedNavLink> out;
    for (const auto& ref : passage.macro_arg_refs) {
        if (ref.macro_name.view() != "display") continue;
        const std::string_view target = text::trim(ref.passage.view());
        if (target.empty()) continue;
        out.push_back(types::ResolvedNavLink{std::string(target), "via <<display>>", EdgeType::Include});
    }
    return out;
}

std::vector<types::ResolvedNavLink> widget_navigation_links(const tolm_core::passage::Passage& passage,
                                                            const registries::CustomMacroRegistry& macros) {
    std::vector<types::ResolvedNavLink> out;
    if (macros.entries().empty()) return out;
    std::unordered_set<std::string> targets;
    std::unordered_set<std::string> reached;  // widgets already followed
    for (const auto& call : passage.macro_invocations) {
        const auto* widget = macros.find(call.name);
        if (!widget || !widget->is_widget || !reached.insert(call.name).second) continue;
        // The widgets this call reaches, each followed once.
        std::vector<const registries::CustomMacro*> queue{widget};
        for (std::size_t i = 0; i < queue.size(); ++i) {
            for (const auto& link : queue[i]->body_links) {
                if (!targets.insert(link.target).second) continue;
                out.push_back(types::ResolvedNavLink{link.target, "via <<" + call.name + ">>",
                                                     link.include ? EdgeType::Include : EdgeType::Navigation});
            }
            for (const auto& name : queue[i]->body_calls) {
                const auto* inner = macros.find(name);
                if (inner && inner->is_widget && reached.insert(name).second) queue.push_back(inner);
            }
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::graph::nav_resolve
