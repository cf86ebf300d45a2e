#pragma once
// SugarCube's six comment forms: the parsers the markup scanner calls once it
// has seen an opener, and the stripper, which blanks every comment of a
// macro's argument text while keeping every byte position. And the HTML
// comment as the browser reads it.
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::comment {

// Where the closers of the comments a scan meets stand in its text. The
// last search for each closer is kept, and answers a later one from
// anywhere between its start and its answer: a scan that meets a comment
// that nothing closes on every line reads the text once for each closer,
// not once for each comment. Positions are body offsets: `base` plus an
// index into `text`, which must outlive this object.
class Closers {
public:
    explicit Closers(std::string_view text, std::size_t base = 0) : text_(text), base_(base) {}

    // Whether the text ends where a text from `start` to `end` (body
    // offsets) ends, and holds its start.
    bool covers(std::size_t start, std::size_t end) const { return base_ <= start && end == base_ + text_.size(); }

    // The first `closer` ("*/", "%/", "%%/" or "-->") at or after `from`;
    // npos when none follows.
    std::size_t find(std::string_view closer, std::size_t from);

private:
    struct Search {
        std::string_view closer;
        std::size_t from = 1;
        std::size_t at = 0;
    };
    std::string_view text_;
    std::size_t base_;
    Search searches_[4];
};

// Each parser gets the scanned text, the position just after the opener (moved
// to where scanning resumes) and the body offset of the opener's first byte.
// A comment that nothing closes is its opener alone, with no text; scanning
// resumes right after the opener, as in SugarCube. They throw
// std::out_of_range when `pos` lies past the end of `text`.
ast::AstNode::Comment parse_html_comment(std::string_view text, std::size_t& pos, std::size_t start);
// "/%" ... "%/", or "/%%" ... "%%/" when `double_percent` is set.
ast::AstNode::Comment parse_block_comment(std::string_view text, std::size_t& pos, std::size_t start,
                                          bool double_percent);
ast::AstNode::Comment parse_cstyle_comment(std::string_view text, std::size_t& pos, std::size_t start);
// The same three, their closer found by `closers`, whose text holds the
// start of `text` (at body offset `base`) and runs at least as far.
ast::AstNode::Comment parse_html_comment(std::string_view text, std::size_t& pos, std::size_t start,
                                         Closers& closers, std::size_t base);
ast::AstNode::Comment parse_block_comment(std::string_view text, std::size_t& pos, std::size_t start,
                                          bool double_percent, Closers& closers, std::size_t base);
ast::AstNode::Comment parse_cstyle_comment(std::string_view text, std::size_t& pos, std::size_t start,
                                           Closers& closers, std::size_t base);
// Runs to the next line feed, which is left unconsumed.
ast::AstNode::Comment parse_js_line_comment(std::string_view text, std::size_t& pos, std::size_t start);
// "<!--[if ...]> ... <![endif]-->"; its text starts right after "<!--".
ast::AstNode::Comment parse_html_conditional_comment(std::string_view text, std::size_t& pos, std::size_t start);

// Whether the text after a "<!--" (starting at `pos`) opens a conditional
// comment: optional Unicode white space, then "[if" in lower case.
bool is_conditional_comment_start(std::string_view text, std::size_t pos);

// Copies of `text` of the same byte length in which every byte of every
// comment is a space, except line feeds, which stay. A "/*", "/%" or "<!--"
// that nothing closes is blanked alone.
//
// In a macro's argument text: strings (quoted or template) and link markup
// are read whole first, so a comment opener inside them is text; "//" opens
// a line comment at a line start, at the end, or between blanks.
std::string strip_comments(std::string_view text);

// Where the browser's HTML parser ends the comment whose "<!--" is at `at`:
// after the first "-->" or "--!>" ("<!-->" and "<!--->" are empty), or at
// the end of the text, which a comment that nothing closes takes. `at` when
// no "<!--" is there.
std::size_t html_comment_end(std::string_view text, std::size_t at);

}  // namespace tolm_formats::sugarcube::parser::comment
