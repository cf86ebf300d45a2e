#include "server/handlers/helpers/significant_space.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <variant>

#include "formats/harlowe/markup_scan.hpp"
#include "formats/header.hpp"
#include "formats/snowman/js_tokens.hpp"
#include "formats/snowman/snowman_plugin.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"

namespace tolm_server::handlers::helpers::significant_space {

using tolm_core::ByteRange;
using tolm_core::passage::StoryFormat;

namespace {

// The blanks HTML collapses; any other white space is laid out as text.
bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::size_t without_ascii_blanks(std::string_view line) {
    std::size_t n = line.size();
    while (n > 0 && is_ascii_blank(line[n - 1])) --n;
    return n;
}

// The number of backslashes that end `text`.
std::size_t ending_backslashes(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[text.size() - 1 - n] == '\\') ++n;
    return n;
}

// The literal text of the JavaScript in the pieces `code` of `body`: quoted
// strings and template literals (their substitutions are code of their own).
// A literal left open at the end of its piece holds none of the text after
// it: only literals within one piece count.
std::vector<ByteRange> js_literals(std::string_view body, const std::vector<ByteRange>& code) {
    namespace js = tolm_formats::snowman::js;
    std::vector<ByteRange> out;
    for (const ByteRange& piece : code) {
        if (piece.start >= piece.end || piece.end > body.size()) continue;
        for (const js::Token& t : js::tokenize(body.substr(piece.start, piece.end - piece.start))) {
            switch (t.kind) {
                case js::TokenKind::String:
                case js::TokenKind::Template:
                case js::TokenKind::TemplateHead:
                case js::TokenKind::TemplateMiddle:
                case js::TokenKind::TemplateTail: out.push_back({piece.start + t.start, piece.start + t.end}); break;
                default: break;
            }
        }
    }
    return out;
}

// What of a body the format reads as code, and what it keeps as it stands.
struct BodyReading {
    // The string and template literals of its code.
    std::vector<ByteRange> literals;
    // Text the format neither renders as markup nor joins over lines:
    // verbatim runs, code and comments.
    std::vector<ByteRange> raw;
};

// A SugarCube story passage's markup: the code SugarCube runs (the arguments
// of its macros and the bodies of <<script>>) and its verbatim, code and
// comment runs.
BodyReading read_sugarcube(std::string_view body) {
    namespace ast = tolm_formats::sugarcube::ast;
    const ast::PassageAst tree = tolm_formats::sugarcube::parser::parse_passage_body(body, ast::PassageBodyKind::Story);
    std::vector<ByteRange> code;
    BodyReading out;
    ast::walk_depth_first(
        tree.nodes,
        [&](const ast::AstNode& node) {
            std::visit(
                [&](const auto& n) {
                    using T = std::decay_t<decltype(n)>;
                    if constexpr (std::is_same_v<T, ast::AstNode::Verbatim> ||
                                  std::is_same_v<T, ast::AstNode::InlineCode> ||
                                  std::is_same_v<T, ast::AstNode::CodeBlock> ||
                                  std::is_same_v<T, ast::AstNode::Comment>) {
                        out.raw.push_back({n.span.start, n.span.end});
                    }
                },
                node.value);
            const auto* m = node.get_if<ast::AstNode::Macro>();
            if (m == nullptr) return;
            const std::size_t args = ast::arguments_start(*m);
            if (m->open_span.end >= 2 && args < m->open_span.end - 2) code.push_back({args, m->open_span.end - 2});
            if (m->name == "script" && m->close_span && m->open_span.end < m->close_span->start) {
                code.push_back({m->open_span.end, m->close_span->start});
            }
        },
        [](const ast::AstNode& node, auto&& add) { ast::for_each_child_list(node, add); });
    std::sort(code.begin(), code.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
    out.literals = js_literals(body, code);
    return out;
}

// A body as the format reads it.
BodyReading read_body(std::string_view body, StoryFormat format, BodyKind kind) {
    if (kind == BodyKind::Script) return {js_literals(body, {{0, body.size()}}), {}};
    if (kind != BodyKind::Story) return {};
    switch (format) {
        case StoryFormat::SugarCube: return read_sugarcube(body);
        case StoryFormat::Snowman: {
            std::vector<ByteRange> code;
            for (const auto& tag : tolm_formats::snowman::SnowmanPlugin::template_tags(body)) code.push_back(tag.code);
            return {js_literals(body, code), {}};
        }
        case StoryFormat::Harlowe: {
            auto scan = tolm_formats::harlowe::scan_markup(body);
            return {std::move(scan.strings), std::move(scan.literal)};
        }
        default: return {};
    }
}

// The line breaks of `body` inside `ranges`, ascending.
std::vector<std::size_t> breaks_in(std::string_view body, const std::vector<ByteRange>& ranges) {
    std::vector<std::size_t> out;
    for (const ByteRange& r : ranges) {
        for (std::size_t i = r.start; i < std::min<std::size_t>(r.end, body.size()); ++i) {
            if (body[i] == '\n' || body[i] == '\r') out.push_back(i);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool is_markdown(StoryFormat format) { return format == StoryFormat::Chapbook || format == StoryFormat::Snowman; }

// Whether `line` joins the text after its leading backslash to the line
// before it (after the white space SugarCube allows before the backslash).
// A backslash with nothing after it joins the line break that follows it,
// before which trailing white space shows no more than before any other.
bool starts_with_continuation(std::string_view line, StoryFormat format) {
    std::size_t i = 0;
    if (format == StoryFormat::SugarCube) {
        while (i < line.size() && is_ascii_blank(line[i])) ++i;
    }
    return i < line.size() && line[i] == '\\' && without_ascii_blanks(line) > i + 1;
}

}  // namespace

BodyKind body_kind(std::string_view header_line) {
    const auto header = tolm_formats::header::parse_twee_header(header_line, 0);
    if (!header) return BodyKind::Plain;
    for (const auto& tag : header->tags) {
        if (tag == "script") return BodyKind::Script;
        if (tag == "stylesheet") return BodyKind::Stylesheet;
    }
    if (header->name == "StoryData" || header->name == "StoryTitle") return BodyKind::Plain;
    return BodyKind::Story;
}

BodyRules::BodyRules(std::string_view body, StoryFormat format, BodyKind kind) : format_(format), kind_(kind) {
    const BodyReading reading = read_body(body, format, kind);
    literal_breaks_ = breaks_in(body, reading.literals);
    raw_breaks_ = breaks_in(body, reading.raw);
}

std::size_t BodyRules::kept_length(std::string_view line, std::size_t offset, std::string_view next_line) const {
    const std::size_t text = without_ascii_blanks(line);
    if (text == line.size()) return text;
    // A literal running over the line break holds the white space before it.
    const std::size_t line_break = offset + line.size();
    if (std::binary_search(literal_breaks_.begin(), literal_breaks_.end(), line_break)) return line.size();
    if (text == 0) return 0;
    // Verbatim text, code and comments join no lines.
    const bool joinable = !std::binary_search(raw_breaks_.begin(), raw_breaks_.end(), line_break);
    const std::string_view blanks = line.substr(text);
    const std::size_t backslashes = ending_backslashes(line.substr(0, text));
    switch (kind_) {
        case BodyKind::Story:
            if (is_markdown(format_)) {
                const bool hard_break = blanks.size() >= 2 && blanks.substr(blanks.size() - 2) == "  ";
                if (hard_break || (format_ == StoryFormat::Chapbook && blanks.find('\t') != std::string_view::npos)) {
                    return line.size();
                }
                return text + (backslashes % 2 == 1 ? 1 : 0);
            }
            if (!joinable) return text;
            if (format_ == StoryFormat::Harlowe && backslashes > 0) return text + 1;
            if ((format_ == StoryFormat::Harlowe || format_ == StoryFormat::SugarCube) &&
                starts_with_continuation(next_line, format_)) {
                return line.size();
            }
            return text;
        case BodyKind::Script:
        case BodyKind::Stylesheet: return text + (backslashes % 2 == 1 ? 1 : 0);
        case BodyKind::Plain: return text;
    }
    return text;
}

}  // namespace tolm_server::handlers::helpers::significant_space
