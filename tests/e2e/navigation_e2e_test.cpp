// Navigation over the real binary on SugarCube and Harlowe stories spread
// over several files, most of them never opened by the editor: definition
// (from a link and from a passage-naming macro argument), implementation,
// type definition, references, highlights, prepare rename and rename (applied
// here, then checked by a fresh server for broken links) and the call
// hierarchy both ways. Columns are UTF-16 units, counted here independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.hpp"

using namespace tolm_test;

namespace {

// UTF-16 units of a UTF-8 text: one per character, two above U+FFFF.
int utf16_units(std::string_view text) {
    int units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

json position_of(const std::string& text, std::size_t offset) {
    const std::size_t line_start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t from = offset == 0 || line_start == std::string::npos ? 0 : line_start + 1;
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(from), '\n');
    return json{{"line", line}, {"character", utf16_units(std::string_view(text).substr(from, offset - from))}};
}

std::size_t offset_of(const std::string& text, const json& position) {
    std::size_t at = 0;
    for (int l = 0; l < position["line"].get<int>(); ++l) at = text.find('\n', at) + 1;
    int units = position["character"];
    while (units > 0 && at < text.size() && text[at] != '\n') {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units -= length == 4 ? 2 : 1;
        at += length;
    }
    return at;
}

class Story {
public:
    Story(const TempDir& dir, const std::string& folder, std::map<std::string, std::string> files)
        : root_(dir.path + "/" + folder), files_(std::move(files)) {
        for (const auto& [name, text] : files_) write_file(root_ + "/" + name, text);
    }
    std::string uri(const std::string& name) const { return uri_of(root_ + "/" + name); }
    std::string root_uri() const { return uri_of(root_); }
    const std::string& text(const std::string& name) const { return files_.at(name); }
    std::string name_of(const std::string& uri) const { return uri.substr(uri.rfind('/') + 1); }
    std::size_t file_count() const { return files_.size(); }

    // Text document position params `delta` bytes into the first `needle` of a file.
    json at(const std::string& name, const std::string& needle, std::size_t delta = 0) const {
        const std::size_t found = text(name).find(needle);
        EXPECT_NE(found, std::string::npos) << needle;
        return json{{"textDocument", {{"uri", uri(name)}}}, {"position", position_of(text(name), found + delta)}};
    }
    // "file: covered text" of a location, read through the UTF-16 range.
    std::string place(const json& location) const {
        const std::string name = name_of(location["uri"]);
        return name + ": " + covered(name, location["range"]);
    }
    std::string covered(const std::string& name, const json& range) const {
        const std::size_t start = offset_of(text(name), range["start"]);
        return text(name).substr(start, offset_of(text(name), range["end"]) - start);
    }
    // Applies a workspace edit's changes to the files here and on disk (the
    // edits that ask for confirmation declined).
    void apply(const json& edit) {
        const json applied = declined_annotations(edit);
        for (const auto& [uri, edits] : applied.at("changes").items()) {
            std::string& t = files_.at(name_of(uri));
            std::vector<std::tuple<std::size_t, std::size_t, std::string>> pieces;
            for (const auto& e : edits) {
                pieces.emplace_back(offset_of(t, e["range"]["start"]), offset_of(t, e["range"]["end"]), e["newText"]);
            }
            std::sort(pieces.begin(), pieces.end());
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                EXPECT_LE(std::get<1>(pieces[i - 1]), std::get<0>(pieces[i])) << "overlapping edits in " << uri;
            }
            for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
                t.replace(std::get<0>(*p), std::get<1>(*p) - std::get<0>(*p), std::get<2>(*p));
            }
            write_file(root_ + "/" + name_of(uri), t);
        }
    }

private:
    std::string root_;
    std::map<std::string, std::string> files_;
};

json result_of(IndexedServer& server, const std::string& method, const json& params) {
    auto reply = server.client.request(method, params);
    EXPECT_TRUE(reply) << method;
    return reply ? (*reply)["result"] : json();
}

std::vector<std::string> places(const Story& story, const json& result) {
    std::vector<std::string> out;
    if (result.is_null()) return out;
    for (const auto& l : result.is_array() ? result : json::array({result})) out.push_back(story.place(l));
    return out;
}

// A fresh server on the story's files reports no broken link.
void expect_no_broken_link(const TempDir& dir, const Story& story) {
    IndexedServer fresh(dir, story.root_uri());
    ASSERT_EQ(fresh.wait_done(), kIndexingComplete);
    const auto published = fresh.diagnostics();
    EXPECT_EQ(published.size(), story.file_count());
    for (const auto& [uri, list] : published) {
        EXPECT_TRUE(with_code(list, "BrokenLink").empty()) << uri << " " << list.dump();
    }
}

const std::string kCafe = "Caf\xC3\xA9 \xF0\x9F\x98\x80";  // "Café 😀"

std::map<std::string, std::string> sugarcube_files() {
    return {
        {"data.tw",
         ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", "
         "\"format-version\": \"2.36.1\"}\n\n:: StoryTitle\nNavigation\n"},
        {"start.tw", ":: Start\n<<set $gold to 5>>You have <<print $gold>> coins.\n\xF0\x9F\x8C\x9F [[Go to the " +
                         kCafe + "->" + kCafe + "]] or <<link \"Visit\" \"" + kCafe +
                         "\">><</link>>\n<<greet \"Ann\">> <<include \"Pantry\">>\n"},
        {"cafe.tw", ":: " + kCafe + "\nCoffee. [[Back->Start]] <<greet \"Bob\">>\n\n:: Pantry\nJars.\n"},
        {"widgets.tw", ":: Widgets [widget]\n<<widget \"greet\">>Hello _args[0]!<</widget>>\n"},
    };
}

}  // namespace

TEST(NavigationE2E, SugarCubeStoryOverSeveralFiles) {
    TempDir dir;
    Story story(dir, "sc", sugarcube_files());
    IndexedServer server(dir, story.root_uri());
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    // Only the start file is open in the editor; the others are indexed from disk.
    server.client.notify("textDocument/didOpen", json{{"textDocument",
                                                       {{"uri", story.uri("start.tw")},
                                                        {"languageId", "twee"},
                                                        {"version", 1},
                                                        {"text", story.text("start.tw")}}}});
    using Places = std::vector<std::string>;
    const json on_link = story.at("start.tw", "->", 4);
    const json on_argument = story.at("start.tw", "\"Visit\" \"", 10);

    // Definition from a link and from a passage-naming macro argument; the
    // header line ends after the emoji's two UTF-16 units.
    const json definition = result_of(server, "textDocument/definition", on_link);
    EXPECT_EQ(definition["range"], range(0, 0, 0, 10));
    EXPECT_EQ(places(story, definition), Places{"cafe.tw: :: " + kCafe});
    EXPECT_EQ(result_of(server, "textDocument/definition", on_argument), definition);
    EXPECT_EQ(result_of(server, "textDocument/declaration", on_argument), definition);

    const std::string link = "[[Go to the " + kCafe + "->" + kCafe + "]]";
    EXPECT_EQ(places(story, result_of(server, "textDocument/implementation", story.at("cafe.tw", kCafe))),
              (Places{"start.tw: " + link, "start.tw: \"" + kCafe + "\""}));
    EXPECT_EQ(places(story, result_of(server, "textDocument/typeDefinition", story.at("cafe.tw", "Coffee"))),
              Places{"data.tw: :: StoryData"});

    EXPECT_EQ(places(story, result_of(server, "textDocument/references", on_link)),
              (Places{"cafe.tw: " + kCafe, "start.tw: " + link, "start.tw: \"" + kCafe + "\""}));
    EXPECT_EQ(places(story, result_of(server, "textDocument/references", story.at("start.tw", "greet", 1))),
              (Places{"cafe.tw: greet", "start.tw: greet"}));

    const json marks = result_of(server, "textDocument/documentHighlight", story.at("start.tw", "$gold to", 2));
    ASSERT_EQ(marks.size(), 2u) << marks.dump();
    EXPECT_EQ(marks[0]["kind"], 3);
    EXPECT_EQ(marks[1]["kind"], 2);
    EXPECT_EQ(story.covered("start.tw", marks[1]["range"]), "$gold");

    // Call hierarchy: Start calls the café (link and macro argument) and the
    // pantry (included); the café is called by Start.
    const json items = result_of(server, "textDocument/prepareCallHierarchy", story.at("start.tw", ":: Start", 4));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["kind"], 2);
    const json outgoing = result_of(server, "callHierarchy/outgoingCalls", json{{"item", items[0]}});
    ASSERT_EQ(outgoing.size(), 2u) << outgoing.dump();
    EXPECT_EQ(outgoing[0]["to"]["name"], kCafe);
    EXPECT_EQ(outgoing[0]["fromRanges"].size(), 2u);
    EXPECT_EQ(outgoing[1]["to"]["name"], "Pantry");
    EXPECT_EQ(outgoing[1]["to"]["uri"], story.uri("cafe.tw"));
    const json incoming = result_of(server, "callHierarchy/incomingCalls", json{{"item", outgoing[0]["to"]}});
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0]["from"]["name"], "Start");
    EXPECT_EQ(story.covered("start.tw", incoming[0]["fromRanges"][0]), link);

    // Prepare rename offers the link with the passage's name.
    const json prepared = result_of(server, "textDocument/prepareRename", on_link);
    EXPECT_EQ(prepared["placeholder"], kCafe);
    EXPECT_EQ(story.covered("start.tw", prepared["range"]), link);

    // Renaming the widget edits its definition and both calls.
    json rename = on_link;
    rename["position"] = story.at("cafe.tw", "greet", 2)["position"];
    rename["textDocument"]["uri"] = story.uri("cafe.tw");
    rename["newName"] = "hello";
    const json widget_edit = result_of(server, "textDocument/rename", rename);
    ASSERT_TRUE(widget_edit.is_object()) << widget_edit.dump();
    EXPECT_EQ(widget_edit["changes"].size(), 3u) << widget_edit.dump();

    // Renaming the passage edits its header in a file the editor never opened
    // and every target, leaving the display text.
    rename = on_link;
    rename["newName"] = "Kitchen \xE2\x9D\xA4";
    const json passage_edit = result_of(server, "textDocument/rename", rename);
    ASSERT_TRUE(passage_edit.is_object()) << passage_edit.dump();
    story.apply(passage_edit);
    story.apply(widget_edit);
    EXPECT_EQ(story.text("cafe.tw"), ":: Kitchen \xE2\x9D\xA4\nCoffee. [[Back->Start]] <<hello \"Bob\">>\n\n"
                                     ":: Pantry\nJars.\n");
    EXPECT_NE(story.text("start.tw").find("[[Go to the " + kCafe + "->Kitchen \xE2\x9D\xA4]]"), std::string::npos);
    EXPECT_NE(story.text("start.tw").find("<<link \"Visit\" \"Kitchen \xE2\x9D\xA4\">>"), std::string::npos);
    EXPECT_NE(story.text("widgets.tw").find("<<widget \"hello\">>"), std::string::npos);
    expect_no_broken_link(dir, story);
}

TEST(NavigationE2E, HarloweStoryOverSeveralFiles) {
    TempDir dir;
    Story story(dir, "hl",
                {{"data.twee", ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", "
                               "\"format\": \"Harlowe\", \"format-version\": \"3.3.9\"}\n"},
                 {"a.twee", ":: Start\n(set: $keys to 2)(if: $keys > 1)[(link: \"Cellar\")[[Cellar]]]\n"
                            "[[Go down->Cellar]]\n"},
                 {"b.twee", ":: Cellar\nDark. (print: $keys) [[Back->Start]]\n"}});
    IndexedServer server(dir, story.root_uri());
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    using Places = std::vector<std::string>;

    const json on_changer = story.at("a.twee", "[[Cellar]]", 3);
    EXPECT_EQ(places(story, result_of(server, "textDocument/definition", on_changer)), Places{"b.twee: :: Cellar"});
    EXPECT_EQ(places(story, result_of(server, "textDocument/implementation", story.at("b.twee", ":: Cellar"))),
              (Places{"a.twee: (link: \"Cellar\")[[Cellar]]", "a.twee: [[Go down->Cellar]]"}));
    EXPECT_EQ(places(story, result_of(server, "textDocument/typeDefinition", on_changer)),
              Places{"data.twee: :: StoryData"});

    const json marks = result_of(server, "textDocument/documentHighlight", story.at("a.twee", "$keys >"));
    ASSERT_EQ(marks.size(), 2u) << marks.dump();
    EXPECT_EQ(marks[0]["kind"], 3);
    EXPECT_EQ(marks[1]["kind"], 2);

    const json incoming =
        result_of(server, "callHierarchy/incomingCalls", json{{"item", {{"name", "Cellar"}, {"kind", 2}}}});
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0]["fromRanges"].size(), 2u);
    const json outgoing =
        result_of(server, "callHierarchy/outgoingCalls", json{{"item", {{"name", "Cellar"}, {"kind", 2}}}});
    ASSERT_EQ(outgoing.size(), 1u);
    EXPECT_EQ(outgoing[0]["to"]["name"], "Start");

    json rename = on_changer;
    rename["newName"] = "Wine Cellar";
    const json edit = result_of(server, "textDocument/rename", rename);
    ASSERT_TRUE(edit.is_object()) << edit.dump();
    story.apply(edit);
    EXPECT_EQ(story.text("a.twee"), ":: Start\n(set: $keys to 2)(if: $keys > 1)[(link: \"Cellar\")[[Wine Cellar]]]\n"
                                    "[[Go down->Wine Cellar]]\n");
    EXPECT_EQ(story.text("b.twee"), ":: Wine Cellar\nDark. (print: $keys) [[Back->Start]]\n");
    expect_no_broken_link(dir, story);
}

// References as both editors ask for them (includeDeclaration true) list a
// widget's, a function's and a template's definition with the uses, at the
// name in the definition; asked without it (false, or no context) they
// list the uses alone. A passage's header comes with its links either way.
TEST(NavigationE2E, ReferencesListTheDefinitionWhenTheEditorAsksForIt) {
    TempDir dir;
    Story story(dir, "refs",
                {{"data.tw", ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": "
                             "\"SugarCube\", \"format-version\": \"2.37.3\"}\n"},
                 {"start.tw", ":: Start\n<<hpbar 3>> <<print rollDice(2)>> Meet ?hero. [[Cellar]]\n\n"
                              ":: Cellar\n<<hpbar 1>>\n"},
                 {"widgets.tw", ":: Widgets [widget]\n<<widget \"hpbar\">>HP _args[0]<</widget>>\n"},
                 {"script.tw", ":: Script [script]\nsetup.x = 1;\nfunction rollDice(n) { return n * 6; }\n"
                               "Template.add(\"hero\", function () { return \"Ann\"; });\n"}});
    IndexedServer server(dir, story.root_uri());
    ASSERT_EQ(server.wait_done(), kIndexingComplete);
    using Places = std::vector<std::string>;
    const struct {
        json at;
        Places uses;        // without the declaration
        Places definition;  // added with it
    } cases[] = {
        {story.at("start.tw", "hpbar 3", 1), {"start.tw: hpbar", "start.tw: hpbar"}, {"widgets.tw: hpbar"}},
        // Asked on the definition's own name.
        {story.at("widgets.tw", "hpbar", 1), {"start.tw: hpbar", "start.tw: hpbar"}, {"widgets.tw: hpbar"}},
        {story.at("start.tw", "rollDice", 2), {"start.tw: rollDice"}, {"script.tw: rollDice"}},
        {story.at("start.tw", "?hero", 2), {"start.tw: hero"}, {"script.tw: hero"}},
        {story.at("script.tw", "hero", 1), {"start.tw: hero"}, {"script.tw: hero"}},
        {story.at("start.tw", "[[Cellar", 3), {"start.tw: Cellar", "start.tw: [[Cellar]]"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.dump());
        std::vector<std::string> with = c.uses;
        with.insert(with.end(), c.definition.begin(), c.definition.end());
        std::sort(with.begin(), with.end());
        json params = c.at;
        params["context"] = {{"includeDeclaration", true}};
        Places got = places(story, result_of(server, "textDocument/references", params));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, with);
        params["context"]["includeDeclaration"] = false;
        for (const json& asked : {params, c.at}) {
            got = places(story, result_of(server, "textDocument/references", asked));
            std::sort(got.begin(), got.end());
            Places uses = c.uses;
            std::sort(uses.begin(), uses.end());
            EXPECT_EQ(got, uses) << asked.dump();
        }
    }
    // The definition's range is the name between the quotes.
    json params = story.at("start.tw", "hpbar 3", 1);
    params["context"] = {{"includeDeclaration", true}};
    const json found = result_of(server, "textDocument/references", params);
    ASSERT_TRUE(found.is_array());
    const auto in_widgets = std::find_if(found.begin(), found.end(),
                                         [&](const json& l) { return l["uri"] == story.uri("widgets.tw"); });
    ASSERT_NE(in_widgets, found.end());
    EXPECT_EQ((*in_widgets)["range"], range(1, 10, 1, 15));
}

namespace {

// Every occurrence of each `from` in `text` written as its `to`.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& words) {
    for (const auto& [from, to] : words) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// An answer with every range written as "file: the text it covers", in the
// file its location or edit list names, else in `file`.
json covered_ranges(const Story& story, const std::string& file, const json& answer) {
    if (answer.is_array()) {
        json out = json::array();
        for (const auto& item : answer) out.push_back(covered_ranges(story, file, item));
        return out;
    }
    if (!answer.is_object()) return answer;
    const std::string here =
        answer.contains("uri") && answer["uri"].is_string() ? story.name_of(answer["uri"]) : file;
    json out = json::object();
    for (const auto& [key, value] : answer.items()) {
        if (key == "range" && value.is_object()) {
            out[key] = here + ": " + story.covered(here, value);
        } else if (key.rfind("file://", 0) == 0) {
            out[story.name_of(key)] = covered_ranges(story, story.name_of(key), value);
        } else {
            out[key] = covered_ranges(story, here, value);
        }
    }
    return out;
}

// Merges the plain edits of several renames into one workspace edit.
json merged_changes(const std::vector<json>& edits) {
    json changes = json::object();
    for (const auto& edit : edits) {
        for (const auto& [uri, list] : edit.at("changes").items()) {
            for (const auto& e : list) changes[uri].push_back(e);
        }
    }
    return json{{"changes", changes}};
}

}  // namespace

// A story's .js file is code from its first line on: it has no header line,
// so every request on its first line, and in a minified file whose code is
// all that line, answers as on any later line. The container macros its
// code defines rename from a call as those of a script passage do, the name
// in the .js file and the closing tags with them, and a fresh server reads
// the story back calling the new names.
TEST(NavigationE2E, AScriptFileIsCodeFromItsFirstLine) {
    TempDir dir;
    const std::string start = ":: Start\n<<lumen>>a<</lumen>> <<umbra>>b<</umbra>> <<cinder>>c<</cinder>> "
                              "<<flint>>d<</flint>>\n\n:: Hall\n<<lumen>>e<</lumen>> <<umbra>>f<</umbra>> "
                              "<<cinder>>g<</cinder>> <<flint>>h<</flint>>\n";
    Story story(dir, "js",
                {{"data.tw", ":: StoryData\n{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": "
                             "\"SugarCube\", \"format-version\": \"2.37.3\"}\n"},
                 {"start.tw", start},
                 {"macros.js", "Macro.add(\"lumen\", {tags: [], handler() { $(this.output).wiki(\"*\"); }});\n"
                               "Macro.add(\"umbra\", {tags: [], handler() { $(this.output).wiki(\"*\"); }});\n"},
                 {"app.min.js", "Macro.add(\"cinder\",{tags:[],handler(){$(this.output).wiki(\"*\")}});"
                                "Macro.add('flint',{tags:[],handler(){$(this.output).wiki(\"*\")}});"}});
    IndexedServer server(dir, story.root_uri());
    ASSERT_EQ(server.wait_done(), kIndexingComplete);

    // Each place on a first line against the same code one line lower: the
    // answers equal, once the file, the macro's name and the lines are set
    // aside.
    struct Place {
        std::string file;
        std::string needle;
        std::size_t delta;
        std::string name;
    };
    const Place later{"macros.js", "\"umbra\"", 2, "umbra"};
    const Place later_global{"macros.js", "Macro.add(\"umbra\"", 2, "umbra"};
    const struct {
        Place first;
        Place later;
    } pairs[] = {
        {{"macros.js", "\"lumen\"", 2, "lumen"}, later},
        {{"app.min.js", "\"cinder\"", 2, "cinder"}, later},
        {{"app.min.js", "'flint'", 2, "flint"}, later},
        // SugarCube's own Macro, on the first line and below it.
        {{"macros.js", "Macro", 2, "lumen"}, later_global},
        {{"app.min.js", "Macro.add('flint'", 2, "flint"}, later_global},
    };
    const auto shape = [&](const Place& place, const std::string& method) {
        json params = story.at(place.file, place.needle, place.delta);
        if (method == "textDocument/references") params["context"] = {{"includeDeclaration", true}};
        if (method == "textDocument/rename") params["newName"] = "ray";
        const json answer = covered_ranges(story, place.file, result_of(server, method, params));
        return replaced(answer.dump(), {{place.file, "SCRIPT"}, {place.name, "NAME"}});
    };
    for (const auto& pair : pairs) {
        for (const std::string method : {"textDocument/references", "textDocument/definition", "textDocument/hover",
                                         "textDocument/documentHighlight", "textDocument/prepareRename",
                                         "textDocument/rename"}) {
            SCOPED_TRACE(pair.first.file + " " + pair.first.needle + " " + method);
            EXPECT_EQ(shape(pair.first, method), shape(pair.later, method));
        }
    }
    // The first line's names are the macros' definitions, with both calls.
    using Places = std::vector<std::string>;
    for (const auto& [file, needle, name] : {std::tuple{"macros.js", "\"lumen\"", "lumen"},
                                             std::tuple{"app.min.js", "\"cinder\"", "cinder"},
                                             std::tuple{"app.min.js", "'flint'", "flint"}}) {
        json params = story.at(file, needle, 2);
        params["context"] = {{"includeDeclaration", true}};
        EXPECT_EQ(places(story, result_of(server, "textDocument/references", params)),
                  (Places{std::string(file) + ": " + name, "start.tw: " + std::string(name),
                          "start.tw: " + std::string(name)}));
    }
    EXPECT_NE(result_of(server, "textDocument/hover", story.at("macros.js", "Macro", 2)), json());

    // Renamed from a call: prepareRename offers the call's name, and the
    // rename edits the definition, both calls and both closing tags.
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"lumen", "ray"}, {"umbra", "shade"}, {"cinder", "ash"}, {"flint", "glint"}};
    std::vector<json> edits;
    for (const auto& [old_name, new_name] : renames) {
        SCOPED_TRACE(old_name);
        json params = story.at("start.tw", "<<" + old_name, 3);
        const json prepared = result_of(server, "textDocument/prepareRename", params);
        EXPECT_EQ(prepared["placeholder"], old_name) << prepared.dump();
        params["newName"] = new_name;
        edits.push_back(result_of(server, "textDocument/rename", params));
        ASSERT_TRUE(edits.back().is_object()) << edits.back().dump();
    }
    story.apply(merged_changes(edits));
    EXPECT_EQ(story.text("start.tw"), replaced(start, renames));
    EXPECT_EQ(story.text("macros.js"), "Macro.add(\"ray\", {tags: [], handler() { $(this.output).wiki(\"*\"); }});\n"
                                       "Macro.add(\"shade\", {tags: [], handler() { $(this.output).wiki(\"*\"); }});\n");
    EXPECT_EQ(story.text("app.min.js"), "Macro.add(\"ash\",{tags:[],handler(){$(this.output).wiki(\"*\")}});"
                                        "Macro.add('glint',{tags:[],handler(){$(this.output).wiki(\"*\")}});");

    // A fresh server reads every call as a call of the renamed definition,
    // each closed by its closing tag.
    IndexedServer fresh(dir, story.root_uri());
    ASSERT_EQ(fresh.wait_done(), kIndexingComplete);
    for (const auto& [uri, list] : fresh.diagnostics()) {
        EXPECT_TRUE(with_code(list, "sc-unclosed").empty()) << uri << " " << list.dump();
    }
    for (const auto& [old_name, new_name] : renames) {
        SCOPED_TRACE(new_name);
        json params = story.at("start.tw", "<<" + new_name, 3);
        params["context"] = {{"includeDeclaration", true}};
        const std::string file = old_name == "lumen" || old_name == "umbra" ? "macros.js" : "app.min.js";
        EXPECT_EQ(places(story, result_of(fresh, "textDocument/references", params)),
                  (Places{file + ": " + new_name, "start.tw: " + new_name, "start.tw: " + new_name}));
    }
}
