#pragma once
// Markup recognised only at the start of a line: headings, list items,
// horizontal rules, blockquote lines and blocks, code blocks and tables. Each
// reader starts on the construct's first byte of the scanned text and leaves
// `pos` where scanning resumes; readers whose inside is markup scan it with a
// nested context one level deeper than `ctx`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/workspace/story_metadata.hpp"
#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/parser/markup_scanner.hpp"

namespace tolm_formats::sugarcube::parser::core {

// The line-start readers below take the rest of their line as markup (see
// `scan_until`): a macro opened on the line whose close tag follows carries
// the construct on to the line of that close tag, and a close tag of an
// enclosing macro ends the construct before it. The macro tags inside pair
// with each other.

// A list item at `start` ('#' when `ordered`, else '*'); `pos` moves to where
// its content ends. `ctx` is the context of the calling scan.
ast::AstNode::ListItem parse_list_item(std::string_view text, std::size_t& pos, std::size_t start, bool ordered,
                                       const BodyScanCtx& ctx);

// "!" to "!!!!!!" and the rest of the line.
ast::AstNode::Heading parse_heading(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx);

// Whether SugarCube `version` ends a horizontal rule of dashes at its line's
// end, so that blanks after the dashes make the line text (the dashes then
// em dashes): its horizontalRule parser matches /^----+$\n?|<[Hh][Rr]\s*\/?>\n?/
// before 2.37 and /^----+\s*$/ from 2.37 on.
bool rule_ends_at_dashes(const tolm_core::workspace::FormatVersion& version);

// Four or more '-' and then only spaces or tabs up to the line end (none
// with `ctx.rule_ends_at_dashes`); absent (and `pos` unchanged) when the
// line is not a rule.
std::optional<ast::AstNode::HorizontalRule> parse_horizontal_rule(std::string_view text, std::size_t& pos,
                                                                  const BodyScanCtx& ctx);

// Up to 255 '>' and the rest of the line.
ast::AstNode::Blockquote parse_blockquote(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx);

// Whether "<<<" at `pos` opens a blockquote block: directly followed by a line
// feed or the end of the text.
bool is_blockquote_block_opener(std::string_view text, std::size_t pos);
// The block from "<<<" at `pos` to a line that begins with "<<<", or to the end.
ast::AstNode::BlockquoteBlock parse_blockquote_block(std::string_view text, std::size_t& pos,
                                                     const BodyScanCtx& ctx);

// Whether "{{{" at `pos` opens a code block: directly followed by a line feed.
bool is_code_block_opener(std::string_view text, std::size_t pos);
ast::AstNode::CodeBlock parse_code_block(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx);

// Whether `line` (no line feed) is a table row: it ends in '|', or in '|'
// and one of 'c', 'f', 'h', 'k'.
bool is_table_row(std::string_view line);
// Whether `line` (no line break), standing alone, is a marker that SugarCube
// reads only where the line ends right after it: "{{{" opening and "}}}"
// closing a code block, "<<<" opening or closing a blockquote block, or a
// table row. Its monospacedByBlock, quoteByBlock and table parsers match
// /^\{\{\{\n/, /^\}\}\}$/, /^<<<\n/ and /^\|([^\n]*)\|([fhck]?)$/: with
// blanks after it the line is something else (inline code, text).
bool is_line_end_marker(std::string_view line);

// Whether `line` (no line break) is four or more '-' and nothing else. Before
// 2.37 SugarCube's horizontal rule is /^----+$\n?/: blanks after the dashes
// make the line text (em dashes); from 2.37 on, /^----+\s*$/, they do not.
bool is_bare_rule(std::string_view line);
// Whether `line` (no line break) ends in an <hr> tag without attributes, which
// SugarCube before 2.37 reads as a rule that takes the line break right after
// it, /<[Hh][Rr]\s*\/?>\n?/: blanks between the tag and the break keep the
// break (the element of a tag with attributes takes none).
bool ends_in_rule_tag(std::string_view line);

// The table whose first line starts at `pos`; absent (and `pos` unchanged)
// when that line is not a table row.
std::optional<ast::AstNode::Table> parse_table(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx);

}  // namespace tolm_formats::sugarcube::parser::core
