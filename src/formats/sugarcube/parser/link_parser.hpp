#pragma once
// SugarCube link markup: "[[...]]" with its display text, arrow forms and
// setter, and the image link "[img[...]]" with its optional link part.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::link_parser {

// A link text split into display text and target; positions are relative to
// the start of the split text.
struct LinkDisplayTarget {
    std::optional<ast::ByteSpan> display_span;
    std::string target;
    std::optional<std::string> display;
    ast::LinkMarkupForm form = ast::LinkMarkupForm::Plain;
    ast::ByteSpan target_span;
    bool operator==(const LinkDisplayTarget&) const = default;
};

// `pos` is just after "[[" and moves after the closing "]]" (or to the end of
// the text); `offset` is the body offset of `text`; `start` is the index of
// the first '['. Every span of the node is `offset` plus an index into `text`.
// Throws std::out_of_range when `pos` or `start` lie past the end of `text`.
ast::AstNode::Link parse_link(std::string_view text, std::size_t& pos, std::size_t offset, std::size_t start);

// Same contract, with `pos` just after "[img[".
ast::AstNode::Link parse_image_link(std::string_view text, std::size_t& pos, std::size_t offset, std::size_t start);

// '|' wins over "->", which wins over "<-"; the last occurrence is used.
LinkDisplayTarget parse_link_display_target_with_spans(std::string_view link_text);

}  // namespace tolm_formats::sugarcube::parser::link_parser
