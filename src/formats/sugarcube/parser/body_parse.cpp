#include "formats/sugarcube/parser/body_parse.hpp"

#include <utility>

#include "formats/sugarcube/parser/data_passage.hpp"
#include "formats/sugarcube/parser/extraction.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"
#include "formats/sugarcube/parser/markup_scanner.hpp"

namespace tolm_formats::sugarcube::parser {

ast::PassageAst parse_passage_body(std::string_view body, ast::PassageBodyKind kind) {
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
    tree.nodes = tree_builder::build_tree(core::parse_body_with_ctx(body, ctx));
    extraction::extract_links_recursive(tree.nodes, tree.links);
    extraction::extract_var_ops_recursive(tree.nodes, tree.var_ops);
    auto elements = kind == ast::PassageBodyKind::Interface ? data_passage::interface_refs(body)
                                                            : data_passage::markup_links(body, tree.nodes);
    for (auto& link : elements) tree.links.push_back(std::move(link));
    return tree;
}

}  // namespace tolm_formats::sugarcube::parser
