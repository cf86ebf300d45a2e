/*
 * Checks the lookup tables that describe SugarCube's built-in names: hover texts for globals,
 * descriptions of functions and of methods, and the table of global objects with their members.
 * The lookups are separate, so one name can be known to one of them and unknown to another, or
 * have a different text in each. The tests mix exact texts for a few entries with presence checks
 * for the rest, and try near misses to show that names must match exactly.
 */
#include "formats/sugarcube/macros/globals.hpp"

#include <gtest/gtest.h>

using namespace tolm_formats::sugarcube::macros;
using namespace tolm_formats::sugarcube::macros::globals;

TEST(GlobalHoverText, NamesAreExact) {
    const std::pair<const char*, const char*> found[] = {
        {"State", "**SugarCube** `State` — the story history and variable store."},
        {"SugarCube", "**SugarCube** version metadata object."},
        {"visited", "**SugarCube** `visited(...passages)` — times any listed passage was visited."},
        {"time", "**SugarCube** `time` — milliseconds since last `<<timed>>` or `<<repeat>>`."},
        {"$args", "**SugarCube** `$args` — arguments passed to the current `<<widget>>`."},
        {"Macro", "**SugarCube** `Macro` — macro registration API (e.g. Macro.add)."},
    };
    // The result is compared without being dereferenced, so a missing text is reported as a
    // mismatch and the loop goes on to the next name.
    for (const auto& [name, text] : found) EXPECT_EQ(global_hover_text(name), text) << name;
    // Nothing is trimmed, folded or completed: "State " fails for its trailing space, "state" for
    // its case, and "args" for the lack of its dollar sign.
    for (const char* name : {"args", "state", "_args", "prerender", "", "State "}) {
        EXPECT_FALSE(global_hover_text(name)) << name;
    }
    int hovered = 0;
    for (const auto& g : BUILTIN_GLOBALS) hovered += global_hover_text(g.name) ? 1 : 0;
    EXPECT_EQ(hovered, 18);  // the five task arrays have no hover text
}

TEST(BuiltinFunctions, TwentyNamesWithDescriptions) {
    const char* names[] = {"clone",       "either",   "random",  "randomFloat", "visited",  "visitedTags",
                           "hasVisited",  "lastVisited", "passage", "previous", "tags",     "turns",
                           "time",        "memorize", "recall",  "forget",      "setPageElement", "triggerEvent",
                           "importScripts", "importStyles"};
    // Both lookups must agree on each name, so a function that is recognised also has something to
    // show.
    for (const char* n : names) {
        EXPECT_TRUE(is_builtin_function(n)) << n;
        EXPECT_TRUE(describe_builtin_function(n)) << n;
    }
    // "State" and "setup" are global objects and "first" is a method, which shows that names from
    // the other tables do not leak into the function lookup.
    for (const char* n : {"State", "Clone", "first", "", "setup"}) {
        EXPECT_FALSE(is_builtin_function(n)) << n;
        EXPECT_FALSE(describe_builtin_function(n)) << n;
    }
    EXPECT_EQ(describe_builtin_function("random"), "Returns a random integer in the inclusive range [min, max].");
    EXPECT_EQ(describe_builtin_function("triggerEvent"),
              "Triggers a custom event on the document. Useful for hooking into SugarCube's event system.");
}

TEST(BuiltinMethods, FifteenNames) {
    const char* names[] = {"first",    "last",      "includes",   "includesAll", "includesAny",
                           "pushUnique", "deleteWith", "deleteAt", "count",      "toShuffled",
                           "random",   "flatten",   "toUpperFirst", "clamp",     "length"};
    for (const char* n : names) EXPECT_TRUE(describe_builtin_method(n)) << n;
    EXPECT_EQ(describe_builtin_method("clamp"),
              "Number: Returns the value clamped to the inclusive range [min, max]. Example: `(15).clamp(0, 10)` "
              "returns `10`.");
    // "random" is also a function name, and the function lookup returns a different text for it.
    // Callers have to pick the lookup that fits the place where the name is used.
    EXPECT_EQ(describe_builtin_method("random"),
              "Array: Returns a random element from the array. Also works on the `random()` builtin function.");
    // "clone" is known as a function only, and "push" is a plain JavaScript array method that has
    // no entry here.
    for (const char* n : {"clone", "push", "Length", ""}) EXPECT_FALSE(describe_builtin_method(n)) << n;
}

TEST(BuiltinGlobals, ObjectTable) {
    // An assertion rather than an expectation, because the fixed indexes further down, up to 9,
    // need the table to be this long.
    ASSERT_EQ(BUILTIN_GLOBALS.size(), 23u);
    EXPECT_EQ(BUILTIN_GLOBALS.front().name, "State");
    EXPECT_EQ(BUILTIN_GLOBALS.back().name, "postrender");
    // Belongs to the first six table entries in order, so the objects with members must stay at
    // the front: "State" comes first with 11. From index 6 on, no entry may have a member list.
    const std::size_t member_counts[] = {11, 6, 4, 5, 5, 5};
    for (std::size_t i = 0; i < BUILTIN_GLOBALS.size(); ++i) {
        const auto& g = BUILTIN_GLOBALS[i];
        if (i < 6) {
            ASSERT_TRUE(g.members) << g.name;
            EXPECT_EQ(g.members->size(), member_counts[i]) << g.name;
            // The flag and the spelling have to agree: "hasTag()" must be marked as a method,
            // "variables" must not.
            for (const auto& m : *g.members) EXPECT_EQ(m.is_method, m.name.ends_with("()")) << m.name;
        } else {
            EXPECT_FALSE(g.members) << g.name;
        }
    }
    const auto& state = *BUILTIN_GLOBALS[0].members;
    EXPECT_EQ(state[0].name, "variables");
    EXPECT_EQ(state[0].description, "Record<string, unknown> — story variables");
    EXPECT_EQ(state[8].name, "hasTag()");
    EXPECT_EQ(BUILTIN_GLOBALS[9].description, "Macro registration API (e.g. Macro.add).");

    auto names = global_object_names();
    EXPECT_EQ(names.size(), 23u);
    for (const char* n : {"State", "UIBar", "SugarCube", "setup", "prehistory", "postrender"}) {
        EXPECT_TRUE(names.count(n)) << n;
    }
    // "passage" is a built-in function, so it does not count as a global object.
    EXPECT_FALSE(names.count("passage"));
}
