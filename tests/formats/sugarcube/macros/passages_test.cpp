/*
 * Checks the regular expressions that find passage names in HTML attributes and JavaScript calls,
 * and the sets of passage names with a special role. The patterns are compared as text and then
 * run through RE2 on one sample each.
 */
#include "formats/sugarcube/macros/passages.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

using namespace tolm_formats::sugarcube::macros::passages;

TEST(ImplicitPassagePatterns, TextsAndMatches) {
    // Each pair is a label and a pattern whose only capture group is the passage name. The
    // patterns end at the closing quote, so a call may have more arguments after the name.
    const std::vector<std::pair<std::string, std::string>> want = {
        {"data-passage attribute", "data-passage\\s*=\\s*[\"']([^\"']+)[\"']"},
        {"Engine.play() call", "Engine\\s*\\.\\s*play\\s*\\(\\s*[\"']([^\"']+)[\"']"},
        {"Engine.goto() call", "Engine\\s*\\.\\s*goto\\s*\\(\\s*[\"']([^\"']+)[\"']"},
        {"Story.get() call", "Story\\s*\\.\\s*get\\s*\\(\\s*[\"']([^\"']+)[\"']"},
        {"Story.passage() call", "Story\\s*\\.\\s*passage\\s*\\(\\s*[\"']([^\"']+)[\"']"},
        {"Story.has() call", "Story\\s*\\.\\s*has\\s*\\(\\s*[\"']([^\"']+)[\"']"},
        {"UI.goto() call", "UI\\s*\\.\\s*goto\\s*\\(\\s*[\"']([^\"']+)[\"']"},
        {"UI.include() call", "UI\\s*\\.\\s*include\\s*\\(\\s*[\"']([^\"']+)[\"']"},
    };
    const auto patterns = implicit_passage_patterns();
    // The samples below are matched to patterns by index, so a different number or order must stop
    // the test here.
    ASSERT_EQ(patterns, want);

    const char* samples[] = {
        "<a data-passage = 'Hall'>", "Engine . play( \"Hall\" )", "Engine.goto('Hall')", "Story.get(\"Hall\")",
        "Story.passage('Hall')",     "Story.has( 'Hall')",        "UI.goto(\"Hall\")",   "UI.include('Hall')",
    };
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        RE2 re(patterns[i].second);
        ASSERT_TRUE(re.ok()) << patterns[i].first;
        std::string name;
        // A partial match finds the construct anywhere in the text, as in the sample where a tag
        // name precedes the attribute.
        EXPECT_TRUE(RE2::PartialMatch(samples[i], re, &name)) << samples[i];
        EXPECT_EQ(name, "Hall");
    }
}

TEST(PassageNames, SystemAndSpecial) {
    EXPECT_EQ(system_passage_names(), (std::unordered_set<std::string>{"StoryData", "StoryTitle"}));
    // The two system names are in this set as well.
    const std::unordered_set<std::string> special = {
        "StoryInit",      "StoryCaption",  "StoryBanner",   "StorySubtitle", "StoryAuthor",
        "StoryMenu",      "StoryDisplayTitle", "StoryShare", "StoryInterface", "PassageDone",
        "PassageHeader",  "PassageFooter", "PassageReady",  "StoryTitle",    "StoryData"};
    EXPECT_EQ(special_passage_names(), special);
}
