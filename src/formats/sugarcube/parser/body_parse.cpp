/*
 * Turns a passage body into its syntax tree in fixed steps: the scan yields a flat reading, which
 * is nested into nodes, and the link searches then walk those nodes. A second entry point does the
 * same on its own copy of the text, in which lines are joined as the renderer joins them. Since
 * the joined text can parse differently, joining and parsing alternate there until the text
 * settles or a limit is reached.
 */
#include "formats/sugarcube/parser/body_parse.hpp"

#include <utility>

#include "formats/sugarcube/parser/data_passage.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/parser/line_markup.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"
#include "formats/sugarcube/parser/markup_scanner.hpp"
#include "formats/sugarcube/parser/nobr.hpp"
#include "formats/sugarcube/parser/string_links.hpp"

namespace tolm_formats::sugarcube::parser {

ast::PassageAst parse_passage_body(std::string_view body, ast::PassageBodyKind kind,
                                   std::optional<tolm_core::workspace::FormatVersion> version) {
    ast::PassageAst tree;
    tree.body_kind = kind;
    switch (kind) {
        case ast::PassageBodyKind::Script:
        case ast::PassageBodyKind::Stylesheet:
        case ast::PassageBodyKind::StoryData:
            return tree;
        case ast::PassageBodyKind::Story:
        case ast::PassageBodyKind::Widget:
        case ast::PassageBodyKind::Interface:
            break;
    }
    core::BodyScanCtx ctx{};
    ctx.rule_ends_at_dashes = version && core::rule_ends_at_dashes(*version);
    // The scan writes its finding into the tree through this pointer, so the tree must stay in
    // place until the nodes are built.
    ctx.depends_on_version = &tree.depends_on_version;
    tree.nodes = tree_builder::build_tree(core::parse_body_with_ctx(body, ctx));
    extraction::extract_links_recursive(tree.nodes, tree.links);
    string_links::append_links(body, tree.nodes, tree.links, tree.string_calls);
    auto elements = kind == ast::PassageBodyKind::Interface
                        ? data_passage::interface_refs(body)
                        : data_passage::markup_links(body, tree.nodes, &tree.element_code);
    for (auto& link : elements) tree.links.push_back(std::move(link));
    return tree;
}

namespace {

// Joins the lines of the bodies of the tree's <<nobr>> macros; true when
// that changed the text.
bool join_nobr_bodies(const ast::NodeList& nodes, std::string& text) {
    bool changed = false;
    ast::walk_all_nodes(nodes, [&](const ast::AstNode& node) {
        const auto* m = node.get_if<ast::AstNode::Macro>();
        if (!m || !m->body || !m->close_span || m->name != "nobr") return;
        // The join comes before `||`: the other way round, the first change would leave later
        // macros unjoined. The spans index `text`, so the tree must have been parsed from this
        // very text.
        changed = nobr::join_lines(text, m->open_span.end, m->close_span->start) || changed;
    });
    return changed;
}

}  // namespace

ReadBody read_passage_body(std::string_view body, ast::PassageBodyKind kind, bool joined,
                           std::optional<tolm_core::workspace::FormatVersion> version) {
    ReadBody out{std::string(body), {}};
    if (joined) nobr::join_lines(out.text, 0, out.text.size());
    out.tree = parse_passage_body(out.text, kind, version);
    // A joined body can hold other markup than before, <<nobr>> macros
    // among it: their bodies are joined until none changes (a bounded
    // number of times, against text made to reveal one macro a round).
    constexpr int kMaxRounds = 8;
    // The round limit is tested before the join, so the loop cannot end with a change that was not
    // parsed again. At most eight joins follow the first parse, making nine parses.
    for (int round = 0; round < kMaxRounds && join_nobr_bodies(out.tree.nodes, out.text); ++round) {
        out.tree = parse_passage_body(out.text, kind, version);
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::parser
