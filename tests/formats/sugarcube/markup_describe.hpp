/*
 * Turns a parsed SugarCube tree into a one-line string, so that a test can compare a whole parse
 * with a short literal. The two describe overloads call each other: the list version joins its
 * nodes with spaces, and the node version puts nested lists in braces. The rendering leaves out
 * spans and some fields, which tests have to check on the nodes themselves.
 */
#pragma once
// A compact, readable rendering of a node list for table-driven parser tests.
#include <string>
#include <string_view>

#include "formats/sugarcube/ast.hpp"
#include "formats/sugarcube/parser/markup_scanner.hpp"

namespace markup_test {

using tolm_formats::sugarcube::ast::AstNode;
using tolm_formats::sugarcube::ast::NodeList;

// Spells out line feeds and carriage returns so that they can be seen, and told apart, in expected
// strings and failure messages. Other bytes are copied as they are, even when they are not valid
// UTF-8.
inline std::string escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out;
}

// Declared ahead because the node version below calls it for nested lists before it is defined.
std::string describe(const NodeList& nodes);

inline std::string describe(const AstNode& n) {
    using A = AstNode;
    // The quotes make leading and trailing blanks of a text run visible.
    if (const auto* v = n.get_if<A::Text>()) return "'" + escaped(v->text) + "'";
    if (const auto* v = n.get_if<A::Macro>()) {
        std::string s = "<" + v->name + ">";
        // An empty body still prints its braces, which sets it apart from a macro with no body,
        // whose contents and close tag follow as siblings: "<if> 'b' </if>".
        if (v->body) s += "{" + describe(*v->body) + "}";
        if (v->close_span) s += "/";
        return s;
    }
    if (const auto* v = n.get_if<A::PrintShorthand>()) return "=" + escaped(v->expression);
    if (const auto* v = n.get_if<A::Link>()) return "[" + v->target + "]";
    if (const auto* v = n.get_if<A::Comment>()) {
        // The kind is printed as its enum number, so reordering that enum changes the expected
        // strings. The same goes for the style of a text format below.
        return "C" + std::to_string(static_cast<int>(v->kind)) + ":" + escaped(v->text);
    }
    if (const auto* v = n.get_if<A::InlineStyle>()) return "@" + v->style + "{" + describe(v->children) + "}";
    if (const auto* v = n.get_if<A::TextFormat>()) {
        // Prints the raw content, not the parsed children. A test that cares about markup inside a
        // format has to describe its children separately.
        return "F" + std::to_string(static_cast<int>(v->style)) + ":" + escaped(v->content);
    }
    if (const auto* v = n.get_if<A::CloseTag>()) return "</" + v->name + ">";
    if (const auto* v = n.get_if<A::ParseError>()) {
        // Rejected link markup has a fixed form without its message, while other errors show
        // theirs.
        return v->kind == tolm_formats::sugarcube::ast::ParseErrorKind::LinkMarkup ? "X[[" : "E:" + v->message;
    }
    if (const auto* v = n.get_if<A::Heading>()) {
        return "H" + std::to_string(v->level) + "{" + describe(v->children) + "}";
    }
    if (n.is<A::HorizontalRule>()) return "HR";
    if (const auto* v = n.get_if<A::ListItem>()) return "LI" + v->marker + "{" + describe(v->children) + "}";
    if (const auto* v = n.get_if<A::Blockquote>()) {
        return "Q" + std::to_string(v->depth) + "{" + describe(v->children) + "}";
    }
    if (const auto* v = n.get_if<A::BlockquoteBlock>()) {
        // The question mark stands for a block that was never closed.
        return std::string(v->close_marker_span ? "QB" : "QB?") + "{" + describe(v->children) + "}";
    }
    if (const auto* v = n.get_if<A::Table>()) return "TABLE" + std::to_string(v->rows.size());
    if (const auto* v = n.get_if<A::CodeBlock>()) return "CODE:" + escaped(v->content);
    if (const auto* v = n.get_if<A::InlineCode>()) return "IC:" + escaped(v->content);
    if (const auto* v = n.get_if<A::Verbatim>()) return "V:" + escaped(v->content);
    // Reached by a node type that has no branch above.
    return "?";
}

inline std::string describe(const NodeList& nodes) {
    std::string out;
    for (const auto& n : nodes) {
        if (!out.empty()) out += " ";
        out += describe(n);
    }
    return out;
}

// Scans a whole text as the outermost scan of a passage body.
inline NodeList scan(std::string_view text) {
    // A new context for each call, because the scanner updates the column in it while reading, and
    // a reused one would affect the next scan.
    tolm_formats::sugarcube::parser::core::BodyScanCtx ctx;
    return tolm_formats::sugarcube::parser::core::parse_body_with_ctx(text, ctx);
}

}  // namespace markup_test
