// Link targets that name no passage by design: URLs and targets the story
// computes while it runs.
#include <gtest/gtest.h>

#include "core/graph/link_targets.hpp"

#include <algorithm>
#include <string>
#include <vector>

using namespace tolm_core::graph;

TEST(LinkTargets, UrlsAndRunTimeTargetsAgainstPassageNames) {
    struct Case {
        const char* target;
        bool url;
        bool run_time;
    };
    // In these cases a colon makes a URL only with a scheme directly before it and neither a
    // blank, a second colon nor the end of the text after it: "Re: Letter", "Act::One" and
    // "Scheme:" are plain names. A sigil needs a name behind it, so $dest is computed but "$5
    // bill" is not. Parentheses count as a call or macro, not as part of a title: compare
    // passage() with "The End (Good)".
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
        {"Act::One", false, false},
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
        // The combined check must be exactly the union of the two, so a new kind of target has to
        // be added here as well.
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
    // A blank target is settled first, even for a hook. An ordinary name that is no hook is a
    // Passage without a lookup, since a missing one is simply a broken link. For the rest the
    // lookup decides: an existing passage wins over a URL, a computed target or a hook, and
    // without one a hook is NotALink while the other two are NoPassage.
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
            // Recording the call lets the test pin down when a lookup is made, not just what comes
            // of it.
            asked = true;
            return c.exists;
        };
        EXPECT_EQ(link_role(link, AddressCharacters::None, exists), c.role) << c.target << " " << c.hook;
        EXPECT_EQ(asked, c.asks) << c.target << " " << c.hook;
    }

    // A link only the newer versions read is none under SugarCube up to
    // 2.36, whatever its target, and a link under every other reading.
    const auto never = []() -> bool {
        // Any lookup fails the test. The version mark settles the first group of calls and the
        // plain name Hall the last one, both before a passage would be needed.
        ADD_FAILURE() << "looked up";
        return false;
    };
    for (const char* target : {"Hall", "", "https://example.com"}) {
        const tolm_core::passage::Link newer{.target = target, .newer_versions_only = true};
        EXPECT_EQ(link_role(newer, AddressCharacters::SugarCubeBefore237, never), LinkRole::NotALink) << target;
        EXPECT_FALSE(is_link_under(newer, AddressCharacters::SugarCubeBefore237)) << target;
        for (const auto characters : {AddressCharacters::SugarCube237, AddressCharacters::AnyVersion,
                                      AddressCharacters::None}) {
            EXPECT_TRUE(is_link_under(newer, characters)) << target;
        }
        // Without the mark, each of the three targets is a link under the older reading too, even
        // the empty one, so the results above come from the mark alone.
        EXPECT_TRUE(is_link_under(tolm_core::passage::Link{.target = target}, AddressCharacters::SugarCubeBefore237));
    }
    EXPECT_EQ(link_role(tolm_core::passage::Link{.target = "Hall", .newer_versions_only = true},
                        AddressCharacters::SugarCube237, never),
              LinkRole::Passage);
}

// A target with white space at an end leads to the passage that has it as
// written when there is one, else to its trimmed name; only such a target
// asks.
TEST(LinkTargets, TargetsWithWhiteSpaceAtAnEnd) {
    struct Case {
        const char* target;
        std::vector<std::string> passages;
        const char* name;
        bool asks;
    };
    // Just two spellings are tried, the text as written and its full trim. " Both " therefore
    // gives Both although only " Both" exists: a half-trimmed name is not considered. The no-break
    // space, bytes C2 A0, counts as white space. A target of blanks alone is empty at once, even
    // when a passage has that very name.
    const Case cases[] = {
        {" Segundo desafio", {" Segundo desafio"}, " Segundo desafio", true},
        {" Segundo desafio", {"Segundo desafio"}, "Segundo desafio", true},
        {" Segundo desafio", {}, "Segundo desafio", true},
        {"Trail ", {"Trail ", "Trail"}, "Trail ", true},
        {" Both ", {" Both"}, "Both", true},
        {"\xC2\xA0Wide", {"\xC2\xA0Wide"}, "\xC2\xA0Wide", true},
        {"Hall", {"Hall"}, "Hall", false},
        {" ", {" "}, "", false},
        {"", {}, "", false},
    };
    for (const auto& c : cases) {
        bool asked = false;
        const auto exists = [&](std::string_view name) {
            asked = true;
            return std::find(c.passages.begin(), c.passages.end(), name) != c.passages.end();
        };
        EXPECT_EQ(target_passage_name(c.target, exists), c.name) << '"' << c.target << '"';
        EXPECT_EQ(asked, c.asks) << '"' << c.target << '"';
        // The quick check and trim have to agree on what white space is: it is true exactly when
        // trimming would change the text.
        EXPECT_EQ(has_outer_space(c.target), std::string_view(c.target) != tolm_core::text::trim(c.target));
    }
}

// SugarCube's address characters by version: up to 2.36 any of / . ? #,
// from 2.37 any of / \ ?; a story without a readable version is taken for
// the newest.
TEST(LinkTargets, AddressCharactersByFormatAndVersion) {
    using tolm_core::passage::StoryFormat;
    using A = AddressCharacters;
    struct Case {
        StoryFormat format;
        std::optional<std::string_view> version;
        A characters;
    };
    // The older set applies below 2.37. A bare "2" counts as below it, a pre-release of 2.37
    // already counts as 2.37, and a blank in front of the number does no harm. Text that is no
    // version falls back to the newest set, and formats other than SugarCube have no such
    // characters whatever their version.
    const Case cases[] = {
        {StoryFormat::SugarCube, "2.36.1", A::SugarCubeBefore237},
        {StoryFormat::SugarCube, "2.30.0", A::SugarCubeBefore237},
        {StoryFormat::SugarCube, " 1.0.35", A::SugarCubeBefore237},
        {StoryFormat::SugarCube, "2.37.3", A::SugarCube237},
        {StoryFormat::SugarCube, "2.37.0-beta.1", A::SugarCube237},
        {StoryFormat::SugarCube, "3.0", A::SugarCube237},
        {StoryFormat::SugarCube, std::nullopt, A::SugarCube237},
        {StoryFormat::SugarCube, "", A::SugarCube237},
        {StoryFormat::SugarCube, "two", A::SugarCube237},
        {StoryFormat::SugarCube, "2", A::SugarCubeBefore237},
        {StoryFormat::Harlowe, "3.3.9", A::None},
        {StoryFormat::Core, std::nullopt, A::None},
    };
    for (const auto& c : cases) {
        // A story without a version skips the parser and goes on as an empty optional.
        const auto version = c.version ? tolm_core::workspace::parse_format_version(*c.version) : std::nullopt;
        EXPECT_EQ(address_characters(c.format, version), c.characters) << c.version.value_or("(none)");
    }

    struct Target {
        const char* target;
        bool before_237;
        bool from_237;
    };
    // docs/manual.html has a dot and a slash: under the newer set the dot no longer counts, but
    // the slash keeps the answer true. A name such as "Mr. Smith" shows that an ordinary title can
    // carry one of the older characters.
    const Target targets[] = {
        {"incompetech.com", true, false}, {"docs/manual.html", true, true}, {"Mr. Smith", true, false},
        {"Chapter #2", true, false},      {"What?", true, true},            {"notes\\a", false, true},
        {"Start", false, false},          {"", false, false},
    };
    for (const auto& t : targets) {
        EXPECT_EQ(carries_address_character(t.target, A::SugarCubeBefore237), t.before_237) << t.target;
        EXPECT_EQ(carries_address_character(t.target, A::SugarCube237), t.from_237) << t.target;
        // AnyVersion has to answer yes as soon as one of the two sets does, for callers that can't
        // tell the version.
        EXPECT_EQ(carries_address_character(t.target, A::AnyVersion), t.before_237 || t.from_237) << t.target;
        EXPECT_FALSE(carries_address_character(t.target, A::None)) << t.target;
    }

    // Only link markup that may be an address follows the characters.
    tolm_core::passage::Link markup{.target = "docs/a.html", .may_be_address = true};
    tolm_core::passage::Link argument{.target = "docs/a.html"};
    EXPECT_TRUE(is_conditional_link(markup, A::SugarCube237));
    EXPECT_FALSE(is_conditional_link(markup, A::None));
    EXPECT_FALSE(is_conditional_link(argument, A::SugarCube237));
    // A URL and a bare-name hook are conditional even where the format has no address characters.
    // An empty target is not, even as a hook, as there is no name to look up.
    EXPECT_TRUE(is_conditional_link(tolm_core::passage::Link{.target = "https://x.org"}, A::None));
    EXPECT_TRUE(is_conditional_link(tolm_core::passage::Link{.target = "Hook", .only_if_passage_exists = true}, A::None));
    EXPECT_FALSE(is_conditional_link(tolm_core::passage::Link{.target = "", .only_if_passage_exists = true}, A::None));
}
