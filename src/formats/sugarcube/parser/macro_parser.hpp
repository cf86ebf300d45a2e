#pragma once
// Reads one SugarCube macro tag: a print shorthand ("<<=" / "<<-"), a close
// tag ("<</name>>") or a macro call with what its name calls for (set
// assignment, for-loop variables, captured variable, widget name, classified
// arguments of built-in macros, the raw body of script).
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/sugarcube/ast.hpp"

namespace tolm_formats::sugarcube::parser::macro_parser {

class TagEnds;

// `position` is just after "<<" on entry and is left just after the tag (after
// its ">>", after the close tag of a raw body, or at the end of the text).
// `base_offset` is the body offset of `text`'s first byte; `tag_start` is the
// index of the "<<". Never fails on the text itself; throws std::out_of_range
// when the positions do not lie inside `text`.
ast::AstNode parse_macro(std::string_view text, std::size_t& position, std::size_t base_offset,
                         std::size_t tag_start);
// The same, the tag's end found by `ends`, which must cover `text` (see
// TagEnds::covers): a scan that reads many tags of one text shares it.
ast::AstNode parse_macro(std::string_view text, std::size_t& position, std::size_t base_offset,
                         std::size_t tag_start, TagEnds& ends);

// Where the name of the macro tag whose "<<" stands at `open` ends, as
// SugarCube's macro pattern reads a name right after the "<<" (after the "/"
// of a close tag): "=" or "-", or a letter and the letters, digits, "_" and
// "-" after it. npos where no name follows there ("<< Back", "<<<",
// "<</ if>>"): SugarCube takes that "<<" as text.
std::size_t tag_name_end(std::string_view text, std::size_t open);

// Where the ">>" ends the tag whose arguments start at `from`, as SugarCube's
// macro pattern finds it: the index of the ">>" and the position after it,
// or the end of the text twice when no ">>" follows. A closed block comment,
// a line comment up to its line feed, a quoted or backquoted string and link
// or image markup on one line are read whole, so a ">>" inside ends nothing,
// where a ">>" still follows them; where none does, their first character is
// read alone. A "<<" inside does not nest, and a single ">" is text.
// Reading the tags of a long text one by one costs the square of its length
// with it: use TagEnds there.
std::pair<std::size_t, std::size_t> find_tag_end(std::string_view text, std::size_t from);

// `find_tag_end` over one text, for all its tags. What reading one tag
// learns about the text after it (where the last ">>" stands, where the
// next "*/", line end or "]]" stands, where a string closes) it keeps for
// the next, so reading every tag of a text in order costs no more than
// reading the text once, however many tags a comment or string left open
// runs past. Positions asked and answered are body offsets: `base` plus an
// index into `text`, which must outlive this object.
class TagEnds {
public:
    explicit TagEnds(std::string_view text, std::size_t base = 0) : text_(text), base_(base) {}

    // Whether the text ends where a text from `start` to `end` (body
    // offsets) ends, and holds its start: the tags of that text end where
    // this object finds them.
    bool covers(std::size_t start, std::size_t end) const { return base_ <= start && end == base_ + text_.size(); }

    // `find_tag_end` for arguments starting at `from`.
    std::pair<std::size_t, std::size_t> find(std::size_t from);

    // Whether a ">>" ends the tag whose arguments start at `from`: whether
    // one stands anywhere at or after it.
    bool closes(std::size_t from);

    // The first ">>" at or after `from`; the end of the text when none.
    std::size_t next_close(std::size_t from);

    // The end of the unit of more than one character that SugarCube's
    // macro pattern reads whole at index `i` of the text (a comment, a
    // string, link or image markup); npos where none starts there.
    std::size_t unit_end(std::size_t i);

private:
    // The last search for the first position at or after a start where a
    // test holds: a search from anywhere between its start and its answer
    // has the same answer.
    struct Search {
        std::size_t from = 1;
        std::size_t at = 0;
    };
    template <typename Test>
    std::size_t first_where(Search& last, std::size_t from, Test test);

    // The last string read of one kind of quote: from the quote at `from`
    // the reading stopped at `stop` (its closing quote, the backslash
    // before a line end, or the end of the text) with the result `end`.
    // A quote of that kind between them was escaped in that reading, and
    // a string opened there stops where it stopped.
    struct StringRead {
        std::size_t from = std::string_view::npos;
        std::size_t stop = 0;
        std::size_t end = 0;
    };
    std::size_t string_end(std::size_t i);
    std::size_t markup_end(std::size_t i);
    std::size_t last_close();

    std::string_view text_;
    std::size_t base_;
    std::size_t last_close_ = 0;
    bool last_close_known_ = false;
    Search close_;
    Search comment_close_;
    Search line_end_;
    Search markup_close_;
    Search bracket_run_;
    StringRead strings_[3];
};

// Where the last "<<" that opens a tag (a name follows it) stands among
// the arguments from `from` to `end`, the ">>" that `find_tag_end` found
// for them, read in the same units (a "<<" in a string, comment or link
// markup is none); npos where none does. SugarCube reads such a "<<" as
// part of the arguments; while a call is typed above a complete tag, it is
// that tag's.
std::size_t last_tag_open_in_arguments(std::string_view text, std::size_t from, std::size_t end);

// The argument tokens of a macro's argument text (kinds are ArgTokenKind),
// spans shifted by `base`.
std::vector<ast::StructuredMacroArg> tokenize_macro_args(std::string_view args, std::size_t base);

}  // namespace tolm_formats::sugarcube::parser::macro_parser
