/*
 * Tests the two steps that turn a source text into classified passages: lexer::split_passages cuts
 * it into pairs of header and body, and classifier::classify_all gives each pair a match kind, an
 * order and an optional special definition. The bodies are slices of the source text, so that text
 * has to stay alive while the pairs are in use. Split results are compared as one rendered string,
 * or by offsets where the position matters. The script, stylesheet and widget predicates are
 * checked apart from the match kind, because the two can disagree.
 */
#include <gtest/gtest.h>

#include "formats/sugarcube/classifier.hpp"
#include "formats/sugarcube/lexer.hpp"

#include <string>
#include <vector>

namespace {

using namespace tolm_formats::sugarcube;
using classifier::PassageMatchKind;

struct Piece {
    std::string name;
    std::string body;
};

// Copies each body into a string of its own, so the pieces do not depend on the text staying
// alive. Of the header, just the name is kept.
std::vector<Piece> split(const std::string& text) {
    std::vector<Piece> out;
    for (const auto& [h, body] : lexer::split_passages(text)) out.push_back({h.name, std::string(body)});
    return out;
}

// Puts a whole split into one string, so that the number of passages, their order, names and
// bodies are compared at once.
std::string render(const std::vector<Piece>& pieces) {
    std::string out;
    for (const auto& p : pieces) out += "[" + p.name + "|" + p.body + "]";
    return out;
}

TEST(SplitPassages, Cases) {
    struct Case {
        std::string text;
        std::string passages;
    };
    // A header has to begin at the start of its line, so " ::A" and "x::A" give no passage, and
    // text before the first header is dropped. A "::" line without a name still ends the passage
    // before it, and the text under it belongs to none: "orphan" appears in no body. A "\r" goes
    // with the header line when "\n" follows; alone after "::A" it becomes the body.
    const std::vector<Case> cases = {
        {"", ""},
        {"no header\nhere", ""},
        {"lead\n::A\nbody\n", "[A|body\n]"},
        {" ::A\nx", ""},
        {"x::A", ""},
        {"::A\r\nline\r\n::B", "[A|line\r\n][B|]"},
        {"::A", "[A|]"},
        {"::A\r", "[A|\r]"},
        {"::A\nx\n::\norphan\n::B\ny", "[A|x\n][B|y]"},
        {"::A\n::B\n", "[A|][B|]"},
        {"\xEF\xBB\xBF::StoryData\n{}\n::Next\nz", "[StoryData|{}\n][Next|z]"},
        {"::A\n\xFF\xFE junk\n::B [t]\nq", "[A|\xFF\xFE junk\n][B|q]"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(split(c.text)), c.passages) << c.text;
}

TEST(SplitPassages, HeaderOffsetsAreFileOffsets) {
    std::string text = "\xEF\xBB\xBF::A [x y]\nbody\n::B\n";
    auto parts = lexer::split_passages(text);
    ASSERT_EQ(parts.size(), 2u);
    // The byte order mark takes 3 bytes, so the first header starts at 3. Its line is 10 bytes
    // long with the line break, which puts the body at 13, and the 5 bytes of "body\n" put the
    // second header at 18.
    EXPECT_EQ(parts[0].first.line_offset, 3u);
    EXPECT_EQ(parts[0].first.tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(parts[1].first.line_offset, 18u);
    EXPECT_EQ(parts[0].second.data(), text.data() + 13);  // bodies are slices of the text
}

TEST(SplitPassages, JunkAndHugeLinesDoNotCrash) {
    std::string junk;
    // Neighbouring bytes differ by 7919 mod 256 = 239, so two colons never meet and the junk holds
    // no header of its own. As 7919 is odd, each run of 256 bytes covers all byte values. The
    // largest product, about 1.58 billion, still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
    junk += "\n::Last [a]\n" + std::string(1 << 20, 'x');
    auto parts = lexer::split_passages(junk);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.back().first.name, "Last");
    EXPECT_EQ(parts.back().second.size(), std::size_t{1} << 20);
    EXPECT_NO_THROW(classifier::classify_all(parts, "u"));
}

TEST(Classifier, MatchKindsOrdersAndPredicates) {
    struct Case {
        std::string header;
        PassageMatchKind kind;
        int order;
        bool script;
        bool stylesheet;
        bool widget;
        std::string special_name;  // empty: no definition
    };
    // One match kind is chosen even where several would fit: StoryData [script] stays
    // CoreMetadata, and Both [widget script] is CoreTag, yet the predicates still see each tag.
    // The order does not follow from the kind alone: Foo [widget] has 30 and Widget [widget] has
    // 20. A definition found through a tag carries the passage's name, so Code [script] gives
    // "Code".
    const std::vector<Case> cases = {
        {"::StoryData [script]", PassageMatchKind::CoreMetadata, 50, true, false, false, "StoryData"},
        {"::StoryTitle", PassageMatchKind::CoreMetadata, 50, false, false, false, "StoryTitle"},
        {"::Start", PassageMatchKind::CoreName, 30, false, false, false, "Start"},
        {"::storydata", PassageMatchKind::Unmatched, 40, false, false, false, ""},
        {"::script", PassageMatchKind::LegacyName, 10, true, false, false, "script"},
        {"::stylesheet", PassageMatchKind::LegacyName, 50, false, true, false, "stylesheet"},
        {"::Script", PassageMatchKind::Unmatched, 40, false, false, false, ""},
        {"::Story JavaScript", PassageMatchKind::Unmatched, 40, true, false, false, ""},
        {"::Story JavaScript [script]", PassageMatchKind::CoreTag, 10, true, false, false, "Story JavaScript"},
        {"::Code [script]", PassageMatchKind::CoreTag, 10, true, false, false, "Code"},
        // Special tags are exact: capitals make an author's own tag.
        {"::Code [SCRIPT]", PassageMatchKind::Unmatched, 40, false, false, false, ""},
        {"::Code [Script Widget Init Stylesheet]", PassageMatchKind::Unmatched, 40, false, false, false, ""},
        {"::Story Stylesheet [style]", PassageMatchKind::CoreTag, 50, false, true, false, "Story Stylesheet"},
        {"::Foo [widget]", PassageMatchKind::FormatTag, 30, false, false, true, "Foo"},
        {"::Widget [widget]", PassageMatchKind::FormatTag, 20, false, false, true, "Widget"},
        {"::init [init]", PassageMatchKind::FormatTag, 10, false, false, false, "init"},
        {"::Both [widget script]", PassageMatchKind::CoreTag, 10, true, false, true, "Both"},
        {"::StoryInit", PassageMatchKind::FormatName, 10, false, false, false, "StoryInit"},
        {"::PassageDone", PassageMatchKind::FormatName, 30, false, false, false, "PassageDone"},
        {"::Room", PassageMatchKind::Unmatched, 40, false, false, false, ""},
    };
    for (const auto& c : cases) {
        // Kept in a variable because the bodies in pairs point into it.
        const std::string text = c.header + "\nbody";
        auto pairs = lexer::split_passages(text);
        ASSERT_EQ(pairs.size(), 1u) << c.header;
        auto classified = classifier::classify_all(pairs, "file:///story.tw");
        ASSERT_EQ(classified.size(), 1u);
        const auto& p = classified[0];
        EXPECT_EQ(p.match_kind, c.kind) << c.header;
        EXPECT_EQ(p.order, c.order) << c.header;
        EXPECT_EQ(classifier::is_script_passage(p), c.script) << c.header;
        EXPECT_EQ(classifier::is_stylesheet_passage(p), c.stylesheet) << c.header;
        EXPECT_EQ(classifier::is_widget_passage(p), c.widget) << c.header;
        EXPECT_EQ(p.special.has_value(), !c.special_name.empty()) << c.header;
        // The line above already reports a missing definition; this test keeps an empty optional
        // from being read.
        if (p.special) EXPECT_EQ(p.special->name, c.special_name) << c.header;
        EXPECT_EQ(p.body, "body");
        EXPECT_EQ(p.file_uri, "file:///story.tw");
    }
}

// A passage named Story JavaScript without the script tag is a script
// unless its text is markup: no valid JavaScript, with a macro outside the
// strings, comments and regular expressions of the code. A script tag makes
// any text a script.
TEST(Classifier, StoryJavaScriptOfMarkupIsNoScript) {
    struct Case {
        std::string passage;
        bool script;
    };
    // Code such as `1 << 2 >> 1` holds both marks but is valid JavaScript, so it stays a script.
    // The rows with a stray `+;` or `= ;` are not valid, but their macros sit in a string, a
    // comment or a regular expression, so they stay scripts too.
    const std::vector<Case> cases = {
        {":: Story JavaScript\n<<script>>\nsetup.a = 1;\n<</script>>\n", false},
        {":: Story JavaScript\nsetup.a = 1;\n<<set $b to 2>>\n", false},
        {":: Story JavaScript [widget]\n<<widget \"w\">>hi<</widget>>\n", false},
        {":: Story JavaScript [script]\n<<script>>\nsetup.a = 1;\n<</script>>\n", true},
        {":: Story JavaScript\nsetup.a = 1;\n", true},
        {":: Story JavaScript\nsetup.a = 1 << 2 >> 1;\n", true},
        {":: Story JavaScript\n$.wiki('<<goto \"Start\">>');\n", true},
        {":: Story JavaScript\nsetup.t = `\n<<if $x>>a<</if>>\n`;\n", true},
        {":: Story JavaScript\nsetup.t = \"<<goto 'X'>>\" +;\n", true},   // code with an error
        {":: Story JavaScript\n/* <<goto 'X'>> */ setup.t = ;\n", true},
        {":: Story JavaScript\nsetup.t = /<<b>>/ +;\n", true},
        {":: Story JavaScript\nsetup.t = <<\n", true},  // a lone "<<" is no macro
        {":: Story JavaScript\n", true},
    };
    for (const auto& c : cases) {
        auto classified = classifier::classify_all(lexer::split_passages(c.passage), "file:///story.tw");
        ASSERT_EQ(classified.size(), 1u);
        EXPECT_EQ(classifier::is_script_passage(classified[0]), c.script) << c.passage;
    }
}

}  // namespace
