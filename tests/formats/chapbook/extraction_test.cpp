// Chapbook's links and variable operations.
#include <gtest/gtest.h>

#include "formats/chapbook/chapbook_plugin.hpp"

namespace tolm_formats::chapbook {
namespace {

using tolm_core::ByteRange;
using tolm_core::passage::Link;
using tolm_core::passage::VarOp;

VarOp write(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, true, false}; }
VarOp read(std::string name, std::size_t start, std::size_t end) { return {std::move(name), {start, end}, false, false}; }

TEST(ChapbookJsVars, WritesThenReads) {
    struct Case {
        std::string content;
        std::vector<VarOp> expected;
    };
    const std::vector<Case> cases = {
        // The write covers the name only; no read at the same place.
        {"state.count = 1", {write("state.count", 10, 21)}},
        // "=" right after the name is enough: comparisons count as writes.
        {"if (state.x == 1) state.y === 2", {write("state.x", 14, 21), write("state.y", 28, 35)}},
        {"state.x += 1; state.x++", {read("state.x", 10, 17), read("state.x", 24, 31)}},
        // The name ends at the dot.
        {"state.player.name = 1", {read("state.player", 10, 22)}},
        // A word start before "state" is enough; inside a word it is not.
        {"obj.state.x = 1", {write("state.x", 14, 21)}},
        {"mystate.x = 1", {}},
        {"state.1st = 2", {}},
        // Word characters are Unicode: "é" glues, a no-break space separates
        // and counts as white space before "=".
        {"éstate.x = 1", {}},
        {"\u00A0state.x\u00A0= 1", {write("state.x", 12, 19)}},
        {"a = state.b; state.c = state.b", {write("state.c", 23, 30), read("state.b", 14, 21), read("state.b", 33, 40)}},
    };
    for (const Case& c : cases) EXPECT_EQ(ChapbookPlugin::extract_js_vars(c.content, 10), c.expected) << c.content;
}

TEST(ChapbookInsertVars, StateReadsOnly) {
    EXPECT_EQ(ChapbookPlugin::extract_insert_vars(" state.gold ", 5), (std::vector<VarOp>{read("state.gold", 6, 16)}));
    EXPECT_TRUE(ChapbookPlugin::extract_insert_vars(" gold ", 5).empty());
    // Even "=" inside an insert is a read.
    EXPECT_EQ(ChapbookPlugin::extract_insert_vars("state.a = 1", 0), (std::vector<VarOp>{read("state.a", 0, 7)}));
}

TEST(ChapbookModifyVars, KeysOfEveryLine) {
    EXPECT_EQ(ChapbookPlugin::extract_modify_vars("gold: 10\nname : Ann\n10: gold\n  _x:1", 100),
              (std::vector<VarOp>{write("modify.gold", 100, 104), write("modify.name", 109, 113),
                                  write("modify._x", 131, 133)}));
    // Carriage returns do not shift the keys.
    const std::string crlf = "\r\na: 1\r\n\u00A0bb: 2\r\n";
    EXPECT_EQ(ChapbookPlugin::extract_modify_vars(crlf, 0),
              (std::vector<VarOp>{write("modify.a", 2, 3), write("modify.bb", 10, 12)}));
    EXPECT_TRUE(ChapbookPlugin::extract_modify_vars("no colon\nvalue only", 0).empty());
}

TEST(ChapbookLinks, TwineForms) {
    const std::string body = "[[Go->Next]] [[Back|Start]] [[ Plain ]] [[Chapter-One]] [[A->B::C]]";
    const std::vector<Link> expected = {
        {"Next", "Go", {20, 32}, std::nullopt, tolm_core::ByteRange{26, 30}},
        // A name may hold "::".
        {"B::C", "A", {76, 87}, std::nullopt, tolm_core::ByteRange{81, 85}},
        {"Start", "Back", {33, 47}, std::nullopt, tolm_core::ByteRange{40, 45}},
        // The target keeps the white space Chapbook reads in it; its span leaves it out.
        {" Plain ", std::nullopt, {48, 59}, std::nullopt, tolm_core::ByteRange{51, 56}},
        {"Chapter-One", std::nullopt, {60, 75}, std::nullopt, tolm_core::ByteRange{62, 73}},
    };
    EXPECT_EQ(ChapbookPlugin::extract_links(body, 20), expected);
}

}  // namespace
}  // namespace tolm_formats::chapbook
