/*
 * Follows semantic tokens from the format plugins' byte ranges to the answer sent to the client.
 * `convert_semantic_tokens` adds each group's base and cuts the tokens at line breaks into pieces
 * with UTF-16 columns, keeping their order; `encode_semantic_tokens` then sorts the pieces,
 * resolves overlaps and writes them as deltas, which `decode` here turns back into absolute
 * positions for comparison. The request tests fill the maps of one locked state with token groups,
 * texts and versions, and must let go of the write guard before asking. Long and random inputs are
 * checked against slow direct counts written out in the tests.
 */
#include "server/handlers/semantic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::semantic {
namespace {

using tolm_formats::plugin::FormatToken;
using tolm_formats::plugin::PassageTokenGroup;
using tolm_formats::plugin::SemanticTokenModifier;
using tolm_formats::plugin::SemanticTokenType;

// Written as a literal, so moving `link` within the legend makes the expectations here fail.
constexpr std::uint32_t kLink = 2;   // legend position of `link`
constexpr std::uint32_t kMacro = 7;  // legend position of `macro`

PassageTokenGroup group(std::size_t base, std::vector<FormatToken> tokens) {
    return PassageTokenGroup{"P", std::move(tokens), base};
}

FormatToken link(std::size_t start, std::size_t length) { return FormatToken{start, length, SemanticTokenType::Link, {}}; }

TEST(ConvertSemanticTokens, CutsTokensPerLineAndCountsUtf16) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<PassageTokenGroup> groups;
        std::vector<AbsoluteToken> expected;
    };
    const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // An expected piece is line, column, length, type, modifiers. For `link(1, 8)` on
    // "abc\ndef\ngh" the bytes 1 to 9 are "bc", a newline, "def", a newline and "g", so the
    // lengths are 2, 3 and 1: line breaks use up the token's bytes but give no units. With
    // `SIZE_MAX` the sum of base and start overflows, and the token has to count as past the end.
    // The last case shows that pieces keep the order of groups and tokens; sorting is left to the
    // encoder.
    const Case cases[] = {
        {"one token on one line", "ab cd", {group(0, {link(3, 2)})}, {{0, 3, 2, kLink, 0}}},
        {"base offset is added", "xx\nab cd", {group(3, {link(3, 2)})}, {{1, 3, 2, kLink, 0}}},
        {"three lines give three pieces",
         "abc\ndef\ngh",
         {group(0, {link(1, 8)})},
         {{0, 1, 2, kLink, 0}, {1, 0, 3, kLink, 0}, {2, 0, 1, kLink, 0}}},
        {"empty middle line gives nothing", "ab\n\ncd", {group(0, {link(1, 4)})}, {{0, 1, 1, kLink, 0}, {2, 0, 1, kLink, 0}}},
        {"token ending right after a newline stays on its line", "ab\ncd", {group(0, {link(0, 3)})}, {{0, 0, 2, kLink, 0}}},
        {"a newline alone gives nothing", "ab\ncd", {group(0, {link(2, 1)})}, {}},
        {"a line break of \"\\r\\n\" gives nothing", "ab\r\ncd", {group(0, {link(2, 2)})}, {}},
        {"a token ends before \"\\r\\n\"", "ab\r\ncd", {group(0, {link(0, 5)})},
         {{0, 0, 2, kLink, 0}, {1, 0, 1, kLink, 0}}},
        {"a lone carriage return ends a line", "ab\rcd\re", {group(0, {link(1, 5)})},
         {{0, 1, 1, kLink, 0}, {1, 0, 2, kLink, 0}}},
        {"astral character before the token", astral + "ab", {group(0, {link(4, 2)})}, {{0, 2, 2, kLink, 0}}},
        {"astral character inside the token", "a" + astral + "b", {group(0, {link(0, 6)})}, {{0, 0, 4, kLink, 0}}},
        {"zero-length token dropped", "abc", {group(0, {link(1, 0)})}, {}},
        {"token past the end dropped", "abc", {group(0, {link(3, 2)})}, {}},
        {"token running past the end is cut", "abc", {group(0, {link(1, 10)})}, {{0, 1, 2, kLink, 0}}},
        {"huge offsets do not wrap", "abc", {group(SIZE_MAX, {link(SIZE_MAX, 2)})}, {}},
        {"empty text", "", {group(0, {link(0, 2)})}, {}},
        // Each byte of a cut character counts as one unit on its side of the cut.
        {"boundary inside a character does not fail", "\xC3\xA9x", {group(0, {link(1, 2)})}, {{0, 1, 2, kLink, 0}}},
        {"groups then tokens in order",
         "abcdef",
         {group(0, {link(4, 1), link(0, 1)}), group(2, {FormatToken{0, 1, SemanticTokenType::Macro,
                                                                    SemanticTokenModifier::Static}})},
         {{0, 4, 1, kLink, 0}, {0, 0, 1, kLink, 0}, {0, 2, 1, kMacro, 16}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert_semantic_tokens(c.text, c.groups), c.expected) << c.name;
    }
}

TEST(ConvertSemanticTokens, ColumnsOnALongLineStayRightOutOfOrder) {
    // Tokens arrive descending and ascending on one line; the column cache
    // must not carry a count from a later offset to an earlier one.
    const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9 abc def\nxyz";
    // Three two-byte letters put each later offset on the line three ahead of its column: byte 11
    // is column 8, byte 7 is 4, byte 13 is 10. Byte 16 is on the second line, at column 1, and its
    // token is cut from 3 to 2 units by the end of the text.
    const std::vector<PassageTokenGroup> groups{group(0, {link(11, 3), link(7, 3), link(13, 1), link(16, 3)})};
    const std::vector<AbsoluteToken> expected{
        {0, 8, 3, kLink, 0}, {0, 4, 3, kLink, 0}, {0, 10, 1, kLink, 0}, {1, 1, 2, kLink, 0}};
    EXPECT_EQ(convert_semantic_tokens(text, groups), expected);
}

TEST(ConvertSemanticTokens, LongLinesWithJumpsAndLongPiecesMatchDirectCounting) {
    std::string line;
    // A cycle of three steps adds 4 + 2 + 2 bytes but 2 + 1 + 2 UTF-16 units, so the line ends up
    // at 40000 bytes and 25000 units, and a column taken from bytes would show at once.
    for (int i = 0; line.size() < 40000; ++i) line += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : (i % 3 == 1) ? "\xC3\xA9" : "ab";
    const std::string text = line + "\n" + line;
    // Character starts of the text, for tokens that begin and end on them.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx; any other byte starts a character. The
        // newline between the two lines is among the starts.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    std::vector<FormatToken> tokens;
    for (std::size_t k = 0; k < 400; ++k) {
        // Stepping by large factors modulo the count scatters the tokens back and forth over both
        // lines, the same way on each run.
        const std::size_t a = starts[(k * 7919) % starts.size()];
        const std::size_t b = starts[(k * 104729 + 13) % starts.size()];
        // Ordering the two ends keeps the unsigned length from wrapping. If they coincide the
        // token is empty, and the reference loop below skips it as the converter drops it.
        tokens.push_back(link(std::min(a, b), std::max(a, b) - std::min(a, b)));
    }
    const auto got = convert_semantic_tokens(text, {group(0, tokens)});
    std::vector<AbsoluteToken> expected;
    const std::size_t second = line.size() + 1;
    // The reference: counts the units from the start of the offset's line anew each time, with
    // nothing kept between calls.
    const auto column = [&](std::size_t offset) {
        const std::size_t from = offset >= second ? second : 0;
        return helpers::position::utf16_len(std::string_view(text).substr(from, offset - from));
    };
    for (const auto& t : tokens) {
        const std::size_t start = t.start, end = t.start + t.length;
        if (start >= end) continue;
        if (start < line.size()) {
            const std::size_t piece_end = std::min(end, line.size());
            expected.push_back({0, column(start), column(piece_end) - column(start), kLink, 0});
        }
        // Strict, since a token ending at `second` covers the newline as its last byte and nothing
        // of the second line.
        if (end > second) {
            const std::size_t piece_start = std::max(start, second);
            expected.push_back({1, column(piece_start), column(end) - column(piece_start), kLink, 0});
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(EncodeSemanticTokens, SortsAndEncodesDeltas) {
    // At column 5 the token of length 1 wins and the one of length 2 keeps only column 6. The
    // sorted starts 1, 5, 6 become 1, 4, 1 as deltas, and the piece two lines down gives its
    // column 4 whole.
    const std::vector<AbsoluteToken> tokens{
        {2, 4, 1, 9, 0},  // later line, absolute column
        {0, 5, 2, 1, 0},
        {0, 1, 3, 2, 4},
        {0, 5, 1, 7, 0},  // starts with an earlier, longer one: inside it
    };
    const std::vector<SemanticToken> expected{
        {0, 1, 3, 2, 4}, {0, 4, 1, 7, 0}, {0, 1, 1, 1, 0}, {2, 4, 1, 9, 0}};
    EXPECT_EQ(encode_semantic_tokens(tokens), expected);
    EXPECT_TRUE(encode_semantic_tokens({}).empty());
}

// The pieces of an encoding, back in absolute positions.
std::vector<AbsoluteToken> decode(const std::vector<SemanticToken>& encoded) {
    std::vector<AbsoluteToken> out;
    std::uint32_t line = 0, column = 0;
    for (const auto& t : encoded) {
        // `delta_start` counts from the previous token only on the same line; after a line change
        // it is the column itself.
        column = t.delta_line == 0 ? column + t.delta_start : t.delta_start;
        line += t.delta_line;
        out.push_back({line, column, t.length, t.token_type, t.token_modifiers_bitset});
    }
    return out;
}

TEST(EncodeSemanticTokens, OverlapsAreCutSoThatTheInnerTokenWins) {
    struct Case {
        const char* name;
        std::vector<AbsoluteToken> tokens;
        std::vector<AbsoluteToken> expected;
    };
    // In the first case columns 0 to 10 are split by 3 to 7, leaving 0 to 3 and 7 to 10, both with
    // the outer token's modifiers. In a partial overlap the earlier start loses its tail: 0 to 5
    // becomes 0 to 3. At the very same place the token listed first vanishes, so the result can
    // have fewer pieces than there were tokens, or more.
    const Case cases[] = {
        {"inner token splits the outer", {{0, 0, 10, 1, 4}, {0, 3, 4, 2, 0}},
         {{0, 0, 3, 1, 4}, {0, 3, 4, 2, 0}, {0, 7, 3, 1, 4}}},
        {"inner listed first", {{0, 3, 4, 2, 0}, {0, 0, 10, 1, 0}},
         {{0, 0, 3, 1, 0}, {0, 3, 4, 2, 0}, {0, 7, 3, 1, 0}}},
        {"same start: the shorter is inner", {{0, 2, 3, 2, 0}, {0, 2, 6, 1, 0}}, {{0, 2, 3, 2, 0}, {0, 5, 3, 1, 0}}},
        {"same place: the later wins", {{0, 1, 2, 1, 0}, {0, 1, 2, 2, 0}}, {{0, 1, 2, 2, 0}}},
        {"partial overlap: the later start wins", {{0, 0, 5, 1, 0}, {0, 3, 5, 2, 0}},
         {{0, 0, 3, 1, 0}, {0, 3, 5, 2, 0}}},
        {"inner ending with the outer", {{0, 0, 6, 1, 0}, {0, 2, 4, 2, 0}}, {{0, 0, 2, 1, 0}, {0, 2, 4, 2, 0}}},
        {"three levels",
         {{0, 0, 12, 1, 0}, {0, 2, 8, 2, 0}, {0, 4, 2, 3, 0}},
         {{0, 0, 2, 1, 0}, {0, 2, 2, 2, 0}, {0, 4, 2, 3, 0}, {0, 6, 4, 2, 0}, {0, 10, 2, 1, 0}}},
        {"two inner tokens side by side",
         {{0, 0, 9, 1, 0}, {0, 1, 2, 2, 0}, {0, 3, 2, 3, 0}},
         {{0, 0, 1, 1, 0}, {0, 1, 2, 2, 0}, {0, 3, 2, 3, 0}, {0, 5, 4, 1, 0}}},
        {"touching tokens do not overlap", {{0, 0, 3, 1, 0}, {0, 3, 3, 2, 0}}, {{0, 0, 3, 1, 0}, {0, 3, 3, 2, 0}}},
        {"an outer token does not reach the next line",
         {{0, 0, 5, 1, 0}, {1, 0, 2, 2, 0}, {1, 1, 3, 3, 0}},
         {{0, 0, 5, 1, 0}, {1, 0, 1, 2, 0}, {1, 1, 3, 3, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(encode_semantic_tokens(c.tokens)), c.expected) << c.name;
}

class SemanticTokensFull : public ::testing::Test {
protected:
    // The parameter hides the field `uri`, which lets a test ask with another spelling of the same
    // address.
    json request(const std::string& uri) { return semantic_tokens_full(lock, {{"textDocument", {{"uri", uri}}}}); }
    state::StateLock lock;
    const std::string uri = "file:///story/a.tw";
};

TEST_F(SemanticTokensFull, AnswersFromTheThreeCaches) {
    EXPECT_TRUE(request(uri).is_null()) << "no token groups: null";
    {
        auto w = lock.write();
        w->token_groups[uri] = {group(0, {link(0, 2), link(3, 2)})};
    }
    EXPECT_EQ(request(uri), json({{"data", json::array()}})) << "groups without text: empty data, no resultId";
    {
        auto w = lock.write();
        w->open_documents[uri] = "ab\ncd";
    }
    EXPECT_EQ(request(uri), json({{"data", {0, 0, 2, kLink, 0, 1, 0, 2, kLink, 0}}}));
    // The version is signed, and `resultId` is its decimal text with the sign.
    const std::pair<std::int32_t, const char*> versions[] = {{7, "7"}, {-3, "-3"}};
    for (const auto& [version, id] : versions) {
        // The temporary guard lives until the semicolon, so the next line finds the lock free.
        lock.write()->document_versions[uri] = version;
        EXPECT_EQ(request(uri)["resultId"], id);
    }
    // The key is normalised: a localhost file URI finds the same document.
    EXPECT_EQ(request("file://localhost/story/a.tw")["resultId"], "-3");
    // Parameters that are no object are answered with null, not with an exception.
    EXPECT_TRUE(semantic_tokens_full(lock, json::array()).is_null());
}

TEST_F(SemanticTokensFull, EmptyDocumentWithGroupsAnswersEmptyDataWithVersion) {
    {
        auto w = lock.write();
        w->token_groups[uri] = {group(0, {link(0, 2)})};
        // An empty text still counts as known text: unlike a missing one, it lets the version
        // through as `resultId`.
        w->open_documents[uri] = "";
        w->document_versions[uri] = 4;
    }
    EXPECT_EQ(request(uri), json({{"data", json::array()}, {"resultId", "4"}}));
}

// The tokens of a Harlowe story, as the Harlowe plugin parses them, come
// back from the request at their lines and UTF-16 columns.
TEST_F(SemanticTokensFull, HarloweStoryTokens) {
    // On its line the link has 11 bytes before it but 8 UTF-16 units (4 + 1 + 2 + 1), so the
    // column 8 expected below cannot come from a byte count.
    const std::string text = ":: Start\nCafé \xF0\x9F\x98\x80 [[Go->Next]]\n(set: $x to 1)\n\n:: Next\nEnd.\n";
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    auto parsed = registry.get_mut(tolm_core::passage::StoryFormat::Harlowe)->parse_mut(uri, text);
    ASSERT_FALSE(parsed.token_groups.empty());
    {
        auto w = lock.write();
        w->token_groups[uri] = parsed.token_groups;
        w->open_documents[uri] = text;
        w->document_versions[uri] = 2;
    }
    const json answer = request(uri);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["resultId"], "2");
    const auto& data = answer["data"];
    ASSERT_EQ(data.size() % 5, 0u);
    // Decode back to absolute positions.
    std::vector<AbsoluteToken> tokens;
    std::uint32_t line = 0, column = 0;
    for (std::size_t i = 0; i < data.size(); i += 5) {
        const std::uint32_t dl = data[i], ds = data[i + 1];
        column = dl == 0 ? column + ds : ds;
        line += dl;
        tokens.push_back({line, column, data[i + 2], data[i + 3], data[i + 4]});
    }
    // Ignores the modifiers, so the last number of a wanted token has no effect.
    auto has = [&](AbsoluteToken wanted) {
        for (const auto& t : tokens) {
            if (t.line == wanted.line && t.start == wanted.start && t.length == wanted.length &&
                t.token_type == wanted.token_type) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has({0, 0, 2, 4, 0})) << answer;        // "::" of the special Start passage
    EXPECT_TRUE(has({1, 8, 12, kLink, 0})) << answer;   // [[Go->Next]] after "Café 😀 "
    EXPECT_TRUE(has({4, 0, 2, 0, 0})) << answer;        // second header
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        EXPECT_TRUE(tokens[i - 1].line < tokens[i].line ||
                    (tokens[i - 1].line == tokens[i].line && tokens[i - 1].start <= tokens[i].start));
    }
}

}  // namespace
}  // namespace tolm_server::handlers::semantic

namespace tolm_server::handlers::semantic {
namespace {

// The reply written as text is the same answer as the tree, in every case of
// the caches, and a cancelled request stops with the cancellation error.
TEST_F(SemanticTokensFull, TextReplyEqualsTheTreeAndStopsWhenCancelled) {
    const json params{{"textDocument", {{"uri", uri}}}};
    // An `ASSERT` here leaves only the lambda, so a failed stage does not stop the stages after
    // it.
    auto same = [&](const char* when) {
        const jsonrpc::Reply reply = semantic_tokens_reply(lock, params, {});
        ASSERT_TRUE(reply.ok()) << when;
        EXPECT_EQ(reply.result(), request(uri)) << when;
    };
    same("no groups");
    const std::string text = ":: Start\nCaf\xC3\xA9 \xF0\x9F\x98\x80 [[Go->Next]]\n(set: $x to \"a\\\"b\")\n\n:: Next\nEnd.\n";
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    auto parsed = registry.get_mut(tolm_core::passage::StoryFormat::Harlowe)->parse_mut(uri, text);
    // From here each step adds one of the three caches, in the order groups, text, version, and
    // compares the two answers again.
    lock.write()->token_groups[uri] = parsed.token_groups;
    same("groups without text");
    lock.write()->open_documents[uri] = text;
    same("text without version");
    lock.write()->document_versions[uri] = 12;
    same("text and version");

    // Enough tokens for the flag to be asked; it says cancelled at once.
    std::vector<FormatToken> many;
    // The starts cycle through 0, 1 and 2, so the tokens lie within the text set above and overlap
    // heavily.
    for (std::size_t i = 0; i < 10000; ++i) many.push_back(link(i % 3, 1));
    lock.write()->token_groups[uri] = {group(0, many)};
    const jsonrpc::Reply cancelled = semantic_tokens_reply(lock, params, [] { return true; });
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code, jsonrpc::error_code::request_cancelled);
}

}  // namespace
}  // namespace tolm_server::handlers::semantic

namespace tolm_server::handlers::semantic {
namespace {

// Runs in and out of order, ties and overlaps included: the same pieces as
// painting each column with the innermost token over it (the latest start,
// then the shortest, then the latest listed) and joining equal neighbours.
TEST(EncodeSemanticTokens, MergesOrderedRunsAndCutsOverlapsLikePaintingColumns) {
    // The seed is fixed and the standard defines the output of `mt19937`, so a failing round
    // number leads to the same tokens on each run.
    std::mt19937 rng(5);
    // A start of at most 5 and a length of at most 4 end by column 9, so ten columns hold each
    // token.
    constexpr std::uint32_t kLines = 12, kColumns = 10;
    for (int round = 0; round < 200; ++round) {
        std::vector<AbsoluteToken> tokens;
        const int count = static_cast<int>(rng() % 120);
        for (int i = 0; i < count; ++i) {
            // The index serves as the type, so each expected piece names its token and pieces of
            // two tokens cannot be mistaken for one.
            tokens.push_back({static_cast<std::uint32_t>(rng() % kLines), static_cast<std::uint32_t>(rng() % 6),
                              1 + static_cast<std::uint32_t>(rng() % 4), static_cast<std::uint32_t>(i), 0});
            // About two in three tokens are lifted to at least the line of the one before; the
            // starts stay random, so ties and overlaps remain.
            if (rng() % 3 != 0 && i > 0) {  // mostly ascending runs
                tokens.back().line = std::max(tokens.back().line, tokens[i - 1].line);
            }
        }
        std::vector<AbsoluteToken> expected;
        for (std::uint32_t line = 0; line < kLines; ++line) {
            int previous = -1;
            for (std::uint32_t column = 0; column < kColumns; ++column) {
                int owner = -1;
                for (int i = 0; i < count; ++i) {
                    const AbsoluteToken& t = tokens[i];
                    if (t.line != line || column < t.start || column >= t.start + t.length) continue;
                    if (owner < 0) {
                        owner = i;
                        continue;
                    }
                    const AbsoluteToken& o = tokens[owner];
                    // The greater tuple is the inner token. The length is negated so that the
                    // shorter compares greater: start 2, length 1 gives (2, -1) and beats start 2,
                    // length 3 with (2, -3). On a full tie the higher index decides.
                    if (std::tuple(t.start, -static_cast<int>(t.length), i) >
                        std::tuple(o.start, -static_cast<int>(o.length), owner)) {
                        owner = i;
                    }
                }
                // A token that resumes after an inner one finds another `previous` and opens a new
                // piece, which is how an outer token comes out in two parts.
                if (owner >= 0 && owner == previous) {
                    ++expected.back().length;
                } else if (owner >= 0) {
                    expected.push_back({line, column, 1, tokens[owner].token_type, 0});
                }
                // Set for uncovered columns too, so a gap ends the piece.
                previous = owner;
            }
        }
        ASSERT_EQ(decode(encode_semantic_tokens(tokens)), expected) << "round " << round;
    }
}

}  // namespace
}  // namespace tolm_server::handlers::semantic

namespace tolm_server::handlers::semantic {
namespace {

using tolm_core::passage::StoryFormat;

// Takes a copy, as it sorts. After sorting, looking at neighbours is enough: if a piece reaches
// into a later one on its line, it also reaches into the next, whose start is no greater.
bool any_overlap(std::vector<AbsoluteToken> pieces) {
    std::stable_sort(pieces.begin(), pieces.end(), [](const AbsoluteToken& a, const AbsoluteToken& b) {
        return a.line != b.line ? a.line < b.line : a.start < b.start;
    });
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].line == pieces[i - 1].line && pieces[i].start < pieces[i - 1].start + pieces[i - 1].length) {
            return true;
        }
    }
    return false;
}

// Each format's tokens of a passage whose constructs nest or repeat on one
// line: they overlap as the plugin gives them, and once encoded no two do,
// the inner construct showing where they meet.
TEST(EncodeSemanticTokens, NestedConstructsOfEveryFormatComeOutWithoutOverlaps) {
    struct Case {
        StoryFormat format;
        std::string body;         // one line, after ":: Start\n"
        std::string inner;        // text of an inner construct
        std::size_t occurrence;   // which occurrence of `inner` (0 = first)
        SemanticTokenType type;   // its token type
    };
    // In the first body each `<<include $n>>` is 14 characters long, so occurrence 1 of `$n` is at
    // 15 + 10 = column 25, in the second of two identical constructs.
    const Case cases[] = {
        {StoryFormat::SugarCube, "<<include $n>> <<include $n>>", "$n", 1, SemanticTokenType::Variable},
        {StoryFormat::Harlowe, "(if: $x)[(set: $y to (a: 1))] (link: \"Go\")[[Next]]", "$y", 0,
         SemanticTokenType::Variable},
        {StoryFormat::Snowman, "<% if (s.x) { %>[[Go->Next]]<% } %> <%= s.name %>", "s.name", 0,
         SemanticTokenType::Variable},
    };
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        const std::string text = ":: Start\n" + c.body + "\n\n:: Next\nEnd.\n";
        const auto groups = registry.get_mut(c.format)->parse_mut("file:///s.tw", text).token_groups;
        const auto pieces = convert_semantic_tokens(text, groups);
        // Guards the premise: if the plugin gave no overlap, the check after encoding would prove
        // nothing.
        EXPECT_TRUE(any_overlap(pieces)) << tolm_core::passage::to_string(c.format) << ": no nesting to resolve";
        const auto encoded = decode(encode_semantic_tokens(pieces));
        EXPECT_FALSE(any_overlap(encoded)) << tolm_core::passage::to_string(c.format);
        std::size_t at = c.body.find(c.inner);
        for (std::size_t k = 0; k < c.occurrence; ++k) at = c.body.find(c.inner, at + 1);
        ASSERT_NE(at, std::string::npos);
        const auto column = static_cast<std::uint32_t>(at);
        const auto covering = std::find_if(encoded.begin(), encoded.end(), [&](const AbsoluteToken& t) {
            return t.line == 1 && t.start <= column && column < t.start + t.length;
        });
        ASSERT_NE(covering, encoded.end()) << tolm_core::passage::to_string(c.format);
        EXPECT_EQ(covering->token_type, tolm_formats::plugin::legend_index(c.type))
            << tolm_core::passage::to_string(c.format);
    }
}

// On a path through an element, the names after the index are the
// element's properties; the index itself is a number, no property.
TEST(EncodeSemanticTokens, AnElementsIndexIsNoPropertyAndItsNamesAre) {
    const std::string body = "<<set $actors[0].active to $hero.hp + $args[2]>>";
    const std::string text = ":: Start\n" + body + "\n";
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    const auto groups = registry.get_mut(StoryFormat::SugarCube)->parse_mut("file:///s.tw", text).token_groups;
    const auto encoded = decode(encode_semantic_tokens(convert_semantic_tokens(text, groups)));
    // Looks up the type at the first occurrence of `inner` in `body`; no value means that no token
    // covers it. Encoded pieces are expected not to overlap, so the first hit decides.
    const auto type_at = [&](std::string_view inner) -> std::optional<std::uint32_t> {
        const auto column = static_cast<std::uint32_t>(body.find(inner));
        for (const AbsoluteToken& t : encoded) {
            if (t.line == 1 && t.start <= column && column < t.start + t.length) return t.token_type;
        }
        return std::nullopt;
    };
    const auto property = tolm_formats::plugin::legend_index(SemanticTokenType::Property);
    EXPECT_EQ(type_at("active"), property);
    EXPECT_EQ(type_at("hp"), property);
    // The bracket ties the search to the index digit. An index without any token passes as well,
    // since no value differs from `property`.
    EXPECT_NE(type_at("0]"), property);
    EXPECT_NE(type_at("2]"), property);
}

// A `link` token is left out exactly where the caller names a link that is
// no link (a plain hook); the other tokens there stay.
TEST(ConvertSemanticTokens, LinkTokensOfPlainHooksAreLeftOut) {
    const std::string text = "x [Yes] [Go]";
    const std::vector<PassageTokenGroup> groups{
        group(0, {FormatToken{2, 5, SemanticTokenType::Keyword, {}}, link(2, 5), link(8, 4)})};
    // Ranges are start and end, not length: {2, 7} is the link at 2 of length 5 and removes it,
    // while {3, 6} only lies within it and matches no token.
    const std::vector<tolm_core::ByteRange> plain{{2, 7}, {3, 6}};
    const std::vector<AbsoluteToken> expected{{0, 2, 5, 10, 0}, {0, 8, 4, kLink, 0}};
    EXPECT_EQ(convert_semantic_tokens(text, groups, {}, nullptr, plain), expected);
}

// A macro name marked deprecated keeps the mark only where the story's
// version has the macro deprecated: <<silently>> is plain in 2.36.1, <<click>>
// is deprecated in every version, and a story that names none keeps them all.
TEST(ConvertSemanticTokens, DeprecationMarksFollowTheStorysVersion) {
    using tolm_core::workspace::FormatVersion;
    const std::string text = "<<silently>><<click>>";
    const auto deprecated = [](std::size_t start, std::size_t length) {
        return FormatToken{start, length, SemanticTokenType::Macro, SemanticTokenModifier::Deprecated};
    };
    // `silently` starts behind "<<" at 2; its macro ends at 12, so `click` starts at 14.
    const std::vector<PassageTokenGroup> groups{group(0, {deprecated(2, 8), deprecated(14, 5)})};
    const std::uint32_t mark = tolm_formats::plugin::bit(SemanticTokenModifier::Deprecated);
    // The two numbers are the expected modifiers of `silently` and `click`. Only the modifier
    // changes with the version; the token itself stays in each case.
    const std::tuple<std::optional<FormatVersion>, std::uint32_t, std::uint32_t> cases[] = {
        {FormatVersion{2, 36, 1}, 0, mark},
        {FormatVersion{2, 37, 3}, mark, mark},
        {std::nullopt, mark, mark},
    };
    for (const auto& [version, silently, click] : cases) {
        const std::vector<AbsoluteToken> expected{{0, 2, 8, kMacro, silently}, {0, 14, 5, kMacro, click}};
        EXPECT_EQ(convert_semantic_tokens(text, groups, {}, nullptr, {}, version), expected);
    }
}

}  // namespace
}  // namespace tolm_server::handlers::semantic
