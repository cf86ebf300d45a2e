#pragma once
// Navigation over small stories: positions named by a piece of text ("the
// second [[Forest" plus three bytes) rather than by hand-counted columns, the
// text a range covers, and workspace edits applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "core/uri/url.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/features/story_state.hpp"
#include "server/state.hpp"

namespace tolm_test {

using json = nlohmann::json;
using tolm_core::passage::StoryFormat;

struct Cursor {
    std::string uri;
    std::uint32_t line = 0;
    std::uint32_t character = 0;
};

// A story parsed through the real plugin of `format`, files in the given
// order, with cursor helpers.
class NavigationStory : public StoryState {
public:
    // `files` are (URI, text) pairs.
    NavigationStory(StoryFormat format, const std::vector<std::pair<std::string, std::string>>& files)
        : StoryState(tolm_core::text::ascii_lowercase(tolm_core::passage::to_string(format))) {
        for (const auto& [uri, text] : files) add(uri, text);
    }

    const std::string& text(const std::string& uri) { return lock.read()->open_documents.at(uri); }

    // The position `delta` bytes after the `nth` occurrence of `needle` in the file.
    Cursor at(const std::string& uri, const std::string& needle, std::size_t delta = 0, int nth = 0) {
        const std::string& t = text(uri);
        std::size_t found = t.find(needle);
        for (int i = 0; i < nth && found != std::string::npos; ++i) found = t.find(needle, found + 1);
        EXPECT_NE(found, std::string::npos) << needle;
        const auto p = tolm_server::handlers::helpers::position::byte_offset_to_position(t, found + delta);
        return {uri, p.line, p.character};
    }

    static json params(const Cursor& c) {
        return json{{"textDocument", {{"uri", c.uri}}}, {"position", {{"line", c.line}, {"character", c.character}}}};
    }

    // The text a protocol range covers in the file.
    std::string covered(const std::string& uri, const json& range) {
        const std::string& t = text(uri);
        using tolm_server::handlers::helpers::position::position_to_byte_offset;
        const auto start = position_to_byte_offset(t, range["start"]["line"], range["start"]["character"]);
        const auto end = position_to_byte_offset(t, range["end"]["line"], range["end"]["character"]);
        return t.substr(start, end - start);
    }

    // The texts after applying a workspace edit's `changes`; fails the test
    // when two edits of one document overlap.
    std::map<std::string, std::string> apply(const json& workspace_edit) {
        std::map<std::string, std::string> out;
        using tolm_server::handlers::helpers::position::position_to_byte_offset;
        for (const auto& [uri, edits] : workspace_edit.at("changes").items()) {
            std::string t = text(uri);
            std::vector<std::tuple<std::size_t, std::size_t, std::string>> bytes;
            for (const auto& e : edits) {
                const auto& r = e["range"];
                bytes.emplace_back(position_to_byte_offset(t, r["start"]["line"], r["start"]["character"]),
                                   position_to_byte_offset(t, r["end"]["line"], r["end"]["character"]),
                                   e["newText"].get<std::string>());
            }
            std::sort(bytes.begin(), bytes.end());
            for (std::size_t i = 1; i < bytes.size(); ++i) {
                EXPECT_LT(std::get<1>(bytes[i - 1]), std::get<0>(bytes[i]) + 1) << "overlapping edits in " << uri;
                EXPECT_NE(std::get<0>(bytes[i - 1]), std::get<0>(bytes[i])) << "two edits at one place in " << uri;
            }
            for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
                t.replace(std::get<0>(*it), std::get<1>(*it) - std::get<0>(*it), std::get<2>(*it));
            }
            out[uri] = std::move(t);
        }
        return out;
    }

};

// A SugarCube story over three files: links and passage-naming macro
// arguments (with display texts that spell the target), widgets (one a
// container), a function and a template defined in a script passage, and a
// variable written and read.
inline const std::string kStoryA = "file:///story/a.tw";
inline const std::string kStoryB = "file:///story/b.tw";
inline const std::string kStoryC = "file:///story/c.tw";
inline const std::string kStartFile =
    ":: StoryData\n"
    "{\"ifid\": \"D674C58C-DEFA-4F70-B7A2-27742230C0FC\", \"format\": \"SugarCube\", \"format-version\": \"2.36.1\"}\n"
    "\n"
    ":: Start [intro]\n"
    "<<set $gold to 5>><<if $gold gt 3>>Rich<</if>>\n"
    "[[Go north->Forest]] and [[Forest]] or <<goto \"Forest\">>\n"
    "<<greet \"Ann\">> <<box>>inside<</box>> <</ box >>\n"
    "<<print rollDice(2)>> Meet ?hero. [[Nowhere]]\n";
inline const std::string kForestFile =
    ":: Forest\n"
    "Trees. [[Back|Start]] <<link \"Forest\" \"Forest\">><</link>> [[Forest<-Forest]] [[Forest|Forest][$x to 1]] "
    "$gold\n"
    "\n"
    ":: Widgets [widget]\n"
    "<<widget \"greet\">>Hello _args[0]<</widget>>\n"
    "<<widget \"box\" container>>[_contents]<</widget>>\n";
inline const std::string kScriptFile =
    ":: Script [script]\n"
    "function rollDice(n) { return n * 6; }\n"
    "Template.add(\"hero\", function () { return \"Ann\"; });\n"
    "window.total = rollDice(1) + rollDice(3);\n";

// The story above, definitions parsed first as indexing does.
inline std::vector<std::pair<std::string, std::string>> sugarcube_story() {
    return {{kStoryC, kScriptFile}, {kStoryB, kForestFile}, {kStoryA, kStartFile}};
}

}  // namespace tolm_test
