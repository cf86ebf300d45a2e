// Hovers on passage headers and links, over stories parsed by the real
// plugins.
#include <gtest/gtest.h>

#include "hover_story.hpp"

namespace tolm_server::handlers::hover {
namespace {

using testing::HoverStory;
using testing::lsp_range;

// Requests hovers at chosen places of parsed stories and compares Markdown and ranges. The header
// tests cover the summary with its incoming sources, for names with a recorded span and names read
// from the header text; the link tests cover display text, target and brackets. Stories grow
// through `add`, while `add_unindexed` supplies only the editor's text. The closing test adds
// records with impossible offsets and sweeps positions over three texts, where only the absence of
// exceptions counts.
std::string markdown_of(const json& h) { return h.is_null() ? "" : h["contents"]["value"].get<std::string>(); }

class HoverHeader : public ::testing::Test {
protected:
    void SetUp() override {
        // F links to Popular twice and still counts as one source, so A to F make 6 from seven
        // links. Hub has three sources, A, B and C, few enough for the hover to name them.
        story.add("story.tw",
                  ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\"}\n\n"
                  ":: StoryInit\n<<set $x to 1>>\n\n"
                  ":: Hub [a b]\nPlain body line.\n\n"
                  ":: Popular\nNothing here.\n\n"
                  ":: A\n[[Hub]] [[Popular]]\n\n:: B\n[[Hub]] [[Popular]]\n\n:: C\n[[Hub]] [[Popular]]\n\n"
                  ":: D\n[[Popular]]\n\n:: E\n[[Popular]]\n\n:: F\n[[Popular]] [[Popular]]\n");
    }
    HoverStory story{tolm_core::passage::StoryFormat::SugarCube};
};

TEST_F(HoverHeader, NamesTagsSpecialRoleAndIncomingSources) {
    EXPECT_EQ(markdown_of(story.at("story.tw", ":: Hub", 4)),
              "**Hub**\n\nLinks: 0 | Variables: 0 | Tags: a, b | Incoming: 3 (A, B, C)");
    // Six sources: the count alone.
    EXPECT_EQ(markdown_of(story.at("story.tw", ":: Popular")),
              "**Popular**\n\nLinks: 0 | Variables: 0 | Tags: none | Incoming: 6");
    EXPECT_EQ(markdown_of(story.at("story.tw", "StoryData")).rfind(
                  "**StoryData**\n**Special passage** — Metadata (Twine Core)\n\n", 0),
              0u);
    // A definition of the story format itself has no layer suffix.
    EXPECT_EQ(markdown_of(story.at("story.tw", ":: StoryInit")),
              "**StoryInit**\n**Special passage** — Startup\n\nLinks: 0 | Variables: 1 | Tags: none | Incoming: 0");
}

TEST_F(HoverHeader, CoversTheWholeHeaderLineAndNothingBelow) {
    const json at_start = story.at("story.tw", ":: Hub");
    const json after_last = story.at("story.tw", "[a b]", 5);  // just after the line's last character
    // Both ends of the header line answer with the same range, that of the name alone: `Hub`
    // starts at column 3, after the colons and a blank. The tags are outside the range, although a
    // cursor there gets this hover.
    EXPECT_EQ(at_start["range"], lsp_range(6, 3, 6, 6));
    EXPECT_EQ(after_last, at_start);
    EXPECT_TRUE(story.at("story.tw", "Plain body").is_null());
}

TEST(HoverHeaderLine, NameRangeWithoutARecordedNameSpan) {
    // Harlowe records no name span: the name is read from the header line,
    // without tags or metadata, in UTF-16 columns, on CRLF lines too.
    HoverStory story(tolm_core::passage::StoryFormat::Harlowe);
    story.add("h.tw",
              ":: Room [t1 t2] {\"position\":\"10,20\"}\r\nText\r\n\r\n"
              ":: \xF0\x9F\x98\x80 Caf\xC3\xA9 [x]\r\nMore\r\n");
    const json room = story.at("h.tw", "Room", 2);
    EXPECT_EQ(room["range"], lsp_range(0, 3, 0, 7));
    EXPECT_EQ(markdown_of(room), "**Room**\n\nLinks: 0 | Variables: 0 | Tags: t1, t2 | Incoming: 0");
    const json emoji = story.at("h.tw", "Caf");
    // The emoji counts two units, the blank one and the accented word four, so the name runs from
    // 3 to 10; counted in bytes it would end at 13.
    EXPECT_EQ(emoji["range"], lsp_range(3, 3, 3, 10));
    EXPECT_EQ(markdown_of(emoji).rfind("**\xF0\x9F\x98\x80 Caf\xC3\xA9**", 0), 0u);
}

TEST(HoverHeaderLine, DocumentOutsideTheWorkspace) {
    HoverStory story(tolm_core::passage::StoryFormat::SugarCube);
    story.add("story.tw", ":: Start\n[[Side]]\n\n:: Side [left]\nText\n");
    // The editor's copy of a file the workspace does not hold: its header
    // line names a known passage, whose facts show on this line.
    story.add_unindexed("copy.tw", "Some prose\n:: Side [left]\n");
    const json h = story.at("copy.tw", "Side");
    EXPECT_EQ(markdown_of(h), "**Side**\n\nLinks: 0 | Variables: 0 | Tags: left | Incoming: 1 (Start)");
    EXPECT_EQ(h["range"], lsp_range(1, 3, 1, 7));
    EXPECT_TRUE(story.at("copy.tw", "prose").is_null());
    // No text at all for the URI, and requests without a usable position.
    EXPECT_TRUE(story.at_position("missing.tw", 0, 0).is_null());
    const auto markdown = helpers::markup::Markup::Markdown;
    EXPECT_TRUE(hover(*story.inner, json{{"textDocument", {{"uri", story.uri("story.tw")}}}}, markdown).is_null());
    EXPECT_TRUE(hover(*story.inner, json::array(), markdown).is_null());
}

class HoverLink : public ::testing::Test {
protected:
    void SetUp() override {
        story.add("story.tw",
                  ":: Start\n[[Go on|Forest]] [[ |Forest]] [[Nowhere]] [[|]] and prose\n");
        story.add("woods/forest.tw",
                  ":: Forest [dark]\n<<set $a to 1>><<set $a to 2>><<set _t to 3>><<print $b>>\n");
    }
    HoverStory story{tolm_core::passage::StoryFormat::SugarCube};
};

TEST_F(HoverLink, ThreeZonesOfABarLink) {
    const json display = story.at("story.tw", "Go on", 1);
    EXPECT_EQ(markdown_of(display), "**Link display text**\n\n`Go on`\n\nLinks to passage `Forest`");
    EXPECT_EQ(display["range"], lsp_range(1, 2, 1, 7));

    // Start links to Forest twice but is one incoming source. Each write of `$a` has its own
    // entry, so the name appears twice, and the temporary `_t` is not listed.
    const std::string forest =
        "**Forest**\n\nwoods/forest.tw\nLinks out: 0 | Incoming: 1 | Tags: dark\n"
        "Variables written: $a, $a\nVariables read: $b";
    const json target = story.at("story.tw", "|Forest", 3);
    EXPECT_EQ(markdown_of(target), forest);
    EXPECT_EQ(target["range"], lsp_range(1, 8, 1, 14));

    // The brackets give the target's hover over the full link: two columns each for `[[` and `]]`,
    // five for `Go on`, one for the bar and six for `Forest` make 16.
    const json whole = story.at("story.tw", "]]", 1);
    EXPECT_EQ(markdown_of(whole), forest);
    EXPECT_EQ(whole["range"], lsp_range(1, 0, 1, 16));
    EXPECT_EQ(markdown_of(story.at("story.tw", "[[Go")), forest);
}

TEST_F(HoverLink, EmptyDisplayBrokenTargetAndEmptyTarget) {
    // A display text of one blank counts as empty.
    EXPECT_EQ(markdown_of(story.at("story.tw", "[[ |", 2)),
              "**Link display text** (empty — the target passage name will be used as display text)");
    EXPECT_EQ(markdown_of(story.at("story.tw", "Nowhere")), "**Broken link** — passage `Nowhere` does not exist");
    EXPECT_TRUE(story.at("story.tw", "and prose").is_null());
}

TEST(HoverLinkShapes, HarloweNameHookIsAShortLink) {
    HoverStory story(tolm_core::passage::StoryFormat::Harlowe);
    story.add("h.tw", ":: Start\n(if: true)[x] and [Kitchen]\n\n:: x\nA\n\n:: Kitchen\nB\n");
    // "[x]" is three bytes: shorter than "[[" plus "]]", still a whole link.
    const json h = story.at("h.tw", "[x]", 1);
    EXPECT_EQ(markdown_of(h).rfind("**x**\n\nh.tw\nLinks out: 0 | Incoming: 1", 0), 0u) << h.dump();
    // `(if: true)` fills columns 0 to 9, so the hook begins at 10 and ends at 13.
    EXPECT_EQ(h["range"], lsp_range(1, 10, 1, 13));
    EXPECT_EQ(markdown_of(story.at("h.tw", "Kitchen]", 2)).rfind("**Kitchen**", 0), 0u);
}

TEST(HoverLinkShapes, IncomingSourcesFollowEdits) {
    HoverStory story(tolm_core::passage::StoryFormat::SugarCube);
    story.add("a.tw", ":: Goal\nEnd.\n");
    story.add("b.tw", ":: One\n[[Goal]]\n");
    EXPECT_EQ(markdown_of(story.at("a.tw", "Goal")), "**Goal**\n\nLinks: 0 | Variables: 0 | Tags: none | Incoming: 1 (One)");
    // The first hover on Goal has already run, so a list of sources kept from it would still hold
    // One alone; adding a file has to make the next answer name both.
    story.add("c.tw", ":: Two\n[[Goal]]\n");
    EXPECT_EQ(markdown_of(story.at("a.tw", "Goal")),
              "**Goal**\n\nLinks: 0 | Variables: 0 | Tags: none | Incoming: 2 (One, Two)");
}

}  // namespace
}  // namespace tolm_server::handlers::hover

namespace tolm_server::handlers::hover {
namespace {

// Records that do not fit the text (a text edited after its parse, or a
// plugin's stray span): every position answers, none throws.
TEST(HoverRobustness, RecordsOutsideTheTextDecline) {
    using tolm_core::ByteRange;
    HoverStory story(tolm_core::passage::StoryFormat::SugarCube);
    story.add("story.tw", ":: Start\n[[A|B]] <</if>> $x\n");
    {
        // The guard must be gone before the sweep, which takes the same lock again; hence the
        // block.
        auto w = story.inner->write();
        const std::string key = story.uri("story.tw");
        tolm_core::document::Document document = *w->workspace.get_document(key);
        tolm_core::passage::Passage wild;
        wild.name = "Wild";
        // The file has 28 bytes, so this span runs far past its end.
        wild.span = {5, 9000};
        // Adding 4 or more to this base wraps round: with 5 the sum is 1, a small offset that
        // looks valid.
        wild.base_offset = SIZE_MAX - 3;
        wild.name_span = ByteRange{SIZE_MAX - 1, SIZE_MAX};
        // The three spans are, in turn, reversed, too short for the brackets, and past the end of
        // the text.
        wild.links = {{"B", std::nullopt, {3, 2}}, {"B", std::nullopt, {0, 1}}, {"B", std::nullopt, {7000, 7010}}};
        wild.var_ops = {{"$x", {SIZE_MAX - 2, SIZE_MAX}, false, false}};
        wild.macro_invocations = {{"if", {4000, 4002}, {4000, 4010}, true}};
        wild.macro_arg_refs = {{"B", "goto", {9, 2}, {}, {}, false}};
        document.passages.push_back(wild);
        auto short_link = document.passages.front();
        short_link.links = {{"B", std::nullopt, {9, 10}}};  // one byte: shorter than its brackets
        // The altered copy goes in front, so a search that stops at the first matching passage
        // meets it before the one from the real parse.
        document.passages.insert(document.passages.begin(), short_link);
        w->workspace.insert_document(std::move(document));
        w->token_groups[key].push_back(
            {"Wild", {{SIZE_MAX - 1, 5, tolm_formats::plugin::SemanticTokenType::Property, std::nullopt}}, 7});
    }
    // The records stay the same while the text shrinks; with the empty text even the spans from
    // the real parse point past the end.
    for (const char* text : {":: Start\n[[A|B]] <</if>> $x\n", "::", ""}) {
        // The editor's text may differ from what was parsed.
        story.inner->write()->open_documents[story.uri("story.tw")] = text;
        for (std::uint32_t line : {0u, 1u, 5u}) {
            for (std::uint32_t character = 0; character < 30; ++character) {
                EXPECT_NO_THROW(story.at_position("story.tw", line, character)) << line << ":" << character;
            }
        }
    }
}

}  // namespace
}  // namespace tolm_server::handlers::hover
