// Hovers on SugarCube macro calls, closing tags and passage-naming arguments.
#include <gtest/gtest.h>

#include "hover_story.hpp"

namespace tolm_server::handlers::hover {
namespace {

using testing::HoverStory;
using testing::lsp_range;

// Requests hovers on one SugarCube story by a piece of its text plus an offset into that piece,
// and compares the Markdown and range of the answers. The story holds calls to catalogued macros,
// calls to widgets defined further down, and arguments that name passages. A null answer becomes
// an empty string here, so a missing hover shows as a failed text comparison instead of an
// exception. The last test also calls one hover function directly, under a read guard.
std::string markdown_of(const json& h) { return h.is_null() ? "" : h["contents"]["value"].get<std::string>(); }

bool has(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

class HoverMacro : public ::testing::Test {
protected:
    void SetUp() override {
        // The calls to `shout` and `greet` in Start stand ahead of their definitions in Widgets,
        // so their hovers depend on the whole story and not on reading order. Loose has an
        // `<<else>>` with no `<<if>>` before it in its own passage.
        story.add("story.tw",
                  ":: Start\n"
                  "<<if $x is 1>>one<<else>>other<</if>>\n"
                  "<<link \"Go\" \"Forest\">><</link>> <<click \"old\">><</click>>\n"
                  "<<goto \"Forest\">> <<goto \"Nowhere\">> <<frobnicate>>\n"
                  "<<shout \"hi\">>Body<</shout>> <<greet>>\n\n"
                  ":: Loose\n<<else>>\n\n"
                  ":: Forest\nTrees.\n\n"
                  ":: Widgets [widget]\n<<widget \"shout\" container>>_args[0] _args[1] _contents<</widget>>\n"
                  "<<widget \"greet\">>Hello<</widget>>\n");
    }
    HoverStory story{tolm_core::passage::StoryFormat::SugarCube};
};

TEST_F(HoverMacro, CatalogueMacroOnItsNameAndInsideItsCall) {
    const json on_name = story.at("story.tw", "<<if", 3);
    const std::string text = markdown_of(on_name);
    EXPECT_EQ(text.rfind("**`<<if>>`**\n\nExecutes its contents", 0), 0u) << text;
    EXPECT_TRUE(has(text, "\n\nClose with `<</if>>`.")) << text;
    EXPECT_EQ(on_name["range"], lsp_range(1, 2, 1, 4));
    // On the tag's own ">>": the same text over the whole call.
    const json whole = story.at("story.tw", "1>>", 1);
    EXPECT_EQ(markdown_of(whole), text);
    EXPECT_EQ(whole["range"], lsp_range(1, 0, 1, 14));
}

TEST_F(HoverMacro, ParametersDeprecationAndContainerNotes) {
    const std::string link = markdown_of(story.at("story.tw", "<<link", 2));
    EXPECT_TRUE(has(link, "\n\n**Parameters:**\n- `linkText (required)`: a quoted string literal\n"
                          "- `passage (optional)`: a quoted string literal (passage name)\n"))
        << link;
    const std::string click = markdown_of(story.at("story.tw", "<<click", 2));
    EXPECT_TRUE(has(click, "\n\n**Deprecated**: <<click>> was removed in SugarCube 2. Use <<link>> instead.")) << click;

    // An else clause after its if opened: no violation; with no container
    // before it in its passage: the violation text.
    const std::string inside = markdown_of(story.at("story.tw", "<<else", 2));
    EXPECT_TRUE(has(inside, "\nMust be inside `<<if>>`.")) << inside;
    EXPECT_FALSE(has(inside, "Container violation")) << inside;
    // Six characters for `Loose` and the line feed plus two for `<<` put the cursor on the first
    // `e` of the second `<<else>>`; the shorter text `<<else` already occurs earlier, in Start.
    const std::string loose = markdown_of(story.at("story.tw", "Loose\n<<else", 8));
    EXPECT_TRUE(has(loose, "\n\n**Container violation**: must be inside <<if>>")) << loose;
}

TEST_F(HoverMacro, UserDefinedMacrosAndUnknownCalls) {
    // The count of 2 matches `_args[0]` and `_args[1]` in the widget's body, and the container
    // note its `container` keyword. `greet` has neither, so both lines are absent from its hover.
    EXPECT_EQ(markdown_of(story.at("story.tw", "<<shout", 2)),
              "**`<<shout>>`** `Widget`\n\nDefined in `:: Widgets`\n\n**Args:** 2\n\n"
              "*Container* — has a body between open and close tags.");
    EXPECT_EQ(markdown_of(story.at("story.tw", "<<greet", 2)), "**`<<greet>>`** `Widget`\n\nDefined in `:: Widgets`");
    // Neither catalogued nor registered: passed over, and nothing else applies.
    EXPECT_TRUE(story.at("story.tw", "frobnicate").is_null());
}

TEST_F(HoverMacro, ClosingTags) {
    const std::string close = "**`<</if>>`** `Close tag`\n\nCloses the `<<if>>` block.";
    // The tag is seven characters wide, so 0 to 6 cover it from the first `<` to the last `>`, and
    // 7 is already outside.
    for (std::size_t delta : {0u, 2u, 3u, 6u}) {
        const json h = story.at("story.tw", "<</if>>", delta);
        EXPECT_EQ(markdown_of(h), close) << delta;
        EXPECT_EQ(h["range"], lsp_range(1, 30, 1, 37)) << delta;
    }
    // Just after the ">>", and on the closing tag of a widget.
    EXPECT_TRUE(story.at("story.tw", "<</if>>", 7).is_null());
    EXPECT_TRUE(story.at("story.tw", "<</shout>>", 4).is_null());
}

TEST_F(HoverMacro, PassageArguments) {
    const json found = story.at("story.tw", "<<goto \"Forest", 8);
    EXPECT_EQ(markdown_of(found),
              "**Forest** `Passage`\n\nTags: none | Referenced by 1 passage(s)\n\n*Referenced by* `<<goto>>`");
    // The range includes both quotes: `"Forest"` takes eight columns from 7. Start names Forest in
    // `<<link>>` and in `<<goto>>`, yet counts as one passage.
    EXPECT_EQ(found["range"], lsp_range(3, 7, 3, 15));
    EXPECT_EQ(markdown_of(story.at("story.tw", "Nowhere")), "**Broken link** — passage `Nowhere` does not exist");

    // Without a plugin only an argument naming an existing passage answers.
    auto guard = story.inner->read();
    // `indexes`, `document` and `text` are all taken from the guarded state, so `guard` has to
    // live to the end of the test.
    const WorkspaceIndexes indexes(guard->workspace, nullptr);
    const auto* document = guard->workspace.get_document(story.uri("story.tw"));
    const std::string& text = guard->open_documents.at(story.uri("story.tw"));
    auto plain = try_macro_arg_ref_hover_no_plugin(text, text.find("Forest\">> <<goto"), document, indexes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->markdown, "**Forest** `Passage`\n\nTags: none | Referenced by 1 passage(s)");
    EXPECT_FALSE(try_macro_arg_ref_hover_no_plugin(text, text.find("Nowhere"), document, indexes));
}

}  // namespace
}  // namespace tolm_server::handlers::hover
