#pragma once
// Which white space at the end of a line of a passage the story reads.
// Formatting tidies trailing white space, but some of it is part of what the
// player sees or of what the story's code computes, and stays:
//
// - Chapbook and Snowman render passages as Markdown, where two or more
//   spaces ending a line of text are a hard line break (Chapbook 1 reads a
//   tab there as spaces, so in Chapbook a tab counts too).
// - A backslash escapes the character after it: in Markdown and in the
//   JavaScript and CSS of script and stylesheet passages a backslash that
//   ends a line escapes the line break instead, so the white space after an
//   unescaped backslash stays (one character of it). Harlowe joins a line
//   that ends in a backslash, escaped or not, to the next.
// - SugarCube and Harlowe join a line to the next when the next starts with a
//   backslash (SugarCube allows white space before it): the white space at
//   the end of the line then stands between two words. Verbatim runs, code
//   and comments, which are not read as markup, join nothing.
// - A string or template literal that runs over lines holds the white space
//   before each line break: JavaScript template literals in script passages,
//   in the script elements of Snowman and Harlowe passages and in Chapbook's
//   JavaScript sections and blocks, Snowman's template code and SugarCube's
//   macro arguments and <<script>> bodies, and Harlowe strings in macro calls.
// - Some lines keep all their white space (see whole_lines in the source):
//   Harlowe's lines of only blanks between text, which keep two line breaks
//   from showing as a gap; Chapbook's blanks after what would otherwise be a
//   modifier line or the vars separator, and its lines of only blanks before
//   a list item or a fork; Markdown's fenced code and SugarCube's code
//   blocks; and the text of HTML pre and textarea elements in Harlowe and
//   Markdown.
// - SugarCube reads the markers "{{{" and "}}}" of a code block, "<<<" of a
//   blockquote block and a table row only where the line ends right after
//   them: blanks after one make the line something else, and stay. Before
//   2.37 so it reads a horizontal rule of dashes, and an <hr> tag takes the
//   line break right after it, which blanks between them keep.
// - SugarCube joins the lines of some passages with a space (tagged nobr, a
//   <<nobr>> body, or every passage under Config.passages.nobr), and reads
//   their code from the joined text, where a string may run over lines;
//   there the blanks at a line's end inside a pre element, or one styled to
//   keep its white space (in the markup or in the HTML between <html> and
//   </html>), or inside style markup "@@css;text@@" whose declarations keep
//   it, are shown.
// - HTML holds the white space before a line break in an attribute value
//   that runs over lines, and SugarCube in the value of a textarea (a line
//   break there becomes a <br>, which the field drops).
// - Where the story's format is not known, what any of the four formats
//   reads stays; where SugarCube's version is not known, what any version
//   reads.
// - White space other than ASCII blanks (a no-break space, an ideographic
//   space) is text the page lays out, never collapsed: it stays everywhere.
// Everything else (ASCII spaces and tabs at line ends, lines of only those)
// changes nothing the player sees and is tidied.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_server::handlers::helpers::significant_space {

// What a passage's body holds, as its header tells.
enum class BodyKind : std::uint8_t {
    Story,       // markup the story format renders
    Script,      // JavaScript (tagged "script")
    Stylesheet,  // CSS (tagged "stylesheet")
    Plain,       // StoryData, StoryTitle, and text before the first header
};

// How the story reads its passages, as far as their white space goes.
struct StoryReading {
    // Core: the format is not known, and what any of the four reads counts.
    tolm_core::passage::StoryFormat format;
    // What the story's settings and its format's version make of line ends.
    tolm_formats::plugin::LineEndReading line_ends;

    StoryReading(tolm_core::passage::StoryFormat f = tolm_core::passage::StoryFormat::Core,
                 tolm_formats::plugin::LineEndReading ends = {})
        : format(f), line_ends(ends) {}
};

// The reading of a story in `format`, whose plugin (if any) is `plugin`.
StoryReading story_reading(tolm_core::passage::StoryFormat format, const tolm_formats::plugin::FormatPlugin* plugin);

// The rules one passage body is tidied by.
class BodyRules {
public:
    // `body` is the text from the line after the header line `header` (none
    // for the text before the first header) to the next header, read as
    // `story` reads it.
    BodyRules(std::string_view body, std::optional<std::string_view> header, const StoryReading& story);

    // How many bytes of the line at `offset` in the body formatting keeps:
    // the line without the trailing white space that changes nothing.
    // `next_line` is the line after it in the body (empty after the last).
    std::size_t kept_length(std::string_view line, std::size_t offset, std::string_view next_line) const;

private:
    // What one format reads of the body.
    struct Reading {
        tolm_core::passage::StoryFormat format;
        // Body offsets of the line breaks the white space before which the
        // story holds or shows (inside a literal, an attribute value, a
        // textarea, preformatted text joined), ascending.
        std::vector<std::size_t> held_breaks;
        // Body offsets of the line breaks the format joins with a space
        // before reading the text, ascending.
        std::vector<std::size_t> joined_breaks;
        // Body offsets of the line breaks inside text the format keeps as
        // it stands (verbatim runs, code, comments), ascending.
        std::vector<std::size_t> raw_breaks;
        // Body offsets of the lines that keep all their white space, ascending.
        std::vector<std::size_t> whole_lines;
    };
    std::size_t kept_by(const Reading& reading, std::string_view line, std::size_t offset,
                        std::string_view next_line) const;

    BodyKind kind_;
    std::size_t body_size_;
    // What SugarCube's settings and version make of line ends, as far as
    // they are known.
    tolm_formats::plugin::LineEndReading sugarcube_;
    // One reading, or, where the format is not known, one of each format.
    std::vector<Reading> readings_;
};

}  // namespace tolm_server::handlers::helpers::significant_space
