#include "server/handlers/helpers/significant_space.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <type_traits>
#include <variant>

#include "core/html_text.hpp"
#include "core/text.hpp"
#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/chapbook/modifier_lines.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/header.hpp"
#include "formats/plugin/html_strings.hpp"
#include "formats/snowman/js_tokens.hpp"
#include "formats/snowman/snowman_plugin.hpp"
#include "formats/sugarcube/macros/lookup.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/html_tag.hpp"
#include "formats/sugarcube/parser/line_markup.hpp"
#include "formats/sugarcube/parser/nobr.hpp"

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
    // Text the page shows as it stands, white space and all: the contents
    // of SugarCube's code blocks (its <pre> elements).
    std::vector<ByteRange> preformatted;
    // The line breaks the white space before which the story holds or
    // shows otherwise (SugarCube's attribute values, textareas, and
    // preformatted elements in joined text).
    std::vector<std::size_t> held_breaks;
    // The line breaks the format joins with a space (SugarCube's nobr).
    std::vector<std::size_t> joined_breaks;
};

// Whether a style attribute's value keeps the white space of the element's
// text: "white-space: pre", "pre-wrap" or "break-spaces" (or
// "white-space-collapse: preserve", "preserve-spaces", "break-spaces").
bool keeps_white_space(std::string_view style) {
    std::string lower(style);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = lower.find("white-space"); at != std::string::npos;
         at = lower.find("white-space", at + 1)) {
        std::size_t i = at + 11;
        const bool collapse = lower.compare(i, 9, "-collapse") == 0;
        if (collapse) i += 9;
        while (i < lower.size() && is_space(lower[i])) ++i;
        if (i >= lower.size() || lower[i] != ':') continue;
        ++i;
        while (i < lower.size() && is_space(lower[i])) ++i;
        std::size_t end = i;
        while (end < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[end])) || lower[end] == '-')) ++end;
        const std::string_view value = std::string_view(lower).substr(i, end - i);
        if (collapse ? (value == "preserve" || value == "preserve-spaces" || value == "break-spaces")
                     : (value == "pre" || value == "pre-wrap" || value == "break-spaces")) {
            return true;
        }
    }
    return false;
}

// SugarCube's HTML elements, as its tag parser reads them from a passage's
// markup: their attribute values, and the contents of the elements that keep
// white space.
struct SugarCubeElements {
    // The quoted attribute values.
    std::vector<ByteRange> values;
    // The contents of textarea elements.
    std::vector<ByteRange> textareas;
    // The contents of pre elements and of those styled to keep white space,
    // and the text of style markup that keeps it.
    std::vector<ByteRange> preformatted;
};

SugarCubeElements sugarcube_elements(std::string_view text, const tolm_formats::sugarcube::ast::NodeList& nodes) {
    namespace ast = tolm_formats::sugarcube::ast;
    namespace html_tag = tolm_formats::sugarcube::parser::html_tag;
    const auto is_raw = [](const ast::AstNode::Macro& m) {
        const auto* builtin = tolm_formats::sugarcube::macros::lookup::find_macro(m.name);
        return builtin && builtin->raw_body;
    };
    // The markup's text, where its tags stand, and the bodies of macros,
    // each of which SugarCube reads as a text of its own. The text between
    // "<html>" and "</html>" is HTML that SugarCube adds to the page as it
    // stands: its elements are elements all the same, within it.
    std::vector<ByteRange> markup;
    std::vector<ByteRange> bodies;
    SugarCubeElements out;
    ast::walk_depth_first(
        nodes,
        [&](const ast::AstNode& node) {
            if (const auto* t = node.get_if<ast::AstNode::Text>()) {
                markup.push_back({t->span.start, t->span.end});
            } else if (const auto* m = node.get_if<ast::AstNode::Macro>(); m && m->body && !is_raw(*m)) {
                bodies.push_back({m->open_span.end, m->close_span ? m->close_span->start : m->span.end});
            } else if (const auto* v = node.get_if<ast::AstNode::Verbatim>();
                       v && v->span.end - v->span.start >= 13 &&
                       tolm_core::text::equals_ignore_ascii_case(text.substr(v->span.start, 6), "<html>")) {
                const ByteRange html{v->span.start + 6, v->span.end - 7};
                markup.push_back(html);
                bodies.push_back(html);
            } else if (const auto* style = node.get_if<ast::AstNode::InlineStyle>();
                       style && text.substr(style->span.start, 2) == "@@") {
                // Its text starts after the declarations; a "@@" ends it.
                const std::size_t start =
                    style->declarations.empty() ? style->span.start + 2 : style->style_span.end + 1;
                std::size_t end = style->span.end;
                if (end >= start + 2 && text.substr(end - 2, 2) == "@@") end -= 2;
                const bool keeps = std::any_of(style->declarations.begin(), style->declarations.end(),
                                               [](const ast::CssDeclaration& d) {
                                                   return keeps_white_space(d.name + ":" + d.value);
                                               });
                if (keeps && start < end) out.preformatted.push_back({start, end});
            }
        },
        [&](const ast::AstNode& node, auto&& add) {
            if (const auto* m = node.get_if<ast::AstNode::Macro>(); m && is_raw(*m)) return;
            ast::for_each_child_list(node, add);
        });
    const std::vector<tolm_formats::plugin::HtmlStartTag> tags = tolm_formats::plugin::start_tags(text, markup);

    html_tag::EndTags end_tags(text);
    // The contents of the element `tags[k]` opens: up to its own end tag
    // (one of the same name inside it nests), within the macro body that
    // holds it. None for one without an end tag, which SugarCube refuses.
    const auto contents = [&](std::size_t k) -> std::optional<ByteRange> {
        const auto& tag = tags[k];
        std::size_t limit = text.size();
        for (const ByteRange& b : bodies) {
            if (b.start <= tag.start && tag.start < b.end) limit = std::min(limit, b.end);
        }
        if (!end_tags.find(tag.name, tag.end, limit)) return std::nullopt;
        std::size_t depth = 1;
        std::size_t from = tag.end;
        std::size_t next = k + 1;
        while (true) {
            const auto end = end_tags.find(tag.name, from, limit);
            if (!end) return ByteRange{tag.end, limit};
            while (next < tags.size() && tags[next].start < *end) {
                const auto& inner = tags[next++];
                if (inner.start >= from && !inner.self_closing &&
                    tolm_core::text::equals_ignore_ascii_case(inner.name, tag.name)) {
                    ++depth;
                }
            }
            if (--depth == 0) return ByteRange{tag.end, *end};
            from = *end + 2;
        }
    };

    for (std::size_t k = 0; k < tags.size(); ++k) {
        const auto& tag = tags[k];
        for (const auto& attribute : tag.attributes) {
            if (attribute.quote != 0) {
                out.values.push_back({attribute.value_start, attribute.value_start + attribute.value.size()});
            }
        }
        if (tag.self_closing || html_tag::is_void_element(tag.name)) continue;
        const bool textarea = tolm_core::text::equals_ignore_ascii_case(tag.name, "textarea");
        const auto* style = tag.attribute("style");
        const bool preformatted = tolm_core::text::equals_ignore_ascii_case(tag.name, "pre") ||
                                  (style != nullptr && keeps_white_space(style->value));
        if (!textarea && !preformatted) continue;
        if (const auto range = contents(k)) (textarea ? out.textareas : out.preformatted).push_back(*range);
    }
    return out;
}

std::vector<std::size_t> breaks_in(std::string_view body, const std::vector<ByteRange>& ranges);

// A SugarCube story passage's markup: the code SugarCube runs (the arguments
// of its macros and the bodies of <<script>>), its verbatim, code and
// comment runs, and the white space its HTML elements hold or show, read from
// the text SugarCube reads: with the lines of the passage joined when
// `joined`, and those of every <<nobr>> body.
BodyReading read_sugarcube(std::string_view body, tolm_formats::sugarcube::ast::PassageBodyKind kind, bool joined) {
    namespace ast = tolm_formats::sugarcube::ast;
    const auto read = tolm_formats::sugarcube::parser::read_passage_body(body, kind, joined);
    std::vector<ByteRange> code;
    BodyReading out;
    ast::walk_depth_first(
        read.tree.nodes,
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
                    if constexpr (std::is_same_v<T, ast::AstNode::CodeBlock>) {
                        out.preformatted.push_back({n.content_span.start, n.content_span.end});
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
    // The joined text keeps every byte where it was written.
    out.literals = js_literals(read.text, code);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if ((body[i] == '\n' || body[i] == '\r') && read.text[i] != body[i]) out.joined_breaks.push_back(i);
    }
    // An attribute value and a textarea's value hold the blanks before a
    // line break; preformatted text shows them where the break is joined
    // with a space and text follows (it shows nothing at a <br>, nor at the
    // end of the element).
    const SugarCubeElements elements = sugarcube_elements(read.text, read.tree.nodes);
    out.held_breaks = breaks_in(body, elements.values);
    for (std::size_t b : breaks_in(body, elements.textareas)) out.held_breaks.push_back(b);
    for (const ByteRange& pre : elements.preformatted) {
        const std::string_view rest = body.substr(0, pre.end);
        for (std::size_t b : breaks_in(body, {pre})) {
            const bool text_follows = rest.find_first_not_of(" \t\v\f\r\n", b) != std::string_view::npos;
            if (text_follows && std::binary_search(out.joined_breaks.begin(), out.joined_breaks.end(), b)) {
                out.held_breaks.push_back(b);
            }
        }
    }
    std::sort(out.held_breaks.begin(), out.held_breaks.end());
    return out;
}

// What SugarCube reads a story body under `header` as, and whether it joins
// its lines (see `nobr`).
struct SugarCubeBody {
    tolm_formats::sugarcube::ast::PassageBodyKind kind;
    bool joined;
};
SugarCubeBody sugarcube_body(std::optional<std::string_view> header, bool story_joins_lines) {
    using tolm_formats::sugarcube::ast::PassageBodyKind;
    const auto parsed = header ? tolm_formats::header::parse_twee_header(*header, 0) : std::nullopt;
    if (!parsed) return {PassageBodyKind::Story, false};
    const PassageBodyKind kind = parsed->name == "StoryInterface" ? PassageBodyKind::Interface : PassageBodyKind::Story;
    return {kind, tolm_formats::sugarcube::parser::nobr::joins_passage(parsed->name, parsed->tags, kind,
                                                                       story_joins_lines)};
}

// A body as the format reads it.
BodyReading read_body(std::string_view body, StoryFormat format, BodyKind kind, const SugarCubeBody& sugarcube) {
    if (kind == BodyKind::Script) return {js_literals(body, {{0, body.size()}}), {}, {}, {}, {}};
    if (kind != BodyKind::Story) return {};
    switch (format) {
        case StoryFormat::SugarCube: return read_sugarcube(body, sugarcube.kind, sugarcube.joined);
        case StoryFormat::Snowman: {
            std::vector<ByteRange> code;
            for (const auto& tag : tolm_formats::snowman::SnowmanPlugin::template_tags(body)) code.push_back(tag.code);
            BodyReading out{js_literals(body, code), {}, {}, {}, {}};
            const auto scripts = js_literals(body, tolm_core::html_text::element_contents(body, "script"));
            out.literals.insert(out.literals.end(), scripts.begin(), scripts.end());
            return out;
        }
        case StoryFormat::Harlowe: {
            auto scan = tolm_formats::harlowe::scan_markup(body);
            BodyReading out{std::move(scan.strings), std::move(scan.literal), {}, {}, {}};
            const auto scripts = js_literals(body, tolm_core::html_text::element_contents(body, "script"));
            out.literals.insert(out.literals.end(), scripts.begin(), scripts.end());
            return out;
        }
        case StoryFormat::Chapbook: {
            // The sections a "[javascript]" modifier line opens, and the
            // "[javascript]" blocks.
            std::vector<ByteRange> code = tolm_formats::chapbook::javascript_sections(body);
            for (const auto& segment : tolm_formats::chapbook::ChapbookPlugin::parse_template_segments(body)) {
                if (segment.kind == tolm_formats::chapbook::SegmentKind::Javascript) {
                    code.push_back({segment.inner_start, segment.inner_end});
                }
            }
            return {js_literals(body, code), {}, {}, {}, {}};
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

// A body's lines: where each starts and its text without the line break
// ("\n", "\r\n" or a lone "\r", as the editor ends lines).
struct BodyLine {
    std::size_t start;
    std::string_view text;
};

std::vector<BodyLine> lines_of(std::string_view body) {
    std::vector<BodyLine> out;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = std::min(body.find_first_of("\r\n", start), body.size());
        out.push_back({start, body.substr(start, end - start)});
        if (end == body.size()) break;
        start = end + (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n' ? 2 : 1);
    }
    return out;
}

bool inside(const std::vector<ByteRange>& ranges, std::size_t at) {
    return std::any_of(ranges.begin(), ranges.end(), [&](ByteRange r) { return r.start <= at && at < r.end; });
}

// Harlowe's collapsing markup: from each "{" of its prose to the "}" that
// closes it, white space shows as at most one space. `hidden` is text that
// holds no markup (verbatim runs, comments, elements kept as they stand,
// strings). A "{" that nothing closes collapses nothing here.
std::vector<ByteRange> harlowe_collapsed(std::string_view body, const std::vector<ByteRange>& hidden) {
    std::vector<char> masked(body.size(), 0);
    for (const ByteRange& r : hidden) {
        for (std::size_t i = r.start; i < std::min<std::size_t>(r.end, body.size()); ++i) masked[i] = 1;
    }
    std::vector<ByteRange> out;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (masked[i] != 0) continue;
        if (body[i] == '{') {
            open.push_back(i);
        } else if (body[i] == '}' && !open.empty()) {
            const std::size_t start = open.back();
            open.pop_back();
            if (open.empty()) out.push_back({start, i + 1});
        }
    }
    return out;
}

// Whether a Markdown line starts a list item or a block quote (which
// Chapbook shows as a fork).
bool starts_item_or_quote(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return false;
    if (line[i] == '>') return true;
    const auto marker_ends = [&](std::size_t j) { return j == line.size() || line[j] == ' ' || line[j] == '\t'; };
    if (line[i] == '-' || line[i] == '*' || line[i] == '+') return marker_ends(i + 1);
    std::size_t digits = i;
    while (digits < line.size() && digits - i < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    return digits > i && digits - i <= 9 && digits < line.size() && (line[digits] == '.' || line[digits] == ')') &&
           marker_ends(digits + 1);
}

// The lines inside the fenced code blocks of Markdown ("```" or "~~~",
// at most three spaces in), which the page shows as they stand. One left
// open runs to the end.
std::vector<std::size_t> fenced_lines(const std::vector<BodyLine>& lines) {
    std::vector<std::size_t> out;
    char fence = 0;
    std::size_t fence_length = 0;
    for (const BodyLine& line : lines) {
        std::size_t i = 0;
        while (i < line.text.size() && i < 4 && line.text[i] == ' ') ++i;
        std::size_t run = 0;
        if (i < 4 && i < line.text.size() && (line.text[i] == '`' || line.text[i] == '~')) {
            while (i + run < line.text.size() && line.text[i + run] == line.text[i]) ++run;
        }
        if (fence == 0) {
            if (run >= 3 && (line.text[i] == '~' || line.text.find('`', i + run) == std::string_view::npos)) {
                fence = line.text[i];
                fence_length = run;
            }
        } else if (run >= fence_length && line.text[i] == fence && without_ascii_blanks(line.text) == i + run) {
            fence = 0;
        } else {
            out.push_back(line.start);
        }
    }
    return out;
}

// The lines of a story body whose white space the format reads, all of it:
// - Harlowe shows the second of two adjacent line breaks as a gap of its
//   own; a line of only blanks keeps the two breaks apart. Inside
//   collapsing markup and text that holds no markup that makes no
//   difference, nor on the first line or after the last text.
// - Chapbook reads a modifier line and the vars separator "--" only where
//   nothing follows on the line: blanks after them keep them text. A line
//   of only blanks before a list item or a fork keeps the list loose and
//   the forks apart, where an empty line would not.
// - Markdown shows fenced code as it stands, SugarCube its code blocks, and
//   the HTML of Harlowe and Markdown the text of pre and textarea elements.
std::vector<std::size_t> whole_lines(std::string_view body, StoryFormat format, const BodyReading& reading) {
    const std::vector<BodyLine> lines = lines_of(body);
    std::vector<std::size_t> out;
    if (is_markdown(format)) out = fenced_lines(lines);
    std::vector<ByteRange> preformatted = reading.preformatted;
    // SugarCube's markup reads "<<textarea" as a macro, not an element.
    if (format == StoryFormat::Harlowe || is_markdown(format)) {
        for (const char* element : {"pre", "textarea"}) {
            const auto contents = tolm_core::html_text::element_contents(body, element);
            preformatted.insert(preformatted.end(), contents.begin(), contents.end());
        }
    }
    if (!preformatted.empty()) {
        for (const BodyLine& line : lines) {
            if (inside(preformatted, line.start + line.text.size())) out.push_back(line.start);
        }
    }
    if (format == StoryFormat::Harlowe) {
        std::vector<ByteRange> hidden = reading.raw;
        hidden.insert(hidden.end(), reading.literals.begin(), reading.literals.end());
        const std::vector<ByteRange> collapsed = harlowe_collapsed(body, hidden);
        std::size_t last_text = 0;  // just past the last character that is no blank
        for (std::size_t i = body.size(); i > 0; --i) {
            if (!is_ascii_blank(body[i - 1]) && body[i - 1] != '\n' && body[i - 1] != '\r') {
                last_text = i;
                break;
            }
        }
        for (std::size_t k = 1; k < lines.size(); ++k) {
            const BodyLine& line = lines[k];
            if (line.text.empty() || without_ascii_blanks(line.text) != 0 || line.start >= last_text) continue;
            if (inside(collapsed, line.start) || inside(reading.raw, line.start)) continue;
            out.push_back(line.start);
        }
    }
    if (format == StoryFormat::Chapbook) {
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::string_view line = lines[k].text;
            const std::size_t text = without_ascii_blanks(line);
            if (text == line.size()) continue;
            if (text > 0) {
                const std::string_view kept = line.substr(0, text);
                if (kept == "--" || tolm_formats::chapbook::read_modifier_line(kept).modifiers) {
                    out.push_back(lines[k].start);
                }
                continue;
            }
            for (std::size_t j = k + 1; j < lines.size(); ++j) {
                if (without_ascii_blanks(lines[j].text) == 0) continue;
                if (starts_item_or_quote(lines[j].text)) out.push_back(lines[k].start);
                break;
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}
// The kind of the body under a header line ("::Name [tags] {…}"); none
// for the text before the first header.
BodyKind body_kind(std::optional<std::string_view> header_line) {
    if (!header_line) return BodyKind::Plain;
    const auto header = tolm_formats::header::parse_twee_header(*header_line, 0);
    if (!header) return BodyKind::Plain;
    for (const auto& tag : header->tags) {
        if (tag == "script") return BodyKind::Script;
        if (tag == "stylesheet") return BodyKind::Stylesheet;
    }
    if (header->name == "StoryData" || header->name == "StoryTitle") return BodyKind::Plain;
    return BodyKind::Story;
}

}  // namespace

StoryReading story_reading(StoryFormat format, const tolm_formats::plugin::FormatPlugin* plugin) {
    return {format, plugin != nullptr ? plugin->line_end_reading() : tolm_formats::plugin::LineEndReading{}};
}

BodyRules::BodyRules(std::string_view body, std::optional<std::string_view> header, const StoryReading& story)
    : kind_(body_kind(header)), body_size_(body.size()), sugarcube_(story.line_ends) {
    // Scripts, stylesheets and plain text read alike in every format.
    std::vector<StoryFormat> formats = {story.format};
    if (kind_ == BodyKind::Story && story.format == StoryFormat::Core) {
        formats = {StoryFormat::SugarCube, StoryFormat::Harlowe, StoryFormat::Chapbook, StoryFormat::Snowman};
        // Nor is SugarCube's version: its earlier readings count.
        sugarcube_.rule_ends_at_dashes = true;
        sugarcube_.rule_tag_takes_break = true;
    }
    const SugarCubeBody sugarcube = sugarcube_body(header, sugarcube_.joins_lines);
    for (StoryFormat format : formats) {
        BodyReading reading = read_body(body, format, kind_, sugarcube);
        Reading& out = readings_.emplace_back();
        out.format = format;
        out.held_breaks = breaks_in(body, reading.literals);
        if (!reading.held_breaks.empty()) {
            out.held_breaks.insert(out.held_breaks.end(), reading.held_breaks.begin(), reading.held_breaks.end());
            std::sort(out.held_breaks.begin(), out.held_breaks.end());
        }
        out.joined_breaks = std::move(reading.joined_breaks);
        out.raw_breaks = breaks_in(body, reading.raw);
        if (kind_ == BodyKind::Story) out.whole_lines = whole_lines(body, format, reading);
    }
}

std::size_t BodyRules::kept_length(std::string_view line, std::size_t offset, std::string_view next_line) const {
    std::size_t kept = 0;
    for (const Reading& reading : readings_) kept = std::max(kept, kept_by(reading, line, offset, next_line));
    return kept;
}

std::size_t BodyRules::kept_by(const Reading& reading, std::string_view line, std::size_t offset,
                               std::string_view next_line) const {
    const StoryFormat format = reading.format;
    const std::size_t text = without_ascii_blanks(line);
    if (text == line.size()) return text;
    if (std::binary_search(reading.whole_lines.begin(), reading.whole_lines.end(), offset)) return line.size();
    // A literal running over the line break holds the white space before
    // it, and so does whatever else the story holds or shows it in.
    const std::size_t line_break = offset + line.size();
    if (std::binary_search(reading.held_breaks.begin(), reading.held_breaks.end(), line_break)) {
        return line.size();
    }
    if (text == 0) return 0;
    // Verbatim text, code and comments join no lines.
    const bool joinable = !std::binary_search(reading.raw_breaks.begin(), reading.raw_breaks.end(), line_break);
    const std::string_view blanks = line.substr(text);
    const std::size_t backslashes = ending_backslashes(line.substr(0, text));
    switch (kind_) {
        case BodyKind::Story:
            if (is_markdown(format)) {
                const bool hard_break = blanks.size() >= 2 && blanks.substr(blanks.size() - 2) == "  ";
                if (hard_break || (format == StoryFormat::Chapbook && blanks.find('\t') != std::string_view::npos)) {
                    return line.size();
                }
                return text + (backslashes % 2 == 1 ? 1 : 0);
            }
            // Blanks after one of SugarCube's line-end markers make the line
            // something else.
            if (format == StoryFormat::SugarCube &&
                tolm_formats::sugarcube::parser::core::is_line_end_marker(line.substr(0, text))) {
                return line.size();
            }
            if (!joinable) return text;
            // Before 2.37, blanks after a rule's dashes make them text, and
            // blanks after an <hr> keep the line break it takes otherwise;
            // a break joined with a space is none.
            if (format == StoryFormat::SugarCube &&
                !std::binary_search(reading.joined_breaks.begin(), reading.joined_breaks.end(), line_break)) {
                namespace core = tolm_formats::sugarcube::parser::core;
                const std::string_view content = line.substr(0, text);
                if ((sugarcube_.rule_ends_at_dashes && core::is_bare_rule(content)) ||
                    (sugarcube_.rule_tag_takes_break && line_break < body_size_ && core::ends_in_rule_tag(content))) {
                    return line.size();
                }
            }
            if (format == StoryFormat::Harlowe && backslashes > 0) return text + 1;
            if ((format == StoryFormat::Harlowe || format == StoryFormat::SugarCube) &&
                starts_with_continuation(next_line, format)) {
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
