/*
 * Compares the rope with a plain std::string that receives the same edits. After the edits the
 * texts must be equal, and expect_matches also compares the byte, character and line look-ups with
 * values counted straight from the string. The inputs include invalid and split UTF-8, because a
 * character's bytes can end up in two neighbouring chunks and must still count as one character.
 * Further tests cover clamped and reversed ranges, tree depth and the independence of copies.
 */
#include "core/rope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace {

using tolm_core::rope::Rope;

// Reference model: character starts as decode_utf8 segments the whole text.
std::vector<std::size_t> char_starts(const std::string& s) {
    std::vector<std::size_t> starts;
    // Invalid bytes must decode with a length of at least one too, or this loop would not end.
    for (std::size_t i = 0; i < s.size();) {
        starts.push_back(i);
        i += tolm_core::text::decode_utf8(s, i).length;
    }
    return starts;
}

// The ASSERT macros leave only this helper when they fail; the calling test goes on. The look-ups
// are queried at each byte offset, the end of the text included, so the cost grows with the text.
void expect_matches(const Rope& rope, const std::string& s) {
    ASSERT_EQ(rope.to_string(), s);
    ASSERT_EQ(rope.len_bytes(), s.size());
    const auto starts = char_starts(s);
    ASSERT_EQ(rope.len_chars(), starts.size());
    std::size_t ci = 0;
    // A byte inside a character maps to that character, and the end maps to the character count.
    // For "\xC3\xA9", offsets 0 and 1 give 0 and offset 2 gives 1.
    for (std::size_t b = 0; b <= s.size(); ++b) {
        while (ci + 1 < starts.size() && starts[ci + 1] <= b) ++ci;
        const std::size_t expected = b == s.size() ? starts.size() : ci;
        ASSERT_EQ(rope.byte_to_char(b), expected) << "byte " << b;
    }
    for (std::size_t c = 0; c < starts.size(); ++c) ASSERT_EQ(rope.char_to_byte(c), starts[c]);
    ASSERT_EQ(rope.char_to_byte(starts.size()), s.size());
    std::size_t lines = 0;
    for (std::size_t b = 0; b <= s.size(); ++b) {
        ASSERT_EQ(rope.byte_to_line(b), lines) << "byte " << b;
        // A line break belongs to the line it ends, so the count rises only after its own offset
        // was checked; the next line starts one byte later.
        if (b < s.size() && s[b] == '\n') {
            ++lines;
            ASSERT_EQ(rope.line_to_byte(lines), b + 1);
        }
    }
    ASSERT_EQ(rope.len_lines(), lines + 1);
    ASSERT_EQ(rope.line_to_byte(lines + 1), s.size());
}

TEST(Rope, SmallTextsIndexLikeTheReference) {
    const std::vector<std::string> texts = {
        "",
        "abc",
        "\xEF\xBB\xBF:: Start\r\nHello\r\n",       // byte-order mark and CRLF
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n",  // 2-, 3- and 4-byte characters
        "a\x80" "b\xC3\n\xE2\x82" "c\xFF\xF0\x9F\x98",  // stray, truncated and invalid bytes
        "\x80\x80\x80\x80\x80",
        "\n\n\n",
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        expect_matches(Rope(t), t);
    }
}

TEST(Rope, RandomEditsMatchAStringModel) {
    // Pieces mix ASCII, multi-byte characters, halves of characters and line
    // breaks, so edits keep creating and splitting sequences at chunk seams.
    const std::vector<std::string> pieces = {"a", "xyz", "\n", "\r\n", "\xC3\xA9", "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80", "\xE2", "\x82\xAC", "\x80", "\xFF",
                                             std::string(700, 'q'), std::string(1500, 'w')};
    // The fixed seed and the plain remainders repeat the same edits in each run; a standard
    // distribution could differ between libraries.
    std::mt19937 rng(1234);
    std::string model;
    for (int i = 0; i < 300; ++i) model += pieces[rng() % pieces.size()];
    Rope rope(model);
    for (int step = 0; step < 400; ++step) {
        std::string ins;
        const int n = static_cast<int>(rng() % 5);
        for (int k = 0; k < n; ++k) ins += pieces[rng() % pieces.size()];
        // The start may lie up to 9 bytes past the end. The rope gets the raw range and must clamp
        // it itself, while s and e clamp it for the string, whose replace throws on a start past
        // the end.
        const std::size_t a = rng() % (model.size() + 10);
        const std::size_t len = rng() % 4 == 0 ? rng() % 1200 : rng() % 8;
        const std::size_t s = std::min(a, model.size());
        const std::size_t e = std::min(a + len, model.size());
        rope.replace_bytes(a, a + len, ins);
        model.replace(s, e - s, ins);
        ASSERT_EQ(rope.to_string(), model) << "step " << step;
        if (step % 50 == 0) expect_matches(rope, model);
    }
    // With few chunks the edits would hardly ever touch a seam, and the test would prove little.
    EXPECT_GT(rope.chunk_count(), 20u) << model.size();
    expect_matches(rope, model);
}

TEST(Rope, HalvesOfACharacterMeetAcrossChunkSeams) {
    // Put the two halves of "\xE2\x82\xAC" on both sides of every seam, in
    // both orders of insertion: the joined character must count as one.
    std::string model(5000, 'a');
    Rope rope(model);
    std::vector<std::size_t> seams;
    std::size_t off = 0;
    rope.for_each_chunk([&](std::string_view c) {
        off += c.size();
        seams.push_back(off);
    });
    // The last offset is the end of the text, not a seam between two chunks.
    seams.pop_back();
    ASSERT_GE(seams.size(), 3u);
    // Working from the back keeps the earlier offsets valid, since each insertion shifts only what
    // follows it.
    for (std::size_t i = seams.size(); i-- > 0;) {
        const std::size_t at = seams[i];
        if (i % 2 == 0) {
            rope.replace_bytes(at, at, "\x82\xAC");
            rope.replace_bytes(at, at, "\xE2");
        } else {
            rope.replace_bytes(at, at, "\xE2");
            rope.replace_bytes(at + 1, at + 1, "\x82\xAC");
        }
        model.insert(at, "\xE2\x82\xAC");
    }
    expect_matches(rope, model);
    EXPECT_EQ(rope.len_chars(), 5000 + seams.size());
}

TEST(Rope, CharacterEditsWorkOnCharacterIndices) {
    Rope rope("h\xC3\xA9llo");
    rope.insert(2, "\xE2\x82\xAC");
    EXPECT_EQ(rope.to_string(), "h\xC3\xA9\xE2\x82\xACllo");
    // Characters 1 and 2 are the two multi-byte ones, five bytes in all; the end index is
    // exclusive.
    rope.remove(1, 3);
    EXPECT_EQ(rope.to_string(), "hllo");
    rope.remove(3, 1);  // reversed: nothing
    rope.remove(2, 99);
    EXPECT_EQ(rope.to_string(), "hl");
    rope.insert(99, "!");
    EXPECT_EQ(rope.to_string(), "hl!");
    rope.remove(0, 3);
    EXPECT_TRUE(rope.empty());
    // An emptied rope keeps no chunk, and the next insertion has to work from that state.
    EXPECT_EQ(rope.chunk_count(), 0u);
    rope.insert(0, "again");
    EXPECT_EQ(rope.to_string(), "again");
}

TEST(Rope, LargeTextsStayBalancedAndChunked) {
    // A single 100 KB line, then a 2 MB text edited at many places.
    const std::string line(100 * 1024, 'x');
    Rope one(line);
    EXPECT_EQ(one.len_lines(), 1u);
    EXPECT_GT(one.chunk_count(), 50u);
    one.replace_bytes(50000, 50001, "\n");
    EXPECT_EQ(one.len_lines(), 2u);
    EXPECT_EQ(one.line_to_byte(1), 50001u);

    std::string big;
    for (int i = 0; i < 40000; ++i) big += "line \xC3\xA9 number " + std::to_string(i) + "\n";
    Rope rope(big);
    for (std::size_t i = 0; i < 2000; ++i) {
        // The offset is below the current size, so the string's replace cannot throw, and both
        // sides cut the three bytes short at the end. An edit may also split the two-byte
        // character.
        const std::size_t at = (i * 7919) % big.size();
        rope.replace_bytes(at, at + 3, "ab");
        big.replace(at, 3, "ab");
    }
    EXPECT_EQ(rope.to_string(), big);
    EXPECT_LT(rope.depth(), 64u) << "chunks " << rope.chunk_count();
    EXPECT_EQ(rope.slice_bytes(1000, 1200), big.substr(1000, 200));
    EXPECT_EQ(rope.slice_bytes(big.size() - 5, big.size() + 100), big.substr(big.size() - 5));
}

TEST(Rope, CopiesAreIndependent) {
    Rope a(std::string(5000, 'a'));
    Rope b = a;
    b.replace_bytes(10, 20, "B");
    EXPECT_EQ(a.len_bytes(), 5000u);
    // Ten bytes give way to one: 5000 - 10 + 1 = 4991.
    EXPECT_EQ(b.len_bytes(), 4991u);
    EXPECT_FALSE(a == b);
    a = b;
    EXPECT_TRUE(a == b);
    std::string chunks;
    a.for_each_chunk([&](std::string_view c) { chunks.append(c); });
    EXPECT_EQ(chunks, b.to_string());
}

}  // namespace
