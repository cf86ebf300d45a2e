// Cursor targets, the name scanners, definition and its relatives,
// references and highlights over small stories parsed by the real plugins.
#include "server/handlers/navigation.hpp"

#include <gtest/gtest.h>

#include "navigation_fixture.hpp"

namespace tolm_server::handlers::navigation {
namespace {

using tolm_test::Cursor;
using tolm_test::NavigationStory;
using Kind = NavTarget::Kind;

const std::string& kA = tolm_test::kStoryA;
const std::string& kB = tolm_test::kStoryB;
const std::string& kC = tolm_test::kStoryC;

class SugarCubeNavigation : public ::testing::Test {
protected:
    NavigationStory story{tolm_core::passage::StoryFormat::SugarCube, tolm_test::sugarcube_story()};

    std::optional<NavTarget> target(const Cursor& c) {
        auto guard = story.lock.read();
        return resolve_target_at_cursor(*guard, c.uri, c.line, c.character);
    }
    // "uri text" of every location of a list, or of one location.
    std::vector<std::string> places(const json& result) {
        std::vector<std::string> out;
        if (result.is_null()) return out;
        const json list = result.is_array() ? result : json::array({result});
        for (const auto& l : list) {
            const std::string uri = l["uri"];
            out.push_back(uri.substr(uri.rfind('/') + 1) + " " + story.covered(uri, l["range"]));
        }
        return out;
    }
};

TEST(NavigationScan, IdentifiersAndTemplateNames) {
    auto collect = [](NameScan scan) {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (const auto& n : scan) out.emplace_back(n.offset, std::string(n.name));
        return out;
    };
    using Found = std::vector<std::pair<std::size_t, std::string>>;
    EXPECT_EQ(collect(identifiers_in_text("setup.gold(3)")), (Found{{0, "setup"}, {6, "gold"}, {11, "3"}}));
    EXPECT_EQ(collect(identifiers_in_text("$gold + gold")), (Found{{0, "$gold"}, {8, "gold"}}));
    EXPECT_EQ(collect(identifiers_in_text("")), Found{});
    EXPECT_EQ(collect(template_invocations_in_text("a?b")), (Found{{2, "b"}}));
    EXPECT_EQ(collect(template_invocations_in_text("??b ?")), (Found{{2, "b"}}));
    EXPECT_EQ(collect(template_invocations_in_text("?intro, ?hero_2!")), (Found{{1, "intro"}, {9, "hero_2"}}));
    // SugarCube's template name: a letter, then letters, digits, "_" and "-".
    EXPECT_EQ(collect(template_invocations_in_text("?hero-2 ?$x ?_y ?9 ?ok$")), (Found{{1, "hero-2"}, {20, "ok"}}));

    // The searches by name find exactly what the scanners yield with that name.
    const std::vector<std::string> texts = {"gold $gold gold_ xgold gold.gold(gold)", "?gold a?gold ?golden ??gold ?gold-2 ?gold$ ?gold_",
                                            "gold", ""};
    for (const auto& text : texts) {
        std::vector<std::size_t> identifiers;
        std::vector<std::size_t> templates;
        for (const auto& n : identifiers_in_text(text)) {
            if (n.name == "gold") identifiers.push_back(n.offset);
        }
        for (const auto& n : template_invocations_in_text(text)) {
            if (n.name == "gold") templates.push_back(n.offset);
        }
        EXPECT_EQ(identifier_offsets(text, "gold"), identifiers) << text;
        EXPECT_EQ(template_name_offsets(text, "gold"), templates) << text;
    }
}

TEST(NavigationScan, DefinitionNameAtOffset) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::string name;  // the text the range covers
    };
    const std::vector<Case> cases = {
        {"  \"my-widget\"", 0, "my-widget"},
        {std::string(300, ' ') + "late", 0, ""},
        {std::string(255, ' ') + "late", 0, "late"},
        {"-foo", 0, "foo"},
        {"a - b", 1, "-"},
        {"name", 4, ""},
        {"name", 99, ""},
        {"$gold_2 rest", 0, "$gold_2"},
    };
    for (const auto& c : cases) {
        const auto bytes = identifier_bytes_at_offset(c.text, c.offset);
        EXPECT_EQ(c.text.substr(std::min(bytes.start, c.text.size()), bytes.length()), c.name) << c.text;
    }
    // UTF-16 columns: the range of a name after an emoji and an é.
    const std::string text = "\xF0\x9F\x98\x80\xC3\xA9 name";
    EXPECT_EQ(identifier_range_at_offset(text, 0), (Range{{0, 4}, {0, 8}}));
}

TEST_F(SugarCubeNavigation, CursorTargets) {
    struct Case {
        Cursor cursor;
        std::optional<NavTarget> expected;
    };
    const std::vector<Case> cases = {
        {story.at(kA, "[intro]", 2), NavTarget{Kind::Passage, "Start"}},
        {story.at(kA, "Go north"), NavTarget{Kind::Passage, "Forest"}},
        {story.at(kA, "[[Nowhere]]", 3), NavTarget{Kind::Passage, "Nowhere"}},
        {story.at(kA, "\"Forest\">>", 2), NavTarget{Kind::Passage, "Forest"}},
        {story.at(kA, "greet"), NavTarget{Kind::Macro, "greet"}},
        {story.at(kA, "<<box", 3), NavTarget{Kind::Macro, "box"}},
        // A built-in macro is no target; the search goes on and finds nothing.
        {story.at(kA, "if $gold", 1), std::nullopt},
        {story.at(kA, "rollDice", 3), NavTarget{Kind::Function, "rollDice"}},
        // Right after the name (on the parenthesis) the word search still finds it.
        {story.at(kA, "rollDice(2)", 8), NavTarget{Kind::Function, "rollDice"}},
        {story.at(kC, "rollDice(3)", 2), NavTarget{Kind::Function, "rollDice"}},
        {story.at(kA, "?hero", 2), NavTarget{Kind::Template, "hero"}},
        {story.at(kA, "Meet", 1), std::nullopt},
        {story.at(kB, "$gold", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target(c.cursor), c.expected) << c.cursor.line << ":" << c.cursor.character;
    }
    auto guard = story.lock.read();
    EXPECT_FALSE(resolve_target_at_cursor(*guard, "file:///story/unknown.tw", 0, 0));
}

TEST_F(SugarCubeNavigation, DefinitionAndDeclarationLandOnTheDefinedName) {
    auto definition = [&](const Cursor& c) {
        auto guard = story.lock.read();
        return places(goto_definition_inner(*guard, c.uri, c.line, c.character));
    };
    using Places = std::vector<std::string>;
    EXPECT_EQ(definition(story.at(kA, "Go north")), Places{"b.tw :: Forest"});
    EXPECT_EQ(definition(story.at(kA, "\"Forest\">>", 3)), Places{"b.tw :: Forest"});
    EXPECT_EQ(definition(story.at(kB, "Back|Start", 6)), Places{"a.tw :: Start [intro]"});
    EXPECT_EQ(definition(story.at(kA, "greet")), Places{"b.tw greet"});
    EXPECT_EQ(definition(story.at(kA, "<<box", 2)), Places{"b.tw box"});
    EXPECT_EQ(definition(story.at(kA, "rollDice")), Places{"c.tw rollDice"});
    EXPECT_EQ(definition(story.at(kA, "?hero", 1)), Places{"c.tw hero"});
    EXPECT_TRUE(definition(story.at(kA, "[[Nowhere]]", 4)).empty());
    EXPECT_TRUE(definition(story.at(kA, "Rich")).empty());

    const json params = NavigationStory::params(story.at(kA, "greet"));
    EXPECT_EQ(goto_declaration(story.lock, params), goto_definition(story.lock, params));
    const json nowhere = NavigationStory::params(story.at(kA, "Nowhere"));
    EXPECT_TRUE(goto_declaration(story.lock, nowhere).is_null());

    // Type definition: the StoryData header from anywhere, even an unknown document.
    const json anywhere{{"textDocument", {{"uri", "file:///elsewhere.tw"}}},
                        {"position", {{"line", 40}, {"character", 2}}}};
    EXPECT_EQ(places(goto_type_definition(story.lock, anywhere)), std::vector<std::string>{"a.tw :: StoryData"});
}

TEST_F(SugarCubeNavigation, ImplementationListsTheLinksIntoAPassage) {
    auto implementation = [&](const Cursor& c) { return places(goto_implementation(story.lock, NavigationStory::params(c))); };
    using Places = std::vector<std::string>;
    // From the header of Forest: its links, the macro argument and the link
    // macro's passage argument, documents in URI order.
    EXPECT_EQ(implementation(story.at(kB, ":: Forest", 4)),
              (Places{"a.tw [[Go north->Forest]]", "a.tw [[Forest]]", "a.tw \"Forest\"", "b.tw \"Forest\"",
                      "b.tw [[Forest<-Forest]]", "b.tw [[Forest|Forest][$x to 1]]"}));
    // A link to a missing passage still lists its links.
    EXPECT_EQ(implementation(story.at(kA, "Nowhere")), Places{"a.tw [[Nowhere]]"});
    // Nothing links to the widgets passage; a cursor on prose names nothing.
    EXPECT_TRUE(implementation(story.at(kB, ":: Widgets")).empty());
    EXPECT_TRUE(implementation(story.at(kA, "Rich")).empty());
}

TEST_F(SugarCubeNavigation, ReferencesOfEachKindOfSymbol) {
    auto references_at = [&](const Cursor& c, bool declaration = false) {
        auto guard = story.lock.read();
        return places(references_inner(*guard, guard.generation(), c.uri, c.line, c.character, declaration));
    };
    using Places = std::vector<std::string>;
    // The header name comes with the links, whatever the request's flag says;
    // documents by URI, then by position.
    EXPECT_EQ(references_at(story.at(kA, "[[Forest]]", 3)),
              (Places{"a.tw [[Go north->Forest]]", "a.tw [[Forest]]", "a.tw \"Forest\"", "b.tw Forest",
                      "b.tw \"Forest\"", "b.tw [[Forest<-Forest]]", "b.tw [[Forest|Forest][$x to 1]]"}));
    EXPECT_EQ(references_at(story.at(kA, "Nowhere")), Places{"a.tw [[Nowhere]]"});
    EXPECT_EQ(references_at(story.at(kA, "[[Forest]]", 3), true), references_at(story.at(kA, "[[Forest]]", 3)));
    // A macro, function or template: its definition only when the editor
    // asks for the declaration; a function's tokens and identifiers each
    // place once.
    EXPECT_EQ(references_at(story.at(kA, "greet")), Places{"a.tw greet"});
    EXPECT_EQ(references_at(story.at(kA, "greet"), true), (Places{"a.tw greet", "b.tw greet"}));
    EXPECT_EQ(references_at(story.at(kA, "rollDice")), (Places{"a.tw rollDice", "c.tw rollDice", "c.tw rollDice"}));
    EXPECT_EQ(references_at(story.at(kA, "rollDice"), true),
              (Places{"a.tw rollDice", "c.tw rollDice", "c.tw rollDice", "c.tw rollDice"}));
    // Template references name the template, not its question mark.
    EXPECT_EQ(references_at(story.at(kA, "?hero", 3)), Places{"a.tw hero"});
    EXPECT_EQ(references_at(story.at(kA, "?hero", 3), true), (Places{"a.tw hero", "c.tw hero"}));
    EXPECT_TRUE(references_at(story.at(kA, "Rich")).empty());
}

TEST_F(SugarCubeNavigation, HighlightsOfAVariableThenOfOtherSymbols) {
    auto highlights = [&](const Cursor& c) {
        auto guard = story.lock.read();
        const json result = document_highlight_inner(*guard, guard.generation(), c.uri, c.line, c.character);
        std::vector<std::string> out;
        if (result.is_null()) return out;
        for (const auto& h : result) out.push_back(story.covered(c.uri, h["range"]) + " " + h["kind"].dump());
        return out;
    };
    using Marks = std::vector<std::string>;
    // The write in <<set>> and the read in <<if>>; $gold in b.tw is another document.
    EXPECT_EQ(highlights(story.at(kA, "$gold to", 1)), (Marks{"$gold 3", "$gold 2"}));
    EXPECT_EQ(highlights(story.at(kB, "$gold")), (Marks{"$gold 2"}));
    // A passage: only this document's header and links.
    EXPECT_EQ(highlights(story.at(kB, ":: Forest", 3)), (Marks{"Forest 1", "\"Forest\" 1", "[[Forest<-Forest]] 1", "[[Forest|Forest][$x to 1]] 1"}));
    EXPECT_TRUE(highlights(story.at(kA, "Meet")).empty());
    auto guard = story.lock.read();
    EXPECT_TRUE(document_highlight_inner(*guard, guard.generation(), "file:///none.tw", 0, 0).is_null());
}

TEST(HarloweNavigation, PassagesOnlyAndHeaderLinesWithoutNameSpans) {
    const std::string uri = "file:///h/story.twee";
    NavigationStory story(tolm_core::passage::StoryFormat::Harlowe,
                     {{uri, ":: Start {\"position\":\"100,100\"}\n(set: $x to 1)(link: \"Cellar\")[[Cellar]] $x\n"
                            "(if: $x)[Cellar] (if: $x)[Nope]\n\n"
                            ":: Cellar [dark]\nDamp. [[Back->Start]]\n"}});
    auto guard = story.lock.read();
    auto resolve = [&](const Cursor& c) { return resolve_target_at_cursor(*guard, c.uri, c.line, c.character); };
    EXPECT_EQ(resolve(story.at(uri, "{\"position")), (NavTarget{Kind::Passage, "Start"}));
    EXPECT_EQ(resolve(story.at(uri, "(link: \"Cellar\")", 9)), (NavTarget{Kind::Passage, "Cellar"}));
    EXPECT_FALSE(resolve(story.at(uri, "Damp")));
    EXPECT_FALSE(resolve(story.at(uri, "set:")));

    // Without a name span the header's reference is its whole line.
    const Cursor back = story.at(uri, "Back->", 7);
    const json refs = references_inner(*guard, guard.generation(), uri, back.line, back.character);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(story.covered(uri, refs[0]["range"]), ":: Start {\"position\":\"100,100\"}");
    EXPECT_EQ(story.covered(uri, refs[1]["range"]), "[[Back->Start]]");

    // A hook that holds a passage's name links to it; one naming no passage is no link.
    const Cursor cellar = story.at(uri, ":: Cellar");
    const json to_cellar = references_inner(*guard, guard.generation(), uri, cellar.line, cellar.character);
    ASSERT_EQ(to_cellar.size(), 3u);
    EXPECT_EQ(story.covered(uri, to_cellar[1]["range"]), "[Cellar]");
    const Cursor nope = story.at(uri, "Nope");
    EXPECT_TRUE(references_inner(*guard, guard.generation(), uri, nope.line, nope.character).is_null());

    const Cursor x = story.at(uri, "$x");
    const json marks = document_highlight_inner(*guard, guard.generation(), uri, x.line, x.character);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0]["kind"], 3);
    EXPECT_EQ(marks[1]["kind"], 2);
}

}  // namespace
}  // namespace tolm_server::handlers::navigation
