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
// `body` is the text the tree `nodes` was read from. With `code`, where the
// attributes of the elements SugarCube renders hold code it runs is added
// to it: the values of their attribute directives, and the data-setter
// values of those that link, computed targets included (inside <svg>, of
// its <a> and <image> elements that name a passage).
std::vector<ast::LinkInfo> markup_links(std::string_view body, const ast::NodeList& nodes,
                                        ast::ElementCode* code = nullptr);

}  // namespace tolm_formats::sugarcube::parser::data_passage
