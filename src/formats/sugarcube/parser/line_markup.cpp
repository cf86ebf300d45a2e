/*
 * Parses the markup that takes whole lines: list items, headings, rules, quotes, code blocks and
 * tables. Each parse function gets the text and a position, builds a node and moves the position
 * to where scanning goes on; one that answers with nothing leaves the position alone. List items,
 * headings and one-line quotes take their content from line_content, which may run past the line,
 * while blocks first look for their closing line and then handle what lies between. Positions are
 * offsets into the text at hand, and ctx.offset is added to each one that goes into a span. The
 * bool functions at namespace level test a line or position without parsing it.
 */
#include "formats/sugarcube/parser/line_markup.hpp"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/link_parser.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"

namespace tolm_formats::sugarcube::parser::core {

using ast::AstNode;
using ast::ByteSpan;
using ast::NodeList;
using ast::TableCell;
using ast::TableRow;
using ast::TableRowKind;

namespace {

// Gives the text's size on a last line without a line feed, so the result can be used as an
// exclusive end.
std::size_t line_end(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    return lf == std::string_view::npos ? text.size() : lf;
}

// `limit` caps the count, and characters of the run beyond it are left to the caller as content.
std::size_t count_run(std::string_view text, std::size_t pos, char c, std::size_t limit) {
    std::size_t n = 0;
    while (pos + n < text.size() && n < limit && text[pos + n] == c) ++n;
    return n;
}

// Scans text[start, end) one level deeper; an empty piece has no children.
NodeList scan_inner(std::string_view text, std::size_t start, std::size_t end, std::uint64_t column,
                    const BodyScanCtx& ctx) {
    if (start >= end) return {};
    // The nested context starts at the piece's own offset, so that spans made inside it still
    // count from the same origin as those made here.
    BodyScanCtx inner = ctx.nested(ctx.offset + start, column);
    return parse_body_with_ctx(text.substr(start, end - start), inner);
}

// The rest of a line-start construct's line from `start`: up to the line
// end, carried past it by the body of a macro opened on the line and closed
// further on, or cut short by a close tag of an enclosing macro. Macro tags
// inside pair with each other.
struct LineContent {
    NodeList children;
    std::size_t end;
};
// The returned `end` is where the scan stopped, which need not be this line's end, so callers take
// their span and new position from it and not from line_end.
LineContent line_content(std::string_view text, std::size_t start, std::uint64_t column, const BodyScanCtx& ctx) {
    BoundedScan inner = scan_until(text, start, ctx, column, ScanBound{ScanBound::Kind::LineEnd, 0});
    return LineContent{tree_builder::build_tree(std::move(inner.nodes)), inner.end};
}

// A line that closes a block: `marker` at `line`, then a line feed, a carriage
// return and a line feed, or the end of the text. Returns where scanning
// resumes after it.
std::optional<std::size_t> closing_line_end(std::string_view text, std::size_t line, std::string_view marker) {
    // `line` may equal the text's size, when the text ends in a line feed; substr then gives an
    // empty piece, and would throw for anything larger.
    if (text.substr(line, marker.size()) != marker) return std::nullopt;
    const std::size_t after = line + marker.size();
    if (after == text.size()) return after;
    if (text[after] == '\n') return after + 1;
    // A carriage return alone does not end the line, and neither does a blank after the marker:
    // "}}} " closes nothing.
    if (text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n') return after + 2;
    return std::nullopt;
}

struct ClosingLine {
    std::size_t line_start;
    std::size_t resume;
};

// The first line after the first content line that closes the block.
std::optional<ClosingLine> find_closing_line(std::string_view text, std::size_t content_start,
                                             std::string_view marker) {
    // The search begins at the first line feed of the content, so a marker on the first content
    // line is content. In "<<<\n<<<\nx" the content starts at 4, and the first line tested is the
    // one at 8.
    std::size_t lf = text.find('\n', content_start);
    while (lf != std::string_view::npos) {
        const std::size_t line = lf + 1;
        if (auto resume = closing_line_end(text, line, marker)) return ClosingLine{line, *resume};
        lf = text.find('\n', line);
    }
    return std::nullopt;
}

// Concatenated texts of the direct Text children of a row's cells.
std::string row_text(const TableRow& row) {
    // Cells are joined with nothing between them, so the plain cells of "|a|b|c" give "ab". Text
    // nested deeper, inside a styled piece for instance, is left out.
    std::string out;
    for (const auto& cell : row.cells) {
        for (const auto& child : cell.children) {
            if (const auto* t = child.get_if<AstNode::Text>()) out += t->text;
        }
    }
    return out;
}

// Takes the last character of a line that is_table_row has accepted, so a letter here follows the
// closing bar; a plain row ends in the bar itself and falls to the default.
TableRowKind row_kind(char last) {
    switch (last) {
        case 'h': return TableRowKind::Header;
        case 'f': return TableRowKind::Footer;
        case 'c': return TableRowKind::Caption;
        case 'k': return TableRowKind::Class;
        default: return TableRowKind::Body;
    }
}

TableRow read_row(std::string_view text, std::size_t start, std::size_t end, const BodyScanCtx& ctx) {
    TableRow row;
    row.span = ByteSpan{ctx.offset + start, ctx.offset + end};
    row.kind = row_kind(text[end - 1]);
    // Index of the closing bar: 4 both for "|a|b|" (length 5) and for "|a|b|h" (length 6), as a
    // kind letter pushes the end one further.
    const std::size_t close = row.kind == TableRowKind::Body ? end - 1 : end - 2;
    // The cells' text, up to the row's closing bar: the scans that find
    // where each cell ends share what the link lexer reads in it.
    const std::string_view area = text.substr(0, close);
    // `area` begins at the start of `text`, not at the row, so positions found in it hold for
    // `text` too and the reader can take ctx.offset unchanged.
    link_parser::LinkMarkupReader area_links(area, ctx.offset);
    BodyScanCtx area_ctx = ctx;
    area_ctx.links = &area_links;
    std::size_t cell_start = start + 1;
    while (true) {
        const std::size_t bar = text.find('|', cell_start);
        std::size_t cell_end = (bar == std::string_view::npos || bar > close) ? close : bar;
        const std::string_view raw = text.substr(cell_start, cell_end - cell_start);
        const std::string_view trimmed = tolm_core::text::trim(raw);
        TableCell cell;
        std::size_t content_start = cell_start;
        // Compared after trimming, so "| > |" merges as well.
        if (trimmed == ">") {
            cell.merge_left = 1;
        } else if (trimmed == "~") {
            cell.merge_up = 1;
        } else {
            // Tested on the untrimmed cell: the '!' must touch the bar, and "| !x|" is no header.
            if (!raw.empty() && raw.front() == '!') {
                cell.is_header = 1;
                content_start = cell_start + 1;
            }
            // A cell of content ends at the first bar outside its markup:
            // "|[[Sword|Armoury]]|" is one cell. The scan that finds it
            // starts off the line start, so no line-start markup takes the
            // rest of the row.
            if (cell_end < close) {
                // In "|[[Sword|Armoury]]|" the first bar is at 8, inside the link. The scan passes
                // over the link and reaches the end of `area` without meeting a bar, so at_bound
                // is false and the cell runs to `close`, 18. The last cell skips this, since its
                // end is already the closing bar.
                const BoundedScan to_bar =
                    scan_until(area, content_start, area_ctx, 1, ScanBound{ScanBound::Kind::Bar, 0});
                cell_end = to_bar.at_bound ? to_bar.end : close;
            }
        }
        cell.children = scan_inner(text, content_start, cell_end, 0, ctx);
        cell.span = ByteSpan{ctx.offset + cell_start, ctx.offset + cell_end};
        row.cells.push_back(std::move(cell));
        // Tested after the cell is stored, so an empty last cell counts: "|a||" has two cells, "a"
        // and an empty one.
        if (cell_end >= close) break;
        cell_start = cell_end + 1;
    }
    return row;
}

}  // namespace

// `start` is where the marker stands; `pos` is not read, only set to the end of the content.
AstNode::ListItem parse_list_item(std::string_view text, std::size_t& pos, std::size_t start, bool ordered,
                                  const BodyScanCtx& ctx) {
    if (start >= text.size()) throw std::out_of_range("parse_list_item: marker position is past the end of the text");
    const char marker = ordered ? '#' : '*';
    const std::size_t run = count_run(text, start, marker, text.size());
    AstNode::ListItem item;
    item.marker = std::string(text.substr(start, run));
    item.ordered = ordered ? 1 : 0;
    // The depth wraps: 257 markers give depth 1, while `marker` keeps the whole run.
    item.depth = static_cast<std::uint8_t>(run % 256);
    // The content never starts a line, also when the run is a multiple of 256.
    LineContent content = line_content(text, start + run, run, ctx);
    item.children = std::move(content.children);
    item.span = ByteSpan{ctx.offset + start, ctx.offset + content.end};
    pos = content.end;
    return item;
}

AstNode::Heading parse_heading(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx) {
    const std::size_t start = pos;
    // The caller has to have seen a '!' at `pos`. At most six are taken: "!!!!!!!x" is a level 6
    // heading whose content is "!x".
    const std::size_t level = count_run(text, start, '!', 6);
    AstNode::Heading heading;
    heading.level = static_cast<std::uint8_t>(level);
    LineContent content = line_content(text, start + level, level, ctx);
    heading.children = std::move(content.children);
    heading.span = ByteSpan{ctx.offset + start, ctx.offset + content.end};
    pos = content.end;
    return heading;
}

// True before 2.37.0, where a rule with blanks after its dashes is refused by
// parse_horizontal_rule.
bool rule_ends_at_dashes(const tolm_core::workspace::FormatVersion& version) {
    return version < tolm_core::workspace::FormatVersion{2, 37, 0};
}

std::optional<AstNode::HorizontalRule> parse_horizontal_rule(std::string_view text, std::size_t& pos,
                                                             const BodyScanCtx& ctx) {
    const std::size_t start = pos;
    const std::size_t run = count_run(text, start, '-', text.size());
    if (run < 4) return std::nullopt;
    std::size_t q = start + run;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
    const bool ends_line = q == text.size() || text[q] == '\n' ||
                           (text[q] == '\r' && q + 1 < text.size() && text[q + 1] == '\n');
    if (!ends_line) return std::nullopt;
    // Only blanks after the dashes make the format version matter. The flag is raised before the
    // refusal, so the caller learns of the dependence whichever way the answer goes; a bare "----"
    // leaves it untouched.
    if (q != start + run) {
        if (ctx.depends_on_version) *ctx.depends_on_version = true;
        if (ctx.rule_ends_at_dashes) return std::nullopt;
    }
    // Moves past the blanks but stops before the line break. The span below covers the dashes
    // alone.
    pos = q;
    return AstNode::HorizontalRule{ByteSpan{ctx.offset + start, ctx.offset + start + run}};
}

AstNode::Blockquote parse_blockquote(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx) {
    const std::size_t start = pos;
    // The cap of 255 keeps the depth within its eight bits; a 256th '>' becomes content.
    const std::size_t depth = count_run(text, start, '>', 255);
    AstNode::Blockquote quote;
    quote.depth = static_cast<std::uint8_t>(depth);
    LineContent content = line_content(text, start + depth, depth, ctx);
    quote.children = std::move(content.children);
    quote.span = ByteSpan{ctx.offset + start, ctx.offset + content.end};
    pos = content.end;
    return quote;
}

// The length of the line break at `pos`: a line feed, or a carriage return
// and a line feed as editors on Windows write it; 0 where none stands.
namespace {
std::size_t line_break_at(std::string_view text, std::size_t pos) {
    if (pos < text.size() && text[pos] == '\n') return 1;
    if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') return 2;
    return 0;
}
}  // namespace

bool is_blockquote_block_opener(std::string_view text, std::size_t pos) {
    // `pos` must not be past the end of the text, or substr throws. An opener may be the last
    // thing in the text, whereas text after it on the same line rules it out.
    return text.substr(pos, 3) == "<<<" && (pos + 3 == text.size() || line_break_at(text, pos + 3) != 0);
}

AstNode::BlockquoteBlock parse_blockquote_block(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx) {
    const std::size_t start = pos;
    // Callers test for the opener first; reaching this throw means that a caller did not.
    if (!is_blockquote_block_opener(text, start)) {
        throw std::logic_error("parse_blockquote_block: no blockquote block opener at the position");
    }
    const std::size_t content_start = start + 3 == text.size() ? text.size() : start + 3 + line_break_at(text, start + 3);
    AstNode::BlockquoteBlock block;
    block.open_marker_span = ByteSpan{ctx.offset + start, ctx.offset + start + 3};
    // Without a closing line the block takes the rest of the text and close_marker_span is never
    // set.
    std::size_t content_end = text.size();
    std::size_t resume = text.size();
    if (auto closing = find_closing_line(text, content_start, "<<<")) {
        // The content keeps the line break before the marker. In "<<<\nhi\n<<<\nx" it is "hi\n",
        // from 4 to 7, and scanning resumes at 11, past the closing line's own break.
        content_end = closing->line_start;
        resume = closing->resume;
        block.close_marker_span = ByteSpan{ctx.offset + content_end, ctx.offset + content_end + 3};
    }
    block.children = scan_inner(text, content_start, content_end, 0, ctx);
    block.span = ByteSpan{ctx.offset + start, ctx.offset + resume};
    pos = resume;
    return block;
}

bool is_code_block_opener(std::string_view text, std::size_t pos) {
    // A line break has to follow, so unlike "<<<", a "{{{" at the very end of the text opens
    // nothing.
    return text.substr(pos, 3) == "{{{" && line_break_at(text, pos + 3) != 0;
}

AstNode::CodeBlock parse_code_block(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx) {
    const std::size_t start = pos;
    if (!is_code_block_opener(text, start)) {
        throw std::logic_error("parse_code_block: no code block opener at the position");
    }
    const std::size_t content_start = start + 3 + line_break_at(text, start + 3);
    // As with a quote block, a missing closing line lets the content run to the end of the text.
    std::size_t content_end = text.size();
    std::size_t resume = text.size();
    if (auto closing = find_closing_line(text, content_start, "}}}")) {
        content_end = closing->line_start;
        resume = closing->resume;
    }
    AstNode::CodeBlock block;
    // The content is copied as written, without any scan, so markup inside it stays plain
    // characters. It includes the line break before the closing marker.
    block.content = std::string(text.substr(content_start, content_end - content_start));
    block.content_span = ByteSpan{ctx.offset + content_start, ctx.offset + content_end};
    block.span = ByteSpan{ctx.offset + start, ctx.offset + resume};
    pos = resume;
    return block;
}

// Looks only at how the line ends; callers test for the leading '|' themselves. The line must come
// without its break, as a carriage return left at the end would be taken for the last character.
bool is_table_row(std::string_view line) {
    if (line.size() < 2) return false;
    const char last = line.back();
    if (last == '|') return true;
    // A kind letter counts only right after a bar: "|Stats|c" is a row, "|Stats c" is not.
    return line.size() > 2 && line[line.size() - 2] == '|' &&
           (last == 'c' || last == 'f' || last == 'h' || last == 'k');
}

bool is_line_end_marker(std::string_view line) {
    // The markers are compared with the whole line, so a blank before or after one makes it an
    // ordinary line.
    return line == "{{{" || line == "}}}" || line == "<<<" || (!line.empty() && line[0] == '|' && is_table_row(line));
}

bool is_bare_rule(std::string_view line) {
    // Dashes and nothing else: trailing blanks, which parse_horizontal_rule can accept, fail here.
    return line.size() >= 4 && line.find_first_not_of('-') == std::string_view::npos;
}

bool ends_in_rule_tag(std::string_view line) {
    const std::size_t open = line.rfind('<');
    // Four characters is the shortest form, "<hr>".
    if (open == std::string_view::npos || line.size() - open < 4) return false;
    if (!tolm_core::text::equals_ignore_ascii_case(line.substr(open + 1, 2), "hr")) return false;
    std::size_t i = chars::skip_space_run(line, open + 3, [](char32_t c) { return chars::is_js_space(c); });
    if (i < line.size() && line[i] == '/') ++i;
    // The '>' must be the line's last character. For "x<hr />" the '<' is at 1, the space is
    // skipped to 5, the '/' moves `i` to 6, and 7 is the size. A tag with attributes fails, since
    // something other than '/' or '>' follows the space.
    return i + 1 == line.size() && line[i] == '>';
}

std::optional<AstNode::Table> parse_table(std::string_view text, std::size_t& pos, const BodyScanCtx& ctx) {
    const std::size_t start = pos;
    // The first line is tested before anything is built, so the loop below reads at least one row
    // and `pos` stays put on a refusal.
    if (start >= text.size() || text[start] != '|' ||
        !is_table_row(text.substr(start, line_end(text, start) - start))) {
        return std::nullopt;
    }
    AstNode::Table table;
    std::size_t p = start;
    std::size_t resume = text.size();
    while (true) {
        // The table ends at the first line that is no row, and that line's start is where scanning
        // resumes; a blank line therefore parts two tables.
        if (p >= text.size() || text[p] != '|' || text.size() - p < 2) {
            resume = p;
            break;
        }
        const std::size_t end = line_end(text, p);
        if (!is_table_row(text.substr(p, end - p))) {
            resume = p;
            break;
        }
        TableRow row = read_row(text, p, end, ctx);
        switch (row.kind) {
            // Caption and class rows are kept out of `rows`. Where one is repeated, the later row
            // replaces the earlier.
            case TableRowKind::Caption:
                table.caption = row_text(row);
                table.caption_span = row.span;
                break;
            case TableRowKind::Class:
                table.class_name = row_text(row);
                table.class_span = row.span;
                break;
            default:
                // The first header and the first footer are copied here and also stay in `rows` at
                // their place; the copies must be made before the move below empties `row`.
                if (row.kind == TableRowKind::Header && !table.header_row) table.header_row = row;
                if (row.kind == TableRowKind::Footer && !table.footer_row) table.footer_row = row;
                table.rows.push_back(std::move(row));
                break;
        }
        // The last line has no line feed to step over, so the loop has to stop before `p` would
        // pass the end of the text.
        if (end == text.size()) {
            resume = text.size();
            break;
        }
        p = end + 1;
    }
    const std::uint64_t span_start = table.rows.empty() ? ctx.offset : table.rows.front().span.start;
    table.span = ByteSpan{span_start, ctx.offset + resume};
    pos = resume;
    return table;
}

}  // namespace tolm_formats::sugarcube::parser::core
