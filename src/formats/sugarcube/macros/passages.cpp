/*
 * Supplies constant lists as containers built anew on each call: regular expressions that find
 * passage names in code and markup, and two sets of reserved names. The smaller set is contained
 * in the larger one.
 */
#include "formats/sugarcube/macros/passages.hpp"

namespace tolm_formats::sugarcube::macros::passages {

std::vector<std::pair<std::string, std::string>> implicit_passage_patterns() {
    // Raw strings keep the backslashes for the regular expression engine. The quoted name must
    // hold at least one character, and nothing after its closing quote is checked, so
    // `UI.goto("Cave", x)` yields `Cave`.
    return {
        {"data-passage attribute", R"(data-passage\s*=\s*["']([^"']+)["'])"},
        {"Engine.play() call", R"(Engine\s*\.\s*play\s*\(\s*["']([^"']+)["'])"},
        {"Engine.goto() call", R"(Engine\s*\.\s*goto\s*\(\s*["']([^"']+)["'])"},
        {"Story.get() call", R"(Story\s*\.\s*get\s*\(\s*["']([^"']+)["'])"},
        {"Story.passage() call", R"(Story\s*\.\s*passage\s*\(\s*["']([^"']+)["'])"},
        {"Story.has() call", R"(Story\s*\.\s*has\s*\(\s*["']([^"']+)["'])"},
        {"UI.goto() call", R"(UI\s*\.\s*goto\s*\(\s*["']([^"']+)["'])"},
        {"UI.include() call", R"(UI\s*\.\s*include\s*\(\s*["']([^"']+)["'])"},
    };
}

std::unordered_set<std::string> system_passage_names() { return {"StoryData", "StoryTitle"}; }

std::unordered_set<std::string> special_passage_names() {
    return {"StoryInit",     "StoryCaption",  "StoryBanner",   "StorySubtitle",     "StoryAuthor",
            "StoryMenu",     "StoryDisplayTitle", "StoryShare", "StoryInterface",   "PassageDone",
            "PassageHeader", "PassageFooter", "PassageReady",  "StoryTitle",        "StoryData"};
}

}  // namespace tolm_formats::sugarcube::macros::passages
