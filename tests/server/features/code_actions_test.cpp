// Quick fixes on real parsed stories: each diagnostic the analysis reports
// gets its action, and applying the action's edit makes the diagnostic go,
// without breaking the passages around it.
#include "server/handlers/code_actions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "server/handlers/helpers/diagnostics.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/indexing.hpp"
#include "server/handlers/helpers/parsing.hpp"
#include "support/apply_edits.hpp"

namespace tolm_server::handlers::code_actions {
namespace {

namespace helpers = tolm_server::handlers::helpers;
using tolm_core::passage::StoryFormat;

const char* const kStoryData =
    ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
    "\"format-version\": \"2.36.1\"}\n\n";

class QuickFixes : public ::testing::Test {
protected:
    // Parses every text as indexing does and rebuilds the graph.
    void build() {
        lock = std::make_unique<state::StateLock>();
        auto w = lock->write();
        StoryFormat format = StoryFormat::Core;
        for (const auto& [uri, text] : texts) {
            if (auto meta = helpers::indexing::quick_scan_story_data(text)) format = meta->format;
        }
        for (const auto& [uri, text] : texts) {
            auto [document, result] = helpers::parsing::parse_with_format_plugin(
                w->format_registry, tolm_core::uri::Url::parse(uri).value(), text, format, 1);
            helpers::parsing::extract_and_set_metadata(w->workspace, document, text);
            w->workspace.insert_document(std::move(document));
            w->open_documents[uri] = text;
        }
        w->workspace.graph = helpers::graph::rebuild_graph(w->workspace, w->format_registry, format);
    }

    // The analysis's diagnostics of one code, as the editor sends them back.
    std::vector<json> reported(const std::string& code) {
        auto r = lock->read();
        std::vector<json> out;
        for (const auto& d : helpers::diagnostics::analyze_with_format_vars(r->workspace, r->format_registry, r->open_documents)) {
            if (tolm_core::graph::to_string(d.kind) == code) out.push_back(json{{"code", code}, {"message", d.message}});
        }
        return out;
    }

    json ask(const json& diagnostics) {
        return code_action(*lock, json{{"textDocument", {{"uri", "file:///s/a.tw"}}},
                                       {"context", {{"diagnostics", diagnostics}}}});
    }

    // Applies the edit of a quick fix to the texts and rebuilds.
    void apply(const json& action) {
        for (const auto& [uri, edits] : action.at("edit").at("changes").items()) {
            texts.at(uri) = tolm_test::apply_text_edits(texts.at(uri), edits);
        }
        build();
    }

    // The one action answering the one reported diagnostic of `code`.
    json fix_for(const std::string& code) {
        const auto found = reported(code);
        EXPECT_EQ(found.size(), 1u) << code;
        if (found.empty()) return json();
        const json actions = ask(json::array({found[0]}));
        EXPECT_TRUE(actions.is_array() && actions.size() == 1u) << actions;
        return actions.is_array() && !actions.empty() ? actions[0] : json();
    }

    std::map<std::string, std::string> texts;
    std::unique_ptr<state::StateLock> lock;
};

TEST_F(QuickFixes, EachFixMakesItsDiagnosticGo) {
    texts["file:///s/a.tw"] = std::string(kStoryData) +
                              ":: StoryInit\n<<set $hp to 1>>\n\n"
                              ":: Start\nGo to [[Bob's Room]], the [[Hall]] or the [[Cellar]].\n\n"
                              ":: Hall\n\n";
    texts["file:///s/b.tw"] = ":: Attic\nDust.\n\n:: Cellar\nDark.\n\n:: Hall\nAgain.\n";
    build();

    json fix = fix_for("BrokenLink");
    EXPECT_EQ(fix["title"], "Create passage 'Bob's Room'");
    EXPECT_EQ(fix["kind"], "quickfix");
    EXPECT_EQ(fix["isPreferred"], true);
    EXPECT_EQ(fix["diagnostics"], json::array({reported("BrokenLink")[0]}));
    apply(fix);
    EXPECT_TRUE(reported("BrokenLink").empty());

    // The new passage is empty; its fix gives it its name as content.
    const auto empties = reported("EmptyPassage");
    ASSERT_EQ(empties.size(), 2u);  // Hall in a.tw and the new passage
    for (const auto& empty : empties) {
        const json actions = ask(json::array({empty}));
        ASSERT_TRUE(actions.is_array());
        EXPECT_FALSE(actions[0].contains("isPreferred"));
        apply(actions[0]);
    }
    EXPECT_TRUE(reported("EmptyPassage").empty());
    EXPECT_NE(texts["file:///s/a.tw"].find(":: Bob's Room\nBob's Room\n"), std::string::npos) << texts["file:///s/a.tw"];

    // Attic's file begins with it; the link comes from the next passage there.
    fix = fix_for("UnreachablePassage");
    EXPECT_EQ(fix["title"], "Add link from 'Cellar' to 'Attic'");
    apply(fix);
    EXPECT_TRUE(reported("UnreachablePassage").empty());
    EXPECT_EQ(texts["file:///s/b.tw"], ":: Attic\nDust.\n\n:: Cellar\nDark.\n\n[[Attic]]\n:: Hall\nAgain.\n");

    fix = fix_for("DuplicatePassageName");
    EXPECT_EQ(fix, (json{{"title", "Rename passage"},
                         {"kind", "refactor.rename"},
                         {"diagnostics", json::array({reported("DuplicatePassageName")[0]})},
                         {"command", {{"title", "Rename passage"}, {"command", "editor.action.rename"}}}}));

    // The analysis does not report uninitialised variables itself; an editor
    // may still send one back.
    const json uninit = {{"code", "UninitializedVariable"}, {"message", "Variable $gold, read before any write"}};
    fix = ask(json::array({uninit}))[0];
    EXPECT_EQ(fix["title"], "Initialize $gold in StoryInit");
    EXPECT_EQ(fix["isPreferred"], true);
    apply(fix);
    EXPECT_NE(texts["file:///s/a.tw"].find(":: StoryInit\n<<set $hp to 1>>\n\n<<set $gold to 0>>\n:: Start"),
              std::string::npos)
        << texts["file:///s/a.tw"];
}

TEST_F(QuickFixes, LinkSourceIsAnOrdinaryPassage) {
    // A link after StoryData's JSON would break the story's metadata, one in
    // a script or stylesheet would break the code, and one in StoryInit or a
    // widget passage would never be shown.
    texts["file:///s/a.tw"] = std::string(kStoryData) +
                              ":: StoryTitle\nT\n\n:: Code [script]\nvar x = 1;\n\n:: Look [stylesheet]\nbody {}\n\n"
                              ":: StoryInit\n<<set $a to 1>>\n\n:: Tools [widget]\n<<widget \"w\">>x<</widget>>\n\n"
                              ":: Lost\nNobody comes here.\n\n:: Start\nHello.\n";
    build();
    const json fix = fix_for("UnreachablePassage");
    EXPECT_EQ(fix["title"], "Add link from 'Start' to 'Lost'");
    apply(fix);
    EXPECT_TRUE(reported("UnreachablePassage").empty());
    EXPECT_TRUE(reported("BrokenLink").empty());
    EXPECT_TRUE(texts["file:///s/a.tw"].rfind(kStoryData, 0) == 0) << texts["file:///s/a.tw"];
    auto r = lock->read();
    ASSERT_TRUE(r->workspace.metadata);
    EXPECT_EQ(r->workspace.metadata->format, StoryFormat::SugarCube);
}

TEST_F(QuickFixes, LinkSourceFallsBackToTheStartPassage) {
    texts["file:///s/a.tw"] = std::string(kStoryData) + ":: Start\nHello.\n";
    texts["file:///s/b.tw"] = ":: Alone\nNo one links here.";
    build();
    const json fix = fix_for("UnreachablePassage");
    EXPECT_EQ(fix["title"], "Add link from 'Start' to 'Alone'");
    apply(fix);
    EXPECT_EQ(texts["file:///s/a.tw"], std::string(kStoryData) + ":: Start\nHello.\n[[Alone]]\n");

    // No "[[…]]" leads to a name that holds link markup: no link is offered.
    texts["file:///s/b.tw"] = ":: Go|Stay\nx\n\n:: Way->Out\ny\n";
    build();
    EXPECT_EQ(reported("UnreachablePassage").size(), 2u);
    for (const auto& diagnostic : reported("UnreachablePassage")) {
        EXPECT_TRUE(ask(json::array({diagnostic})).is_null()) << diagnostic.dump();
    }

    // Without a start passage there is no source at all.
    texts.erase("file:///s/a.tw");
    texts["file:///s/b.tw"] = ":: Alone\nx\n\n:: Other\ny\n";
    build();
    EXPECT_TRUE(ask(json::array({{{"code", "UnreachablePassage"}, {"message", "Passage 'Other' is unreachable"}}}))
                    .is_null());
}

TEST_F(QuickFixes, InsertionsAtTheEndOfATextWithoutFinalNewline) {
    // Each insertion would otherwise be glued to the last line, here a header.
    texts["file:///s/a.tw"] = std::string(kStoryData) + ":: Start\n[[Next]]\n\n:: Next";
    build();
    apply(fix_for("EmptyPassage"));
    EXPECT_EQ(texts["file:///s/a.tw"], std::string(kStoryData) + ":: Start\n[[Next]]\n\n:: Next\nNext\n");
    EXPECT_TRUE(reported("EmptyPassage").empty());

    texts["file:///s/a.tw"] = std::string(kStoryData) + ":: Start\nHi.\n\n:: Lost";
    build();
    apply(ask(json::array({{{"code", "UnreachablePassage"},
                            {"message", "Passage 'Lost' is unreachable from start passage 'Start'"}}}))[0]);
    EXPECT_EQ(texts["file:///s/a.tw"], std::string(kStoryData) + ":: Start\nHi.\n\n[[Lost]]\n:: Lost");

    texts["file:///s/a.tw"] = std::string(kStoryData) + ":: Start\n[[Gone]]";
    build();
    apply(fix_for("BrokenLink"));
    EXPECT_EQ(texts["file:///s/a.tw"], std::string(kStoryData) + ":: Start\n[[Gone]]\n\n:: Gone\n");
}

TEST_F(QuickFixes, MissingStartupPassageIsCreated) {
    texts["file:///s/a.tw"] = std::string(kStoryData) + ":: Start\n<<print $gold>>\n";
    build();
    const json fix = ask(json::array({{{"code", "UninitializedVariable"}, {"message", "$gold: not initialised"}}}))[0];
    EXPECT_EQ(fix["title"], "Initialize $gold in StoryInit");
    apply(fix);
    EXPECT_EQ(texts["file:///s/a.tw"],
              std::string(kStoryData) + ":: Start\n<<print $gold>>\n\n:: StoryInit\n<<set $gold to 0>>\n");
    EXPECT_TRUE(lock->read()->workspace.has_passage("StoryInit"));
}

TEST_F(QuickFixes, WhichDiagnosticsGetActions) {
    texts["file:///s/a.tw"] = std::string(kStoryData) + ":: Start\nHi.\n";
    build();
    const json broken = {{"code", "BrokenLink"}, {"message", "Link target 'X' not found in workspace"}};
    // Same diagnostic twice: two equal actions, in diagnostic order.
    const json twice = ask(json::array({broken, {{"code", "DuplicatePassageName"}, {"message", "m"}}, broken}));
    ASSERT_EQ(twice.size(), 3u);
    EXPECT_EQ(twice[0], twice[2]);
    EXPECT_EQ(twice[1]["kind"], "refactor.rename");

    struct Case {
        const char* name;
        json diagnostic;
    };
    const std::vector<Case> none = {
        {"numeric code", {{"code", 1}, {"message", "Passage 'Start' has no content"}}},
        {"no code", {{"message", "Link target 'X' not found in workspace"}}},
        {"configuration-style name", {{"code", "broken-link"}, {"message", "Link target 'X' not found in workspace"}}},
        {"format code", {{"code", "sc-unknown-macro"}, {"message", "'x'"}}},
        {"broken link without a quoted name", {{"code", "BrokenLink"}, {"message", "Link target missing"}}},
        {"bare sigil", {{"code", "UninitializedVariable"}, {"message", "Variable $ unknown"}}},
    };
    for (const auto& c : none) EXPECT_TRUE(ask(json::array({c.diagnostic})).is_null()) << c.name;
    EXPECT_TRUE(ask(json::array()).is_null()) << "no diagnostics";
    EXPECT_TRUE(code_action(*lock, json{{"textDocument", {{"uri", "file:///s/a.tw"}}}}).is_null()) << "no context";

    // No header holds an empty name or one with a line break: no passage is
    // created for them.
    for (const char* message : {"Link target '' not found", "Link target 'over\nthere' not found"}) {
        EXPECT_TRUE(ask(json::array({{{"code", "BrokenLink"}, {"message", message}}})).is_null()) << message;
    }

    // Harlowe has no variable sigils, hence no initialisation fix.
    texts["file:///s/a.tw"] = ":: StoryData\n{\"ifid\": \"X\", \"format\": \"Harlowe\"}\n\n:: Start\nHi.\n";
    build();
    EXPECT_TRUE(ask(json::array({{{"code", "UninitializedVariable"}, {"message", "$gold unset"}}})).is_null());
}

// The editor sends only the diagnostics under the cursor: a request whose
// range touches a link to a missing passage gets the create-passage fix.
TEST_F(QuickFixes, TheRangeOfTheRequestReachesLinksToMissingPassages) {
    const std::string start = ":: Start\n[[Site|https://x.org]] [[Go|$dest]] [[Hall]] [[Lost]] <<goto \"Far\">> [[Lost]]\n";
    texts["file:///s/a.tw"] = std::string(kStoryData) + start + "\n:: Hall\nHere.\n";
    build();
    const std::size_t line = 4;  // the link line, after StoryData's three lines and the header
    const auto column = [&](const std::string& needle, std::size_t delta = 0) {
        return start.find(needle) - start.find('\n') - 1 + delta;
    };
    const auto titles = [&](std::size_t from, std::size_t to, const json& diagnostics) {
        const json actions = code_action(
            *lock, json{{"textDocument", {{"uri", "file:///s/a.tw"}}},
                        {"range", {{"start", {{"line", line}, {"character", from}}},
                                   {"end", {{"line", line}, {"character", to}}}}},
                        {"context", {{"diagnostics", diagnostics}}}});
        std::vector<std::string> out;
        for (const auto& a : actions) out.push_back(a["title"]);
        return out;
    };
    const std::string lost = "Create passage 'Lost'";
    const std::string far = "Create passage 'Far'";
    struct Case {
        const char* name;
        std::size_t from, to;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"inside the link", column("[[Lost]]", 3), column("[[Lost]]", 3), {lost}},
        {"at its start", column("[[Lost]]"), column("[[Lost]]"), {lost}},
        {"just after it", column("[[Lost]]", 8), column("[[Lost]]", 8), {lost}},
        {"a macro argument naming a missing passage", column("\"Far"), column("\"Far"), {far}},
        {"the whole line: each passage once, in text order", 0, start.size(), {lost, far}},
        {"a range given backwards", column("Far"), column("[[Lost]]", 2), {lost, far}},
        {"a web address", column("https"), column("https"), {}},
        {"a run-time target", column("$dest"), column("$dest"), {}},
        {"a passage that exists", column("[[Hall]]", 2), column("[[Hall]]", 2), {}},
        {"one character before the link", column("[[Lost]]") - 1, column("[[Lost]]") - 1, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(c.from, c.to, json::array()), c.expected) << c.name;

    // The broken-link diagnostic sent too: its action, and no second one.
    const auto broken = reported("BrokenLink");
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(titles(0, start.size(), json::array({broken[0], broken[1]})).size(), 2u);

    // The fix creates the passage: the link is no longer broken.
    const json actions = code_action(
        *lock, json{{"textDocument", {{"uri", "file:///s/a.tw"}}},
                    {"range", {{"start", {{"line", line}, {"character", column("[[Lost]]", 3)}}},
                               {"end", {{"line", line}, {"character", column("[[Lost]]", 3)}}}}}});
    ASSERT_TRUE(actions.is_array());
    EXPECT_FALSE(actions[0].contains("diagnostics"));
    apply(actions[0]);
    EXPECT_TRUE(lock->read()->workspace.has_passage("Lost"));
    EXPECT_EQ(reported("BrokenLink").size(), 1u);  // Far is still missing
}

}  // namespace
}  // namespace tolm_server::handlers::code_actions
