/*
 * Checks how a document takes a snapshot of its text and how edits given as byte ranges change
 * that snapshot. Most tests start from document_with, then send edits through
 * apply_incremental_change, which gets the new version and a list of edits and returns the new
 * text, or nothing when there is no snapshot. The last test covers the lookup of the story's data
 * and title passages by name.
 */
#include "core/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tolm_core::document::ByteEdit;
using tolm_core::document::Document;
using tolm_core::document::DocumentSnapshot;
using tolm_core::passage::Passage;
using tolm_core::passage::StoryFormat;

Passage named(std::string name) {
    Passage p;
    p.name = std::move(name);
    return p;
}

// The snapshot is taken last, so that it is made from the uri, the names and version 3 already in
// place.
Document document_with(std::string text) {
    Document d;
    d.uri = "file:///story/a.tw";
    d.passages = {named("Start"), named("Next")};
    d.version = 3;
    d.format = StoryFormat::Harlowe;
    d.set_snapshot_from_text(text);
    return d;
}

// Each call works on a fresh document, so one case can't affect the next. value() throws when no
// text comes back, which fails the test instead of comparing against nothing.
std::string apply_one(const std::string& text, std::size_t start, std::size_t end, std::string with) {
    Document d = document_with(text);
    const std::vector<ByteEdit> edits = {{start, end, std::move(with)}};
    return d.apply_incremental_change(4, edits).value();
}

TEST(DocumentSnapshot, FromDocumentCopiesIdentityNamesAndVersion) {
    const Document d = document_with(":: Start\nHi\n");
    ASSERT_TRUE(d.snapshot.has_value());
    EXPECT_EQ(d.snapshot->uri, d.uri);
    EXPECT_EQ(d.snapshot->text.to_string(), ":: Start\nHi\n");
    EXPECT_EQ(d.snapshot->passage_names, (std::vector<std::string>{"Start", "Next"}));
    EXPECT_EQ(d.snapshot->version, 3);
}

TEST(DocumentSnapshot, ApplyChangeCases) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t start, end;
        std::string with;
        std::string expected;
    };
    // Offsets count bytes. One past the end counts as the end, one inside a character moves back
    // to its first byte, and an end before the start removes nothing: {4, 2, "X"} on abcdef gives
    // abcdXef. Some literals are split before the b because a hex escape takes in every hex digit
    // that follows it.
    const std::vector<Case> cases = {
        {"insert in the middle", "abcdef", 3, 3, "X", "abcXdef"},
        {"delete everything", "abcdef", 0, 6, "", ""},
        {"both offsets past the end append", "abcdef", 40, 90, "!", "abcdef!"},
        {"end past the end clamps", "abcdef", 4, 90, "", "abcd"},
        // "é" is C3 A9 at bytes 1-2; a start inside it removes from its start.
        {"start inside a character", "a\xC3\xA9z", 2, 3, "", "az"},
        // An end inside a character maps to that character, which stays.
        {"end inside a character", "a\xC3\xA9z", 0, 2, "", "\xC3\xA9z"},
        {"reversed range inserts at the start", "abcdef", 4, 2, "X", "abcdXef"},
        {"reversed range past the end", "abcdef", 90, 2, "X", "abcdefX"},
        {"empty text", "", 0, 0, "new", "new"},
        {"CRLF is kept as it comes", "a\r\nb", 1, 2, "", "a\nb"},
        {"byte-order mark is ordinary text", "\xEF\xBB\xBFxy", 3, 3, "-", "\xEF\xBB\xBF-xy"},
        // Invalid bytes are characters of their own: nothing next to them is lost.
        {"stray continuation byte", "a\x80" "b", 1, 2, "", "ab"},
        {"truncated sequence", "a\xE2\x82" "b", 2, 2, "Z", "a\xE2Z\x82" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(apply_one(c.text, c.start, c.end, c.with), c.expected);
    }
}

TEST(Document, EditsInOneChangeApplyInSequence) {
    Document together = document_with("hello world");
    // The second range counts in the text that the first edit left: ">> hello world" has "world"
    // at bytes 9 to 14, while in the original it began at byte 6.
    const std::vector<ByteEdit> edits = {{0, 0, ">> "}, {9, 14, "there"}};
    EXPECT_EQ(together.apply_incremental_change(7, edits), std::optional<std::string>(">> hello there"));
    EXPECT_EQ(together.version, 7);
    EXPECT_EQ(together.snapshot->version, 7);

    // Sending the same edits as two changes must end in the same text as sending them as one, so
    // how a client groups its edits makes no difference here.
    Document one_by_one = document_with("hello world");
    one_by_one.apply_incremental_change(5, std::vector<ByteEdit>{edits[0]});
    one_by_one.apply_incremental_change(7, std::vector<ByteEdit>{edits[1]});
    EXPECT_EQ(one_by_one.snapshot->text.to_string(), together.snapshot->text.to_string());

    // Passages, names and format are left for the caller to re-parse.
    EXPECT_EQ(together.passages.size(), 2u);
    EXPECT_EQ(together.snapshot->passage_names.size(), 2u);
    EXPECT_EQ(together.format, StoryFormat::Harlowe);
}

TEST(Document, WithoutSnapshotNothingChanges) {
    Document d;
    d.version = 2;
    const std::vector<ByteEdit> edits = {{0, 0, "x"}};
    // A refused change must also leave the version at 2; taking 9 would have the document claim a
    // version whose text it never received.
    EXPECT_FALSE(d.apply_incremental_change(9, edits).has_value());
    EXPECT_EQ(d.version, 2);
    EXPECT_FALSE(d.snapshot.has_value());
}

TEST(Document, SetSnapshotReplacesTheOldOne) {
    Document d = document_with("old");
    d.passages = {named("Only")};
    d.version = 11;
    // Empty text still makes a snapshot, of length zero, which is not the same as having none. The
    // names and the version come from the document as it is now, not from the snapshot being
    // replaced.
    d.set_snapshot_from_text("");
    EXPECT_EQ(d.snapshot->text.len_bytes(), 0u);
    EXPECT_EQ(d.snapshot->passage_names, std::vector<std::string>{"Only"});
    EXPECT_EQ(d.snapshot->version, 11);
}

TEST(Document, LargeTextEditedInTheMiddle) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += ":: P" + std::to_string(i) + "\r\n" + std::string(100, 'x') + "\r\n";
    text += std::string(100 * 1024, 'y');  // one 100 KB line
    Document d = document_with(text);
    // The text is plain ASCII, so the middle can't fall inside a character and move the edit.
    const std::size_t mid = text.size() / 2;
    // The second edit addresses the text as the first left it (7 bytes shorter)
    // and runs past its end.
    const std::vector<ByteEdit> edits = {{mid, mid + 10, "\xE2\x82\xAC"},
                                         {text.size() - 12, text.size() + 100, "\n"}};
    std::string expected = text;
    expected.replace(mid, 10, "\xE2\x82\xAC");
    // The first edit turned 10 bytes into 3, so the text is 7 shorter and the second start, 12
    // before the old end, is 5 before the new one. The edit's end is past the text and clamps, so
    // just these 5 bytes go.
    expected.replace(expected.size() - 5, 5, "\n");
    const auto result = d.apply_incremental_change(1, edits);
    ASSERT_TRUE(result.has_value());
    // Compared as a plain truth value with the sizes as message, so that a failure doesn't print
    // two texts of more than 300 KB.
    EXPECT_TRUE(*result == expected) << "sizes " << result->size() << " vs " << expected.size();
}

TEST(Document, StoryDataAndTitleAreFirstExactMatches) {
    Document d;
    Passage first = named("StoryData");
    first.tags = {"first"};
    // The lower-case name stands first and must be passed over. Two passages share the exact name,
    // and the tag tells which of them was returned.
    d.passages = {named("storydata"), named("StoryTitle"), first, named("StoryData")};
    ASSERT_NE(d.story_data(), nullptr);
    EXPECT_EQ(d.story_data()->tags, std::vector<std::string>{"first"});
    ASSERT_NE(d.story_title(), nullptr);
    EXPECT_EQ(d.story_title()->name, "StoryTitle");

    Document lower;
    // One name differs by case and the other by a trailing blank; neither may match, so lookup
    // doesn't fold case or trim.
    lower.passages = {named("storydata"), named("StoryTitle ")};
    EXPECT_EQ(lower.story_data(), nullptr);
    EXPECT_EQ(lower.story_title(), nullptr);
}

}  // namespace
