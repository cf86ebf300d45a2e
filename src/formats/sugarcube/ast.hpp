#pragma once
// The syntax tree of one SugarCube passage body. Plain owned data: every text
// is a copy, every child list belongs to its parent. Offsets are byte offsets
// into the passage body, end exclusive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/span.hpp"
#include "formats/sugarcube/js_analysis.hpp"
#include "core/optional_box.hpp"

namespace tolm_formats::sugarcube::ast {

using ByteSpan = tolm_core::ByteRange;
using tolm_core::OptionalBox;

// Macro bodies and markup children nest at most this deep; the builders turn
// deeper openers into leaves so that no text can exhaust the stack.
inline constexpr std::size_t kMaxNestingDepth = 1000;

enum class PassageBodyKind : std::uint8_t {
    Story = 0,
    Script = 1,
    Widget = 2,
    Interface = 3,
    Stylesheet = 4,
    StoryData = 5,
};

enum class TextFormatStyle : std::uint8_t {
    Bold = 0,
    Italic = 1,
    Underline = 2,
    Strikethrough = 3,
    Subscript = 4,
    Superscript = 5,
};

enum class CommentKind : std::uint8_t {
    Percent = 0,        // /% ... %/
    DoublePercent = 1,  // /%% ... %%/
    Html = 2,           // <!-- ... -->
    Block = 3,          // /* ... */
    Line = 4,           // // ... (to the line feed)
    Conditional = 5,    // <!--[if ...]> ... <![endif]-->
};

enum class TableRowKind : std::uint8_t { Body = 0, Header = 1, Footer = 2, Caption = 3, Class = 4 };

// How link markup was written. 4 is never produced.
enum class LinkMarkupForm : std::uint8_t { Plain = 0, Pipe = 1, ArrowRight = 2, ArrowLeft = 3, Image = 5 };

// What a parse error is about.
enum class ParseErrorKind : std::uint8_t {
    // Macro tags: a close tag that closes nothing, macros nested too deep.
    MacroTags = 0,
    // A "[[" that SugarCube shows as text: the span covers the "[[".
    LinkMarkup = 1,
};

// Token kinds of a macro's argument text while it is tokenised.
enum ArgTokenKind : std::uint8_t { kArgQuoted = 0, kArgVariable = 1, kArgWord = 2, kArgExpression = 3 };

// Classes of a classified macro argument (7 and 8 are not used).
enum MacroArgClass : std::uint8_t {
    kClassPassage = 0,
    kClassLabel = 1,
    kClassSelector = 2,
    kClassText = 3,
    kClassVariable = 4,
    kClassExpression = 5,
    kClassKeyword = 6,
    kClassNumber = 9,
};

enum class AssignmentOperator : std::uint8_t {
    To = 0,
    Into = 1,
    Assign = 2,
    AddAssign = 3,
    SubAssign = 4,
    MulAssign = 5,
    DivAssign = 6,
    ModAssign = 7,
    Increment = 8,
    Decrement = 9,
};

struct VarRef {
    std::string name;  // sigil and identifier
    std::string path;  // property segments joined by "."
    ByteSpan span;
    std::uint8_t is_temporary = 0;
    std::uint8_t is_target = 0;
    bool operator==(const VarRef&) const = default;
};

struct StructuredMacroArg {
    std::string text;
    ByteSpan span;
    // An ArgTokenKind while tokenising, a MacroArgClass once classified.
    std::uint8_t kind = 0;
    bool operator==(const StructuredMacroArg&) const = default;
};

struct SetAssignment {
    std::optional<ByteSpan> value_span;
    std::optional<ByteSpan> operator_span;
    VarRef target;
    std::optional<std::string> value;
    AssignmentOperator op = AssignmentOperator::To;
    bool operator==(const SetAssignment&) const = default;
};

struct ForLoopVars {
    VarRef key_var;
    VarRef value_var;
    bool operator==(const ForLoopVars&) const = default;
};

struct AstNode;
using NodeList = std::vector<AstNode>;

struct TableCell {
    NodeList children;
    ByteSpan span;
    std::uint8_t is_header = 0;
    std::uint8_t merge_left = 0;
    std::uint8_t merge_up = 0;
    bool operator==(const TableCell&) const;
};

struct TableRow {
    std::vector<TableCell> cells;
    ByteSpan span;
    TableRowKind kind = TableRowKind::Body;
    bool operator==(const TableRow&) const;
};

namespace node {

struct Text {
    std::string text;
    std::vector<VarRef> vars;
    ByteSpan span;
    std::uint8_t is_prose = 0;
    bool operator==(const Text&) const = default;
};

struct Macro {
    std::optional<ByteSpan> close_span;
    std::optional<ByteSpan> widget_name_span;
    std::optional<ByteSpan> close_name_span;
    // The rarely present records live on the heap to keep every node small.
    OptionalBox<SetAssignment> set_assignment;
    std::string name;
    std::string args;
    std::vector<VarRef> vars;
    OptionalBox<JsAnalysis> js_analysis;
    std::optional<NodeList> body;
    OptionalBox<VarRef> capture_var;
    OptionalBox<ForLoopVars> for_vars;
    std::optional<std::vector<StructuredMacroArg>> structured_args;
    ByteSpan name_span;
    ByteSpan open_span;
    ByteSpan span;
    // An opener deeper than kMaxNestingDepth: kept as a leaf, paired with a
    // later close tag of its name only by count, never reported unclosed.
    std::uint8_t beyond_nesting_limit = 0;
    bool operator==(const Macro&) const;
};

struct PrintShorthand {
    std::string expression;
    std::vector<VarRef> vars;
    OptionalBox<JsAnalysis> js_analysis;
    ByteSpan span;
    std::uint8_t is_dash = 0;
    bool operator==(const PrintShorthand&) const = default;
};

struct Link {
    std::optional<ByteSpan> display_span;
    std::optional<ByteSpan> setter_span;
    std::string target;
    std::optional<std::string> display;
    std::optional<std::string> setter;
    std::optional<std::string> image_source;
    ByteSpan span;
    ByteSpan target_span;
    LinkMarkupForm form = LinkMarkupForm::Plain;
    // The target was written after a '~' ("[[Go|~docs/a.html]]"), which is
    // no part of it: a link to a passage even where the target would read
    // as a web address.
    std::uint8_t force_internal = 0;
    bool operator==(const Link&) const = default;
};

struct Comment {
    std::string text;
    ByteSpan span;
    CommentKind kind = CommentKind::Percent;
    bool operator==(const Comment&) const = default;
};

// One declaration of SugarCube's style markup: "name:value;" or
// "name(value):" gives a style; a run of "#id" and ".class" gives `name`
// "#" or "." and the id or class as `value`, one declaration each.
struct CssDeclaration {
    std::string name;
    std::string value;
    bool operator==(const CssDeclaration&) const = default;
};

struct InlineStyle {
    std::string style;
    NodeList children;
    ByteSpan style_span;
    ByteSpan span;
    // The declarations "@@" markup reads before its text, in order.
    std::vector<CssDeclaration> declarations;
    bool operator==(const InlineStyle&) const;
};

struct TextFormat {
    std::string content;  // the raw text between the markers
    ByteSpan span;
    TextFormatStyle style = TextFormatStyle::Bold;
    // The markup of `content`: SugarCube runs links and macros inside a format.
    NodeList children;
    bool operator==(const TextFormat&) const;
};

struct CloseTag {
    std::string name;
    ByteSpan name_span;
    ByteSpan span;
    bool operator==(const CloseTag&) const = default;
};

struct ParseError {
    std::string message;
    ByteSpan span;
    ParseErrorKind kind = ParseErrorKind::MacroTags;
    bool operator==(const ParseError&) const = default;
};

struct Heading {
    NodeList children;
    ByteSpan span;
    std::uint8_t level = 1;
    bool operator==(const Heading&) const;
};

struct HorizontalRule {
    ByteSpan span;
    bool operator==(const HorizontalRule&) const = default;
};

struct ListItem {
    std::string marker;
    NodeList children;
    ByteSpan span;
    std::uint8_t ordered = 0;
    std::uint8_t depth = 1;
    bool operator==(const ListItem&) const;
};

struct Blockquote {
    NodeList children;
    ByteSpan span;
    std::uint8_t depth = 1;
    bool operator==(const Blockquote&) const;
};

struct BlockquoteBlock {
    std::optional<ByteSpan> close_marker_span;
    NodeList children;
    ByteSpan open_marker_span;
    ByteSpan span;
    bool operator==(const BlockquoteBlock&) const;
};

struct Table {
    std::optional<ByteSpan> caption_span;
    std::optional<ByteSpan> class_span;
    std::vector<TableRow> rows;
    OptionalBox<TableRow> header_row;
    OptionalBox<TableRow> footer_row;
    std::optional<std::string> caption;
    std::optional<std::string> class_name;
    ByteSpan span;
    bool operator==(const Table&) const;
};

struct CodeBlock {
    std::string content;
    ByteSpan span;
    // Where `content` stands: after "{{{" and its line break.
    ByteSpan content_span;
    bool operator==(const CodeBlock&) const = default;
};

struct InlineCode {
    std::string content;
    ByteSpan span;
    bool operator==(const InlineCode&) const = default;
};

struct Verbatim {
    std::string content;
    ByteSpan span;
    bool operator==(const Verbatim&) const = default;
};

}  // namespace node

using node::CssDeclaration;

// One node of the tree: a tagged union whose alternative index is the
// variant number that the token builder and the registries switch on.
struct AstNode {
    using Text = node::Text;
    using Macro = node::Macro;
    using PrintShorthand = node::PrintShorthand;
    using Link = node::Link;
    using Comment = node::Comment;
    using InlineStyle = node::InlineStyle;
    using TextFormat = node::TextFormat;
    using CloseTag = node::CloseTag;
    using ParseError = node::ParseError;
    using Heading = node::Heading;
    using HorizontalRule = node::HorizontalRule;
    using ListItem = node::ListItem;
    using Blockquote = node::Blockquote;
    using BlockquoteBlock = node::BlockquoteBlock;
    using Table = node::Table;
    using CodeBlock = node::CodeBlock;
    using InlineCode = node::InlineCode;
    using Verbatim = node::Verbatim;

    using Value = std::variant<Text, Macro, PrintShorthand, Link, Comment, InlineStyle, TextFormat, CloseTag,
                               ParseError, Heading, HorizontalRule, ListItem, Blockquote, BlockquoteBlock, Table,
                               CodeBlock, InlineCode, Verbatim>;
    Value value;

    AstNode();
    template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, AstNode>>>
    AstNode(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit from any variant
    AstNode(const AstNode&);
    AstNode(AstNode&&) noexcept;
    AstNode& operator=(const AstNode&);
    AstNode& operator=(AstNode&&) noexcept;
    // Releases deep trees without recursion.
    ~AstNode();

    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <typename T>
    T* get_if() {
        return std::get_if<T>(&value);
    }
    template <typename T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    std::size_t index() const { return value.index(); }
    // The node's whole span.
    ByteSpan span() const;

    bool operator==(const AstNode&) const;
};

// The body offset of a macro's argument text, which ends right before the
// ">>" of its opening tag.
inline std::uint64_t arguments_start(const node::Macro& m) {
    return m.open_span.end >= 2 + m.args.size() ? m.open_span.end - 2 - m.args.size() : 0;
}

// Calls `visit` with each child list of `node`: a macro's body, the children
// of markup that holds markup (styles, formats, headings, list items,
// blockquotes) and the cells of a table's rows (the copies of the header and
// footer rows left out).
template <typename Visit>
void for_each_child_list(const AstNode& node, Visit&& visit) {
    if (const auto* m = node.get_if<AstNode::Macro>()) {
        if (m->body) visit(*m->body);
    } else if (const auto* s = node.get_if<AstNode::InlineStyle>()) {
        visit(s->children);
    } else if (const auto* f = node.get_if<AstNode::TextFormat>()) {
        visit(f->children);
    } else if (const auto* h = node.get_if<AstNode::Heading>()) {
        visit(h->children);
    } else if (const auto* l = node.get_if<AstNode::ListItem>()) {
        visit(l->children);
    } else if (const auto* q = node.get_if<AstNode::Blockquote>()) {
        visit(q->children);
    } else if (const auto* b = node.get_if<AstNode::BlockquoteBlock>()) {
        visit(b->children);
    } else if (const auto* t = node.get_if<AstNode::Table>()) {
        for (const auto& row : t->rows) {
            for (const auto& cell : row.cells) visit(cell.children);
        }
    }
}

// Visits every node of `nodes` and, right after each node, the nodes of the
// child lists that `children(node, add)` hands to `add`: depth first in
// source order, with an explicit stack so that no depth of tree can exhaust
// the call stack.
template <typename Visit, typename Children>
void walk_depth_first(const NodeList& nodes, Visit&& visit, Children&& children) {
    std::vector<std::pair<const NodeList*, std::size_t>> stack{{&nodes, 0}};
    std::vector<const NodeList*> lists;
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.second >= top.first->size()) {
            stack.pop_back();
            continue;
        }
        const AstNode& node = (*top.first)[top.second++];
        visit(node);
        lists.clear();
        children(node, [&](const NodeList& list) { lists.push_back(&list); });
        for (auto it = lists.rbegin(); it != lists.rend(); ++it) stack.emplace_back(*it, 0);
    }
}

// Every node, into every child list (`for_each_child_list`).
template <typename Visit>
void walk_all_nodes(const NodeList& nodes, Visit&& visit) {
    walk_depth_first(nodes, visit, [](const AstNode& node, auto&& add) { for_each_child_list(node, add); });
}

// Every node of `nodes` and of the macro bodies below them, and no others.
template <typename Visit>
void walk_macro_bodies(const NodeList& nodes, Visit&& visit) {
    walk_depth_first(nodes, visit, [](const AstNode& node, auto&& add) {
        if (const auto* m = node.get_if<AstNode::Macro>(); m && m->body) add(*m->body);
    });
}

// What wrote a link (`LinkInfo::form`).
namespace link_form {
inline constexpr std::uint8_t kMarkup = 0;
inline constexpr std::uint8_t kGoto = 1;
inline constexpr std::uint8_t kInclude = 2;
inline constexpr std::uint8_t kLink = 3;  // link, button and choice
inline constexpr std::uint8_t kActions = 4;
inline constexpr std::uint8_t kReturn = 5;
inline constexpr std::uint8_t kBack = 6;
// data-passage (or data-init-passage) of the StoryInterface's elements.
inline constexpr std::uint8_t kInterfaceRef = 7;
inline constexpr std::uint8_t kInputBox = 8;  // textbox and numberbox
// data-passage of an element written in passage markup.
inline constexpr std::uint8_t kElementLink = 9;
}  // namespace link_form

struct LinkInfo {
    std::string target;
    std::optional<std::string> label;
    ByteSpan span;
    std::uint8_t is_dynamic = 0;
    std::uint8_t form = link_form::kMarkup;
    // Link markup in the text (not as a macro's argument, which SugarCube's
    // link macros never take for a web address) without a forcing '~': its
    // target may be a web address (passage::Link::may_be_address).
    std::uint8_t may_be_address = 0;
    // Where the target is written, white space around it left out; absent
    // where the form does not say (the navigation macros' links get theirs
    // when the passage is built).
    std::optional<ByteSpan> target_span;
    // A link only on SugarCube 2.37 and later (passage::Link::newer_versions_only).
    std::uint8_t newer_versions_only = 0;
    // Link markup that <<->> prints from a string, its characters escaped
    // (passage::Link::escaped_markup).
    std::uint8_t escaped_markup = 0;
    bool operator==(const LinkInfo&) const = default;
};

struct VarOpInfo {
    std::string name;
    std::string path;
    ByteSpan span;
    std::uint8_t is_temporary = 0;
    std::uint8_t is_write = 0;
    bool operator==(const VarOpInfo&) const = default;
};

// Where the attributes of the HTML elements in a passage's markup hold code
// SugarCube runs (the values as written, quotes left out).
struct ElementCode {
    // The values of attribute directives ("@name" or "sc-eval:name"), each
    // run as TwineScript when the element is rendered, its result the
    // value of the attribute the directive names.
    std::vector<ByteSpan> directives;
    // The data-setter values of the elements that link, each run as
    // TwineScript when the element is clicked.
    std::vector<ByteSpan> setters;
    bool operator==(const ElementCode&) const = default;
};

// A macro call that a string of code makes where SugarCube prints the
// string as markup (<<print "<<mark>>">>): the spans are where the string
// writes the call, its name written as is, without escapes.
struct StringCall {
    std::string name;
    ByteSpan name_span;
    ByteSpan span;
    bool operator==(const StringCall&) const = default;
};

struct PassageAst {
    NodeList nodes;
    std::vector<LinkInfo> links;
    // The calls the printed strings of its code make, in text order of the
    // strings (a string's calls and those of the strings it prints in turn).
    std::vector<StringCall> string_calls;
    ElementCode element_code;
    OptionalBox<JsAnalysis> js_analysis;
    // The code the passage's links run when clicked: the setters of link
    // markup and of <<actions>> and <<choice>> arguments, each analysed.
    std::vector<JsAnalysis> setters;
    // The code of `element_code`, each value analysed.
    std::vector<JsAnalysis> element_analyses;
    PassageBodyKind body_kind = PassageBodyKind::Story;
    // The passage reads otherwise under SugarCube before 2.37 than from 2.37
    // on: a <<script>> here names a language, which only 2.37 reads, or a
    // line of a horizontal rule's dashes ends in blanks, which make it text
    // before 2.37.
    bool depends_on_version = false;
    bool operator==(const PassageAst&) const = default;
};

}  // namespace tolm_formats::sugarcube::ast
