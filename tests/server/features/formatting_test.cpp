// The three formatting requests through their handlers: which documents get
// edits, which edits a range keeps, and when typing closes a link or a tag.
#include "server/handlers/formatting.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/apply_edits.hpp"

namespace tolm_server::handlers::editing {
namespace {

class FormattingRequests : public ::testing::Test {
protected:
    void open(const std::string& uri, const std::string& text) { lock.write()->open_documents[uri] = text; }
    static json doc(const std::string& uri) { return json{{"textDocument", {{"uri", uri}}}}; }
    json ranged(const std::string& uri, int from, int to) {
        json p = doc(uri);
        p["range"] = {{"start", {{"line", from}, {"character", 0}}}, {"end", {{"line", to}, {"character", 0}}}};
        return range_formatting(lock, p);
    }
    json typed(const std::string& ch, int line, int character, const std::string& format = "sugarcube") {
        lock.write()->workspace.config.format = format;
        json p = doc(kUri);
        p["position"] = {{"line", line}, {"character", character}};
        p["ch"] = ch;
        return on_type_formatting(lock, p);
    }

    state::StateLock lock;
    const std::string kUri = "file:///story/a.tw";
};

TEST_F(FormattingRequests, DocumentFormattingAnswersEditsOrNull) {
    EXPECT_TRUE(formatting(lock, doc(kUri)).is_null()) << "unknown document";
    open(kUri, "");
    EXPECT_TRUE(formatting(lock, doc(kUri)).is_null()) << "empty document";
    open(kUri, ":: A\nx\n");
    EXPECT_TRUE(formatting(lock, doc(kUri)).is_null()) << "already in layout";

    open(kUri, "::A \nx\n::B\n");
    // A URI naming the same file with a "localhost" host finds the document.
    const json edits = formatting(lock, doc("file://localhost/story/a.tw"));
    ASSERT_TRUE(edits.is_array());
    EXPECT_EQ(tolm_test::apply_text_edits(":: A \nx\n::B\n", edits), ":: A\nx\n\n:: B\n");

    // A script file is JavaScript: a line starting "::" there is not a header.
    const std::string script = "file:///story/lib.js";
    open(script, "const s = `\n::not a header  \n`;\n");
    EXPECT_TRUE(formatting(lock, doc(script)).is_null());
}

TEST_F(FormattingRequests, RangeFormattingKeepsEditsWithinItsLines) {
    // Only missing spaces: one insertion per header line.
    open(kUri, "::A\nx\n\n::B\ny\n\n::C");
    json kept = ranged(kUri, 3, 4);
    ASSERT_TRUE(kept.is_array());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["range"]["start"], (json{{"line", 3}, {"character", 2}}));
    EXPECT_EQ(ranged(kUri, 0, 6).size(), 3u);
    EXPECT_TRUE(ranged(kUri, 1, 2).is_null());

    // A whole replacement survives only a range over every line.
    open(kUri, "::A \nx\n::B\n");
    EXPECT_TRUE(ranged(kUri, 0, 1).is_null());
    EXPECT_TRUE(ranged(kUri, 1, 2).is_null());
    EXPECT_EQ(ranged(kUri, 0, 2).size(), 1u);

    EXPECT_TRUE(range_formatting(lock, doc(kUri)).is_null()) << "no range";
}

TEST_F(FormattingRequests, TypingClosesLinksAndMacroTags) {
    // The editor asks with the typed character already in the text and the
    // position after it.
    // An unclosed "<<if" would hold every bracket after it as its code: it
    // comes last.
    open(kUri, "::A\nGo [[]\n<<>\n\xF0\x9F\x98\x80[[]\n[]\n[[]]\n<<>>\n[[\n]\n<<if>");
    const json close_link = json::array(
        {{{"range", {{"start", {{"line", 1}, {"character", 6}}}, {"end", {{"line", 1}, {"character", 6}}}}},
          {"newText", "]"}}});
    EXPECT_EQ(typed("]", 1, 6), close_link);
    EXPECT_EQ(tolm_test::apply_text_edits("::A\nGo [[]\n", typed("]", 1, 6)), "::A\nGo [[]]\n");
    ASSERT_TRUE(typed(">", 2, 3).is_array());
    EXPECT_EQ(typed(">", 2, 3)[0]["newText"], ">");
    // The emoji is two UTF-16 units wide.
    ASSERT_TRUE(typed("]", 3, 5).is_array());
    EXPECT_EQ(typed("]", 3, 5)[0]["range"]["start"]["character"], 5);
    // A column past the line's end is the line's end: the edit goes there.
    EXPECT_EQ(typed("]", 1, 40), close_link);
    ASSERT_TRUE(typed(">", 2, 4).is_array());
    EXPECT_EQ(typed(">", 2, 4)[0]["range"]["start"]["character"], 3);

    struct Case {
        const char* name;
        std::string ch;
        int line, character;
        std::string format;
    };
    const std::vector<Case> nulls = {
        {"two characters typed", "]]", 1, 6, "sugarcube"},
        {"position before the typed character", "]", 1, 5, "sugarcube"},
        {"typed character not before the position", ">", 1, 6, "sugarcube"},
        {"column below 3", "]", 4, 2, "sugarcube"},
        {"column 0", "]", 1, 0, "sugarcube"},
        {"\"]\" after \"<<\"", "]", 2, 3, "sugarcube"},
        {"\">\" after \"<<if\"", ">", 9, 5, "sugarcube"},
        {"link already closed", "]", 5, 3, "sugarcube"},
        {"tag already closed", ">", 6, 3, "sugarcube"},
        {"the pair split over lines", "]", 8, 1, "sugarcube"},
        {"\">\" after \"<<\" in Harlowe", ">", 2, 3, "harlowe"},
        {"\">\" after \"<<\" without a story format", ">", 2, 3, ""},
        {"line past the end", "]", 12, 3, "sugarcube"},
    };
    for (const auto& c : nulls) EXPECT_TRUE(typed(c.ch, c.line, c.character, c.format).is_null()) << c.name;
}

}  // namespace
}  // namespace tolm_server::handlers::editing
