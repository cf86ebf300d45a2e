#pragma once
// The one parser of Twee passage header lines:
//   ::Name [tag1 tag2] {"position":"100,200"}
// Every format plugin and the server's position functions use it.
//
// Names and tags escape the header's own characters with a backslash, as
// Twee 3 does: ":: Shop \[Event\] [quiet]" is the passage "Shop [Event]"
// with the tag "quiet". A backslash makes whatever follows it an ordinary
// character; names and tags are kept decoded, and offsets and ranges cover
// the text as written. White space around a name is trimmed unless escaped:
// ":: \ Segundo desafio\  [t]" names " Segundo desafio ", as Twine writes a
// name that begins or ends with a space.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::header {

struct TweeHeader {
    // The name before the first unescaped "[", trimmed of the white space no
    // backslash escapes, and decoded; never empty.
    std::string name;
    // Tags in order of first appearance, each once, decoded.
    std::vector<std::string> tags;
    // The text before the first unescaped "[" as written, untrimmed at its
    // end.
    std::string raw_name;
    // The byte length of the trimmed name as written.
    std::size_t name_length = 0;
    // Where each tag of `tags` is first written, in `text_without_metadata`.
    std::vector<tolm_core::ByteRange> tag_spans;
    // The text after "::" and its white space, without trailing carriage
    // returns and without the metadata block (and the white space before it).
    std::string text_without_metadata;
    // The metadata block exactly as written.
    std::optional<std::string> metadata;
    std::size_t line_offset = 0;
    // Offset of the name's first character, on the same base as line_offset.
    std::size_t name_offset = 0;

    bool operator==(const TweeHeader&) const = default;
};

// Parses one header line (without its line feed; a trailing carriage return
// is ignored). Absent when the line does not start with "::" or has no name.
std::optional<TweeHeader> parse_twee_header(std::string_view line, std::size_t line_offset);

// The passage name of a header text given after its "::" marker, decoded;
// may be empty.
std::string extract_passage_name(std::string_view header_text);

// A name or tag as written in a header, decoded: each backslash is dropped
// and the character after it kept ("\\" gives one backslash); a backslash
// that ends the text stays.
std::string decode_escapes(std::string_view written);
// The text without the white space at its end that no backslash escapes:
// "Name\\  " keeps one space, the one written "\\ ".
std::string_view trim_end_unescaped(std::string_view s);
// The form a header writes a name or tag in: backslash, "[", "]", "{" and
// "}" escaped with a backslash, and so is white space at the start or the
// end of the name (its first and its last character).
std::string escape_name(std::string_view name);
// Whether some header line holds the name: a header written ":: " and the
// escaped name is one line and reads back as the name. Not so for an empty
// name, one with a line break, or one whose ends the reader trims.
bool header_can_hold(std::string_view name);

// The metadata block of a header text, with the text before it (trailing
// white space removed); absent when there is no valid block.
std::optional<std::pair<std::string, std::string>> extract_json_block_public(std::string_view text);

// The byte range of the passage name inside a header text given after its
// "::" marker; absent when the name is empty.
std::optional<tolm_core::ByteRange> passage_name_range_in_header(std::string_view header_text);

// Nesting depth beyond which a metadata candidate is not accepted as JSON.
inline constexpr std::size_t kMaxMetadataDepth = 256;

namespace detail {
struct JsonBlockSplit {
    std::string_view before;
    std::optional<std::string_view> block;
};
// Finds the JSON object that ends the text. Without a valid block, `before`
// is the text unchanged.
JsonBlockSplit extract_json_block(std::string_view text);

struct TagSplit {
    std::string_view name_part;
    std::vector<std::string> tags;
    // Where each tag is first written in the text split.
    std::vector<tolm_core::ByteRange> spans;
};
TagSplit extract_tags(std::string_view text);

// Whether `candidate` is one valid JSON text nested at most kMaxMetadataDepth deep.
bool is_valid_json(std::string_view candidate);
}  // namespace detail

}  // namespace tolm_formats::header
