#pragma once
// SugarCube link markup: "[[...]]" with its display text, arrow forms and
// setter, and the image link "[img[...]]" with its optional link part.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::link_parser {

// A link text split into display text and target; positions are relative to
// the start of the split text.
struct LinkDisplayTarget {
    std::optional<ast::ByteSpan> display_span;
    std::string target;
    std::optional<std::string> display;
    ast::LinkMarkupForm form = ast::LinkMarkupForm::Plain;
    ast::ByteSpan target_span;
    bool operator==(const LinkDisplayTarget&) const = default;
};

// Why SugarCube takes a "[[" for plain text rather than link markup.
enum class LinkMarkupFault : std::uint8_t {
    None = 0,
    // A line feed or the end of the text comes before the closing "]]".
    Unterminated = 1,
    // A double-quoted string (or, in the setter, a single-quoted one) is not
    // closed on its line.
    UnterminatedString = 2,
    // A ']' that closes the link's own bracket is followed by neither '['
    // (the setter) nor ']' (the end).
    StrayBracket = 3,
    // The setter is followed by another "[...]": a link takes one setter.
    SecondSetter = 4,
};

// What SugarCube's link lexer makes of the markup after a "[[".
struct LinkMarkupExtent {
    LinkMarkupFault fault = LinkMarkupFault::None;
    // After the closing "]]"; with a fault, where the lexer gave up.
    std::size_t end = 0;
    // Where the "][" that opens the setter starts, if the markup is read
    // whole and has a setter.
    std::optional<std::size_t> setter_opener;
};

// Reads link markup from `pos`, just after "[[", as SugarCube's lexer does:
// every '[' and ']' counts, a ']' back at the link's own level must be
// followed by '[' (one setter) or ']' (the end), double-quoted strings (and
// single-quoted ones in the setter) are skipped whole, and a line feed or the
// end of the text before the end makes the markup plain text.
LinkMarkupExtent read_link_markup(std::string_view text, std::size_t pos);

// `read_link_markup` for every "[[" of one text, in time linear in the text
// however many there are: what the lexer finds from each position of a line
// is worked out once, from the line's end backwards, and kept while the
// reads stay on that line. Positions are body offsets: `base` is the body
// offset of the text's first byte.
class LinkMarkupReader {
public:
    LinkMarkupReader(std::string_view text, std::uint64_t base) : text_(text), base_(base) {}
    // Whether the reader's text ends where a text from `start` to `end`
    // (body offsets) ends, and holds its start.
    bool covers(std::uint64_t start, std::uint64_t end) const {
        return base_ <= start && end == base_ + text_.size();
    }
    // `read_link_markup` at body offset `at`, just after a "[["; the
    // positions of the result are body offsets too.
    LinkMarkupExtent read(std::uint64_t at);

private:
    // Where the bracket open at a position closes: the position of its ']'
    // (fault None), or the fault and where the lexer gave up.
    struct Close {
        std::size_t at = 0;
        LinkMarkupFault fault = LinkMarkupFault::None;
    };
    void fill(std::size_t from);
    Close close(bool setter, std::size_t at) const;

    std::string_view text_;
    std::uint64_t base_;
    // The worked-out window [lo_, hi_] of one line, `hi_` its line end.
    std::size_t lo_ = 1;
    std::size_t hi_ = 0;
    std::vector<Close> core_;
    std::vector<Close> setter_;
    // After a quoted string whose first inner character is at a position:
    // the position after its closing quote, or 0 when it is not closed.
    std::vector<std::size_t> after_double_;
    std::vector<std::size_t> after_single_;
};

// The diagnostic text for a fault other than None.
std::string_view link_markup_fault_message(LinkMarkupFault fault);

// `pos` is just after "[[" and moves after the closing "]]" (or to the end of
// the text); `offset` is the body offset of `text`; `start` is the index of
// the first '['. Every span of the node is `offset` plus an index into `text`.
// Markup that `read_link_markup` reads without a fault ends and splits off
// its setter where that says; other markup (callers check first) ends at the
// first "]]" that balances the "[[" pairs, or runs to the end of the text.
// Throws std::out_of_range when `pos` or `start` lie past the end of `text`.
ast::AstNode::Link parse_link(std::string_view text, std::size_t& pos, std::size_t offset, std::size_t start);

// Same contract, with `pos` just after "[img[". The link part after the
// image is the target whole, separators and white space included.
ast::AstNode::Link parse_image_link(std::string_view text, std::size_t& pos, std::size_t offset, std::size_t start);

// Split at the first '|', "->" or "<-" outside a double-quoted string; all
// after it, separators too, belongs to the other part.
LinkDisplayTarget parse_link_display_target_with_spans(std::string_view link_text);

}  // namespace tolm_formats::sugarcube::parser::link_parser
