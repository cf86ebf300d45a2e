#include "formats/sugarcube/parser/markup_scanner.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/line_markup.hpp"
#include "formats/sugarcube/parser/link_parser.hpp"
#include "formats/sugarcube/parser/macro_parser.hpp"
#include "formats/sugarcube/parser/variable_scan.hpp"

namespace tolm_formats::sugarcube::parser::core {

using ast::AstNode;
using ast::ByteSpan;
using ast::NodeList;

void flush_text(std::string_view text, std::size_t& text_start, std::size_t end, std::uint64_t offset,
                NodeList& nodes) {
    if (text_start >= end) return;
    if (end > text.size()) throw std::out_of_range("flush_text: run ends past the end of the text");
    AstNode::Text t;
    t.text = std::string(text.substr(text_start, end - text_start));
    t.vars = variable_scan::scan_inline_vars(t.text, offset + text_start);
    t.span = ByteSpan{offset + text_start, offset + end};
    t.is_prose = 1;
    nodes.emplace_back(std::move(t));
    text_start = end;
}

void resync_col_after_advance(std::string_view text, std::size_t from, std::size_t to, BodyScanCtx& ctx) {
    if (to > text.size()) to = text.size();
    if (from >= to) return;
    const std::size_t lf = text.substr(from, to - from).rfind('\n');
    if (lf == std::string_view::npos) {
        ctx.column += to - from;
    } else {
        ctx.column = to - (from + lf + 1);
    }
}

namespace {

ast::TextFormatStyle format_style(char c) {
    switch (c) {
        case '\'': return ast::TextFormatStyle::Bold;
        case '/': return ast::TextFormatStyle::Italic;
        case '_': return ast::TextFormatStyle::Underline;
        case '=': return ast::TextFormatStyle::Strikethrough;
        case '~': return ast::TextFormatStyle::Subscript;
        default: return ast::TextFormatStyle::Superscript;
    }
}

class Scanner {
public:
    Scanner(std::string_view text, BodyScanCtx& ctx) : text_(text), n_(text.size()), ctx_(ctx) {}

    NodeList run() {
        while (pos_ < n_) step();
        flush_text(text_, text_start_, n_, ctx_.offset, nodes_);
        return std::move(nodes_);
    }

private:
    std::string_view text_;
    std::size_t n_;
    BodyScanCtx& ctx_;
    NodeList nodes_;
    std::size_t pos_ = 0;
    std::size_t text_start_ = 0;

    std::size_t left() const { return n_ - pos_; }
    bool at_line_start() const { return ctx_.column == 0; }
    bool looking_at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
    std::uint64_t body(std::size_t i) const { return ctx_.offset + i; }

    // Plain bytes stay in the pending text run.
    void plain(std::size_t count) {
        pos_ += count;
        ctx_.column += count;
    }
    void plain_char() { plain(chars::next_char(text_, pos_) - pos_); }

    // A construct that starts at `start` and after which scanning resumes at
    // `resume`.
    void emit(std::size_t start, std::size_t resume, AstNode node) {
        if (start != pos_ || resume <= pos_ || resume > n_) {
            throw std::logic_error("markup scanner: construct does not end inside the scanned text");
        }
        resync_col_after_advance(text_, start, resume, ctx_);
        flush_text(text_, text_start_, start, ctx_.offset, nodes_);
        nodes_.push_back(std::move(node));
        text_start_ = pos_ = resume;
    }

    void step() {
        const char c = text_[pos_];
        switch (c) {
            case '\n':
                ++pos_;
                ctx_.column = 0;
                return;
            case '!':
                if (at_line_start()) return line_construct(parse_heading(text_, cursor(), ctx_));
                break;
            case '#':
            case '*':
                if (at_line_start()) {
                    std::size_t p = pos_;
                    auto item = parse_list_item(text_, p, ctx_.offset, pos_, c == '#', ctx_.depth);
                    return emit(pos_, p, std::move(item));
                }
                break;
            case '-':
                if (at_line_start()) {
                    std::size_t p = pos_;
                    if (auto rule = parse_horizontal_rule(text_, p, ctx_)) return emit(pos_, p, std::move(*rule));
                }
                break;
            case '>':
                if (at_line_start()) return line_construct(parse_blockquote(text_, cursor(), ctx_));
                break;
            case '|':
                if (at_line_start() && left() >= 2) {
                    std::size_t p = pos_;
                    if (auto table = parse_table(text_, p, ctx_)) return emit(pos_, p, std::move(*table));
                }
                break;
            case '{':
                if (looking_at("{{{")) {
                    if (at_line_start() && is_code_block_opener(text_, pos_)) {
                        return line_construct(parse_code_block(text_, cursor(), ctx_));
                    }
                    return delimited<AstNode::InlineCode>(3, "}}}");
                }
                break;
            case '"':
                if (looking_at("\"\"\"")) return delimited<AstNode::Verbatim>(3, "\"\"\"");
                break;
            case '<':
                if (angle()) return;
                break;
            case '/':
                if (slash()) return;
                break;
            case '\'':
            case '_':
            case '=':
            case '~':
            case '^':
                if (left() >= 2 && text_[pos_ + 1] == c) return format_span(c);
                break;
            case '@':
                return inline_style();
            case '$':
                if (left() >= 2 && text_[pos_ + 1] == '$') return plain(2);
                if (chars::starts_variable(text_, pos_)) {
                    // The name and path are plain text here; the run's own
                    // variable scan finds the reference again.
                    auto [ref, end] = variable_scan::scan_variable(text_, pos_, false);
                    (void)ref;
                    return plain(end - pos_);
                }
                break;
            case '[':
                if (looking_at("[[")) {
                    std::size_t p = pos_ + 2;
                    auto link = link_parser::parse_link(text_, p, ctx_.offset, pos_);
                    return emit(pos_, p, std::move(link));
                }
                if (looking_at("[img[")) {
                    std::size_t p = pos_ + 5;
                    auto link = link_parser::parse_image_link(text_, p, ctx_.offset, pos_);
                    return emit(pos_, p, std::move(link));
                }
                break;
            default:
                break;
        }
        plain_char();
    }

    // The readers of line-start markup move a copy of the position.
    std::size_t reader_pos_ = 0;
    std::size_t& cursor() {
        reader_pos_ = pos_;
        return reader_pos_;
    }
    template <typename Node>
    void line_construct(Node node) {
        emit(pos_, reader_pos_, AstNode(std::move(node)));
    }

    // Verbatim, <nowiki> and inline code: raw text up to `closer`, or the rest.
    template <typename Node>
    void delimited(std::size_t opener_len, std::string_view closer) {
        const std::size_t cs = pos_ + opener_len;
        const std::size_t q = text_.find(closer, cs);
        const std::size_t ce = q == std::string_view::npos ? n_ : q;
        const std::size_t resume = q == std::string_view::npos ? n_ : q + closer.size();
        Node node;
        node.content = std::string(text_.substr(cs, ce - cs));
        node.span = ByteSpan{body(pos_), body(resume)};
        emit(pos_, resume, AstNode(std::move(node)));
    }

    bool angle() {
        if (looking_at("<<")) {
            if (at_line_start() && is_blockquote_block_opener(text_, pos_)) {
                line_construct(parse_blockquote_block(text_, cursor(), ctx_));
                return true;
            }
            std::size_t p = pos_ + 2;
            AstNode node = macro_parser::parse_macro(text_, p, ctx_.offset, pos_);
            emit(pos_, p, std::move(node));
            return true;
        }
        if (looking_at("<!--")) {
            std::size_t p = pos_ + 4;
            auto node = comment::is_conditional_comment_start(text_, p)
                            ? comment::parse_html_conditional_comment(text_, p, body(pos_))
                            : comment::parse_html_comment(text_, p, body(pos_));
            emit(pos_, p, std::move(node));
            return true;
        }
        if (looking_at("<nowiki>")) {
            delimited<AstNode::Verbatim>(8, "</nowiki>");
            return true;
        }
        return false;
    }

    bool slash() {
        if (left() < 2) return false;
        const char next = text_[pos_ + 1];
        if (next == '*') {
            std::size_t p = pos_ + 2;
            emit(pos_, p, comment::parse_cstyle_comment(text_, p, body(pos_)));
            return true;
        }
        if (next == '%') {
            const bool dbl = pos_ + 2 < n_ && text_[pos_ + 2] == '%';
            std::size_t p = pos_ + (dbl ? 3 : 2);
            emit(pos_, p, comment::parse_block_comment(text_, p, body(pos_), dbl));
            return true;
        }
        if (next != '/') return false;
        // A closing "//" later on the same line makes an italic span.
        for (std::size_t q = pos_ + 2; q + 1 < n_; ++q) {
            if (text_[q] == '\n') break;
            if (text_[q] == '/' && text_[q + 1] == '/') {
                format_span('/');
                return true;
            }
        }
        const bool after_blank =
            pos_ > 0 && (text_[pos_ - 1] == ' ' || text_[pos_ - 1] == '\t' || text_[pos_ - 1] == '\n');
        if (at_line_start() || after_blank) {
            std::size_t p = pos_ + 2;
            emit(pos_, p, comment::parse_js_line_comment(text_, p, body(pos_)));
            return true;
        }
        return false;  // only the first '/' is plain
    }

    // '' // __ == ~~ ^^: raw text up to the next doubled marker; an unclosed
    // span takes the rest of the text except a final single-byte character.
    void format_span(char m) {
        const std::size_t cs = pos_ + 2;
        std::size_t p = cs;
        while (p + 1 < n_) {
            if (text_[p] == m && text_[p + 1] == m) break;
            p = chars::next_char(text_, p);
        }
        const bool closed = p + 1 < n_;
        const std::size_t resume = closed ? p + 2 : p;
        AstNode::TextFormat node;
        node.content = std::string(text_.substr(cs, p - cs));
        node.span = ByteSpan{body(pos_), body(resume)};
        node.style = format_style(m);
        emit(pos_, resume, AstNode(std::move(node)));
    }

    // "@@style;text@@" or "@style;text@".
    void inline_style() {
        if (left() < 2) return plain(1);
        const char next = text_[pos_ + 1];
        if (!(next == '#' || next == '.' || next == '@' || next == '_' || chars::is_ascii_letter(next))) {
            return plain(1);
        }
        const bool twin = next == '@';
        const std::size_t width = twin ? 2 : 1;
        std::size_t semi = std::string_view::npos;
        for (std::size_t q = pos_ + width; q < n_ && text_[q] != '\n'; ++q) {
            const char b = text_[q];
            if (b == ';') {
                semi = q;
                break;
            }
            if (b == '@' && (!twin || (q + 1 < n_ && text_[q + 1] == '@'))) break;
        }
        if (semi == std::string_view::npos) return plain(width);

        const std::string_view marker = text_.substr(pos_, width);
        const std::size_t cs = semi + 1;
        const std::size_t close = text_.find(marker, cs);
        const std::size_t ce = close == std::string_view::npos ? n_ : close;
        const std::size_t resume = close == std::string_view::npos ? n_ : close + width;

        AstNode::InlineStyle node;
        node.style = std::string(text_.substr(pos_ + width, semi - (pos_ + width)));
        node.style_span = ByteSpan{body(pos_ + width), body(semi)};
        node.span = ByteSpan{body(pos_), body(resume)};
        if (ce > cs) {
            // No line feed lies between the marker and the content, so the
            // content never starts a line.
            BodyScanCtx inner = ctx_.nested(body(cs), ctx_.column + (cs - pos_));
            node.children = parse_body_with_ctx(text_.substr(cs, ce - cs), inner);
        }
        emit(pos_, resume, AstNode(std::move(node)));
    }
};

}  // namespace

NodeList parse_body_with_ctx(std::string_view text, BodyScanCtx& ctx) {
    if (text.empty()) return {};
    if (ctx.depth >= ast::kMaxNestingDepth) {
        NodeList nodes;
        std::size_t start = 0;
        flush_text(text, start, text.size(), ctx.offset, nodes);
        resync_col_after_advance(text, 0, text.size(), ctx);
        return nodes;
    }
    return Scanner(text, ctx).run();
}

}  // namespace tolm_formats::sugarcube::parser::core
