#include "formats/sugarcube/lsp/deprecations.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "formats/sugarcube/macros/lookup.hpp"

using tolm_core::workspace::FormatVersion;
using tolm_formats::plugin::FormatDiagnostic;
using tolm_formats::sugarcube::lsp::defined_for;
using tolm_formats::sugarcube::lsp::deprecated_for;
using tolm_formats::sugarcube::lsp::holds_for_version;
using tolm_formats::sugarcube::macros::lookup::find_macro;

// SugarCube 2.37.0 deprecated <<silently>>, <<actions>> and <<choice>> and
// removed <<setplaylist>> and <<stopallaudio>>: a story on an earlier
// version has them as they were. The SugarCube 1 names count as deprecated
// in every version, and a story that names none counts every deprecation.
TEST(SugarCubeDeprecations, EachAppliesFromTheVersionThatMadeIt) {
    const std::optional<FormatVersion> none;
    const FormatVersion v2290{2, 29, 0}, v2361{2, 36, 1}, v2370{2, 37, 0}, v2373{2, 37, 3};
    const std::tuple<const char*, std::optional<FormatVersion>, bool> cases[] = {
        {"silently", v2361, false},   {"silently", v2370, true},      {"silently", v2373, true},
        {"silently", none, true},     {"actions", v2361, false},      {"choice", v2290, false},
        {"choice", v2373, true},      {"setplaylist", v2361, false},  {"stopallaudio", v2370, true},
        {"click", v2290, true},       {"display", v2361, true},       {"remember", v2361, true},
        {"forget", none, true},       {"silent", v2373, false},       {"link", none, false},
    };
    for (const auto& [name, version, deprecated] : cases) {
        const auto* m = find_macro(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(deprecated_for(*m, version), deprecated) << name;
    }
}

// What each version's own format.js defines: 2.37.0 added <<do>>, <<redo>>
// and <<silent>> and dropped six old macros; a story that names no version
// runs the newest.
TEST(SugarCubeDeprecations, EachVersionDefinesItsOwnMacros) {
    const std::optional<FormatVersion> none;
    const FormatVersion v2300{2, 30, 0}, v2361{2, 36, 1}, v2370{2, 37, 0}, v2373{2, 37, 3};
    for (const char* name : {"click", "display", "remember", "forget", "setplaylist", "stopallaudio"}) {
        EXPECT_TRUE(defined_for(*find_macro(name), v2300)) << name;
        EXPECT_TRUE(defined_for(*find_macro(name), v2361)) << name;
        EXPECT_FALSE(defined_for(*find_macro(name), v2370)) << name;
        EXPECT_FALSE(defined_for(*find_macro(name), none)) << name;
    }
    for (const char* name : {"do", "redo", "silent"}) {
        EXPECT_FALSE(defined_for(*find_macro(name), v2361)) << name;
        EXPECT_TRUE(defined_for(*find_macro(name), v2373)) << name;
        EXPECT_TRUE(defined_for(*find_macro(name), none)) << name;
    }
    for (const char* name : {"silently", "actions", "choice", "link", "copy", "else"}) {
        EXPECT_TRUE(defined_for(*find_macro(name), v2361) && defined_for(*find_macro(name), v2373)) << name;
    }
}

// Only the deprecation hints depend on the version, each by the macro name
// its range covers.
TEST(SugarCubeDeprecations, OnlyDeprecationHintsFollowTheVersion) {
    const FormatDiagnostic hint{"Use <<silent>> instead.", "sc-deprecated", 2, 10, 3};
    const FormatDiagnostic other{"Unclosed", "sc-unclosed", 2, 10, 0};
    const FormatVersion v2361{2, 36, 1};
    EXPECT_FALSE(holds_for_version(hint, "silently", v2361));
    EXPECT_TRUE(holds_for_version(hint, "silently", FormatVersion{2, 37, 3}));
    EXPECT_TRUE(holds_for_version(hint, "silently", std::nullopt));
    EXPECT_TRUE(holds_for_version(hint, "click", v2361));
    EXPECT_TRUE(holds_for_version(other, "silently", v2361));
    // A range that no longer covers a macro name keeps the hint.
    EXPECT_TRUE(holds_for_version(hint, "", v2361));
}
