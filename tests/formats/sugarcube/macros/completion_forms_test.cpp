/*
 * Checks the table of ready-made completion forms that macro_completion_forms returns for a macro
 * name, where a form is a label, a detail line and a snippet to insert. The first test goes over
 * the whole table by counts and by rules that hold for each listed form, then compares it with the
 * macro catalogue. The second picks out single forms and compares their texts exactly. Both rely
 * on a lookup that gives an empty result for a name without forms, so they assert that a result
 * exists before they read it.
 */
#include "formats/sugarcube/macros/completion_forms.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/sugarcube/macros/catalogue.hpp"

using namespace tolm_formats::sugarcube::macros;
using namespace tolm_formats::sugarcube::macros::completion_forms;

TEST(MacroCompletionForms, ListsPerName) {
    // Each number is the exact size of that name's list, so adding or dropping a form means
    // changing the number here and the sum checked after the loop.
    const std::pair<const char*, std::size_t> counts[] = {
        {"if", 3},        {"for", 5},         {"switch", 2},      {"set", 6},         {"capture", 1},
        {"print", 1},     {"=", 1},           {"-", 1},           {"type", 4},        {"silent", 1},
        {"do", 1},        {"redo", 1},        {"append", 2},      {"prepend", 2},     {"replace", 2},
        {"link", 3},      {"button", 3},      {"linkappend", 2},  {"linkprepend", 2}, {"linkreplace", 2},
        {"click", 2},     {"checkbox", 2},    {"radiobutton", 1}, {"textarea", 2},    {"textbox", 2},
        {"numberbox", 2}, {"listbox", 1},     {"cycle", 1},       {"option", 1},      {"optionsfrom", 1},
        {"goto", 1},      {"back", 3},        {"return", 3},      {"include", 2},     {"timed", 2},
        {"repeat", 1},    {"next", 1},        {"widget", 2},      {"audio", 7},       {"playlist", 2},
        {"masteraudio", 4}, {"createplaylist", 1}, {"cacheaudio", 1}, {"createaudiogroup", 1}, {"track", 1},
        {"css", 1},
    };
    std::size_t total = 0;
    for (const auto& [name, count] : counts) {
        auto forms = macro_completion_forms(name);
        // The assertions stop the whole test, not just this round of the loop: the lines below
        // dereference the result, and the name in the message tells which entry failed.
        ASSERT_TRUE(forms) << name;
        ASSERT_EQ(forms->size(), count) << name;
        total += count;
        for (std::size_t i = 0; i < forms->size(); ++i) {
            const auto& f = (*forms)[i];
            // A form carries its own position in the list, so reordering the forms of a macro
            // means renumbering them too.
            EXPECT_EQ(f.index, i) << name;
            EXPECT_TRUE(f.label.starts_with("<<" + std::string(name))) << f.label;
            // Every snippet begins with the macro's name and needs nothing before it but "<<".
            std::string_view rest = f.snippet.substr(std::min(f.snippet.size(), std::string_view(name).size()));
            // Requiring a space or ">>" right after the name stops a longer macro's snippet from
            // passing, such as one for "linkappend" listed under "link". The cut above is clamped
            // to the snippet's size because substr throws when its start lies past the end.
            EXPECT_TRUE(f.snippet.starts_with(name) && (rest.starts_with(" ") || rest.starts_with(">>")))
                << f.snippet;
            EXPECT_FALSE(f.detail.empty()) << f.label;
        }
    }
    // The sum of the counts above, for example 3 for "if" plus 5 for "for" and so on down to 1 for
    // "css". It catches an edit to the table that was not meant.
    EXPECT_EQ(total, 93u);

    std::size_t catalogue_names_with_forms = 0;
    for (const auto& m : BUILTIN_MACROS) catalogue_names_with_forms += macro_completion_forms(m.name) ? 1 : 0;
    // This counts catalogue entries, not forms. It is one less than the 46 names listed above, so
    // the two sets of names are not the same, and a name may have forms without adding to this
    // number.
    EXPECT_EQ(catalogue_names_with_forms, 45u);
    // Matching is exact and case-sensitive, so "If" misses while "if" is found. "code", "elseif"
    // and "stopallaudio" are names that have a stored snippet but no completion forms.
    for (const char* name : {"code", "elseif", "If", "", "stopallaudio"}) {
        EXPECT_FALSE(macro_completion_forms(name)) << name;
    }
}

TEST(MacroCompletionForms, CompleteRowsByteForByte) {
    struct Row {
        const char* macro;
        const char* label;
        const char* detail;
        const char* snippet;
    };
    // The doubled backslashes matter. The stored text holds a backslash followed by the letter n,
    // not a real line break, and a backslash before a dollar sign that belongs to a story
    // variable, so that the snippet syntax does not take it for a tab stop. In "${1::group}" the
    // first colon ends the stop's number and the second is part of the default text ":group".
    const Row rows[] = {
        {"if", "<<if condition>>…<</if>>", "Conditional block with if/else", "if ${1:condition}>>\\n$2\\n<</if>>"},
        {"if", "<<if>>…<<else>>…<</if>>", "Conditional block with else branch", "if ${1:condition}>>\\n$2\\n<<else>>\\n$3\\n<</if>>"},
        {"if", "<<if>>…<<elseif>>…<</if>>", "Conditional block with else-if branches", "if ${1:condition}>>\\n$2\\n<<elseif ${3:condition}>>\\n$4\\n<</if>>"},
        {"for", "<<for _i range $array>>…<</for>>", "Iterate over array/object elements", "for ${1:_i} range ${2:\\$array}>>\\n$3\\n<</for>>"},
        {"for", "<<for _key, _val range $obj>>…<</for>>", "Iterate with key and value over object", "for ${1:_key}, ${2:_val} range ${3:\\$obj}>>\\n$4\\n<</for>>"},
        {"for", "<<for _i range 0..10>>…<</for>>", "Iterate over integer range", "for ${1:_i} range ${2:0}..${3:10}>>\\n$4\\n<</for>>"},
        {"for", "<<for init; cond; post>>…<</for>>", "C-style 3-part loop (init; condition; post)", "for ${1:_i = 0}; ${2:_i < 10}; ${3:_i++}>>\\n$4\\n<</for>>"},
        {"for", "<<for $condition>>…<</for>>", "Conditional loop (while-style)", "for ${1:condition}>>\\n$2\\n<</for>>"},
        {"set", "<<set $var to value>>", "Set variable to value (TwineScript syntax)", "set ${1:\\$var} to ${2:value}>>"},
        {"set", "<<set $var = value>>", "Set variable to value (JavaScript syntax)", "set ${1:\\$var} = ${2:value}>>"},
        {"set", "<<set $var++>>", "Increment variable by 1", "set ${1:\\$var}++>>"},
        {"set", "<<set $var += value>>", "Add value to variable", "set ${1:\\$var} += ${2:value}>>"},
        {"set", "<<set $var-->>", "Decrement variable by 1", "set ${1:\\$var}-->>"},
        {"set", "<<set $var -= value>>", "Subtract value from variable", "set ${1:\\$var} -= ${2:value}>>"},
        {"widget", "<<widget \"name\">>…<</widget>>", "Define a reusable widget macro", "widget \"${1:name}\">>\\n$2\\n<</widget>>"},
        {"widget", "<<widget \"name\" container>>…<</widget>>", "Define a container widget that wraps content (access via _contents)", "widget \"${1:name}\" container>>\\n$2\\n<</widget>>"},
        {"audio", "<<audio \"track\" play>>", "Play an audio track", "audio \"${1:track}\" play>>"},
        {"audio", "<<audio \":all\" stop>>", "Stop all audio tracks", "audio \":all\" stop>>"},
        {"createaudiogroup", "<<createaudiogroup \":group\">>…<<track>>…<</createaudiogroup>>", "Define an audio group with tracks", "createaudiogroup \"${1::group}\">>\\n<<track \"${2:track}\">>\\n<</createaudiogroup>>"},
        {"listbox", "<<listbox \"$var\">>…<</listbox>>", "Select dropdown bound to variable", "listbox \"${1:\\$var}\">>\\n<<option \"${2:display}\" \"${3:value}\">>\\n<</listbox>>"},
    };
    for (const auto& r : rows) {
        auto forms = macro_completion_forms(r.macro);
        ASSERT_TRUE(forms) << r.macro;
        // Rows are found by label and not by position, so their order here is free. The label
        // therefore has to match to the byte before the detail and snippet are compared at all.
        auto it = std::find_if(forms->begin(), forms->end(), [&](const auto& f) { return f.label == r.label; });
        ASSERT_NE(it, forms->end()) << r.label;
        EXPECT_EQ(it->detail, r.detail) << r.label;
        EXPECT_EQ(it->snippet, r.snippet) << r.label;
    }
    // Position is checked for two lists only, each at its last form: index 4 of the 5 for "for"
    // and index 6 of the 7 for "audio". Both results were already shown to exist by the loop
    // above.
    EXPECT_EQ((*macro_completion_forms("for"))[4].label, "<<for $condition>>…<</for>>");
    EXPECT_EQ((*macro_completion_forms("audio"))[6].label, "<<audio \":all\" stop>>");
}
