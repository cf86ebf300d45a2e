#include "formats/sugarcube/graph/nav_resolve.hpp"

#include <algorithm>
#include <unordered_set>
#include <variant>

#include "core/js/parser.hpp"
#include "core/text.hpp"
#include "formats/sugarcube/js/js_preprocess.hpp"

namespace tolm_formats::sugarcube::graph::nav_resolve {
namespace {

using tolm_core::graph::EdgeType;
using tolm_core::js::JsNode;
using tolm_core::js::JsSyntax;
using tolm_core::passage::MacroBlock;
namespace text = tolm_core::text;
namespace tjs = tolm_core::js;

// A variable as the author writes it: a sigil and a name.
bool is_variable_text(std::string_view written) {
    if (written.size() < 2 || (written[0] != '$' && written[0] != '_')) return false;
    const char c = written[1];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// One value an expression may give: the decoded text of a whole string
// literal and the literal node, or none (computed while the story runs).
struct GivenValue {
    std::optional<std::string> text;
    JsNode literal;
};

// The values `value` may give, in source order: a whole string literal gives
// its decoded text, a conditional expression the values of its two results,
// anything else a value computed while the story runs (none).
std::vector<GivenValue> given_values(JsNode value) {
    std::vector<GivenValue> out;
    std::vector<JsNode> pending{value};
    while (!pending.empty()) {
        JsNode node = pending.back();
        pending.pop_back();
        while (tjs::syntax_of(node) == JsSyntax::Parenthesized) node = tjs::inner_of(node);
        const JsSyntax syntax = tjs::syntax_of(node);
        if (syntax == JsSyntax::Conditional && !node.has_error()) {
            pending.push_back(tjs::alternate_of(node));
            pending.push_back(tjs::consequent_of(node));
        } else if (syntax == JsSyntax::StringLiteral && !node.has_error()) {
            out.push_back({tjs::decode_string_literal(node), node});
        } else {
            out.push_back({std::nullopt, {}});
        }
    }
    return out;
}

}  // namespace

std::vector<SetValue> extract_set_values(std::string_view args) {
    std::vector<SetValue> out;
    if (text::trim(args).empty()) return out;
    const auto pp = js::js_preprocess::preprocess_for_js(args, true);
    const auto outcome = tjs::parse_js(pp.code, tjs::kModeScript);
    outcome.with_program([&](const tjs::JsProgram* program) {
        if (!program) return;
        // Where `node` is written in the arguments; none outside them.
        auto placed = [&](const JsNode& node) -> std::optional<tolm_core::ByteRange> {
            if (node.is_null()) return std::nullopt;
            const auto [start, end] = pp.map_range_to_original(node.start_byte(), node.end_byte());
            if (start > end || end > args.size()) return std::nullopt;
            return tolm_core::ByteRange{start, end};
        };
        // The variable `target` stands for, as written; empty when none.
        auto written = [&](const JsNode& target) -> std::string_view {
            const auto at = placed(target);
            if (!at) return {};
            const std::string_view w = args.substr(at->start, at->length());
            return is_variable_text(w) ? w : std::string_view{};
        };
        tjs::walk_preorder(program->root, [&](const JsNode& node) {
            const JsSyntax syntax = tjs::syntax_of(node);
            if (syntax == JsSyntax::Assignment) {
                const tjs::JsOperation assignment = tjs::operation_of(node);
                const std::string_view variable = written(assignment.left);
                if (variable.empty()) return true;
                if (assignment.op != "=") {
                    out.push_back(SetValue{std::string(variable), std::nullopt, {}});
                    return true;
                }
                for (auto& value : given_values(assignment.right)) {
                    const auto at = value.text ? placed(value.literal) : std::nullopt;
                    out.push_back(
                        SetValue{std::string(variable), std::move(value.text), at.value_or(tolm_core::ByteRange{})});
                }
            } else if (syntax == JsSyntax::Update) {
                const std::string_view variable = written(tjs::unary_of(node).argument);
                if (!variable.empty()) out.push_back(SetValue{std::string(variable), std::nullopt, {}});
            }
            return true;
        });
    });
    return out;
}

void add_document_var_strings(const tolm_core::document::Document& document, types::VarStringMap& map) {
    for (const auto& passage : document.passages) {
        for (const auto& assignment : passage.text_assignments) {
            map[std::string(assignment.variable.view())].texts.emplace_back(assignment.text.view());
        }
    }
}

types::VarStringMap build_var_string_map_impl(const tolm_core::workspace::Workspace& workspace) {
    types::VarStringMap map;
    for (const auto& doc : workspace.documents()) add_document_var_strings(doc, map);
    return map;
}

std::vector<LinkVariable> link_variables(const tolm_core::passage::Passage& passage,
                                         const std::function<bool(std::string_view)>& given) {
    std::vector<LinkVariable> out;
    // Macros at the top of the body whose whole argument is the variable.
    std::vector<tolm_core::ByteRange> macros;
    for (const auto& block : passage.blocks) {
        const auto* m = std::get_if<MacroBlock>(&block);
        if (!m) continue;
        const bool include = m->name == "include";
        if (!include && m->name != "button" && m->name != "goto" && m->name != "link") continue;
        const std::string_view arg = text::trim(m->args.view());
        if (!arg.starts_with("$") || !given(arg)) continue;
        out.push_back({arg, include ? EdgeType::Include : EdgeType::Navigation});
        macros.push_back(m->span);
    }
    // Every other link to a story variable, those inside macro bodies too.
    for (const auto& link : passage.links) {
        const std::string_view target = text::trim(link.target.view());
        if (!target.starts_with("$")) continue;
        const tolm_core::ByteRange span = link.span;
        const bool done = std::any_of(macros.begin(), macros.end(), [&](const tolm_core::ByteRange& r) {
            return r.start <= span.start && span.end <= r.end;
        });
        if (!done) out.push_back({target, link.type_hint.value_or(EdgeType::Navigation)});
    }
    return out;
}

std::vector<types::ResolvedNavLink> resolve_dynamic_navigation_links_impl(const tolm_core::passage::Passage& passage,
                                                                          const types::VarStringMap& map) {
    std::vector<types::ResolvedNavLink> out;
    if (map.empty()) return out;
    const auto given = [&map](std::string_view variable) { return map.contains(std::string(variable)); };
    for (const auto& [variable, type] : link_variables(passage, given)) {
        const auto it = map.find(std::string(variable));
        if (it == map.end()) continue;
        // The computed values, which name no passage the story can tell,
        // give no link.
        for (const auto& target : it->second.texts) {
            out.push_back(types::ResolvedNavLink{target, "via " + std::string(variable), type});
        }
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
