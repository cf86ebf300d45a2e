/*
 * Finds where comments end and either returns them as nodes or overwrites them with spaces. The
 * node parsers share one routine for the forms with a fixed closer, while line and conditional
 * comments have their own ends. A search for a closer can go through a cache that works in body
 * offsets, so the callers convert to and from indices of the text at hand. The stripper reads the
 * original text and writes to a copy, so blanking one comment cannot change how the next is
 * recognised.
 */
#include "formats/sugarcube/parser/comment.hpp"

#include <algorithm>
#include <stdexcept>

#include "formats/sugarcube/parser/char_class.hpp"

namespace tolm_formats::sugarcube::parser::comment {

using ast::CommentKind;
using Comment = ast::AstNode::Comment;

namespace {

constexpr std::string_view kEndif = "<![endif]";
constexpr std::string_view kHtmlClose = "-->";

// A search that starts past the end simply finds nothing, so without this check a bad position
// would pass as an unclosed comment.
void check_position(std::string_view text, std::size_t pos) {
    if (pos > text.size()) throw std::out_of_range("comment parser: position is past the end of the text");
}

// Where `closer` first stands in `text` at or after `from`: found by
// `closers` when given (`text` starting at body offset `base`).
struct CloserSearch {
    Closers* closers = nullptr;
    std::size_t base = 0;

    std::size_t find(std::string_view text, std::string_view closer, std::size_t from) const {
        if (closers == nullptr) return text.find(closer, from);
        const std::size_t at = closers->find(closer, base + from);
        if (at == std::string_view::npos || at - base + closer.size() > text.size()) return std::string_view::npos;
        return at - base;
    }
};

// Text up to `closer`; `pos` moves after the closer. Without a closer the
// comment is its opener alone, with no text, and `pos` stays after it.
Comment closed_by(std::string_view text, std::size_t& pos, std::size_t start, std::size_t opener_len,
                  std::string_view closer, CommentKind kind, CloserSearch search = {}) {
    check_position(text, pos);
    const std::size_t from = pos;
    std::size_t found = search.find(text, closer, from);
    Comment c;
    c.kind = kind;
    if (found != std::string_view::npos) {
        c.text = std::string(text.substr(from, found - from));
        pos = found + closer.size();
    }
    c.span = {start, start + opener_len + (pos - from)};
    return c;
}

// End of a conditional comment whose text starts at `from`: the text's end
// and the position after the closer; both `from` when nothing closes it.
std::pair<std::size_t, std::size_t> conditional_end(std::string_view text, std::size_t from) {
    std::size_t endif = text.find(kEndif, from);
    if (endif != std::string_view::npos) {
        std::size_t after = endif + kEndif.size();
        // The "-->" belongs to the comment when it follows "<![endif]" directly; with anything
        // between them, the comment ends at the bracket.
        if (text.substr(after, kHtmlClose.size()) == kHtmlClose) after += kHtmlClose.size();
        return {endif, after};
    }
    // With no "<![endif]" ahead, a conditional opener ends like a plain HTML comment.
    std::size_t close = text.find(kHtmlClose, from);
    if (close != std::string_view::npos) return {close, close + kHtmlClose.size()};
    return {from, from};
}

// The end of the comment whose opener starts at `i`, or `i` when no comment
// opens there: "/*", "/%", "/%%" and "<!--" (also conditional), each closed;
// one that nothing closes is its opener alone.
std::size_t block_comment_end(std::string_view text, std::size_t i, Closers& closers) {
    const std::size_t n = text.size();
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (text[i] == '/' && next == '*') {
        std::size_t close = closers.find("*/", i + 2);
        return close == std::string_view::npos ? i + 2 : close + 2;
    }
    if (text[i] == '/' && next == '%') {
        // The third byte picks the closer, and the search starts after the whole opener so that
        // their bytes cannot overlap. "/%%/" is thus an unclosed three-byte opener, not an opener
        // closed by its own "%".
        const bool dbl = i + 2 < n && text[i + 2] == '%';
        const std::string_view closer = dbl ? "%%/" : "%/";
        const std::size_t opener = dbl ? 3 : 2;
        std::size_t close = closers.find(closer, i + opener);
        return close == std::string_view::npos ? i + opener : close + closer.size();
    }
    if (text.substr(i, 4) == "<!--") {
        // This test comes before the plain search because a conditional comment may hold a "-->"
        // of its own, at which the plain search would stop too early.
        if (is_conditional_comment_start(text, i + 4)) return conditional_end(text, i + 4).second;
        std::size_t close = closers.find(kHtmlClose, i + 4);
        return close == std::string_view::npos ? i + 4 : close + kHtmlClose.size();
    }
    return i;
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// Blanks [from, to) of `out` (clamped), keeping line feeds.
void blank(std::string& out, std::size_t from, std::size_t to) {
    if (to > out.size()) to = out.size();
    for (std::size_t k = from; k < to; ++k)
        if (out[k] != '\n') out[k] = ' ';
}

}  // namespace

std::size_t Closers::find(std::string_view closer, std::size_t from) {
    // `from` must not lie before `base_`, or the unsigned subtraction wraps round and the clamp
    // turns it into the end of the text.
    from = std::min(from - base_, text_.size());
    Search* last = nullptr;
    for (Search& s : searches_) {
        // Slots fill from the front and are not emptied, so the first empty one proves that this
        // closer has no slot yet.
        if (s.closer == closer || s.closer.empty()) {
            last = &s;
            break;
        }
    }
    // With the four slots taken by other closers, a further one is searched for directly and not
    // remembered.
    if (last == nullptr) {
        const std::size_t at = text_.find(closer, from);
        return at == std::string_view::npos ? at : base_ + at;
    }
    // A kept answer holds for starts from its own start up to the answer itself. After a search
    // from 10 that found 40, a start of 25 gives 40 again, while 5 or 41 searches anew. A failed
    // search is kept as the text's size, which answers later starts up to the end.
    if (last->closer != closer || from < last->from || from > last->at) {
        const std::size_t at = text_.find(closer, from);
        *last = Search{closer, from, at == std::string_view::npos ? text_.size() : at};
    }
    return last->at == text_.size() ? std::string_view::npos : base_ + last->at;
}

Comment parse_html_comment(std::string_view text, std::size_t& pos, std::size_t start, Closers& closers,
                           std::size_t base) {
    return closed_by(text, pos, start, 4, kHtmlClose, CommentKind::Html, {&closers, base});
}

// `pos` must already stand after three bytes for the double form and after two for the single one,
// since the span is built from those opener lengths.
Comment parse_block_comment(std::string_view text, std::size_t& pos, std::size_t start, bool double_percent,
                            Closers& closers, std::size_t base) {
    if (double_percent) return closed_by(text, pos, start, 3, "%%/", CommentKind::DoublePercent, {&closers, base});
    return closed_by(text, pos, start, 2, "%/", CommentKind::Percent, {&closers, base});
}

Comment parse_cstyle_comment(std::string_view text, std::size_t& pos, std::size_t start, Closers& closers,
                             std::size_t base) {
    return closed_by(text, pos, start, 2, "*/", CommentKind::Block, {&closers, base});
}

Comment parse_html_comment(std::string_view text, std::size_t& pos, std::size_t start) {
    return closed_by(text, pos, start, 4, kHtmlClose, CommentKind::Html);
}

Comment parse_block_comment(std::string_view text, std::size_t& pos, std::size_t start, bool double_percent) {
    if (double_percent) return closed_by(text, pos, start, 3, "%%/", CommentKind::DoublePercent);
    return closed_by(text, pos, start, 2, "%/", CommentKind::Percent);
}

Comment parse_cstyle_comment(std::string_view text, std::size_t& pos, std::size_t start) {
    return closed_by(text, pos, start, 2, "*/", CommentKind::Block);
}

// The line feed stays for the caller, and without one the comment runs to the end of the text. A
// carriage return before the line feed becomes part of the comment's text.
Comment parse_js_line_comment(std::string_view text, std::size_t& pos, std::size_t start) {
    check_position(text, pos);
    const std::size_t from = pos;
    std::size_t lf = text.find('\n', from);
    pos = lf == std::string_view::npos ? text.size() : lf;
    Comment c;
    c.kind = CommentKind::Line;
    c.text = std::string(text.substr(from, pos - from));
    c.span = {start, start + 2 + (pos - from)};
    return c;
}

Comment parse_html_conditional_comment(std::string_view text, std::size_t& pos, std::size_t start) {
    check_position(text, pos);
    const std::size_t from = pos;
    auto [text_end, after] = conditional_end(text, from);
    Comment c;
    c.kind = CommentKind::Conditional;
    c.text = std::string(text.substr(from, text_end - from));
    // When nothing closes the comment, `after` equals `from`: the text is empty and the span
    // covers the four opener bytes.
    pos = after;
    c.span = {start, start + 4 + (pos - from)};
    return c;
}

bool is_conditional_comment_start(std::string_view text, std::size_t pos) {
    // `substr` would throw for a position past the end, so such a position is answered here.
    if (pos > text.size()) return false;
    std::size_t i = chars::skip_unicode_whitespace(text, pos);
    return text.substr(i, 3) == "[if";
}

std::string strip_comments(std::string_view text) {
    std::string out(text);
    Closers closers(text);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        // A quote that is not closed takes the rest of the text, and comments after it are left as
        // they are.
        if (c == '"' || c == '\'' || c == '`') {
            // A string is read whole: a comment opener inside it is text.
            i = chars::quoted_end(text, i);
        } else if (c == '[' && next == '[') {
            // So is link markup on its line.
            const std::size_t end = chars::link_markup_end(text, i);
            // If no "]]" follows on the line, the two brackets are stepped over and the text after
            // them is still searched for comments.
            i = end > i ? end : i + 2;
        } else if (c == '/' && next == '/') {
            // The order of the tests guards the indexing: `i - 1` is read once `i` is known not to
            // be 0, and `i + 2` once it is known to be inside the text. "a // b" holds a comment,
            // "a//b" does not.
            bool is_comment = i == 0 || i + 2 == n || text[i - 1] == '\n' ||
                              (is_space_or_tab(text[i - 1]) && is_space_or_tab(text[i + 2]));
            if (!is_comment) {
                ++i;
                continue;
            }
            std::size_t lf = text.find('\n', i);
            std::size_t end = lf == std::string_view::npos ? n : lf;
            blank(out, i, end);
            i = end;
        } else if (const std::size_t end = block_comment_end(text, i, closers); end > i) {
            blank(out, i, end);
            i = end;
        } else {
            // Moving by a whole character keeps the scan from stopping inside a multi-byte
            // sequence.
            i = chars::next_char(text, i);
        }
    }
    return out;
}

std::size_t html_comment_end(std::string_view text, std::size_t at) {
    if (text.substr(at, 4) != "<!--") return at;
    const std::size_t from = at + 4;
    // The dashes of these empty comments belong to the opener, so the search below, which starts
    // after it, would miss them.
    for (const std::string_view empty : {std::string_view(">"), std::string_view("->")}) {
        if (text.substr(from, empty.size()) == empty) return from + empty.size();
    }
    // The search moves on by one byte so that overlapping dashes are tried too: in "--->" the
    // first pair is followed by "-", the second by ">".
    for (std::size_t dash = text.find("--", from); dash != std::string_view::npos; dash = text.find("--", dash + 1)) {
        if (text.substr(dash + 2, 1) == ">") return dash + 3;
        if (text.substr(dash + 2, 2) == "!>") return dash + 4;
    }
    return text.size();
}

}  // namespace tolm_formats::sugarcube::parser::comment
