#include "formats/sugarcube/parser/string_links.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/js/node.hpp"
#include "formats/sugarcube/parser/body_parse.hpp"
#include "formats/sugarcube/parser/char_class.hpp"
#include "formats/sugarcube/parser/comment.hpp"
#include "formats/sugarcube/parser/extraction.hpp"

namespace tolm_formats::sugarcube::parser::string_links {

namespace {

using ast::AstNode;

// A string's value and, for each byte of it and one past its end, where
// the text that writes it starts in the body.
struct Decoded {
    std::string value;
    std::vector<std::size_t> at;
};

// How many bytes the escape at `i` (a backslash) of a literal's content takes.
std::size_t escape_length(std::string_view content, std::size_t i) {
    if (i + 1 >= content.size()) return content.size() - i;
    const char c = content[i + 1];
    std::size_t length = 2;
    if (c == 'x') {
        length = 4;
    } else if (c == 'u') {
        if (i + 2 < content.size() && content[i + 2] == '{') {
            const std::size_t close = content.find('}', i + 3);
            length = close == std::string_view::npos ? content.size() - i : close + 1 - i;
        } else {
            length = 6;
        }
    } else if (c == '\r' && i + 2 < content.size() && content[i + 2] == '\n') {
        length = 3;
    }
    return std::min(length, content.size() - i);
}

Decoded decode(std::string_view content, char quote, std::size_t base) {
    Decoded out;
    for (std::size_t i = 0; i < content.size();) {
        if (content[i] != '\\') {
            out.value.push_back(content[i]);
            out.at.push_back(base + i);
            ++i;
            continue;
        }
        const std::size_t length = escape_length(content, i);
        const std::string piece =
            tolm_core::js::decode_string_literal(quote + std::string(content.substr(i, length)) + quote);
        for (const char c : piece) {
            out.value.push_back(c);
            out.at.push_back(base + i);
        }
        i += length;
    }
    out.at.push_back(base + content.size());
    return out;
}

// The character reference SugarCube's <<->> writes for `c` before it
// wikifies what it prints (its encodeEntities, Util.escape before 2.37);
// empty for a character it leaves as it is.
std::string_view escape_of(char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&#39;";
        case '`': return "&#96;";
        default: return {};
    }
}

// `in` as <<->> hands it to the wikifier: each escaped character written
// as its reference, every byte of which stands where the character is
// written.
Decoded escaped(const Decoded& in) {
    Decoded out;
    for (std::size_t i = 0; i < in.value.size(); ++i) {
        const std::string_view reference = escape_of(in.value[i]);
        if (reference.empty()) {
            out.value.push_back(in.value[i]);
            out.at.push_back(in.at[i]);
            continue;
        }
        out.value += reference;
        out.at.insert(out.at.end(), reference.size(), in.at[i]);
    }
    out.at.push_back(in.at.back());
    return out;
}

// How deep strings are read inside strings: each level is markup that a
// string of the level above prints.
constexpr int kMaxDepth = 8;
thread_local int depth = 0;

// Whether a string's value holds link markup ("[[...]]", or an image
// link, "[img[a.png][Cellar]]").
bool may_hold_link_markup(std::string_view value) {
    return value.find("[[") != std::string_view::npos || value.find("][") != std::string_view::npos;
}

// Whether a string's value holds link markup or a macro.
bool may_link(std::string_view value) {
    return may_hold_link_markup(value) || value.find("<<") != std::string_view::npos;
}

// A macro link carries its macro's opening tag: narrow it to the argument
// that names the passage, each argument to one link, as the passage does
// with the macros of its own text.
void narrow_macro_links(const ast::NodeList& nodes, std::vector<ast::LinkInfo>& links) {
    std::vector<const ast::StructuredMacroArg*> taken;
    ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        const auto* m = node.get_if<AstNode::Macro>();
        if (!m || !m->structured_args) return;
        for (auto& link : links) {
            if (link.target_span || link.span != m->open_span) continue;
            for (const auto& arg : *m->structured_args) {
                if (arg.kind != ast::kClassPassage || arg.text != link.target ||
                    std::find(taken.begin(), taken.end(), &arg) != taken.end()) {
                    continue;
                }
                taken.push_back(&arg);
                link.span = arg.span;
                link.target_span = extraction::argument_target_span(arg.text, arg.span);
                break;
            }
        }
    });
}

// How a string of code is printed: as it is (<<print>>, <<=>>, and what
// <<set>> and <<run>> store to be printed so), or with HTML's special
// characters escaped (<<->>).
enum class Printed : std::uint8_t { AsIs, Escaped };

// The links of the string literal of `code` between `open` and `close` (its
// quotes; `code` starts at body offset `base`): what SugarCube makes of the
// string's value as markup, printed as `printed` says, links in macros and
// in strings of their code included, spans mapped to where the string
// writes them, and the calls it makes (`calls`). Escaped, the value holds
// no macro, and link markup keeps its
// brackets and bars while its target reads with its references ("[[Bob's]]"
// goes to "Bob&#39;s").
void literal_links(std::string_view code, std::size_t open, std::size_t close, std::size_t base, Printed printed,
                   std::vector<ast::LinkInfo>& out, std::vector<ast::StringCall>& calls) {
    const std::string_view content = code.substr(open + 1, close - open - 1);
    if (!may_link(content) && content.find('\\') == std::string_view::npos) return;
    if (code[open] == '`' && content.find("${") != std::string_view::npos) return;
    if (depth >= kMaxDepth) return;
    Decoded decoded = decode(content, code[open], base + open + 1);
    if (!may_link(decoded.value)) return;
    if (printed == Printed::Escaped) {
        if (!may_hold_link_markup(decoded.value)) return;
        decoded = escaped(decoded);
    }
    ++depth;
    ast::PassageAst tree = parse_passage_body(decoded.value, ast::PassageBodyKind::Story);
    --depth;
    narrow_macro_links(tree.nodes, tree.links);
    const auto map = [&](std::size_t i) { return decoded.at[std::min(i, decoded.at.size() - 1)]; };
    for (auto& link : tree.links) {
        // The elements of HTML that a string holds are read where they
        // stand in the passage's own text only.
        if (link.form == ast::link_form::kElementLink || link.form == ast::link_form::kInterfaceRef) continue;
        link.span = {map(link.span.start), map(link.span.end)};
        if (link.target_span) link.target_span = ast::ByteSpan{map(link.target_span->start), map(link.target_span->end)};
        if (printed == Printed::Escaped) link.escaped_markup = 1;
        out.push_back(std::move(link));
    }
    // The calls the markup makes (none where it is escaped: its "<<" is
    // text), where the string writes each name byte for byte.
    const auto add_call = [&](const std::string& name, ast::ByteSpan name_span, ast::ByteSpan span) {
        if (name_span.end > decoded.value.size() || name_span.end <= name_span.start) return;
        for (std::size_t i = name_span.start; i < name_span.end; ++i) {
            if (decoded.at[i + 1] != decoded.at[i] + 1) return;
        }
        calls.push_back({name, {map(name_span.start), map(name_span.end)}, {map(span.start), map(span.end)}});
    };
    ast::walk_all_nodes(tree.nodes, [&](const AstNode& node) {
        if (const auto* m = node.get_if<AstNode::Macro>()) add_call(m->name, m->name_span, m->open_span);
    });
    for (const auto& call : tree.string_calls) add_call(call.name, call.name_span, call.span);
}

// The links and calls of the string literals of the code `code` (body
// offset `base`).
void code_links(std::string_view code, std::size_t base, Printed printed, std::vector<ast::LinkInfo>& out,
                std::vector<ast::StringCall>& calls) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c != '"' && c != '\'' && c != '`') continue;
        const std::size_t end = chars::quoted_end(code, i);
        if (end - i >= 2 && code[end - 1] == c) literal_links(code, i, end - 1, base, printed, out, calls);
        i = end - 1;
    }
}

}  // namespace

void append_links(std::string_view body, const ast::NodeList& nodes, std::vector<ast::LinkInfo>& out,
                  std::vector<ast::StringCall>& calls) {
    if (body.find("[[") == std::string_view::npos && body.find("<<") == std::string_view::npos) return;
    ast::walk_all_nodes(nodes, [&](const AstNode& node) {
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            if (m->name != "print" && m->name != "set" && m->name != "run") return;
            const std::size_t start = ast::arguments_start(*m);
            if (start + m->args.size() > body.size() || body.substr(start, m->args.size()) != m->args) return;
            // Comments blanked, the length kept.
            code_links(comment::strip_comments(m->args), start, Printed::AsIs, out, calls);
        } else if (const auto* p = node.get_if<AstNode::PrintShorthand>()) {
            if (p->span.end > body.size() || p->span.end < p->span.start + 4) return;
            code_links(body.substr(p->span.start + 2, p->span.end - p->span.start - 4), p->span.start + 2,
                       p->is_dash ? Printed::Escaped : Printed::AsIs, out, calls);
        }
    });
}

}  // namespace tolm_formats::sugarcube::parser::string_links
