// The Twee layout of whole files: what changes, how the edits are shaped, that
// a second run changes nothing, and that the real stories keep every passage.
#include "server/handlers/helpers/formatting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "core/text.hpp"
#include "formats/plugin/format_registry.hpp"
#include "support/apply_edits.hpp"
#include "support/corpus_files.hpp"

namespace tolm_server::handlers::helpers::formatting {
namespace {

using json = nlohmann::json;
using position::Position;
using position::Range;
using text_edit::TextEdit;

json to_json(const std::vector<TextEdit>& edits) {
    json out = json::array();
    for (const auto& e : edits) out.push_back(text_edit::to_json(e));
    return out;
}

TEST(FormatTweeText, LayoutAndEditShape) {
    enum Shape { None, Whole, Spaces };
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        Shape shape;
    };
    const std::vector<Case> cases = {
        {"empty text", "", "", None},
        {"text already in layout keeps its final newline and gets no edit",
         ":: A\nx\n\n:: B\ny\n", ":: A\nx\n\n:: B\ny\n", None},
        {"trailing blanks and tabs go; final newline stays", ":: A \nx\t \ny  \n", ":: A\nx\ny\n", Whole},
        // HTML lays out a no-break space as text: it is no blank to tidy.
        {"a no-break space stays, with the blanks before it", ":: A\nx\t\xC2\xA0\ny\xC2\xA0 \n",
         ":: A\nx\t\xC2\xA0\ny\xC2\xA0\n", Whole},
        {"empty line before each header but the first; none after a blank one",
         ":: A\nx\n:: B\n:: C\n   \n:: D\n", ":: A\nx\n\n:: B\n\n:: C\n\n:: D\n", Whole},
        {"text before the first header", "intro\n:: A\n", "intro\n\n:: A\n", Whole},
        {"\"\\r\\n\" line ends stay, an added empty line takes them too", ":: A\r\nx \r\n:: B\r\n",
         ":: A\r\nx\r\n\r\n:: B\r\n", Whole},
        {"mixed line ends stay as they are", "::A \r\nx\n::B\r\ny\rz \n", ":: A\r\nx\n\n:: B\r\ny\rz\n", Whole},
        {"\"\\r\\n\" line ends alone change nothing", ":: A\r\nx\r\n\r\n::B\r\n", ":: A\r\nx\r\n\r\n:: B\r\n", Spaces},
        {"spaces after \"::\" only, no final newline", "::A\nx\n\n::B [t]\ny", ":: A\nx\n\n:: B [t]\ny", Spaces},
        {"spaces after \"::\" only, with a final newline", "::A\nx\n", ":: A\nx\n", Spaces},
        {"space, tab and \"[\" after \"::\" need none", ":: A\n\n::\tB\n\n::[t]", ":: A\n\n::\tB\n\n::[t]", None},
        {"a bare \"::\" gets no space but its empty line", "x\n::", "x\n\n::", Whole},
        {"spaces are also added inside a whole replacement", "::A  \n::B\n", ":: A\n\n:: B\n", Whole},
        {"columns after astral characters", "::\xF0\x9F\x98\x80 \nb", ":: \xF0\x9F\x98\x80\nb", Whole},
        {"a lone \"\\r\" ends a line as in the editor", "a\rb \n::C", "a\rb\n\n:: C", Whole},
        {"a lone \"\\r\" ending the text is its final line break", "::A\nb\r", ":: A\nb\r", Spaces},
        {"a header keeps the space or tab a backslash escapes at its end", ":: Y\\ \n\n:: X\\\t  \n\n::Z\\ ",
         ":: Y\\ \n\n:: X\\\t\n\n:: Z\\ ", Whole},
        {"an escaped backslash escapes no space after it", ":: Y\\\\ \nx\n", ":: Y\\\\\nx\n", Whole},
        // A byte order mark that the editor sent stays before the first line.
        {"a byte order mark stays where it is", "\xEF\xBB\xBF::A \nx\n::B\n", "\xEF\xBB\xBF:: A\nx\n\n:: B\n", Whole},
        {"a header after a byte order mark gets its space", "\xEF\xBB\xBF::A\nx\n", "\xEF\xBB\xBF:: A\nx\n", Spaces},
    };
    for (const auto& c : cases) {
        // SugarCube reads none of the white space these tidy.
        const auto edits = format_twee_text(c.input, tolm_core::passage::StoryFormat::SugarCube);
        // The column of the first line's start: one after a byte order mark.
        const std::uint32_t mark = c.input.rfind("\xEF\xBB\xBF", 0) == 0 ? 1 : 0;
        EXPECT_EQ(tolm_test::apply_text_edits(c.input, to_json(edits)), c.output) << c.name;
        switch (c.shape) {
            case None:
                EXPECT_TRUE(edits.empty()) << c.name;
                break;
            case Whole:
                ASSERT_EQ(edits.size(), 1u) << c.name;
                EXPECT_EQ(edits[0].range.start, (Position{0, mark})) << c.name;
                break;
            case Spaces:
                ASSERT_FALSE(edits.empty()) << c.name;
                for (const auto& e : edits) {
                    EXPECT_EQ(e.new_text, " ") << c.name;
                    EXPECT_EQ(e.range.start, e.range.end) << c.name;
                    EXPECT_EQ(e.range.start.character, e.range.start.line == 0 ? 2u + mark : 2u) << c.name;
                }
                break;
        }
        // A second run finds nothing to do.
        const auto twice = format_twee_text(c.output, tolm_core::passage::StoryFormat::SugarCube);
        EXPECT_TRUE(twice.empty()) << c.name << ": " << to_json(twice);
    }
}

// The white space at line ends that a story format reads stays, in what the
// player sees and in what the story's code computes; the rest is tidied.
TEST(FormatTweeText, TrailingWhiteSpaceTheFormatReadsStays) {
    using tolm_core::passage::StoryFormat;
    struct Case {
        const char* name;
        StoryFormat format;
        std::string input;
        std::string output;
    };
    const std::vector<Case> cases = {
        // Markdown: two spaces or more ending a line of text are a hard line break.
        {"Chapbook keeps a hard break, tidies a single space", StoryFormat::Chapbook,
         ":: A  \nThis line also should be  \nnext \nthree   \nend\n", ":: A\nThis line also should be  \nnext\nthree   \nend\n"},
        {"Snowman keeps a hard break", StoryFormat::Snowman, ":: A\nfirst  \nsecond \n", ":: A\nfirst  \nsecond\n"},
        {"the run is kept as written, a tab in it too", StoryFormat::Snowman, ":: A\nx\t  \ny\n", ":: A\nx\t  \ny\n"},
        {"Chapbook 1 reads a trailing tab as spaces", StoryFormat::Chapbook, ":: A\nx \t\ny\n", ":: A\nx \t\ny\n"},
        {"Snowman reads no tab as a break", StoryFormat::Snowman, ":: A\nx \t\ny\n", ":: A\nx\ny\n"},
        {"a line of blanks is tidied", StoryFormat::Chapbook, ":: A\nx\n   \ny\n", ":: A\nx\n\ny\n"},
        {"a \"\\r\\n\" file keeps its breaks", StoryFormat::Chapbook, ":: A\r\nx  \r\ny \r\n", ":: A\r\nx  \r\ny\r\n"},
        {"a Markdown backslash keeps the space it escapes", StoryFormat::Snowman, ":: A\nx\\ \t\ny\\\\ \nz\n",
         ":: A\nx\\ \ny\\\\\nz\n"},
        {"StoryTitle, StoryData, scripts and stylesheets are no Markdown", StoryFormat::Chapbook,
         ":: StoryTitle\nT  \n\n:: StoryData\n{  \n}\n\n:: S [script]\nf();  \n\n:: C [stylesheet]\np {  \n}\n",
         ":: StoryTitle\nT\n\n:: StoryData\n{\n}\n\n:: S [script]\nf();\n\n:: C [stylesheet]\np {\n}\n"},
        {"other formats render no Markdown", StoryFormat::SugarCube, ":: A\nx  \ny\n", ":: A\nx\ny\n"},
        {"text before the first header is no passage", StoryFormat::Chapbook, "x  \ny\n\n:: A\nz\n", "x\ny\n\n:: A\nz\n"},
        // Literals that run over lines hold the white space before each break.
        {"a template literal of a script passage", StoryFormat::Core,
         ":: S [script]\nlet t = `a \n  \nb`; \nlet u = `${f( \n)}`;\n",
         ":: S [script]\nlet t = `a \n  \nb`;\nlet u = `${f(\n)}`;\n"},
        {"a backslash ending a script line escapes the space after it", StoryFormat::SugarCube,
         ":: S [script]\nlet s = 'a\\ \t\n';\n", ":: S [script]\nlet s = 'a\\ \n';\n"},
        {"Snowman template code, not the text around it", StoryFormat::Snowman,
         ":: A\n<% s.t = `x \ny` %> \n`z \nw`\n", ":: A\n<% s.t = `x \ny` %>\n`z\nw`\n"},
        {"SugarCube macro arguments and <<script>> bodies", StoryFormat::SugarCube,
         ":: A\n<<set $t to `a \nb`>> \n<<script>>\nlet u = `c \nd`; \n<</script>>\nIt`s \nfine\n",
         ":: A\n<<set $t to `a \nb`>>\n<<script>>\nlet u = `c \nd`;\n<</script>>\nIt`s\nfine\n"},
        {"a Harlowe string in a macro call, not verbatim text", StoryFormat::Harlowe,
         ":: A\n(set: $s to \"a \nb\") \n`c \nd`\n", ":: A\n(set: $s to \"a \nb\")\n`c\nd`\n"},
        // Lines joined by a backslash.
        {"Harlowe joins a line ending in a backslash, escaped or not", StoryFormat::Harlowe,
         ":: A\nx\\ \t\ny\\\\ \nz  \nw\n", ":: A\nx\\ \ny\\\\ \nz\nw\n"},
        {"Harlowe joins a line to one starting with a backslash", StoryFormat::Harlowe, ":: A\nx \n\\y \n",
         ":: A\nx \n\\y\n"},
        {"a backslash alone joins only the line break after it", StoryFormat::SugarCube, ":: A\nx \n\\ \ny\n",
         ":: A\nx\n\\\ny\n"},
        {"SugarCube too, after blanks; its own continuation allows blanks", StoryFormat::SugarCube,
         ":: A\nx \n  \\y\\ \nz\n", ":: A\nx \n  \\y\\\nz\n"},
        {"verbatim text, inline code and comments join no lines", StoryFormat::SugarCube,
         ":: A\n{{{x \n\\y}}}\n\"\"\"a \n\\b\"\"\"\n/* c \n\\d */\n", ":: A\n{{{x\n\\y}}}\n\"\"\"a\n\\b\"\"\"\n/* c\n\\d */\n"},
        // monospacedByBlock puts the lines between "{{{" and "}}}" in a <pre>.
        {"SugarCube shows its code blocks as they stand", StoryFormat::SugarCube,
         ":: A\n{{{\nx \n\\y\n}}}\n<<textarea \"_t\" \"\">> \nz \n", ":: A\n{{{\nx \n\\y\n}}}\n<<textarea \"_t\" \"\">>\nz\n"},
        {"nor does Harlowe's verbatim markup", StoryFormat::Harlowe, ":: A\n`x\\ \ny `\n", ":: A\n`x\\\ny `\n"},
        // Harlowe shows two adjacent line breaks as a gap; blanks between
        // them keep them apart.
        {"a Harlowe line of blanks between text stays, one after the last text goes", StoryFormat::Harlowe,
         ":: A\nx\n  \n\t\ny\n \n\n:: B\nz\n", ":: A\nx\n  \n\t\ny\n\n\n:: B\nz\n"},
        {"nor does it matter on a body's first line", StoryFormat::Harlowe, ":: A\n  \nx\n", ":: A\n\nx\n"},
        {"Harlowe collapsing markup, verbatim text and comments show no gap", StoryFormat::Harlowe,
         ":: A\n{x\n  \n(if: true)[y\n \nz]}\n`v\n  \nw`\n<!-- c\n  \nd -->\nq\n",
         ":: A\n{x\n\n(if: true)[y\n\nz]}\n`v\n\nw`\n<!-- c\n\nd -->\nq\n"},
        {"a brace nothing closes, or inside a string, collapses nothing", StoryFormat::Harlowe,
         ":: A\n(print: \"{\")\n  \nx}\n{y\n  \nz\n", ":: A\n(print: \"{\")\n  \nx}\n{y\n  \nz\n"},
        {"Markdown formats read no gap there", StoryFormat::Snowman, ":: A\nx\n  \ny\n- a\n  \n- b\n",
         ":: A\nx\n\ny\n- a\n\n- b\n"},
        // Chapbook reads a modifier line and the vars separator only where
        // the line ends after them.
        {"blanks that keep a line from being a Chapbook modifier or the vars separator", StoryFormat::Chapbook,
         ":: A\n[after 1s] \nx\n[note] \n-- \ny\n[[Link]] \n[ab] \n[a;b] \n",
         ":: A\n[after 1s] \nx\n[note] \n-- \ny\n[[Link]]\n[ab]\n[a;b] \n"},
        {"a Chapbook line of blanks before a list item or a fork", StoryFormat::Chapbook,
         ":: A\n- a\n  \n- b\n\n> [[A]]\n \n\n> [[B]]\n1. c\n \n2) d\ntext\n  \nmore\n",
         ":: A\n- a\n  \n- b\n\n> [[A]]\n \n\n> [[B]]\n1. c\n \n2) d\ntext\n\nmore\n"},
        {"Markdown shows fenced code as it stands", StoryFormat::Snowman,
         ":: A\n```js\nx \n  \n~~~\n```\nz \n  ~~~\ny \n", ":: A\n```js\nx \n  \n~~~\n```\nz\n  ~~~\ny \n"},
        {"HTML shows pre and textarea text as it stands", StoryFormat::Harlowe,
         ":: A\n<pre>x \n  \n</PRE>\n<textarea>y \n</textarea>z \n",
         ":: A\n<pre>x \n  \n</PRE>\n<textarea>y \n</textarea>z\n"},
        // JavaScript the passage runs: its literals keep their white space.
        {"Chapbook JavaScript sections and blocks", StoryFormat::Chapbook,
         ":: A\n[JavaScript]\nwrite(`ab \ncd`.length); \n[continue]\n`e \nf`\n[javascript]\nlet x = `g \nh`;\n[/javascript]\n",
         ":: A\n[JavaScript]\nwrite(`ab \ncd`.length);\n[continue]\n`e\nf`\n[javascript]\nlet x = `g \nh`;\n[/javascript]\n"},
        {"a Snowman script element", StoryFormat::Snowman,
         ":: A\n<script type=\"text/javascript\">\nlet t = `a \nb`; \n</script>\n`c \nd`\n",
         ":: A\n<script type=\"text/javascript\">\nlet t = `a \nb`;\n</script>\n`c\nd`\n"},
        {"a Harlowe script element, one left open too", StoryFormat::Harlowe,
         ":: A\n<SCRIPT>\nlet t = `a \nb`; \n</script>\n<script>\nlet u = `c \nd`\n",
         ":: A\n<SCRIPT>\nlet t = `a \nb`;\n</script>\n<script>\nlet u = `c \nd`\n"},
    };
    for (const auto& c : cases) {
        const auto edits = format_twee_text(c.input, c.format);
        EXPECT_EQ(tolm_test::apply_text_edits(c.input, to_json(edits)), c.output) << c.name;
        EXPECT_TRUE(format_twee_text(c.output, c.format).empty()) << c.name << ": formatted twice";
    }
}

// SugarCube reads some markers only where the line ends right after them.
// Its parsers match
//   monospacedByBlock  /^\{\{\{\n((?:^[^\n]*\n)+?)(^\}\}\}$\n?)/gm
//   quoteByBlock       "^<<<\n" (opening and closing alike)
//   table              /^\|([^\n]*)\|([fhck]?)$/gm
// With blanks after "{{{" the line opens inline code (formatByChar's "{{{"),
// a "}}} " closes no block (the <pre> runs on to the next bare "}}}"), and
// "<<< " or a row with blanks after it is text. Such blanks stay (and the
// lines of a <pre> as they stand, "> Note " here); markers
// that are read either way (not at a line's start, or with more after them)
// lose theirs.
TEST(FormatTweeText, SugarCubeLineEndMarkersKeepTheirBlanks) {
    using tolm_core::passage::StoryFormat;
    const std::string input =
        ":: A\n{{{   \n    someTracks.volume(0.75);\n}}}\n{{{\n    Config.saves.maxAutoSaves = 4;\n}}} \n"
        "> Note \n}}}\n<<< \nquoted \n<<<\t\n|a|b| \n|c|d|h \n|k|k\t\n||  \n"
        "x {{{ \n {{{ \n}}}} \n{{{x \n|a \n";
    const std::string sugarcube =
        ":: A\n{{{   \n    someTracks.volume(0.75);\n}}}\n{{{\n    Config.saves.maxAutoSaves = 4;\n}}} \n"
        "> Note \n}}}\n<<< \nquoted\n<<<\t\n|a|b| \n|c|d|h \n|k|k\t\n||  \n"
        "x {{{\n {{{\n}}}}\n{{{x\n|a\n";
    // The other formats read none of it.
    const std::string harlowe =
        ":: A\n{{{\n    someTracks.volume(0.75);\n}}}\n{{{\n    Config.saves.maxAutoSaves = 4;\n}}}\n"
        "> Note\n}}}\n<<<\nquoted\n<<<\n|a|b|\n|c|d|h\n|k|k\n||\n"
        "x {{{\n {{{\n}}}}\n{{{x\n|a\n";
    for (const auto& [format, output] : {std::pair{StoryFormat::SugarCube, sugarcube}, {StoryFormat::Harlowe, harlowe},
                                         {StoryFormat::Core, sugarcube}}) {
        const auto edits = format_twee_text(input, format);
        EXPECT_EQ(tolm_test::apply_text_edits(input, to_json(edits)), output) << tolm_core::passage::to_string(format);
        EXPECT_TRUE(format_twee_text(output, format).empty()) << tolm_core::passage::to_string(format);
    }
}

// SugarCube joins the lines of a passage tagged nobr, of a <<nobr>> body and,
// with Config.passages.nobr, of every passage it renders, before it reads
// them:
//   processed.replace(/^\n+|\n+$/g, "").replace(/\n+/g, " ")
// so a string may run over lines there: <<set $s to "a   ⏎b">> stores
// "a    b", and its blanks stay. StoryInit runs as written, unjoined.
TEST(FormatTweeText, SugarCubeJoinedPassagesKeepTheirStrings) {
    using tolm_core::passage::StoryFormat;
    struct Case {
        const char* name;
        significant_space::StoryReading story;
        std::string input;
        std::string output;
    };
    const significant_space::StoryReading sugarcube{StoryFormat::SugarCube};
    const significant_space::StoryReading every_passage{StoryFormat::SugarCube, {.joins_lines = true}};
    const std::vector<Case> cases = {
        {"a passage tagged nobr", sugarcube, ":: A [nobr]\n<<set $s to \"a   \nb\">> \ntext \n",
         ":: A [nobr]\n<<set $s to \"a   \nb\">>\ntext\n"},
        {"a <<nobr>> body, not the text around it", sugarcube,
         ":: A\n<<set $t to 'x \ny'>>\n<<nobr>>\n<<set $s to 'a  \nb'>> \n<</nobr>>\n",
         ":: A\n<<set $t to 'x\ny'>>\n<<nobr>>\n<<set $s to 'a  \nb'>>\n<</nobr>>\n"},
        {"every passage under Config.passages.nobr, but StoryInit", every_passage,
         ":: A\n<<set $s to \"a \t\nb\">>\n\n:: StoryInit\n<<set $t to \"c \nd\">>\n",
         ":: A\n<<set $s to \"a \t\nb\">>\n\n:: StoryInit\n<<set $t to \"c\nd\">>\n"},
        {"no passage joined", sugarcube, ":: A\n<<set $s to \"a \nb\">>\n", ":: A\n<<set $s to \"a\nb\">>\n"},
    };
    for (const auto& c : cases) {
        const auto edits = format_twee_text(c.input, c.story);
        EXPECT_EQ(tolm_test::apply_text_edits(c.input, to_json(edits)), c.output) << c.name;
        EXPECT_TRUE(format_twee_text(c.output, c.story).empty()) << c.name << ": formatted twice";
    }
}

// Where the story's format is not known, what any of the four formats reads
// at a line's end stays: Markdown's hard breaks and escaped spaces (Chapbook,
// Snowman), Harlowe's lines of blanks between text and its backslash joins,
// Chapbook's modifier lines, SugarCube's markers, and the literals of each
// format's code. A single blank after text no format reads goes.
TEST(FormatTweeText, AnUnknownFormatKeepsWhatAnyFormatReads) {
    const std::string input =
        ":: A\nbroken  \nhere \ny\\ \nOne\n  \nTwo\n[after 1s] \n|a|b| \n<<set $s to `a \nb`>> \n"
        "(set: $t to \"c \nd\") \n<% s.u = `e \nf` %> \nx \n  \\z\ntab\t\n\n"
        ":: S [script]\nlet v = 1;  \n";
    const std::string output =
        ":: A\nbroken  \nhere\ny\\ \nOne\n  \nTwo\n[after 1s] \n|a|b| \n<<set $s to `a \nb`>>\n"
        "(set: $t to \"c \nd\")\n<% s.u = `e \nf` %>\nx \n  \\z\ntab\t\n\n"
        ":: S [script]\nlet v = 1;\n";
    const auto edits = format_twee_text(input);
    EXPECT_EQ(tolm_test::apply_text_edits(input, to_json(edits)), output);
    EXPECT_TRUE(format_twee_text(output).empty()) << "formatted twice";
}

// SugarCube's horizontalRule parser is /^----+$\n?|<[Hh][Rr]\s*\/?>\n?/
// before 2.37 and /^----+\s*$/ from 2.37 on: the blanks after a rule's dashes
// or after an <hr> stay where the version is earlier or not known.
TEST(FormatTweeText, SugarCubeRulesKeepTheirBlanksAsTheVersionReadsThem) {
    using tolm_core::passage::StoryFormat;
    const std::string input = ":: A\n---- \na<hr>\t\nb\n";
    const std::string tidy = ":: A\n----\na<hr>\nb\n";
    const significant_space::StoryReading earlier{StoryFormat::SugarCube,
                                                  {.rule_ends_at_dashes = true, .rule_tag_takes_break = true}};
    using Case = std::tuple<const char*, significant_space::StoryReading, std::string>;
    for (const auto& [name, story, output] : {Case{"before 2.37", earlier, input},
                                              Case{"2.37", {StoryFormat::SugarCube}, tidy},
                                              Case{"no format named", {}, input},
                                              Case{"Harlowe", {StoryFormat::Harlowe}, tidy}}) {
        EXPECT_EQ(tolm_test::apply_text_edits(input, to_json(format_twee_text(input, story))), output) << name;
    }
}

TEST(FormatTweeText, WholeReplacementStopsAtTheEndOfTheLastLine) {
    auto edits = format_twee_text("::A \nb\r\n");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].range, (Range{{0, 0}, {1, 1}}));
    EXPECT_EQ(edits[0].new_text, ":: A\nb");

    edits = format_twee_text("::A\nb\n::C");
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].range, (Range{{0, 0}, {2, 3}}));
}

// What a passage is for this check: its name, tags, and body with trailing
// white space of each line and the blank lines at its end left out.
struct PassageView {
    std::string name;
    std::vector<std::string> tags;
    std::string body;
    bool operator==(const PassageView&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PassageView& p) {
    return out << p.name << " " << ::testing::PrintToString(p.tags) << "\n" << p.body;
}

std::string normalised_body(std::string_view body) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        const std::size_t lf = body.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? body.size() : lf;
        lines.emplace_back(tolm_core::text::trim_end(body.substr(pos, end - pos)));
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::vector<PassageView> passages_of(tolm_formats::plugin::FormatPluginMut& plugin, const std::string& uri,
                                     const std::string& text) {
    const auto result = plugin.parse_mut(uri, text);
    std::vector<PassageView> out;
    for (std::size_t i = 0; i < result.passages.size(); ++i) {
        const auto& p = result.passages[i];
        const std::size_t start = p.base_offset + p.span.start;
        const std::size_t next = i + 1 < result.passages.size()
                                     ? result.passages[i + 1].base_offset + result.passages[i + 1].span.start
                                     : text.size();
        const std::size_t header_end = std::min(text.find('\n', start), next);
        out.push_back({p.name, p.tags, normalised_body(std::string_view(text).substr(header_end, next - header_end))});
    }
    return out;
}

TEST(FormatTweeTextCorpus, EveryStoryKeepsItsPassagesAndFormatsOnce) {
    namespace fs = std::filesystem;
    const fs::path root = TOLM_CORPUS_DIR;
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    const std::vector<std::pair<std::string, tolm_core::passage::StoryFormat>> folders = {
        {"sugarcube", tolm_core::passage::StoryFormat::SugarCube},
        {"harlowe", tolm_core::passage::StoryFormat::Harlowe},
        {"chapbook", tolm_core::passage::StoryFormat::Chapbook},
        {"snowman", tolm_core::passage::StoryFormat::Snowman}};
    std::size_t files = 0, changed = 0, passages = 0, crlf_files = 0;
    for (const auto& [folder, format] : folders) {
        auto& plugin = *registry.get_mut(format);
        for (const auto& [path, text] : tolm_test::twee_files_below(root / folder)) {
            const std::string uri = "file://" + path.string();
            const std::string after = tolm_test::apply_text_edits(text, to_json(format_twee_text(text, format)));
            ++files;
            EXPECT_TRUE(format_twee_text(after, format).empty()) << path;
            // A file with "\r\n" line ends keeps them all.
            const auto bare_line_feed = [](const std::string& t) {
                for (std::size_t i = 0; i < t.size(); ++i) {
                    if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) return true;
                }
                return false;
            };
            if (text.find("\r\n") != std::string::npos && !bare_line_feed(text)) {
                ++crlf_files;
                EXPECT_FALSE(bare_line_feed(after)) << path;
            }
            if (after == text) continue;
            ++changed;
            const auto before_passages = passages_of(plugin, uri, text);
            const auto after_passages = passages_of(plugin, uri, after);
            ASSERT_EQ(before_passages.size(), after_passages.size()) << path;
            for (std::size_t i = 0; i < before_passages.size(); ++i) {
                ASSERT_EQ(before_passages[i], after_passages[i]) << path;
            }
            passages += before_passages.size();
        }
    }
    EXPECT_GT(files, 0u);
    EXPECT_GT(changed, 0u);
    EXPECT_GT(passages, 0u);
    EXPECT_GT(crlf_files, 0u);
}

}  // namespace
}  // namespace tolm_server::handlers::helpers::formatting
