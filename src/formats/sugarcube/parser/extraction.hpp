#pragma once
// Passage references and variable operations of a parsed passage body, and
// the argument splitters that the edge classification shares.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::extraction {

// Appends the links of `nodes` and of the styles, list items, blockquotes,
// headings and macro bodies below them (not of table cells).
void extract_links_recursive(const ast::NodeList& nodes, std::vector<ast::LinkInfo>& out);

// The link markup among a macro's arguments ("[[...]]", "[img[...]]"), as
// SugarCube's argument lexer reads them; none when one of them is markup
// its link lexer rejects (the macro then fails).
std::vector<ast::AstNode::Link> macro_link_markup(const ast::AstNode::Macro& m);

// The arguments of an argument text as SugarCube's argument lexer splits
// it: quoted strings, backquoted expressions and link markup whole, anything
// else up to the next white space. Each is a part of `args`.
std::vector<std::string_view> split_arguments(std::string_view args);

// The contents of the quoted strings of an argument text, in order.
std::vector<std::string> extract_string_args(std::string_view text);

// The unquoted words of an argument text after its first `skip` quoted strings.
std::vector<std::string> extract_bare_args_after_strings(std::string_view text, std::size_t skip);

// A backquoted argument that is one string literal and nothing else
// (`` `"Delta"` ``, `` `'Delta'` ``): SugarCube evaluates it to exactly that
// text. `literal` is where the literal, quotes included, stands in `arg`.
struct BackquotedString {
    tolm_core::ByteRange literal;
    std::string value;
};
std::optional<BackquotedString> backquoted_string(std::string_view arg);

// Where a passage-naming argument whose value is `value`, written at
// `written` (its quotes included), writes the name: inside the quotes of a
// quoted argument, white space around the name left out. A quoted argument
// written with escapes ('Hottub \[Event\]') writes it over all of what its
// quotes hold, less the white space its value has at each end.
ast::ByteSpan argument_target_span(std::string_view value, ast::ByteSpan written);

// Where the arguments of an argument text stand, as SugarCube's argument
// lexer splits them (`macro_arguments`).
std::vector<tolm_core::ByteRange> argument_ranges(std::string_view args);

// The arguments of an argument text as SugarCube's argument lexer splits
// them, each as written: comments skipped; quoted strings, backquoted
// expressions and link markup whole; anything else up to the next white space.
std::vector<std::string> macro_arguments(std::string_view args);

}  // namespace tolm_formats::sugarcube::parser::extraction
