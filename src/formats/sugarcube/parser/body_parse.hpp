#pragma once
// The parse of one SugarCube passage body into its syntax tree.
#include <string>
#include <optional>
#include <string_view>

#include "core/workspace/story_metadata.hpp"
#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser {

// Script, stylesheet and story-data bodies give an empty tree. Story, widget
// and interface bodies are scanned, nested and searched for links and
// variable operations. The passages their HTML elements name with
// data-passage follow the markup links: the interface body's references, and
// the links of the elements of story and widget bodies. Offsets count from
// the body's first byte. Its markup reads as the `version` of SugarCube the
// story names does; none named keeps the newest reading, where blanks after
// a horizontal rule's dashes leave it a rule. A line that a version before
// 2.37 reads otherwise marks the tree `depends_on_version`.
ast::PassageAst parse_passage_body(std::string_view body, ast::PassageBodyKind kind,
                                   std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

// A body as SugarCube's renderer reads it: the text it reads, of the body's
// length (see `nobr`), and its tree. With `joined` the whole body's lines are
// joined first; the body of every <<nobr>> macro is joined in any case.
struct ReadBody {
    std::string text;
    ast::PassageAst tree;
};
ReadBody read_passage_body(std::string_view body, ast::PassageBodyKind kind, bool joined,
                           std::optional<tolm_core::workspace::FormatVersion> version = std::nullopt);

}  // namespace tolm_formats::sugarcube::parser
