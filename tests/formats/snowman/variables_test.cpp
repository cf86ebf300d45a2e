// Snowman's variable operations and links.
#include <gtest/gtest.h>

#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

using tolm_core::passage::Link;
using tolm_core::passage::VarOp;

VarOp write(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, true, false}; }
VarOp read(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, false, false}; }

TEST(SnowmanVars, Table) {
    struct Case {
        std::string body;
        std::vector<VarOp> expected;  // base 100
    };
    const std::vector<Case> cases = {
        {"s.gold = 5", {write("gold", 100, 106)}},
        {"s.gold == 5; s.hp === 1", {write("gold", 100, 106), write("hp", 113, 117)}},
        {"s.gold += 5; s.gold != 5", {read("gold", 100, 106), read("gold", 113, 119)}},
        {"s.player.hp = 3", {read("player", 100, 108)}},
        {"window.story.state.gold = 5", {write("gold", 100, 123)}},
        {"window.story.state.gold", {read("gold", 100, 123)}},
        {"this.s.gold = 1", {write("gold", 105, 111)}},
        {"boss.gold ss.gold s.1st", {}},
        // Unicode word characters glue; a no-break space separates and is
        // white space before "=".
        {"és.x = 1", {}},
        {"\u00A0s.x\u00A0= 1", {write("x", 102, 105)}},
        // Writes of both forms first, then reads of both forms.
        {"s.x = s.x + window.story.state.y; window.story.state.z = 1",
         {write("x", 100, 103), write("z", 134, 154), read("x", 106, 109), read("y", 112, 132)}},
        {"plain prose with s.name in it", {read("name", 117, 123)}},
        {"nothing here", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SnowmanPlugin::extract_vars(c.body, 100), c.expected) << c.body;
}

TEST(SnowmanLinks, TwineFormsAnywhere) {
    const std::string body = "<% var l = '[[Go|Next]]'; %> [[a|b->c]] [[a|[[b]] [[Chapter-One]]";
    const std::vector<Link> expected = {
        {"c", "a|b", {29, 39}, std::nullopt, tolm_core::ByteRange{36, 37}},
        {"Next", "Go", {12, 23}, std::nullopt, tolm_core::ByteRange{17, 21}},
        {"b->c", "a", {29, 39}, std::nullopt, tolm_core::ByteRange{33, 37}},
        {"[[b", "a", {40, 49}, std::nullopt, tolm_core::ByteRange{44, 47}},
        {"Chapter-One", std::nullopt, {50, 65}, std::nullopt, tolm_core::ByteRange{52, 63}},
    };
    EXPECT_EQ(SnowmanPlugin::extract_links(body, 0), expected);
}

}  // namespace
}  // namespace tolm_formats::snowman
