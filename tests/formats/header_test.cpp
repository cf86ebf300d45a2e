#include "formats/header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolm_formats::header {
namespace {

using Tags = std::vector<std::string>;

TEST(TweeHeader, LinesThatAreNotHeaders) {
    for (std::string line : {"", ":", "::", "::   ", ":: [tag]", ":: {}", " ::Start", ":Start", "::\r", ":: [a] {}"}) {
        EXPECT_FALSE(parse_twee_header(line, 0)) << line;
    }
}

TEST(TweeHeader, NamesTagsAndOffsets) {
    struct Case {
        std::string line;
        std::string name;
        Tags tags;
    };
    const std::vector<Case> cases = {
        {"::Start", "Start", {}},
        {":::Start", ":Start", {}},
        {"::Start [a b a]", "Start", {"a", "b"}},
        {"::Start [a][b] [c d]", "Start", {"a", "b", "c", "d"}},
        {"::Start [a] x [b]", "Start", {"a", "b"}},
        {"::Start [", "Start", {}},
        {"::Start [a", "Start", {}},
        {"::Sta]rt [a]", "Sta]rt", {"a"}},
        {"::Start []", "Start", {}},
        {"::Start [a [b] c]", "Start", {"a", "[b"}},
        {"::Start {not json}", "Start {not json}", {}},
        {"::Start {} [t]", "Start {}", {"t"}},
        // Non-breaking space, ideographic space and a tab split and trim.
        {"::\xC2\xA0Start\xE3\x80\x80[a\xC2\xA0"
         "b\tc]",
         "Start", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        const auto h = parse_twee_header(c.line, 100);
        ASSERT_TRUE(h) << c.line;
        EXPECT_EQ(h->name, c.name) << c.line;
        EXPECT_EQ(h->tags, c.tags) << c.line;
        EXPECT_EQ(h->line_offset, 100u);
    }
    EXPECT_EQ(parse_twee_header("::Start", 7)->name_offset, 9u);
    EXPECT_EQ(parse_twee_header("::   Start", 7)->name_offset, 12u);
    // A non-breaking space is two bytes.
    EXPECT_EQ(parse_twee_header("::\xC2\xA0Start", 0)->name_offset, 4u);
}

// A header line and what it reads as: the name, the tags and the name's
// written length.
struct HeaderCase {
    std::string line;
    std::string name;
    Tags tags;
    std::size_t written_length;
};

// Every reader of the header agrees on the case: the name, its place and
// written length, each tag's written span, and the escaped name reads back.
void expect_header_reads(const HeaderCase& c) {
    const auto h = parse_twee_header(c.line, 10);
    ASSERT_TRUE(h) << c.line;
    EXPECT_EQ(h->name, c.name) << c.line;
    EXPECT_EQ(h->tags, c.tags) << c.line;
    EXPECT_EQ(h->name_length, c.written_length) << c.line;
    const std::string_view after_marker = std::string_view(c.line).substr(2);
    EXPECT_EQ(extract_passage_name(after_marker), c.name) << c.line;
    const auto range = passage_name_range_in_header(after_marker);
    ASSERT_TRUE(range) << c.line;
    EXPECT_EQ(range->length(), c.written_length) << c.line;
    EXPECT_EQ(h->name_offset - h->line_offset - 2, range->start) << c.line;
    // Each tag's written span, in the text after the name's start.
    ASSERT_EQ(h->tag_spans.size(), h->tags.size()) << c.line;
    for (std::size_t i = 0; i < h->tags.size(); ++i) {
        const auto span = h->tag_spans[i];
        EXPECT_EQ(decode_escapes(h->text_without_metadata.substr(span.start, span.length())), h->tags[i]);
    }
    // The escaped form of the name reads back as the same name.
    EXPECT_EQ(parse_twee_header("::" + escape_name(c.name) + " [t]", 0)->name, c.name) << c.line;
}

// Names and tags escape "\\", "[", "]", "{" and "}" with a backslash; any
// escaped character stands for itself. The name's offset and written length
// cover the text as it stands in the file.
TEST(TweeHeader, EscapesInNamesAndTags) {
    const std::vector<HeaderCase> cases = {
        {R"(:: Shop \[Event\] - slow day [quiet])", "Shop [Event] - slow day", {"quiet"}, 25},
        {R"(::A\\B [t])", R"(A\B)", {"t"}, 4},
        {R"(::A\B)", "AB", {}, 3},
        {R"(::Set \{x\} [a\]b c])", "Set {x}", {"a]b", "c"}, 9},
        {R"(::Ends in \)", R"(Ends in \)", {}, 9},
        {R"(::Tag \[not a tag\])", "Tag [not a tag]", {}, 17},
        {R"(::\[\] [\[x\]])", "[]", {"[x]"}, 4},
    };
    for (const HeaderCase& c : cases) expect_header_reads(c);
    // An escaped brace ends no metadata block.
    const auto braces = parse_twee_header(R"(::Data \{"a":1\})", 0);
    EXPECT_EQ(braces->name, R"(Data {"a":1})");
    EXPECT_FALSE(braces->metadata);
    const auto block = parse_twee_header(R"(::Data \{x\} [t] {"a":1})", 0);
    EXPECT_EQ(block->name, "Data {x}");
    EXPECT_EQ(block->metadata, R"({"a":1})");
    EXPECT_EQ(escape_name(R"(a\[b]{c})"), R"(a\\\[b\]\{c\})");
}

TEST(TweeHeader, HoldsEveryNameButEmptyOnesAndLineBreaks) {
    for (const std::string name :
         {"Start", R"(Shop [Event] {"a":1})", R"(Back\slash)", R"(Ends\)", ":Colon", "Bob's \"x\""}) {
        EXPECT_TRUE(header_can_hold(name)) << name;
    }
    for (const std::string name : {"", "over\nthere", "over\r\nthere", "cr\r"}) {
        EXPECT_FALSE(header_can_hold(name)) << name;
    }
}

// Twine writes a name that begins or ends with white space with that space
// escaped; only unescaped white space around a name is trimmed. The written
// length covers the escapes.
TEST(TweeHeader, EscapedWhiteSpaceAtTheEndsOfANameBelongsToIt) {
    const std::vector<HeaderCase> cases = {
        {R"(:: \ Segundo desafio)", " Segundo desafio", {}, 17},
        {R"(:: \ Now reset to 0\  [about])", " Now reset to 0 ", {"about"}, 18},
        {R"(::Trail\ )", "Trail ", {}, 7},
        {"::Trail\\ \r", "Trail ", {}, 7},
        {R"(::Trail\  {"position":"1,2"})", "Trail ", {}, 7},
        {R"(::Trail\ [t] {"position":"1,2"})", "Trail ", {"t"}, 7},
        {R"(::Two \  )", "Two  ", {}, 6},
        // An escaped backslash escapes no space; a lone one at the end stays.
        {R"(::A\\ [t])", R"(A\)", {"t"}, 3},
        {R"(::A\  [t])", "A ", {"t"}, 3},
        {"::\\\xC2\xA0Wide\\\xC2\xA0 [t]", "\xC2\xA0Wide\xC2\xA0", {"t"}, 10},
    };
    for (const HeaderCase& c : cases) expect_header_reads(c);
}

// The header writer escapes white space at the ends of a name, so that every
// name it writes reads back, whatever follows it on the line.
TEST(TweeHeader, EscapedNamesReadBack) {
    EXPECT_EQ(escape_name(" Segundo desafio"), R"(\ Segundo desafio)");
    EXPECT_EQ(escape_name("Trail "), R"(Trail\ )");
    EXPECT_EQ(escape_name(" "), R"(\ )");
    EXPECT_EQ(escape_name("No spaces at the ends"), "No spaces at the ends");
    const std::vector<std::string> names = {
        " Segundo desafio", "Trail ", "  two at each end  ", " ", "\tTab\t", "\xC2\xA0Wide\xC2\xA0",
        R"( \[x\] )", R"(ends in a backslash\)", R"( a\ b )", " {\"a\":1} ", " \"quoted\" "};
    for (const std::string& name : names) {
        const std::string written = escape_name(name);
        for (const std::string& rest : {"", " [t]", " {\"position\":\"1,2\"}", " [t] {\"size\":\"100,100\"}", "\r"}) {
            const std::string line = "::" + written + rest;
            const auto h = parse_twee_header(line, 0);
            ASSERT_TRUE(h) << line;
            EXPECT_EQ(h->name, name) << line;
            EXPECT_EQ(extract_passage_name(std::string_view(line).substr(2)), name) << line;
            EXPECT_EQ(passage_name_range_in_header(std::string_view(line).substr(2))->length(), written.size()) << line;
        }
    }
}

TEST(TweeHeader, MetadataBlock) {
    const auto h = parse_twee_header("::Start [t] {}", 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->name, "Start");
    EXPECT_EQ(h->tags, Tags{"t"});
    EXPECT_EQ(h->metadata, "{}");
    EXPECT_EQ(h->text_without_metadata, "Start [t]");
    EXPECT_EQ(h->raw_name, "Start ");

    const std::string twine = R"({"position":"600,400","size":"100,200"})";
    const auto t = parse_twee_header("::Room " + twine, 0);
    EXPECT_EQ(t->name, "Room");
    EXPECT_EQ(t->metadata, twine);

    // The first object lies after the last "]" and is ignored.
    const auto two = parse_twee_header("::Start [t] {} {\"a\":1}", 0);
    EXPECT_EQ(two->name, "Start");
    EXPECT_EQ(two->tags, Tags{"t"});
    EXPECT_EQ(two->metadata, "{\"a\":1}");

    EXPECT_FALSE(parse_twee_header("::Start {not json}", 0)->metadata);
    // Only the last block is tried: an invalid last block hides nothing.
    const auto bad_last = parse_twee_header("::Start {} {bad}", 0);
    EXPECT_FALSE(bad_last->metadata);
    EXPECT_EQ(bad_last->name, "Start {} {bad}");
}

TEST(TweeHeader, BracesAndQuotesInsideJsonStrings) {
    for (std::string block : {R"({"a":"}{"})", R"({"a":"x\"}y","b":{"c":"{"}})", R"({"a":"\\"})",
                              R"({"a":"\\\"}"})"}) {
        const auto h = parse_twee_header("::Start [t] " + block, 0);
        ASSERT_TRUE(h) << block;
        EXPECT_EQ(h->metadata, block);
        EXPECT_EQ(h->name, "Start");
    }
}

TEST(TweeHeader, CarriageReturnsAreIgnoredButOffsetsKeepThem) {
    for (std::string suffix : {"", " {}"}) {
        for (std::string crs : {"\r", "\r\r\r"}) {
            const auto plain = parse_twee_header("::  Start [a b]" + suffix, 3);
            const auto crlf = parse_twee_header("::  Start [a b]" + suffix + crs, 3);
            ASSERT_TRUE(plain && crlf);
            EXPECT_EQ(*plain, *crlf);
            EXPECT_EQ(crlf->name_offset, 7u);
        }
    }
}

TEST(TweeHeader, HostileInputGivesAResult) {
    // Invalid UTF-8 in the name and in a would-be block.
    const auto bad = parse_twee_header("::St\xFF\xFE" "art [t\x80] {\"a\":\"\xC3\"}", 0);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->name, "St\xFF\xFE" "art");
    EXPECT_FALSE(bad->metadata);
    EXPECT_EQ(bad->tags, Tags{"t\x80"});

    // A byte-order mark before the marker: not a header; after it: part of the name.
    EXPECT_FALSE(parse_twee_header("\xEF\xBB\xBF::Start", 0));
    EXPECT_EQ(parse_twee_header("::\xEF\xBB\xBFStart", 0)->name, "\xEF\xBB\xBFStart");

    // Deeply nested metadata is refused as a block, within the limit accepted.
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    const std::string deep = "{\"a\":" + nested(100000) + "}";
    const auto d = parse_twee_header("::Deep " + deep, 0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->metadata);
    const std::string ok = "{\"a\":" + nested(kMaxMetadataDepth - 1) + "}";
    EXPECT_EQ(parse_twee_header("::Ok " + ok, 0)->metadata, ok);

    // Unbalanced braces and long lines.
    EXPECT_EQ(parse_twee_header("::A " + std::string(100000, '}'), 0)->name, "A " + std::string(100000, '}'));
    std::string many_tags = "::Big [";
    for (int i = 0; i < 20000; ++i) many_tags += "t" + std::to_string(i) + " ";
    many_tags += "]";
    EXPECT_EQ(parse_twee_header(many_tags, 0)->tags.size(), 20000u);
    const std::string long_name(100 * 1024, 'x');
    EXPECT_EQ(parse_twee_header("::" + long_name, 0)->name, long_name);
    std::string quotes = "::Q {" + std::string(50000, '"') + "}";
    EXPECT_TRUE(parse_twee_header(quotes, 0));
    std::string backslashes = "::Q {\"" + std::string(50001, '\\') + "\"}";
    EXPECT_TRUE(parse_twee_header(backslashes, 0));
}

TEST(TweeHeader, SmallerOperations) {
    EXPECT_EQ(extract_passage_name(" Start [t] {}"), "Start");
    EXPECT_EQ(extract_passage_name("[t]"), "");
    EXPECT_EQ(extract_passage_name("Start\r"), "Start");

    EXPECT_EQ(passage_name_range_in_header("  My Passage [t]"), (tolm_core::ByteRange{2, 12}));
    EXPECT_EQ(passage_name_range_in_header("Start {\"a\":1}\r"), (tolm_core::ByteRange{0, 5}));
    EXPECT_FALSE(passage_name_range_in_header("[t]"));
    EXPECT_FALSE(passage_name_range_in_header(""));

    const auto block = extract_json_block_public("Start [t]   {}");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->first, "Start [t]");
    EXPECT_EQ(block->second, "{}");
    EXPECT_FALSE(extract_json_block_public("Start"));
    EXPECT_FALSE(extract_json_block_public(""));
}

}  // namespace
}  // namespace tolm_formats::header
