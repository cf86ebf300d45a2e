#pragma once
// Stateless scanners that tell what the cursor stands in: a quoted passage
// argument, a variable path before a dot, a global object, an open macro tag,
// a close tag being typed, the enclosing passage. They read raw text, because
// the input under the cursor is usually half-typed and cannot be parsed.
// Offsets are byte offsets into UTF-8 text; results are owned copies except
// where a slice of the prefix is stated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/passage.hpp"
#include "formats/plugin/parse_result.hpp"
#include "formats/sugarcube/registries/variable_tree.hpp"
#include "formats/types/completion.hpp"

namespace tolm_core::workspace {
class Workspace;
}

namespace tolm_formats::sugarcube {

// Zero-based line and UTF-16 column to a byte offset; columns past the line
// end give the line end, lines past the text give the text length.
std::uint64_t line_char_to_byte_offset(std::string_view text, std::uint32_t line, std::uint32_t character);

// The text of line `line` up to the character that starts at or after UTF-16
// column `character` (a carriage return before the line feed is not part of
// the line; a line past the end gives the empty text). A slice of `text`.
std::string_view line_prefix(std::string_view text, std::uint32_t line, std::uint32_t character);

// The cursor inside the quoted passage argument of a built-in macro.
std::optional<types::CompletionContext> detect_passage_in_quote(std::string_view prefix);

// A passage argument of a built-in macro that the text before the cursor
// (`prefix`) is typing: one in quotes (' or ", in any place of the macro's
// arguments, as `detect_passage_in_quote` reads one), or a bare word in the
// place where the macro takes its passage, or nothing yet typed there.
struct TypedPassageArgument {
    std::string macro_name;
    bool has_body = false;
    // The quote that opens the argument; none for a bare one.
    std::optional<char> quote;
    // What is typed of it: after its quote, or the word.
    std::string_view typed;
};
std::optional<TypedPassageArgument> passage_argument_typed(std::string_view prefix);

// The text after the last unescaped double quote when their number is odd, else empty.
std::string extract_partial_in_quote(std::string_view prefix);

// Identifier characters and dots after the last `sigil`; a slice of `prefix`.
std::string_view extract_partial_after_sigil(std::string_view prefix, char sigil);

// The global object name before a typed dot.
std::optional<std::string> find_namespace_before_dot(std::string_view prefix);

// A variable's element written before a dot, with the names that follow
// it ("$inv[0]" of "$inv[0].", "$hero[0].bag" of "$hero[0].bag."): the
// variable's path, the index as written, and the names after the element,
// each after its dot (".bag"). None when the text does not end so.
struct ElementBeforeDot {
    std::string array;
    std::string_view index;
    std::string names;
};
std::optional<ElementBeforeDot> element_before_dot(std::string_view before);

// The variable path before a typed dot: from the text, else from the variable tree.
std::optional<std::string> find_variable_path_before_dot(const tolm_core::workspace::Workspace& workspace,
                                                         std::string_view uri, std::string_view text,
                                                         std::size_t cursor, std::string_view prefix,
                                                         const registries::variable_tree::VariableTree& tree);

// The text of the nearest `namespace` token ending at most 10 bytes before the cursor.
std::string find_preceding_namespace_token(const std::vector<plugin::PassageTokenGroup>& groups,
                                           std::string_view text, std::size_t cursor);

// The macro name after the last "<<" and whether that built-in macro has a body.
std::pair<std::string, bool> resolve_macro_name_from_offset(std::string_view prefix);

// The macro argument reference of the document that contains a file offset,
// its spans moved from passage offsets to file offsets.
std::optional<tolm_core::passage::MacroArgRef> find_macro_arg_ref_at_offset(
    const tolm_core::workspace::Workspace& workspace, std::string_view uri, std::size_t offset);

// The name in the nearest passage header at or above `line`.
std::optional<std::string> find_enclosing_passage_name(std::string_view text, std::uint32_t line);

// The name when line `line` is a passage header.
std::optional<std::string> find_passage_header_at_position(std::string_view text, std::uint32_t line);

// One macro tag of a text as the tag reader reads it.
struct MacroTag {
    std::string_view name;  // as written, without a closing tag's "/"
    bool is_close = false;
    std::size_t start = 0;       // the "<<"
    std::size_t args_start = 0;  // right after the name
    std::size_t end = 0;         // after the ">>"
};
// The macro tags of `text` in order, read by the parser's tag reader: a
// tag runs to its ">>" (strings, comments and link or image markup read
// as units, "[[Bob's room]]" whole). Its one tolerance is for typing: a
// tag that another tag's "<<" follows among its arguments is being typed
// and no tag ("<</pa" or "<<i" above "<<for ...>>"). Linear in the text.
std::vector<MacroTag> read_macro_tags(std::string_view text);

// The name whose calls `tag` closes: a closing tag's, or the X of an
// "<<endX>>" without arguments, SugarCube's other spelling; none for any
// other tag.
std::optional<std::string_view> closing_tag_target(std::string_view text, const MacroTag& tag);

// Whether a call of `name` written between `before` and `after` (the tags
// of the passage before the call's "<<", and after the call) has its own
// closing tag in `after`, counted as SugarCube pairs them: calls of one
// name nest, and the closing tags that the calls of `name` still open in
// `before` take, innermost first, are not this call's.
bool own_closing_tag_follows(std::string_view before, const std::vector<MacroTag>& before_tags,
                             std::string_view after, const std::vector<MacroTag>& after_tags,
                             std::string_view name);
// The names of which a call written there has its own closing tag, so
// counted, all in one pass: views into the tags' texts.
std::unordered_set<std::string_view> names_with_own_closing_tag(std::string_view before,
                                                               const std::vector<MacroTag>& before_tags,
                                                               std::string_view after,
                                                               const std::vector<MacroTag>& after_tags);

// Where the passage that holds byte `offset` of `text` begins: at its
// header line's "::", else at 0.
std::size_t passage_start_at(std::string_view text, std::size_t offset);

// The macros of `opening_names` still open at `offset`, outermost first.
std::vector<std::string> build_open_macro_stack_at_offset(std::string_view text, std::size_t offset,
                                                          const std::unordered_set<std::string>& opening_names);

// Whether the byte `offset` of `text` lies in the value of an attribute of
// an HTML start tag written whole, which SugarCube reads as text that names
// no variable: the value of any attribute but a directive ("@name",
// "sc-eval:name") or data-setter, whose values are code.
bool in_text_attribute_value(std::string_view text, std::size_t offset);

// One argument of a macro call as SugarCube's argument lexer reads it: a
// quoted string, a backquoted expression or square-bracketed markup is one
// argument each, anything else a bareword that runs to the next blank.
struct MacroArgument {
    enum class Kind { Bareword, String, Expression, SquareBracket };
    Kind kind = Kind::Bareword;
    // Byte offsets into the lexed text, the end after the closing character.
    std::size_t start = 0;
    std::size_t end = 0;
    // A string, expression or markup that reaches its closing character.
    bool closed = true;
};
std::vector<MacroArgument> lex_macro_arguments(std::string_view args);

// Whether `text` starts with "[[" or "[img[" (its "img" in any case, after
// an optional "<" or ">"), the markup the lookahead reads as one unit.
bool opens_link_or_image(std::string_view text);

// Where the ">>" that closes a macro call stands in `rest`, the text after
// the macro's name, as the parser's tag reader finds it (strings, comments
// and link markup read as units). npos when no ">>" follows, or another
// tag opens among the arguments before it (the call is being typed).
std::size_t macro_call_close(std::string_view rest);

// Where the name of a call whose "<<" stands at `open` of `text` ends: after
// its "=" or "-", or after its letter and the letters, digits, "_" and "-"
// that follow; npos where no call opens there ("<<<", "<< ").
std::size_t macro_name_end(std::string_view text, std::size_t open);

// A macro call on one line: its name and where its arguments stand.
struct MacroCallOnLine {
    std::string name;
    std::size_t open = 0;        // the "<<"
    std::size_t args_start = 0;  // right after the name
    std::size_t args_end = 0;    // the closing ">>", or the line's end
    bool closed = false;
};
// The macro call on `line` whose name or arguments hold the byte `at`
// (after its "<<", up to its ">>"); none when `at` is in no call.
std::optional<MacroCallOnLine> macro_call_at(std::string_view line, std::size_t at);

// Whether the end of `code` lies inside a string literal of JavaScript
// (quotes, a template literal) or a comment.
bool ends_inside_js_string(std::string_view code);

// The partial close-tag name after "<</", or the empty text right after "<<".
std::optional<std::string> detect_close_tag_context(std::string_view prefix);

}  // namespace tolm_formats::sugarcube
