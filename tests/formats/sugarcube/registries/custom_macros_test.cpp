#include "formats/sugarcube/registries/custom_macros.hpp"

#include <gtest/gtest.h>

#include <string>

using tolm_formats::sugarcube::registries::CustomMacro;
using tolm_formats::sugarcube::registries::CustomMacroRegistry;

namespace {

const std::string kFile = "file:///story/widgets.tw";

}  // namespace

// Definition offsets count within their passage: two passages of one file
// can define a name at the same offset. Both are kept, the answer does not
// depend on which was registered first, and forgetting one passage leaves
// the other's.
TEST(CustomMacroRegistry, DefinitionsAtOneOffsetOfTwoPassagesAreBothKept) {
    for (const bool b_first : {false, true}) {
        CustomMacroRegistry macros;
        const auto define = [&](const char* passage) { macros.register_widget("w", passage, kFile, 10, std::nullopt, false); };
        if (b_first) define("B");
        define("A");
        if (!b_first) define("B");
        EXPECT_EQ(macros.all_definitions().at("w").size(), 2u) << b_first;
        ASSERT_NE(macros.find("w"), nullptr);
        EXPECT_EQ(macros.find("w")->passage, "A") << b_first;

        macros.erase_if([](const CustomMacro& m) { return m.passage == "A"; });
        ASSERT_NE(macros.find("w"), nullptr) << b_first;
        EXPECT_EQ(macros.find("w")->passage, "B") << b_first;
    }
}
