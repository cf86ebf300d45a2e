// Link targets that name no passage by design: URLs and targets the story
// computes while it runs.
#include <gtest/gtest.h>

#include "core/graph/link_targets.hpp"

using namespace tolm_core::graph;

TEST(LinkTargets, UrlsAndRunTimeTargetsAgainstPassageNames) {
    struct Case {
        const char* target;
        bool url;
        bool run_time;
    };
    const Case cases[] = {
        {"https://example.com", true, false},
        {"mailto:a@b.c", true, false},
        {"http://www.x.org/a b", true, false},
        {"svn+ssh://host/repo", true, false},
        {"Chapter:One", true, false},  // a URL unless a passage has that name
        {"https://", true, false},
        {"Day 1: Morning", false, false},
        {"Re: Letter", false, false},
        {"12:30", false, false},
        {"Start", false, false},
        {"Scheme:", false, false},
        {"$dest", false, true},
        {"_t", false, true},
        {"$B.destination", false, true},
        {"$args[2]", false, true},
        {" $dest ", false, true},
        {"`passage()`", false, true},
        {"`", false, true},
        {"passage()", false, true},
        {"setup.rooms.pick(1)", false, true},
        {"(print: $x)", false, true},
        {"<%= s.room %>/Dining", false, true},
        {"$5 bill", false, false},
        {"_", false, false},
        {"The End (Good)", false, false},
        {"(Prologue)", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_url_target(c.target), c.url) << c.target;
        EXPECT_EQ(is_run_time_target(c.target), c.run_time) << c.target;
        EXPECT_EQ(is_non_passage_target(c.target), c.url || c.run_time) << c.target;
    }
}

// What a link is, by its target, whether it holds only a bare-name hook and
// whether a passage of its target's name exists.
TEST(LinkTargets, LinkRoles) {
    struct Case {
        const char* target;
        bool hook;
        bool exists;
        LinkRole role;
        bool asks;  // whether the passage is looked up: only where it decides
    };
    const Case cases[] = {
        {"Hall", false, true, LinkRole::Passage, false},
        {"Hall", false, false, LinkRole::Passage, false},  // a broken link
        {"https://example.com", false, false, LinkRole::NoPassage, true},
        {"https://example.com", false, true, LinkRole::Passage, true},
        {"$dest", false, false, LinkRole::NoPassage, true},
        {"Yes", true, false, LinkRole::NotALink, true},
        {"Yes", true, true, LinkRole::Passage, true},
        {"", false, false, LinkRole::NoPassage, false},
        {"  ", true, true, LinkRole::NoPassage, false},
    };
    for (const auto& c : cases) {
        tolm_core::passage::Link link;
        link.target = c.target;
        link.only_if_passage_exists = c.hook;
        bool asked = false;
        const auto exists = [&] {
            asked = true;
            return c.exists;
        };
        EXPECT_EQ(link_role(link, exists), c.role) << c.target << " " << c.hook;
        EXPECT_EQ(asked, c.asks) << c.target << " " << c.hook;
    }
}
