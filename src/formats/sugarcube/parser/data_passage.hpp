#pragma once
// The passages that HTML elements name by their data-passage attribute (any
// case of its letters), its value read as the browser reads it.
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::data_passage {

// The data-passage and data-init-passage values of the StoryInterface
// passage's HTML, its HTML comments ignored (one that nothing closes hides
// the rest): each renders its passage into its element.
std::vector<ast::LinkInfo> interface_refs(std::string_view text);

// The links that elements written in passage markup make with
// data-passage: any element but a media one (<img>, <audio>, <video>,
// <source>, <track>) whose tag SugarCube reads, whose closing tag follows
// where it needs one, and whose value is neither empty nor computed
// ("@data-passage"); inside <svg>, its <a> elements. Tags inside macro
// arguments, <<script>>, verbatim text, code and comments make none.
// `body` is the text the tree `nodes` was read from. With `setters`, the
// spans of the data-setter values of those elements are added to it (the
// code SugarCube runs when the element is clicked).
std::vector<ast::LinkInfo> markup_links(std::string_view body, const ast::NodeList& nodes,
                                        std::vector<ast::ByteSpan>* setters = nullptr);

}  // namespace tolm_formats::sugarcube::parser::data_passage
