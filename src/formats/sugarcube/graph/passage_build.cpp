#include "formats/sugarcube/graph/passage_build.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "formats/core_specials.hpp"
#include "formats/sugarcube/graph/nav_resolve.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/parser/nobr.hpp"
#include "formats/sugarcube/parser/predicates.hpp"
#include "formats/sugarcube/registries/registry_populate.hpp"

namespace tolm_formats::sugarcube::graph::passage_build {
namespace {

using tolm_core::ByteRange;
using namespace tolm_core::passage;
using ast::AstNode;

ByteRange shift(const ast::ByteSpan& s, std::uint64_t j) { return ByteRange{s.start + j, s.end + j}; }

EdgeType edge_hint_for_form(std::uint8_t form) {
    // The include macro and data-passage attributes pull content in; every
    // other form moves the reader on.
    return (form == ast::link_form::kInclude || form == ast::link_form::kInterfaceRef) ? EdgeType::Include
                                                                                      : EdgeType::Navigation;
}

ByteRange argument_target_span(const MacroArgRef& ref) {
    return parser::extraction::argument_target_span(ref.passage.view(), ByteRange{ref.span.start, ref.span.end});
}

// The target of link markup as SugarCube reads it: all the text between
// the markup's separators, white space included ("[[ Segundo desafio]]"
// goes to " Segundo desafio" where a passage has that name). The parser
// gives the target trimmed, with its span in `body`.
std::string written_target(std::string_view body, const ast::LinkInfo& info) {
    if (!info.target_span) return info.target;
    const ast::ByteSpan t = *info.target_span;
    const ast::ByteSpan whole = info.span;
    if (whole.start > t.start || t.start > t.end || t.end > whole.end || whole.end > body.size() ||
        body.substr(t.start, t.end - t.start) != tolm_core::text::trim(info.target)) {
        return info.target;
    }
    const auto written = tolm_core::text::widened_over_whitespace(body, {whole.start, whole.end}, {t.start, t.end});
    return std::string(body.substr(written.start, written.length()));
}

}  // namespace

namespace {

void append_blocks(const ast::NodeList& nodes, std::uint64_t j, std::vector<Block>& blocks, std::size_t depth) {
    for (const auto& node : nodes) {
        if (const auto* t = node.get_if<AstNode::Text>()) {
            if (!t->text.empty()) blocks.emplace_back(TextBlock{t->text, shift(t->span, j)});
        } else if (const auto* m = node.get_if<AstNode::Macro>()) {
            blocks.emplace_back(MacroBlock{m->name, m->args, shift(m->span, j)});
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            blocks.emplace_back(InsertBlock{p->expression, shift(p->span, j)});
        } else if (const auto* s = node.get_if<AstNode::InlineStyle>()) {
            if (!s->style.empty()) blocks.emplace_back(TextBlock{s->style, shift(s->span, j)});
            // The styled element shows what it holds.
            if (depth < ast::kMaxNestingDepth) append_blocks(s->children, j, blocks, depth + 1);
        } else if (const auto* f = node.get_if<AstNode::TextFormat>()) {
            blocks.emplace_back(TextBlock{f->content, shift(f->span, j)});
        } else if (const auto* e = node.get_if<AstNode::ParseError>()) {
            blocks.emplace_back(ErrorBlock{e->message, shift(e->span, j)});
        } else if (const auto* l = node.get_if<AstNode::Link>()) {
            // A link shows its text: content, not blank.
            blocks.emplace_back(TextBlock{l->display.value_or(l->target), shift(l->span, j)});
        } else if (const auto* c = node.get_if<AstNode::CodeBlock>()) {
            blocks.emplace_back(TextBlock{c->content, shift(c->span, j)});
        } else if (const auto* c = node.get_if<AstNode::InlineCode>()) {
            blocks.emplace_back(TextBlock{c->content, shift(c->span, j)});
        } else if (const auto* v = node.get_if<AstNode::Verbatim>()) {
            blocks.emplace_back(TextBlock{v->content, shift(v->span, j)});
        } else if (depth < ast::kMaxNestingDepth &&
                   (node.is<AstNode::Heading>() || node.is<AstNode::ListItem>() || node.is<AstNode::Blockquote>() ||
                    node.is<AstNode::BlockquoteBlock>() || node.is<AstNode::Table>())) {
            // Line-start markup shows what it holds.
            ast::for_each_child_list(node, [&](const ast::NodeList& children) {
                append_blocks(children, j, blocks, depth + 1);
            });
        }
    }
}

}  // namespace

std::vector<Block> build_body_blocks(const ast::NodeList& nodes, std::uint64_t j) {
    std::vector<Block> blocks;
    append_blocks(nodes, j, blocks, 0);
    return blocks;
}

void collect_macro_arg_refs(const ast::NodeList& nodes, std::vector<MacroArgRef>& out, std::uint64_t j) {
    ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        const auto* m = node.get_if<AstNode::Macro>();
        if (!m || !m->structured_args) return;
        for (const auto& arg : *m->structured_args) {
            if (arg.kind != ast::kClassPassage) continue;
            out.push_back(MacroArgRef{arg.text, m->name, shift(arg.span, j), shift(m->name_span, j),
                                      shift(m->open_span, j), m->body.has_value()});
        }
    });
}

void collect_macro_invocations(const ast::NodeList& nodes, std::vector<MacroInvocation>& out, std::uint64_t j) {
    ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            out.push_back(MacroInvocation{m->name, shift(m->name_span, j), shift(m->open_span, j), m->body.has_value()});
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            const ByteRange span = shift(p->span, j);
            out.push_back(MacroInvocation{p->is_dash ? "-" : "=", span, span, false});
        }
    });
}

void collect_text_assignments(const ast::NodeList& nodes, std::string_view body, std::vector<TextAssignment>& out,
                              std::uint64_t j) {
    ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        const auto* m = node.get_if<AstNode::Macro>();
        if (!m || (m->name != "set" && m->name != "run") || !m->js_analysis) return;
        // The arguments end right before the tag's ">>"; a literal is placed
        // only where the text holds the arguments as they were read.
        const std::size_t end = m->open_span.end;
        const std::size_t args_start = ast::arguments_start(*m);
        const bool placed = end <= body.size() && body.substr(args_start, m->args.size()) == m->args &&
                            body.substr(end - 2, 2) == ">>";
        for (const auto& given : m->js_analysis->given_texts) {
            if (!given.text) continue;
            tolm_core::PackedRange span;
            if (placed && given.literal.length() != 0) span = shift(given.literal, j);
            out.push_back(TextAssignment{given.variable, *given.text, span});
        }
    });
}

Passage build_passage(const classifier::ClassifiedPassage& classified, const ast::PassageAst& tree,
                      std::uint64_t j, std::uint64_t h) {
    return build_passage(classified, tree, j, h, registries::registry_populate::collect_passage_var_ops(tree));
}

Passage build_passage(const classifier::ClassifiedPassage& classified, const ast::PassageAst& tree,
                      std::uint64_t j, std::uint64_t h,
                      std::span<const registries::registry_populate::VarOpPair> var_ops) {
    Passage p;
    p.name = classified.header.name;
    p.tags = classified.header.tags;
    p.set_special_def(classified.special);
    const std::uint64_t name_start = classified.header.name_offset - h;
    p.name_span = ByteRange{name_start, name_start + classified.header.name_length};
    p.blocks = build_body_blocks(tree.nodes, j);
    // A passage read as code by its name alone (an untagged Story
    // JavaScript) is an ordinary passage for the story: its code is its text.
    if (tree.body_kind == ast::PassageBodyKind::Script && !p.is_script_passage()) {
        p.blocks = core_specials::raw_body_blocks(classified.body, j);
    }
    for (const auto& info : tree.links) {
        std::optional<ByteRange> target_span;
        if (info.target_span) target_span = shift(*info.target_span, j);
        p.links.push_back(Link{written_target(classified.body, info), info.label, shift(info.span, j),
                               edge_hint_for_form(info.form), target_span});
        p.links.back().may_be_address = info.may_be_address != 0;
        p.links.back().newer_versions_only = info.newer_versions_only != 0;
        p.links.back().escaped_markup = info.escaped_markup != 0;
    }
    p.var_ops.reserve(var_ops.size());
    for (const auto& pair : var_ops) {
        tolm_core::PackedRange target;
        if (pair.op.target.length() != 0) target = shift(pair.op.target, j);
        p.var_ops.push_back(VarOp{pair.op.name, shift(pair.op.span, j), registries::registry_populate::is_write(pair),
                                  pair.op.is_temporary != 0, target});
    }
    collect_macro_arg_refs(tree.nodes, p.macro_arg_refs, j);
    // A macro that leads somewhere names its passages through its links: a
    // string among its arguments that none of them names is no passage
    // name ("<<goto $next + 'Hall'>>" goes where $next says).
    std::erase_if(p.macro_arg_refs, [&](const MacroArgRef& ref) {
        bool leads = false;
        for (const auto& link : p.links) {
            if (link.span != ref.macro_span) continue;
            if (link.target == ref.passage) return false;
            leads = true;
        }
        return leads;
    });
    collect_macro_invocations(tree.nodes, p.macro_invocations, j);
    // The calls a printed string makes are calls of the passage too.
    for (const auto& call : tree.string_calls) {
        p.macro_invocations.push_back(MacroInvocation{call.name, shift(call.name_span, j), shift(call.span, j), false});
    }
    collect_text_assignments(tree.nodes, classified.body, p.text_assignments, j);
    // Names read where the lines of a text with carriage returns were joined.
    if (classified.body.find('\r') != std::string::npos) {
        for (auto& link : p.links) link.target = parser::nobr::read_name(link.target.view());
        for (auto& ref : p.macro_arg_refs) ref.passage = parser::nobr::read_name(ref.passage.view());
        for (auto& assignment : p.text_assignments) assignment.text = parser::nobr::read_name(assignment.text.view());
    }
    // A macro link carries its macro's opening tag; narrow it to the argument
    // that names the passage, each argument to one link (<<actions "A" "A">>
    // has two). Link markup among the arguments already says where its
    // target is written.
    std::vector<bool> taken(p.macro_arg_refs.size(), false);
    for (auto& link : p.links) {
        if (link.target_span) continue;
        for (std::size_t r = 0; r < p.macro_arg_refs.size(); ++r) {
            const auto& ref = p.macro_arg_refs[r];
            if (!taken[r] && ref.passage == link.target && ref.macro_span.start <= link.span.start &&
                link.span.end <= ref.macro_span.end) {
                taken[r] = true;
                link.span = ref.span;
                link.target_span = argument_target_span(ref);
                break;
            }
        }
    }
    p.span = ByteRange{0, 0};
    p.base_offset = h;
    return p;
}

}  // namespace tolm_formats::sugarcube::graph::passage_build
