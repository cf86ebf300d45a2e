#include "formats/sugarcube/parser/markup_scanner.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/html_tag.hpp"
#include "formats/sugarcube/parser/line_markup.hpp"
#include "formats/sugarcube/parser/link_parser.hpp"
#include "formats/sugarcube/parser/macro_parser.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"
#include "formats/sugarcube/parser/tag_pairs.hpp"
#include "formats/sugarcube/parser/variable_scan.hpp"

namespace tolm_formats::sugarcube::parser::core {

using ast::AstNode;
using ast::ByteSpan;
using ast::NodeList;

void flush_text(std::string_view text, std::size_t& text_start, std::size_t end, std::uint64_t offset,
                NodeList& nodes, std::span<const ByteSpan> tags) {
    if (text_start >= end) return;
    if (end > text.size()) throw std::out_of_range("flush_text: run ends past the end of the text");
    AstNode::Text t;
    t.text = std::string(text.substr(text_start, end - text_start));
    // The prose between the start tags holds the references.
    const auto scan_prose = [&](std::size_t from, std::size_t to) {
        if (from >= to) return;
        auto refs = variable_scan::scan_inline_vars(text.substr(from, to - from), offset + from);
        t.vars.insert(t.vars.end(), std::make_move_iterator(refs.begin()), std::make_move_iterator(refs.end()));
    };
    std::size_t from = text_start;
    for (const ByteSpan& tag : tags) {
        if (tag.end <= from || tag.start >= end) continue;
        scan_prose(from, tag.start);
        from = tag.end;
    }
    scan_prose(from, end);
    t.span = ByteSpan{offset + text_start, offset + end};
    t.is_prose = 1;
    nodes.emplace_back(std::move(t));
    text_start = end;
}

namespace {

// The length of the letter of a style's names (SugarCube's anyLetter:
// ASCII letters, digits, '_' and '-', and some Latin letters) at `i`, 0
// when there is none.
std::size_t letter_at(std::string_view text, std::size_t i) {
    if (i >= text.size()) return 0;
    const auto [c, length] = tolm_core::text::decode_utf8(text, i);
    const bool ascii = c < 0x80 && (chars::is_ascii_letter(static_cast<char>(c)) || (c >= U'0' && c <= U'9') ||
                                    c == U'_' || c == U'-');
    // U+00C0 to U+00FF without U+00D7 and U+00F7; U+0150, U+0151, U+0170, U+0171.
    const bool latin = (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x150 || c == 0x151 ||
                       c == 0x170 || c == 0x171;
    return ascii || latin ? length : 0;
}

std::size_t skip_letters(std::string_view text, std::size_t i) {
    for (std::size_t n = letter_at(text, i); n > 0; n = letter_at(text, i)) i += n;
    return i;
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
    return chars::skip_space_run(text, i, chars::is_line_space);
}

}  // namespace

InlineCss read_inline_css(std::string_view text, std::size_t at) {
    InlineCss out;
    std::size_t i = std::min(at, text.size());
    while (true) {
        // "name(value):"
        if (const std::size_t name_end = skip_letters(text, i);
            name_end > i && name_end < text.size() && text[name_end] == '(') {
            const std::size_t close = text.find_first_of(")|\n", name_end + 1);
            if (close != std::string_view::npos && close > name_end + 1 && text[close] == ')' &&
                close + 1 < text.size() && text[close + 1] == ':') {
                out.declarations.push_back({std::string(text.substr(i, name_end - i)),
                                            std::string(text.substr(name_end + 1, close - name_end - 1))});
                i = close + 2;
                continue;
            }
        }
        // "name:value;"
        const std::size_t name = skip_blanks(text, i);
        const std::size_t name_end = skip_letters(text, name);
        if (name_end > name) {
            const std::size_t colon = skip_blanks(text, name_end);
            if (colon < text.size() && text[colon] == ':') {
                const std::size_t end = text.find_first_of(";|\n", colon + 1);
                if (end != std::string_view::npos && end > colon + 1 && text[end] == ';') {
                    out.declarations.push_back({std::string(text.substr(name, name_end - name)),
                                                std::string(text.substr(colon + 1, end - colon - 1))});
                    i = end + 1;
                    continue;
                }
            }
        }
        // "#id.class;"
        std::vector<ast::CssDeclaration> names;
        std::size_t j = skip_blanks(text, i);
        while (j < text.size() && (text[j] == '#' || text[j] == '.') && skip_letters(text, j + 1) > j + 1) {
            const std::size_t end = skip_letters(text, j + 1);
            names.push_back({std::string(1, text[j]), std::string(text.substr(j + 1, end - j - 1))});
            j = skip_blanks(text, end);
        }
        if (!names.empty() && j < text.size() && text[j] == ';') {
            std::move(names.begin(), names.end(), std::back_inserter(out.declarations));
            i = j + 1;
            continue;
        }
        out.end = i;
        return out;
    }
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

// Whether a macro tag of this name opens a body (names that are not built
// in may, as widgets and macros defined by the story do).
bool opens_body(const std::string& name) {
    const auto* builtin = macros::lookup::find_macro(name);
    return builtin == nullptr || builtin->body != macros::MacroBodyKind::None;
}

// The first occurrence of `needle` (ASCII letters in any case) at or after `from`.
std::size_t find_ignore_case(std::string_view text, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (tolm_core::text::equals_ignore_ascii_case(text.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

class Scanner {
public:
    Scanner(std::string_view text, BodyScanCtx& ctx, std::optional<ScanBound> bound = std::nullopt)
        : text_(text), n_(text.size()), ctx_(ctx), bound_(bound), start_tags_(text) {
        if (ctx_.pairs == nullptr) {
            own_pairs_.emplace(text, ctx.offset);
            ctx_.pairs = &*own_pairs_;
        }
        share_or_own(ctx_.links, own_links_, outer_links_);
        share_or_own(ctx_.tag_ends, own_tag_ends_, outer_tag_ends_);
        share_or_own(ctx_.closers, own_closers_, outer_closers_);
    }
    ~Scanner() {
        if (own_pairs_ && ctx_.pairs == &*own_pairs_) ctx_.pairs = nullptr;
        give_back(ctx_.links, own_links_, outer_links_);
        give_back(ctx_.tag_ends, own_tag_ends_, outer_tag_ends_);
        give_back(ctx_.closers, own_closers_, outer_closers_);
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    NodeList run() {
        while (pos_ < n_ && !stopped_) step();
        flush_run(pos_);
        return std::move(nodes_);
    }
    std::size_t stop() const { return pos_; }
    bool at_bound() const { return at_bound_; }

private:
    std::string_view text_;
    std::size_t n_;
    BodyScanCtx& ctx_;
    NodeList nodes_;
    std::size_t pos_ = 0;
    std::size_t text_start_ = 0;

    // A bounded scan: its bound, where the bodies of the macros opened in it
    // end, and how many of each name (folded) are still open.
    std::optional<ScanBound> bound_;
    std::uint64_t open_until_ = 0;
    std::unordered_map<std::string, std::size_t> open_names_;
    bool stopped_ = false;
    bool at_bound_ = false;
    std::optional<TagPairs> own_pairs_;
    std::optional<link_parser::LinkMarkupReader> own_links_;
    link_parser::LinkMarkupReader* outer_links_ = nullptr;
    std::optional<macro_parser::TagEnds> own_tag_ends_;
    macro_parser::TagEnds* outer_tag_ends_ = nullptr;
    std::optional<comment::Closers> own_closers_;
    comment::Closers* outer_closers_ = nullptr;
    // The HTML start tags of the pending text run.
    std::vector<ByteSpan> run_tags_;
    html_tag::StartTagReader start_tags_;
    bool no_html_closer_ = false;
    bool no_script_closer_ = false;
    bool no_style_closer_ = false;

    // Points `shared` at a reader of the scanned text: the enclosing
    // scan's where that one's text ends where this text ends, else `own`,
    // built here. `outer` keeps what `shared` pointed at.
    template <typename Reader>
    void share_or_own(Reader*& shared, std::optional<Reader>& own, Reader*& outer) {
        outer = shared;
        if (shared == nullptr || !shared->covers(ctx_.offset, ctx_.offset + n_)) {
            own.emplace(text_, ctx_.offset);
            shared = &*own;
        }
    }
    template <typename Reader>
    static void give_back(Reader*& shared, std::optional<Reader>& own, Reader* outer) {
        if (own && shared == &*own) shared = outer;
    }

    bool at_bound_here() const {
        if (bound_->kind == ScanBound::Kind::LineEnd) return text_[pos_] == '\n';
        if (bound_->kind == ScanBound::Kind::Bar) return text_[pos_] == '|';
        const char m = bound_->marker;
        // "://" belongs to a web address, not to a format marker.
        return text_[pos_] == m && pos_ + 1 < n_ && text_[pos_ + 1] == m && !(m == '/' && pos_ > 0 && text_[pos_ - 1] == ':');
    }

    // Whether the tag read at the scan position has a name (or is a print
    // shorthand) and its closing ">>".
    bool is_complete_tag(const AstNode& node) const {
        std::uint64_t end = 0;
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            if (m->name.empty()) return false;
            end = m->open_span.end;
        } else if (const auto* close = node.get_if<AstNode::CloseTag>()) {
            if (close->name.empty()) return false;
            end = close->span.end;
        } else if (const auto* print = node.get_if<AstNode::PrintShorthand>()) {
            end = print->span.end;
        } else {
            return true;
        }
        const std::size_t local = end - ctx_.offset;
        return local >= pos_ + 4 && local <= n_ && text_.substr(local - 2, 2) == ">>";
    }

    // Called with a macro tag a bounded scan meets; false when a close tag
    // that closes nothing opened here ends the scan before it.
    bool track_tag(const AstNode& node) {
        if (const auto* close = node.get_if<AstNode::CloseTag>()) {
            auto it = open_names_.find(tolm_core::text::ascii_lowercase(close->name));
            if (it != open_names_.end() && it->second > 0) {
                --it->second;
                return true;
            }
            return body(pos_) < open_until_;
        }
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            // «<<endname>>» closes name, as its close tag does.
            if (auto closed = tree_builder::end_tag_target(*m)) {
                auto it = open_names_.find(*closed);
                if (it != open_names_.end() && it->second > 0) {
                    --it->second;
                    return true;
                }
            }
        }
        if (const auto* m = node.get_if<AstNode::Macro>(); m && !m->body && opens_body(m->name)) {
            ++open_names_[tolm_core::text::ascii_lowercase(m->name)];
            if (auto close = ctx_.pairs->close_end(body(pos_)); close && *close <= body(n_)) {
                open_until_ = std::max(open_until_, *close);
            }
        }
        return true;
    }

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

    // The pending text run up to `end` becomes a Text node.
    void flush_run(std::size_t end) {
        flush_text(text_, text_start_, end, ctx_.offset, nodes_, run_tags_);
        run_tags_.clear();
    }

    // A construct that starts at `start` and after which scanning resumes at
    // `resume`.
    void emit(std::size_t start, std::size_t resume, AstNode node) {
        if (start != pos_ || resume <= pos_ || resume > n_) {
            throw std::logic_error("markup scanner: construct does not end inside the scanned text");
        }
        resync_col_after_advance(text_, start, resume, ctx_);
        flush_run(start);
        nodes_.push_back(std::move(node));
        text_start_ = pos_ = resume;
    }

    void step() {
        if (bound_ && body(pos_) >= open_until_ && at_bound_here()) {
            stopped_ = at_bound_ = true;
            return;
        }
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
                    auto item = parse_list_item(text_, p, pos_, c == '#', ctx_);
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
                // Link markup is "[[" and a third character other than '['.
                if (looking_at("[[") && left() > 2 && text_[pos_ + 2] != '[') return link();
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

    // "[[...]]", or, when SugarCube's link lexer rejects the markup, a parse
    // error over the "[[" and the character after it as plain text (where
    // SugarCube resumes), which then starts nothing.
    void link() {
        const auto extent = ctx_.links->read(body(pos_ + 2));
        if (extent.fault == link_parser::LinkMarkupFault::None) {
            std::size_t p = pos_ + 2;
            auto node = link_parser::parse_link(text_, p, ctx_.offset, pos_);
            return emit(pos_, p, std::move(node));
        }
        AstNode::ParseError error;
        error.message = std::string(link_parser::link_markup_fault_message(extent.fault));
        error.span = ByteSpan{body(pos_), body(pos_ + 2)};
        error.kind = ast::ParseErrorKind::LinkMarkup;
        emit(pos_, pos_ + 2, std::move(error));
        // A line feed is left to the scan, which tracks the column.
        if (pos_ < n_ && text_[pos_] != '\n') plain_char();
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
            // SugarCube takes "<<" that starts no named, closed tag as text.
            // A call that no ">>" closes is not read: its arguments would
            // run to the end of the text, at every such call.
            const std::size_t name_end = macro_parser::tag_name_end(text_, pos_);
            if (name_end == std::string_view::npos ||
                (text_[pos_ + 2] != '/' && !ctx_.tag_ends->closes(body(name_end)))) {
                plain(2);
                return true;
            }
            AstNode node = macro_parser::parse_macro(text_, p, ctx_.offset, pos_, *ctx_.tag_ends);
            if (!is_complete_tag(node)) {
                plain(2);
                return true;
            }
            if (bound_ && !track_tag(node)) {
                stopped_ = true;
                return true;
            }
            if (const auto* m = node.get_if<AstNode::Macro>(); m && !m->body && opens_body(m->name)) {
                ctx_.pairs->enter(body(pos_));
            }
            emit(pos_, p, std::move(node));
            return true;
        }
        // Raw HTML, scripts and style sheets are not markup.
        for (std::string_view tag : {std::string_view("html"), std::string_view("script"), std::string_view("style")}) {
            if (verbatim_tag(tag)) return true;
        }
        if (looking_at("<!--")) {
            std::size_t p = pos_ + 4;
            const std::string_view room = comment_room();
            auto node = comment::is_conditional_comment_start(room, p)
                            ? comment::parse_html_conditional_comment(room, p, body(pos_))
                            : comment::parse_html_comment(room, p, body(pos_), *ctx_.closers, ctx_.offset);
            emit(pos_, p, std::move(node));
            return true;
        }
        if (looking_at("<nowiki>")) {
            delimited<AstNode::Verbatim>(8, "</nowiki>");
            return true;
        }
        // An HTML start tag is read whole before the markup inside it: its
        // attribute values are text, a "/*" there included.
        if (const auto tag = start_tags_.read(pos_)) {
            resync_col_after_advance(text_, pos_, tag->end, ctx_);
            run_tags_.push_back(ByteSpan{pos_, tag->end});
            pos_ = tag->end;
            return true;
        }
        return false;
    }

    // The text a comment that opens at the scan position may take: up to
    // the end of the clause of the macro body that holds it, as SugarCube
    // reads each clause alone (a comment closed only past it hides just its
    // opener).
    std::string_view comment_room() const {
        const auto end = ctx_.pairs->clause_end(body(pos_));
        if (!end || *end < body(pos_) || *end - ctx_.offset >= n_) return text_;
        return text_.substr(0, *end - ctx_.offset);
    }

    bool slash() {
        if (left() < 2) return false;
        const char next = text_[pos_ + 1];
        if (next == '*') {
            std::size_t p = pos_ + 2;
            emit(pos_, p, comment::parse_cstyle_comment(comment_room(), p, body(pos_), *ctx_.closers, ctx_.offset));
            return true;
        }
        if (next == '%') {
            const bool dbl = pos_ + 2 < n_ && text_[pos_ + 2] == '%';
            std::size_t p = pos_ + (dbl ? 3 : 2);
            emit(pos_, p,
                 comment::parse_block_comment(comment_room(), p, body(pos_), dbl, *ctx_.closers, ctx_.offset));
            return true;
        }
        if (next != '/') return false;
        // SugarCube markup has no line comments: "//" opens italics, except
        // in a web address ("://"), where only the first '/' is plain.
        if (pos_ > 0 && text_[pos_ - 1] == ':') return false;
        format_span('/');
        return true;
    }

    // '' // __ == ~~ ^^: markup up to the next doubled marker, as SugarCube
    // wikifies a format's inside; an unclosed span takes the rest of the
    // text, or ends before a close tag that closes nothing opened inside it.
    void format_span(char m) {
        const std::size_t cs = pos_ + 2;
        BoundedScan inner = scan_until(text_, cs, ctx_, ctx_.column + 2, ScanBound{ScanBound::Kind::Marker, m});
        const std::size_t resume = inner.at_bound ? inner.end + 2 : inner.end;
        AstNode::TextFormat node;
        node.content = std::string(text_.substr(cs, inner.end - cs));
        node.children = tree_builder::build_tree(std::move(inner.nodes));
        node.span = ByteSpan{body(pos_), body(resume)};
        node.style = format_style(m);
        emit(pos_, resume, AstNode(std::move(node)));
    }

    // "<html>", "<script ...>" or "<style ...>" (any case) up to its closing
    // tag: kept as verbatim text, as SugarCube does. Without the closing
    // tag the opening one is plain text.
    bool verbatim_tag(std::string_view tag) {
        if (pos_ + 1 + tag.size() > n_ ||
            !tolm_core::text::equals_ignore_ascii_case(text_.substr(pos_ + 1, tag.size()), tag)) {
            return false;
        }
        std::size_t open_end = pos_ + 1 + tag.size();
        if (tag == "html") {
            if (open_end >= n_ || text_[open_end] != '>') return false;
        } else {
            if (open_end < n_ && text_[open_end] != '>' && text_[open_end] != ' ' && text_[open_end] != '\t' &&
                text_[open_end] != '\n' && text_[open_end] != '\r') {
                return false;
            }
            open_end = text_.find('>', open_end);
            if (open_end == std::string_view::npos) return false;
        }
        ++open_end;
        // Once no closing tag follows, none follows a later opening tag either.
        auto& unclosed = tag == "html" ? no_html_closer_ : tag == "script" ? no_script_closer_ : no_style_closer_;
        if (unclosed) return false;
        const std::string closer = "</" + std::string(tag) + ">";
        const std::size_t close = find_ignore_case(text_, closer, open_end);
        if (close == std::string_view::npos) {
            unclosed = true;
            return false;
        }
        AstNode::Verbatim node;
        node.content = std::string(text_.substr(open_end, close - open_end));
        node.span = ByteSpan{body(pos_), body(close + closer.size())};
        emit(pos_, close + closer.size(), AstNode(std::move(node)));
        return true;
    }

    // "@@style;text@@", or "@style;text@".
    void inline_style() {
        if (text_.substr(pos_, 2) == "@@") return styled_text();
        if (left() < 2) return plain(1);
        const char next = text_[pos_ + 1];
        if (!(next == '#' || next == '.' || next == '_' || chars::is_ascii_letter(next))) return plain(1);
        // An HTML attribute directive («@id="..."», «@style="..."») is not a
        // style.
        std::size_t q = pos_ + 1;
        while (q < n_ && (chars::is_name_char(text_[q]) || text_[q] == ':' || text_[q] == '.')) ++q;
        if (q < n_ && text_[q] == '=') return plain(1);
        std::size_t semi = std::string_view::npos;
        for (q = pos_ + 1; q < n_ && text_[q] != '\n' && text_[q] != '@'; ++q) {
            if (text_[q] == ';') {
                semi = q;
                break;
            }
        }
        if (semi == std::string_view::npos) return plain(1);

        const std::size_t cs = semi + 1;
        AstNode::InlineStyle node;
        node.style = std::string(text_.substr(pos_ + 1, semi - (pos_ + 1)));
        node.style_span = ByteSpan{body(pos_ + 1), body(semi)};
        std::size_t resume = n_;
        const std::size_t close = text_.find('@', cs);
        const std::size_t ce = close == std::string_view::npos ? n_ : close;
        if (close != std::string_view::npos) resume = close + 1;
        if (ce > cs) {
            // No line feed lies between the marker and the content, so the
            // content never starts a line.
            BodyScanCtx inner = ctx_.nested(body(cs), ctx_.column + (cs - pos_));
            node.children = parse_body_with_ctx(text_.substr(cs, ce - cs), inner);
        }
        node.span = ByteSpan{body(pos_), body(resume)};
        emit(pos_, resume, AstNode(std::move(node)));
    }

    // SugarCube's style markup "@@css;text@@": every "@@" opens one, with
    // the declarations its inlineCss helper reads (none makes a span of
    // class "marked"), and its text runs to the next "@@" or the end.
    void styled_text() {
        InlineCss css = read_inline_css(text_, pos_ + 2);
        const std::size_t cs = css.end;
        // The style is the declarations without the ';' or ':' that ends
        // the last one.
        const std::size_t style_end = css.declarations.empty() ? cs : cs - 1;
        AstNode::InlineStyle node;
        node.style = std::string(text_.substr(pos_ + 2, style_end - (pos_ + 2)));
        node.style_span = ByteSpan{body(pos_ + 2), body(style_end)};
        node.declarations = std::move(css.declarations);
        // As a format's inside: the "@@" that ends the style is not looked
        // for in the body of a macro opened in it, whose close tag follows.
        BoundedScan inner =
            scan_until(text_, cs, ctx_, ctx_.column + (cs - pos_), ScanBound{ScanBound::Kind::Marker, '@'});
        const std::size_t resume = inner.at_bound ? inner.end + 2 : inner.end;
        node.children = tree_builder::build_tree(std::move(inner.nodes));
        node.span = ByteSpan{body(pos_), body(resume)};
        emit(pos_, resume, AstNode(std::move(node)));
    }
};

}  // namespace

BoundedScan scan_until(std::string_view text, std::size_t start, const BodyScanCtx& parent, std::uint64_t column,
                       ScanBound bound) {
    if (start > text.size()) throw std::out_of_range("scan_until: start lies past the end of the text");
    BoundedScan out;
    BodyScanCtx inner = parent.nested(parent.offset + start, column);
    const std::string_view rest = text.substr(start);
    if (inner.depth >= ast::kMaxNestingDepth) {
        // Too deep to scan: the bound alone ends the plain text.
        std::size_t stop = rest.size();
        if (bound.kind == ScanBound::Kind::LineEnd) {
            stop = std::min(rest.find('\n'), rest.size());
        } else if (bound.kind == ScanBound::Kind::Bar) {
            stop = std::min(rest.find('|'), rest.size());
        } else {
            for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
                if (rest[i] == bound.marker && rest[i + 1] == bound.marker) {
                    stop = i;
                    break;
                }
            }
        }
        std::size_t from = 0;
        flush_text(rest, from, stop, inner.offset, out.nodes);
        out.end = start + stop;
        out.at_bound = stop < rest.size();
        return out;
    }
    Scanner scanner(rest, inner, bound);
    out.nodes = scanner.run();
    out.end = start + scanner.stop();
    out.at_bound = scanner.at_bound();
    return out;
}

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
