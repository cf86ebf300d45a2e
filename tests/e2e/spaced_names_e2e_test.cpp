// Passage names that begin or end with a space, as Twine writes them
// (":: \ Segundo desafio") and as the story's links name them
// ("[[ Segundo desafio]]"), over the real binary in every story format: such
// links are no broken links, and every feature that follows a link finds the
// spaced passage. A target without a passage of its name as written leads to
// the passage its trimmed text names where the format trims it (SugarCube);
// Harlowe, Chapbook and Snowman look the name up as written, so there it is
// a broken link.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.hpp"
#include "support/apply_edits.hpp"

using namespace tolm_test;

namespace {

constexpr const char* kIfid = "D674C58C-DEFA-4F70-B7A2-27742230C0FC";

const std::vector<std::string> kFormats = {"SugarCube", "Harlowe", "Chapbook", "Snowman", ""};

std::string named(const std::string& format) { return format.empty() ? "no format" : format; }

// Whether the format goes to the passage a link names as written, blanks at
// its ends and all.
bool takes_target_as_written(const std::string& format) {
    return format == "Harlowe" || format == "Chapbook" || format == "Snowman";
}

// Every link of Start leads to a passage: three spaced names, written with
// the space their passage has, and "Lossy", named with a space it has not
// (which only a format that trims the target reads as "Lossy").
const std::string kStory =
    ":: Start\n"
    "[[ Segundo desafio]] [[And then a pause -> The Lossy Everyday]] [[Wait-> Now reset to 0 ]] [[On -> Lossy]]\n"
    "\n"
    ":: \\ Segundo desafio\n"
    "Back to [[Start]].\n"
    "\n"
    ":: \\ The Lossy Everyday {\"position\":\"100,100\"}\n"
    "Everyday. [[Start]]\n"
    "\n"
    ":: \\ Now reset to 0\\  [about]\n"
    "Zero.\n"
    "\n"
    ":: Lossy\n"
    "[[Start]]\n";

// Story texts here are ASCII: a column is a byte offset in its line.
json position_in(const std::string& text, std::size_t offset) {
    const std::size_t line_start = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    return json{{"line", std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')},
                {"character", offset - line_start}};
}

std::string covered(const std::string& text, const json& range) {
    const std::size_t start = editor_offset(text, range["start"]["line"], range["start"]["character"]);
    return text.substr(start, editor_offset(text, range["end"]["line"], range["end"]["character"]) - start);
}

// A story folder of one file "main.tw" (and the StoryData of `format`),
// indexed by a server.
class SpacedStory {
public:
    SpacedStory(const std::string& format, const std::string& text) : text_(text) {
        if (!format.empty()) {
            write_file(root() + "/data.tw", ":: StoryData\n{\"ifid\":\"" + std::string(kIfid) + "\",\"format\":\"" +
                                                format + "\",\"start\":\"Start\"}\n");
        }
        write_file(root() + "/main.tw", text_);
        server_ = std::make_unique<SyncServer>(dir_, root());
        server_->open(uri(), text_);
        server_->settle();
    }
    std::string root() const { return dir_.path + "/story"; }
    std::string uri() const { return uri_of(root() + "/main.tw"); }
    std::string root_uri() const { return uri_of(root()); }
    const std::string& text() const { return text_; }
    json at(const std::string& needle, std::size_t delta = 0) const {
        const std::size_t found = text_.find(needle);
        EXPECT_NE(found, std::string::npos) << needle;
        return json{{"textDocument", {{"uri", uri()}}}, {"position", position_in(text_, found + delta)}};
    }
    json call(const std::string& method, json params) {
        auto reply = server_->client.request(method, params);
        EXPECT_TRUE(reply) << method;
        if (!reply) return nullptr;
        EXPECT_FALSE(reply->contains("error")) << method << ": " << *reply;
        return reply->value("result", json());
    }
    json diagnostics() const { return server_->last(uri()); }

private:
    TempDir dir_;
    std::string text_;
    std::unique_ptr<SyncServer> server_;
};

}  // namespace

// No broken link and no unreachable passage; the warning about a name that
// begins or ends with white space stays, once per spaced name.
TEST(SpacedNamesE2E, LinksNamingSpacedPassagesAreNoBrokenLinksInEveryFormat) {
    for (const auto& format : kFormats) {
        SpacedStory story(format, kStory);
        const json list = story.diagnostics();
        const bool as_written = takes_target_as_written(format);
        const auto broken = with_code(list, "BrokenLink");
        if (as_written) {
            ASSERT_EQ(broken.size(), 1u) << named(format) << ": " << list.dump();
            EXPECT_EQ(broken[0]["message"], "Link target ' Lossy' not found in workspace") << named(format);
        } else {
            EXPECT_TRUE(broken.empty()) << named(format) << ": " << list.dump();
        }
        EXPECT_EQ(with_code(list, "UnreachablePassage").size(), as_written ? 1u : 0u)
            << named(format) << ": " << list.dump();
        const auto invalid = with_code(list, "InvalidPassageName");
        ASSERT_EQ(invalid.size(), 3u) << named(format) << ": " << list.dump();
        EXPECT_EQ(invalid[2]["message"], "Passage name ' Now reset to 0 ' has leading or trailing whitespace")
            << named(format);

        // The graph's edges from Start lead to the passages as named.
        const json graph = story.call("tolm/graph", {{"workspace_uri", story.root_uri()}});
        std::vector<std::string> targets;
        for (const auto& edge : graph["edges"]) {
            if (edge["source"] == "Start") {
                targets.push_back(edge["target"]);
                EXPECT_EQ(edge["edge_type"] == "broken", as_written && edge["target"] == " Lossy")
                    << named(format) << ": " << edge.dump();
            }
        }
        std::sort(targets.begin(), targets.end());
        EXPECT_EQ(targets, (std::vector<std::string>{as_written ? " Lossy" : " Now reset to 0 ",
                                                     as_written ? " Now reset to 0 " : " Segundo desafio",
                                                     as_written ? " Segundo desafio" : " The Lossy Everyday",
                                                     as_written ? " The Lossy Everyday" : "Lossy"}))
            << named(format);
    }
}

// SugarCube reads the target of its link forms as written, spaces and all:
// link markup with a setter, as a macro argument and after '~', image links
// and quoted arguments of the navigation macros.
TEST(SpacedNamesE2E, SugarCubeLinkFormsNameSpacedPassages) {
    SpacedStory story("SugarCube",
                      ":: Start\n"
                      "<<link [[ Segundo desafio]]>><</link>> [[ Segundo desafio][$x to 1]] <<goto \" Segundo desafio\">>\n"
                      "[[Go|~ Lossy]] <<button \"b\" \" Lossy\">><</button>> [img[a.png][ Lossy]]\n"
                      "\n"
                      ":: \\ Segundo desafio\nx [[Start]]\n"
                      "\n"
                      ":: \\ Lossy\nz [[Start]]\n");
    const json list = story.diagnostics();
    EXPECT_TRUE(with_code(list, "BrokenLink").empty()) << list.dump();
    EXPECT_TRUE(with_code(list, "UnreachablePassage").empty()) << list.dump();
}

// Definition, references, hover, document links, code lenses and rename all
// follow a link to the spaced passage; the header's name range covers the
// name as written, escapes included, and a rename rewrites the header and
// the link so that the story reads back without a broken link.
TEST(SpacedNamesE2E, EditorFeaturesFollowLinksToSpacedNames) {
    for (const auto& format : kFormats) {
        const std::string what = named(format);
        SpacedStory story(format, kStory);
        const std::string& text = story.text();

        const json definition = story.call("textDocument/definition", story.at("[[ Segundo", 4));
        const json location = definition.is_array() ? definition[0] : definition;
        ASSERT_TRUE(location.is_object()) << what << ": " << definition.dump();
        EXPECT_EQ(covered(text, location["range"]), ":: \\ Segundo desafio") << what;
        const json wait = story.call("textDocument/definition", story.at("Now reset to 0 ]]"));
        ASSERT_FALSE(wait.is_null()) << what;
        EXPECT_EQ(covered(text, (wait.is_array() ? wait[0] : wait)["range"]), ":: \\ Now reset to 0\\  [about]")
            << what;
        // The link whose target has a space no passage has leads to Lossy
        // where the format trims it, else nowhere.
        const json lossy = story.call("textDocument/definition", story.at("-> Lossy", 4));
        if (takes_target_as_written(format)) {
            EXPECT_TRUE(lossy.is_null() || lossy.empty()) << what << ": " << lossy.dump();
        } else {
            ASSERT_FALSE(lossy.is_null()) << what;
            EXPECT_EQ(covered(text, (lossy.is_array() ? lossy[0] : lossy)["range"]), ":: Lossy") << what;
        }

        // The link that names it, and the header (its name as written where
        // the format records it, else its line).
        json references_params = story.at("Segundo desafio\nBack");
        references_params["context"] = {{"includeDeclaration", false}};
        const json references = story.call("textDocument/references", references_params);
        std::vector<std::string> places;
        for (const auto& reference : references) places.push_back(covered(text, reference["range"]));
        ASSERT_EQ(places.size(), 2u) << what << ": " << references.dump();
        const auto has = [&](const char* place) { return std::count(places.begin(), places.end(), place) == 1; };
        EXPECT_TRUE(has("[[ Segundo desafio]]")) << what;
        EXPECT_TRUE(has("\\ Segundo desafio") || has(":: \\ Segundo desafio")) << what;

        const json hover = story.call("textDocument/hover", story.at("Lossy Everyday]]"));
        ASSERT_TRUE(hover.is_object()) << what;
        const std::string shown = hover["contents"]["value"];
        EXPECT_NE(shown.find(" The Lossy Everyday**"), std::string::npos) << what << ": " << shown;
        EXPECT_NE(shown.find("Incoming: 1"), std::string::npos) << what << ": " << shown;

        const json links = story.call("textDocument/documentLink", {{"textDocument", {{"uri", story.uri()}}}});
        std::size_t to_story = 0;
        for (const auto& link : links) to_story += link["target"] == story.uri() ? 1 : 0;
        EXPECT_EQ(to_story, takes_target_as_written(format) ? 6u : 7u) << what << ": " << links.dump();

        // The dead end " Now reset to 0 " is linked once.
        const json lenses = story.call("textDocument/codeLens", {{"textDocument", {{"uri", story.uri()}}}});
        bool counted = false;
        for (const auto& lens : lenses) {
            if (lens["range"]["start"]["line"] == 9) counted = lens["command"]["title"] == "1 refs";
        }
        EXPECT_TRUE(counted) << what << ": " << lenses.dump();

        json rename = story.at("Segundo desafio\nBack");
        rename["newName"] = "Segundo reto";
        const json edit = story.call("textDocument/rename", rename);
        ASSERT_TRUE(edit.is_object()) << what;
        const std::string renamed = apply_text_edits(text, edit["changes"][story.uri()]);
        EXPECT_NE(renamed.find(":: Segundo reto\n"), std::string::npos) << what << ": " << renamed;
        EXPECT_NE(renamed.find("[[Segundo reto]]"), std::string::npos) << what << ": " << renamed;
        SpacedStory fresh(format, renamed);
        // Only the link to " Lossy" stays broken, where the format reads it so.
        EXPECT_EQ(with_code(fresh.diagnostics(), "BrokenLink").size(), takes_target_as_written(format) ? 1u : 0u)
            << what << ": " << fresh.diagnostics();
    }
}

// Formatting keeps the space or tab a backslash escapes at the end of a
// header: the passages keep their names, and the links to them still lead
// there, in every format.
TEST(SpacedNamesE2E, FormattingKeepsTheWhiteSpaceEscapedAtANamesEnd) {
    const std::string text =
        ":: Start  \n"
        "[[Y ]] [[Go->X\t]]\n"
        ":: Y\\ \n"
        "Why. [[Start]]\n"
        ":: X\\\t   \n"
        "Ex. [[Start]]\n";
    for (const auto& format : kFormats) {
        const std::string what = named(format);
        SpacedStory story(format, text);
        const auto names = [](SpacedStory& s) {
            std::vector<std::string> out;
            for (const auto& symbol :
                 s.call("textDocument/documentSymbol", {{"textDocument", {{"uri", s.uri()}}}})) {
                out.push_back(symbol["name"]);
            }
            std::sort(out.begin(), out.end());
            return out;
        };
        const std::vector<std::string> before = names(story);
        ASSERT_EQ(before, (std::vector<std::string>{"Start", "X\t", "Y "})) << what;
        const json edits = story.call("textDocument/formatting",
                                      {{"textDocument", {{"uri", story.uri()}}},
                                       {"options", {{"tabSize", 4}, {"insertSpaces", true}}}});
        ASSERT_TRUE(edits.is_array()) << what;
        const std::string formatted = apply_text_edits(text, edits);
        EXPECT_EQ(formatted, ":: Start\n[[Y ]] [[Go->X\t]]\n\n:: Y\\ \nWhy. [[Start]]\n\n:: X\\\t\nEx. [[Start]]\n")
            << what;
        SpacedStory fresh(format, formatted);
        EXPECT_EQ(names(fresh), before) << what;
        EXPECT_TRUE(with_code(fresh.diagnostics(), "BrokenLink").empty()) << what << ": " << fresh.diagnostics();
    }
}
