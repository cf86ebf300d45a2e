// Byte offsets and UTF-16 positions, header geometry, cursor look-ups and
// the header metadata block.
#include <gtest/gtest.h>

#include "core/uri/url.hpp"
#include "formats/header.hpp"
#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "server/handlers/helpers/position.hpp"

using namespace tolm_server::handlers::helpers::position;
using tolm_core::workspace::Workspace;

namespace {

Workspace workspace_with(const std::string& uri, const std::string& text) {
    Workspace ws(tolm_core::uri::Url::parse("file:///project").value());
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    auto parsed = tolm_server::handlers::helpers::parsing::parse_with_format_plugin(
        registry, tolm_core::uri::Url::parse(uri).value(), text, tolm_core::passage::StoryFormat::Core, 0);
    ws.insert_document(std::move(parsed.first));
    return ws;
}

}  // namespace

TEST(Positions, OffsetToPositionClampsAndCountsUtf16) {
    const std::string abc = "a\nb";
    EXPECT_EQ(byte_offset_to_position(abc, 2), (Position{1, 0}));
    EXPECT_EQ(byte_offset_to_position(abc, 1), (Position{0, 1}));
    EXPECT_EQ(byte_offset_to_position(abc, 99), (Position{1, 1}));

    // U+1F600 takes four bytes and two UTF-16 units; é two bytes and one unit.
    const std::string emoji = "\xF0\x9F\x98\x80x\n\xC3\xA9y";
    EXPECT_EQ(byte_offset_to_position(emoji, 4), (Position{0, 2}));
    EXPECT_EQ(byte_offset_to_position(emoji, 5), (Position{0, 3}));
    EXPECT_EQ(byte_offset_to_position(emoji, 9), (Position{1, 2}));
    // Inside a multi-byte character: rounds down to its start.
    EXPECT_EQ(byte_offset_to_position(emoji, 2), (Position{0, 0}));
    EXPECT_EQ(byte_offset_to_position(emoji, 7), (Position{1, 0}));
    EXPECT_EQ(utf16_len(emoji), 6u);
    EXPECT_EQ(utf16_len_up_to(emoji, 3), 0u);
    EXPECT_EQ(utf16_len_up_to(emoji, 100), 6u);

    // Invalid UTF-8 never throws; each stray byte counts as one unit.
    const std::string bad = "\xFF\xFE\nz";
    EXPECT_EQ(byte_offset_to_position(bad, 4), (Position{1, 1}));
    EXPECT_EQ(byte_offset_to_position(bad, 2), (Position{0, 2}));
}

TEST(Positions, PositionToOffset) {
    const std::string three = "ab\ncd\nef";
    EXPECT_EQ(position_to_byte_offset(three, 5, 0), three.size());
    EXPECT_EQ(position_to_byte_offset(three, 1, 1), 4u);
    EXPECT_EQ(position_to_byte_offset(three, 1, 99), 5u);
    EXPECT_EQ(position_to_byte_offset("", 0, 3), 0u);
    // Past the end of a CRLF line: the offset of its line break.
    const std::string crlf = "ab\r\ncd";
    EXPECT_EQ(position_to_byte_offset(crlf, 0, 10), 2u);
    // A column between the two units of a surrogate pair maps after the pair.
    const std::string emoji = "\xF0\x9F\x98\x80x";
    EXPECT_EQ(position_to_byte_offset(emoji, 0, 1), 4u);
    EXPECT_EQ(position_to_byte_offset(emoji, 0, 2), 4u);
    EXPECT_EQ(position_to_byte_offset(emoji, 0, 3), 5u);
}

// A column past its line's end becomes the line's end, before any kind of
// line break; every other position is kept, and the clamped position names
// the offset the unclamped one does.
TEST(Positions, ColumnPastTheLineEndClampsToIt) {
    const std::string text = "ab\r\n\xF0\x9F\x98\x80x\rc\n\nd";
    struct Case {
        Position sent;
        Position read;
    };
    const Case cases[] = {
        {{0, 2}, {0, 2}},  {{0, 3}, {0, 2}},  {{0, 99}, {0, 2}},  // CRLF line
        {{1, 1}, {1, 1}},  {{1, 3}, {1, 3}},  {{1, 4}, {1, 3}},   // inside a pair stays; lone CR
        {{2, 5}, {2, 1}},  {{3, 0}, {3, 0}},  {{3, 1}, {3, 0}},   // LF line, empty line
        {{4, 7}, {4, 1}},  {{5, 3}, {5, 3}},  {{99, 9}, {99, 9}},  // last line, lines past the last
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_to_line_end(text, c.sent), c.read) << c.sent.line << ":" << c.sent.character;
        EXPECT_EQ(position_to_byte_offset(text, c.read.line, c.read.character),
                  position_to_byte_offset(text, c.sent.line, c.sent.character))
            << c.sent.line << ":" << c.sent.character;
        // Both from one walk.
        const Located at = locate(text, c.sent);
        EXPECT_EQ(at.position, c.read) << c.sent.line << ":" << c.sent.character;
        EXPECT_EQ(at.offset, position_to_byte_offset(text, c.sent.line, c.sent.character))
            << c.sent.line << ":" << c.sent.character;
    }
    EXPECT_EQ(clamp_to_line_end("", {0, 4}), (Position{0, 0}));
}

// Lines end at "\n", "\r\n" and a lone "\r", as in the editor; an offset
// between the two bytes of "\r\n" is the end of its line.
TEST(Positions, EveryLineBreakTheEditorCountsEndsALine) {
    const std::string text = "a\rb\r\nc\n\rd\r";
    struct Case {
        std::size_t offset;
        Position position;
    };
    const Case cases[] = {
        {1, {0, 1}}, {2, {1, 0}}, {3, {1, 1}}, {4, {1, 1}}, {5, {2, 0}}, {7, {3, 0}},
        {8, {4, 0}}, {9, {4, 1}}, {10, {5, 0}},
    };
    const LineIndex index(text);
    for (const auto& c : cases) {
        EXPECT_EQ(byte_offset_to_position(text, c.offset), c.position) << c.offset;
        EXPECT_EQ(index.position(c.offset), c.position) << c.offset;
        if (c.offset != 4) EXPECT_EQ(position_to_byte_offset(text, c.position.line, c.position.character), c.offset);
    }
    // Past a line's end: its break; past the last line: the end.
    EXPECT_EQ(position_to_byte_offset(text, 0, 9), 1u);
    EXPECT_EQ(position_to_byte_offset(text, 1, 9), 3u);
    EXPECT_EQ(position_to_byte_offset(text, 9, 0), text.size());
    EXPECT_EQ(index.line_end(1), 3u);
    EXPECT_EQ(index.line_end(3), 7u);
    EXPECT_EQ(split_lines(text), (std::vector<std::string_view>{"a", "b", "c", "", "d"}));
    EXPECT_EQ(line_text(text, 2), "c");
    EXPECT_EQ(line_text(text, 5), "");
    EXPECT_EQ(line_text(text, 6), std::nullopt);
    EXPECT_TRUE(ends_with_line_break(text));

    // A text of lone carriage returns only, long enough that a scan that
    // looked for the next line feed from every line would show.
    std::string mac;
    for (int i = 0; i < 200000; ++i) mac += "ab\r";
    const LineIndex mac_index(mac);
    EXPECT_EQ(mac_index.position(mac.size() - 1), (Position{199999, 2}));
    EXPECT_EQ(position_to_byte_offset(mac, 199999, 1), mac.size() - 2);
    EXPECT_EQ(split_lines(mac).size(), 200000u);
}

TEST(Positions, LineIndexAgreesWithDirectConversion) {
    const std::string text = "::Start\r\nHello \xF0\x9F\x98\x80 [[N\xC3\xA9xt]]\r\r\n\n::N\xC3\xA9xt\rend\r";
    LineIndex index(text);
    for (std::size_t offset = 0; offset <= text.size() + 2; ++offset) {
        EXPECT_EQ(index.position(offset), byte_offset_to_position(text, offset)) << offset;
    }
}

TEST(Positions, LineIndexAgreesOnLongLinesWithMixedWidthsAndBrokenBytes) {
    // Lines far longer than the index's checkpoint spacing, with characters of
    // every width (and invalid bytes) straddling the checkpoints.
    std::string line;
    for (int i = 0; line.size() < 5000; ++i) {
        line += (i % 7 == 0) ? "\xF0\x9F\x98\x80" : (i % 5 == 0) ? "\xC3\xA9" : (i % 11 == 0) ? "\xE2\x82" : "ab";
    }
    const std::string text = "short\n" + line + "\r\n" + line + line + "\nend";
    LineIndex index(text);
    for (std::size_t offset = 0; offset <= text.size() + 1; ++offset) {
        ASSERT_EQ(index.position(offset), byte_offset_to_position(text, offset)) << offset;
    }
}

TEST(Positions, HeaderRangesByLineScanAndBySpan) {
    const std::string text = "::Start [tag]\r\nbody\n::Other {\"position\":\"1,2\"}\r\nx";
    // The line scan stops before the carriage return.
    EXPECT_EQ(find_passage_header_range(text, "Start"), (Range{{0, 0}, {0, 13}}));
    EXPECT_EQ(find_passage_header_range(text, "Missing"), Range{});
    EXPECT_EQ(find_passage_name_range_in_text(text, "Other"), (Range{{2, 2}, {2, 7}}));

    const std::string uri = "file:///project/a.tw";
    Workspace ws = workspace_with(uri, text);
    // Span based: the header line stops before its line break too.
    EXPECT_EQ(find_passage_header_range_span_based(text, ws, "Start"), (Range{{0, 0}, {0, 13}}));
    EXPECT_EQ(find_passage_name_range_span_based(text, ws, "Start"), (Range{{0, 2}, {0, 7}}));
    EXPECT_EQ(find_passage_name_range_span_based(text, ws, "Other"), (Range{{2, 2}, {2, 7}}));
    EXPECT_EQ(compute_passage_name_range_fallback(text, {0, 14}), (Range{{0, 2}, {0, 7}}));
    EXPECT_EQ(parse_passage_name_from_header(" Other [a] {\"x\":1}"), "Other");

    EXPECT_EQ(find_passage_at_position_span_based(text, ws, uri, 0, 3), "Start");
    EXPECT_EQ(find_passage_at_position_span_based(text, ws, uri, 1, 1), std::nullopt);
    // Not in the workspace: line scan, the column is not used.
    EXPECT_EQ(find_passage_at_position_span_based(text, ws, "file:///other.tw", 2, 40), "Other");
    EXPECT_EQ(find_passage_at_position_span_based(text, ws, "file:///other.tw", 9, 0), std::nullopt);
    // A script file is code from its first line on, whatever a line begins with.
    EXPECT_EQ(find_passage_at_position_span_based(text, ws, "file:///tools.JS", 0, 3), std::nullopt);

    // A text an editor sent with a byte order mark: the first line's header
    // follows it, at the columns of the text as sent.
    const std::string marked = "\xEF\xBB\xBF::Start [tag]\nx\n::Next\n";
    EXPECT_EQ(find_passage_header_range(marked, "Start"), (Range{{0, 1}, {0, 14}}));
    EXPECT_EQ(find_passage_name_range_in_text(marked, "Start"), (Range{{0, 3}, {0, 8}}));
    EXPECT_EQ(find_passage_at_position_span_based(marked, ws, "file:///other.tw", 0, 0), "Start");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> headers;
    for_each_header_line(marked, [&](const HeaderLine& line) {
        headers.emplace_back(line.index, line.column);
        EXPECT_EQ(line.text.substr(0, 2), "::");
        return true;
    });
    EXPECT_EQ(headers, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 1}, {2, 0}}));
    // Anywhere else U+FEFF is a character: no header.
    EXPECT_EQ(find_passage_header_range("x\n\xEF\xBB\xBF::Start\n", "Start"), Range{});
}

TEST(Positions, LinkTargetUnderCursor) {
    const std::string text = "::Start\nGo [[Left->Right|x]] or [[Pick|Door]] and [[  ]] [[Plain]]\n";
    // Not in any workspace: the line scan.
    Workspace empty(tolm_core::uri::Url::parse("file:///project").value());
    const std::string other = "file:///elsewhere.tw";
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 6), "Right|x");
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 3), std::nullopt);  // on "[["
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 18), "Right|x");    // first "]"
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 33), "Door");
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 45), std::nullopt);  // blank target
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 53), "Plain");
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 1, 24), std::nullopt);
    EXPECT_EQ(find_link_target_at_position_span_based(text, empty, other, 7, 0), std::nullopt);

    const std::string uri = "file:///project/a.tw";
    Workspace ws = workspace_with(uri, text);
    EXPECT_EQ(find_link_target_at_position_span_based(text, ws, uri, 1, 33), "Door");
    EXPECT_EQ(find_link_target_at_position_span_based(text, ws, uri, 0, 2), std::nullopt);
}

TEST(Positions, StoryDataPositions) {
    const std::string text =
        "::Intro\n{\"passages\":[]}\n::StoryData\n{\n  \"passages\": [\n"
        "    {\"name\": \"A\", \"position\": [10, 20.5]},\n    {\"name\": \"B\", \"position\": [1]},\n"
        "    {\"name\": \"A\", \"position\": [3, 4]}\n  ]\n}\n::Next\n";
    PositionMap positions{{"Z", {0, 0}}};
    extract_positions_from_storydata(text, positions);
    EXPECT_EQ(positions, (PositionMap{{"A", {3, 4}}, {"Z", {0, 0}}}));

    PositionMap none;
    extract_positions_from_storydata("::StoryData\n{\"passages\": [\n::Other\n}", none);
    EXPECT_TRUE(none.empty());

    PositionMap after_mark;
    extract_positions_from_storydata(
        "\xEF\xBB\xBF::StoryData\n{\"passages\": [{\"name\": \"A\", \"position\": [1, 2]}]}\n", after_mark);
    EXPECT_EQ(after_mark, (PositionMap{{"A", {1, 2}}}));
}

TEST(Positions, ReadHeaderMetadata) {
    struct Case {
        const char* header;
        std::optional<PassageHeaderMetadata> expected;
    };
    const Case cases[] = {
        {"::A {\"position\":\"10.5, 20\"}", PassageHeaderMetadata{{{10.5, 20}}, {}, {}, {}}},
        {"::A {\"position\":{\"x\":1,\"y\":-2},\"group\":\"g\",\"color\":3}",
         PassageHeaderMetadata{{{1, -2}}, {}, "g", {}}},
        {"::A {\"position\":\"a,b\",\"group\":\"g\"}", std::nullopt},
        {"::A {\"position\":{\"x\":1}}", std::nullopt},
        {"::A {\"position\":\"1,2,3\",\"group\":\"g\",\"color\":\"red\",\"size\":\"5,6\"}",
         PassageHeaderMetadata{{}, {{5, 6}}, "g", "red"}},
        {"::A {\"width\":100,\"height\":50}  ", PassageHeaderMetadata{{}, {{100, 50}}, {}, {}}},
        {"::A {\"size\":{\"width\":1,\"height\":2},\"width\":100,\"height\":50}",
         PassageHeaderMetadata{{}, {{1, 2}}, {}, {}}},
        {"::A [tag]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_passage_metadata_from_header(c.header), c.expected) << c.header;
}

TEST(Positions, RewriteHeaderMetadata) {
    const std::string first = update_passage_position_in_header("::A [t]  ", 100, 200);
    EXPECT_EQ(first, "::A [t] {\"position\":\"100,200\"}");
    const std::string with_group =
        update_passage_metadata_in_header("::A {\"zeta\":1,\"position\":\"1,2\"}", std::pair{1.5, -3.0},
                                          TextUpdate::set("g"), TextUpdate::leave());
    EXPECT_EQ(with_group, "::A {\"group\":\"g\",\"position\":\"1.5,-3\",\"zeta\":1}");
    EXPECT_EQ(update_passage_metadata_in_header("::A {\"group\":\"g\",\"color\":\"c\"}", std::nullopt,
                                                TextUpdate::remove(), TextUpdate::remove()),
              "::A");
    EXPECT_EQ(update_passage_metadata_in_header("::A  ", std::nullopt, TextUpdate::remove(), TextUpdate::leave()),
              "::A  ");
    // An unreadable brace text stays; the new block follows it.
    EXPECT_EQ(update_passage_position_in_header("::A {oops}", 1, 2), "::A {oops} {\"position\":\"1,2\"}");
    // Only the block the header reader takes as metadata is rewritten; a
    // block before it belongs to the name.
    EXPECT_EQ(update_passage_position_in_header("::A {\"a\":1} {\"b\":2}", 0, 0),
              "::A {\"a\":1} {\"b\":2,\"position\":\"0,0\"}");

    // Whatever the header, the rewritten line reads back with the same name
    // and tags, and with the new block as its metadata.
    for (const std::string header : {
             R"(:: Config {"b":1} {"position":"10,10"})",
             R"(:: Config\\{"b":1} {"position":"10,10"})",
             R"(:: Dir\\{"position":"10,10"})",
             R"(:: Dir\\ {"b":1}  )",
             R"(:: Ends\)",
             R"(:: Ends\\)",
             R"(:: Trail\ )",
             R"(:: \ Both\  [t])",
             R"(:: Config \{"b":1\} [t])",
             R"(:: Say "hi" [t] {"position":"1,1","size":"100,100"})",
             R"(:: A {"x":"}"} [t])",
             R"(:: A {"x":"\"}"})",
             R"(:: A {"x":1)",
             ":: A {\"b\":1} {oops}\r",
             ":: Two [a] {\"b\":1} {\"c\":2}\r",
         }) {
        const auto before = tolm_formats::header::parse_twee_header(header, 0);
        ASSERT_TRUE(before) << header;
        const std::string rewritten = update_passage_metadata_in_header(header, std::pair{1.0, 2.0},
                                                                        TextUpdate::set("g"), TextUpdate::leave());
        const auto after = tolm_formats::header::parse_twee_header(rewritten, 0);
        ASSERT_TRUE(after) << rewritten;
        EXPECT_EQ(after->name, before->name) << header << " -> " << rewritten;
        EXPECT_EQ(after->tags, before->tags) << header << " -> " << rewritten;
        const auto meta = parse_passage_metadata_from_header(rewritten);
        ASSERT_TRUE(meta) << rewritten;
        EXPECT_EQ(meta->position, (std::pair{1.0, 2.0})) << rewritten;
        EXPECT_EQ(meta->group, "g") << rewritten;
    }

    EXPECT_EQ(format_coordinate(0.1), "0.1");
    EXPECT_EQ(format_coordinate(-7.0), "-7");
    EXPECT_EQ(format_coordinate(1e300), "9223372036854775807");
    EXPECT_EQ(format_coordinate(1e-7), "0.0000001");
}
