/*
 * Checks the name sets and the parent map that sort built-in macros by how they behave, such as
 * taking a body or a passage. Expected members are written out in full, so a catalogue change that
 * moves a macro between groups must be repeated here. The last test makes sure callers get
 * containers of their own.
 */
#include "formats/sugarcube/macros/classifiers.hpp"

#include <gtest/gtest.h>

using namespace tolm_formats::sugarcube::macros::classifiers;

TEST(Classifiers, DerivedSetsHaveTheirMembers) {
    struct Case {
        const char* what;
        NameSet got;
        NameSet want;
    };
    // Shared by two cases below, which expect the same fifteen names from both functions.
    const NameSet passage_args = {"link",    "button",    "linkappend", "linkprepend", "linkreplace",
                                  "actions", "choice",    "click",      "textbox",     "numberbox",
                                  "goto",    "back",      "return",     "include",     "display"};
    const Case cases[] = {
        {"body_macro_names", body_macro_names(),
         {"if",        "for",     "switch",         "case",    "default",    "capture",     "type",
          "nobr",      "silent",  "silently",       "do",      "append",     "prepend",     "replace",
          "script",    "link",           "button",  "linkappend", "linkprepend", "linkreplace",
          "click",     "listbox", "cycle",          "timed",   "repeat",     "widget",      "done",
          "createplaylist", "createaudiogroup"}},
        {"inline_js_macro_names", inline_js_macro_names(),
         {"switch", "set", "unset", "capture", "run", "print", "=", "-", "optionsfrom", "remember", "forget", "if",
          "elseif", "else"}},
        {"passage_arg_macro_names", passage_arg_macro_names(), passage_args},
        {"dynamic_navigation_macros", dynamic_navigation_macros(), passage_args},
        {"label_then_passage_macros", label_then_passage_macros(),
         {"link", "button", "linkappend", "linkprepend", "linkreplace", "click", "textbox", "numberbox", "back",
          "return"}},
        {"folding_modifier_names", folding_modifier_names(),
         {"else", "elseif", "case", "default", "break", "continue", "next", "option", "optionsfrom", "stop",
          "track"}},
        {"variable_assignment_macros", variable_assignment_macros(), {"set", "capture"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // A set drops repeated names without notice, so the sizes also guard the lists above against a
    // name typed twice.
    EXPECT_EQ(body_macro_names().size(), 29u);
    EXPECT_EQ(inline_js_macro_names().size(), 14u);
    EXPECT_EQ(label_then_passage_macros().size(), 10u);
}

// Allowed parents win where a catalogue record has them, so track maps to two parents. Otherwise
// the single parent is used, as for else.
TEST(Classifiers, ParentConstraints) {
    const std::unordered_map<std::string, NameSet> want = {
        {"elseif", {"if", "elseif"}},
        {"else", {"if"}},
        {"break", {"for"}},
        {"continue", {"for"}},
        {"case", {"switch"}},
        {"default", {"switch"}},
        {"option", {"listbox", "cycle"}},
        {"optionsfrom", {"listbox", "cycle"}},
        {"stop", {"timed", "repeat"}},
        {"next", {"timed"}},
        {"track", {"createaudiogroup", "createplaylist"}},
    };
    EXPECT_EQ(macro_parent_constraints(), want);
}

// Changes one result and asks again: a shared container would come back empty, or with "for" added
// under "else".
TEST(Classifiers, EveryCallBuildsANewSet) {
    NameSet first = body_macro_names();
    first.clear();
    EXPECT_EQ(body_macro_names().size(), 29u);
    auto constraints = macro_parent_constraints();
    constraints["else"].insert("for");
    EXPECT_EQ(macro_parent_constraints().at("else"), NameSet{"if"});
}
