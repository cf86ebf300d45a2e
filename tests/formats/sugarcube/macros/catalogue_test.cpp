/*
 * Checks the built-in macro catalogue as plain data, then the lookups built on it. The render
 * helper turns a record into one line of text, and the table test compares those lines with a
 * literal list in table order, so moving, adding or changing a record means editing the list too.
 * Later tests pin counts and enum codes, compare some texts in full, and check that name lookup
 * hands back addresses inside the table itself. The last test covers the choice of passage
 * argument from a macro name and an argument count.
 */
#include "formats/sugarcube/macros/catalogue.hpp"

#include <gtest/gtest.h>

#include <string>

#include "formats/sugarcube/macros/lookup.hpp"

using namespace tolm_formats::sugarcube::macros;
using namespace tolm_formats::sugarcube::macros::lookup;

namespace {

// A switch rather than an array indexed by the enum, because the numeric codes have a gap: Keyword
// is 4 and Number is 7, as CountsAndNumericCodes pins.
std::string kind_text(MacroArgKind k) {
    switch (k) {
        case MacroArgKind::Expression: return "expression";
        case MacroArgKind::String: return "string";
        case MacroArgKind::Selector: return "selector";
        case MacroArgKind::Variable: return "variable";
        case MacroArgKind::Keyword: return "keyword";
        case MacroArgKind::Number: return "number";
    }
    // Reached only by a kind without a case above. No expected row contains a question mark, so
    // such a kind shows up as a row mismatch instead of passing unnoticed.
    return "?";
}

// Indexes the array by the enum's numeric value, so the names must stay in enumerator order, from
// Control to Audio at 9. A new category needs its name added here, or the index runs past the end.
// The words are capitalised for the table rows and are separate from the lowercase ones
// category_label returns.
std::string category_text(MacroCategory c) {
    static const char* names[] = {"Control", "Variables", "Output", "Dom",    "Links",
                                  "Forms",   "Navigation", "Timing", "Widgets", "Audio"};
    return names[static_cast<int>(c)];
}

// One record in the column layout of the catalogue table.
std::string render(const BuiltinMacro& m) {
    // Both arrays are indexed by enum value, and their last slots, Clause and Child, are both code
    // 2. Reordering either enum without its array would print wrong words in the rows.
    static const char* bodies[] = {"None", "Container", "Clause"};
    static const char* roles[] = {"Block", "Inline", "Child"};
    // The name is turned into a std::string first so that the + signs after it append to a string.
    std::string out = std::string(m.name) + " / " + category_text(m.category) + " / " +
                      bodies[static_cast<int>(m.body)] + " / " + roles[static_cast<int>(m.role)] + " / ";
    // Parent and allowed parents are separate optional fields and get a column each, with a dash
    // for an absent one. The four combinations occur: else has only a parent, elseif only allowed
    // parents, track has both, and if has neither.
    out += m.parent ? std::string(*m.parent) : "—";
    out += " / ";
    if (m.allowed_parents) {
        for (std::size_t i = 0; i < m.allowed_parents->size(); ++i) {
            // The separator goes before each entry but the first, so a single allowed parent
            // prints without a comma and two print as "listbox, cycle".
            if (i) out += ", ";
            out += (*m.allowed_parents)[i];
        }
    } else {
        out += "—";
    }
    // The deprecated column comes before the raw body column: silently gives "yes / no" and script
    // gives "no / yes".
    out += m.deprecated ? " / yes" : " / no";
    out += m.raw_body ? " / yes / " : " / no / ";
    // A record without an argument list prints "none". A list that is present but empty would end
    // the row after the last slash, and CountsAndNumericCodes rules that state out.
    if (!m.args) return out + "none";
    for (std::size_t i = 0; i < m.args->size(); ++i) {
        const MacroArgSpec& s = (*m.args)[i];
        if (i) out += "; ";
        // The position comes from the record, not from the loop counter, so a misnumbered argument
        // makes its row differ.
        out += std::string(s.name) + " " + std::to_string(s.position) + " " + kind_text(s.kind);
        // Flag letters are joined in the fixed order P, S, V, R. A required passage argument gives
        // "PR", as for goto, and a required selector gives "SR". With no flag set nothing is
        // added, not even a space, so the argument of set ends at "expression 0 expression".
        std::string flags = std::string(s.is_passage ? "P" : "") + (s.is_selector ? "S" : "") +
                            (s.is_variable_name ? "V" : "") + (s.required ? "R" : "");
        if (!flags.empty()) out += " " + flags;
    }
    return out;
}

}  // namespace

// Compares whole rendered rows by index, so both the content and the order of the table are fixed.
// Order matters beyond this test: FindMacro expects print, = and - at indexes 13, 14 and 15.
TEST(BuiltinMacros, TableMatchesTheCatalogueRowByRow) {
    const char* rows[] = {
        "if / Control / Container / Block / — / — / no / no / none",
        "elseif / Control / None / Child / — / if, elseif / no / no / none",
        "else / Control / None / Child / if / — / no / no / none",
        "for / Control / Container / Block / — / — / no / no / none",
        "break / Control / None / Child / for / — / no / no / none",
        "continue / Control / None / Child / for / — / no / no / none",
        "switch / Control / Container / Block / — / — / no / no / expression 0 expression R",
        "case / Control / Clause / Child / switch / — / no / no / valueList 0 string R",
        "default / Control / Clause / Child / switch / — / no / no / none",
        "set / Variables / None / Inline / — / — / no / no / expression 0 expression",
        "unset / Variables / None / Inline / — / — / no / no / variable 0 variable VR",
        "capture / Variables / Container / Block / — / — / no / no / variable 0 variable VR",
        "run / Variables / None / Inline / — / — / no / no / expression 0 expression",
        "print / Output / None / Inline / — / — / no / no / expression 0 expression R",
        "= / Output / None / Inline / — / — / no / no / expression 0 expression R",
        "- / Output / None / Inline / — / — / no / no / expression 0 expression R",
        "type / Output / Container / Block / — / — / no / no / speed 0 string R; start 1 keyword; delay 2 string; class 3 keyword; classes 4 string; element 5 keyword; tag 6 string; id 7 keyword; ID 8 string; keep|none 9 keyword; skipkey 10 keyword; key 11 string",
        "nobr / Output / Container / Block / — / — / no / no / none",
        "silent / Output / Container / Block / — / — / no / no / none",
        "silently / Output / Container / Block / — / — / yes / no / none",
        "do / Output / Container / Block / — / — / no / no / tag 0 keyword; element 1 keyword",
        "redo / Output / None / Inline / — / — / no / no / tags 0 keyword",
        "append / Dom / Container / Block / — / — / no / no / selector 0 selector SR",
        "prepend / Dom / Container / Block / — / — / no / no / selector 0 selector SR",
        "replace / Dom / Container / Block / — / — / no / no / selector 0 selector SR",
        "remove / Dom / None / Inline / — / — / no / no / selector 0 selector SR",
        "copy / Dom / None / Inline / — / — / no / no / selector 0 selector SR",
        "addclass / Dom / None / Inline / — / — / no / no / selector 0 selector SR; class 1 string R",
        "removeclass / Dom / None / Inline / — / — / no / no / selector 0 selector SR; class 1 string R",
        "toggleclass / Dom / None / Inline / — / — / no / no / selector 0 selector SR; class 1 string R",
        "script / Dom / Container / Block / — / — / no / yes / language 0 keyword",
        "link / Links / Container / Block / — / — / no / no / linkText 0 string R; passage 1 string P",
        "button / Links / Container / Block / — / — / no / no / linkText 0 string R; passage 1 string P",
        "linkappend / Links / Container / Block / — / — / no / no / label 0 string R; passage 1 string P",
        "linkprepend / Links / Container / Block / — / — / no / no / label 0 string R; passage 1 string P",
        "linkreplace / Links / Container / Block / — / — / no / no / label 0 string R; passage 1 string P",
        "actions / Links / None / Inline / — / — / yes / no / passage 0 string PR",
        "choice / Links / None / Inline / — / — / yes / no / passageName 0 string PR; linkText 1 string",
        "click / Links / Container / Block / — / — / yes / no / label 0 string R; passage 1 string P",
        "checkbox / Forms / None / Inline / — / — / no / no / receiverName 0 variable VR; uncheckedValue 1 string R; checkedValue 2 string R",
        "radiobutton / Forms / None / Inline / — / — / no / no / receiverName 0 variable VR; checkedValue 1 string R",
        "textarea / Forms / None / Inline / — / — / no / no / receiverName 0 variable VR; defaultValue 1 string R; autofocus 2 keyword",
        "textbox / Forms / None / Inline / — / — / no / no / receiverName 0 variable VR; defaultValue 1 string R; passage 2 string P; autofocus 3 keyword",
        "numberbox / Forms / None / Inline / — / — / no / no / receiverName 0 variable VR; defaultValue 1 number R; passage 2 string P; autofocus 3 keyword",
        "listbox / Forms / Container / Block / — / — / no / no / receiverName 0 variable VR; autoselect 1 keyword",
        "cycle / Forms / Container / Block / — / — / no / no / receiverName 0 variable VR; once 1 keyword; autoselect 2 keyword",
        "option / Forms / None / Child / listbox / listbox, cycle / no / no / label 0 string R; value 1 string; selected 2 keyword",
        "optionsfrom / Forms / None / Child / listbox / listbox, cycle / no / no / collection 0 expression R",
        "goto / Navigation / None / Inline / — / — / no / no / passage 0 string PR",
        "back / Navigation / None / Inline / — / — / no / no / linkText 0 string; passage 1 string P",
        "return / Navigation / None / Inline / — / — / no / no / linkText 0 string; passage 1 string P",
        "include / Navigation / None / Inline / — / — / no / no / passageName 0 string PR; elementName 1 string",
        "timed / Timing / Container / Block / — / — / no / no / delay 0 string R",
        "repeat / Timing / Container / Block / — / — / no / no / interval 0 string R",
        "stop / Timing / None / Child / — / timed, repeat / no / no / none",
        "next / Timing / None / Child / timed / — / no / no / delay 0 string",
        "widget / Widgets / Container / Block / — / — / no / no / widgetName 0 string R; container 1 keyword",
        "done / Output / Container / Block / — / — / no / no / none",
        "audio / Audio / None / Inline / — / — / no / no / trackIdList 0 string R; actionList 1 keyword R",
        "playlist / Audio / None / Inline / — / — / no / no / listId 0 string; actionList 1 keyword R",
        "masteraudio / Audio / None / Inline / — / — / no / no / actionList 0 keyword R",
        "createplaylist / Audio / Container / Block / — / — / no / no / none",
        "cacheaudio / Audio / None / Inline / — / — / no / no / trackId 0 string R; sourceList 1 string R",
        "waitforaudio / Audio / None / Inline / — / — / no / no / none",
        "createaudiogroup / Audio / Container / Block / — / — / no / no / group_id 0 string R",
        "removeaudiogroup / Audio / None / Inline / — / — / no / no / group_id 0 string R",
        "removeplaylist / Audio / None / Inline / — / — / no / no / list_id 0 string R",
        "setplaylist / Audio / None / Inline / — / — / yes / no / list_id 0 string R",
        "stopallaudio / Audio / None / Inline / — / — / yes / no / none",
        "track / Audio / None / Child / createaudiogroup / createaudiogroup, createplaylist / no / no / trackId 0 string R; actionList 1 keyword",
        "display / Navigation / None / Inline / — / — / yes / no / passageName 0 string PR",
        "remember / Variables / None / Inline / — / — / yes / no / $var to expr 0 expression",
        "forget / Variables / None / Inline / — / — / yes / no / $var 0 variable VR",
    };
    // Must be an ASSERT: the loop below takes its bound from the table but also indexes rows, so a
    // longer table would read past the end of the list. The index streamed after a mismatch is the
    // zero-based row number.
    ASSERT_EQ(std::size(rows), BUILTIN_MACROS.size());
    for (std::size_t i = 0; i < BUILTIN_MACROS.size(); ++i) EXPECT_EQ(render(BUILTIN_MACROS[i]), rows[i]) << i;
}

// Totals over the whole table, which catch a change that was copied into the expected rows by
// mistake, followed by the enum codes that must keep their numbers.
TEST(BuiltinMacros, CountsAndNumericCodes) {
    EXPECT_EQ(BUILTIN_MACROS.size(), 73u);
    std::size_t without_args = 0, specs = 0, deprecated = 0, with_message = 0;
    for (const auto& m : BUILTIN_MACROS) {
        without_args += m.args ? 0 : 1;
        specs += m.args ? m.args->size() : 0;
        // An absent list is the one way to say that a macro declares no arguments. An empty list
        // would be a second spelling of the same thing, and it would escape the without_args count
        // above.
        if (m.args) EXPECT_FALSE(m.args->empty()) << m.name;
        deprecated += m.deprecated ? 1 : 0;
        with_message += m.deprecation_message ? 1 : 0;
        // Both bounds are inclusive. They are a cheap check on descriptions that are not compared
        // word for word elsewhere, catching one that is missing or badly cut.
        EXPECT_GE(m.description.size(), 32u) << m.name;
        EXPECT_LE(m.description.size(), 334u) << m.name;
    }
    EXPECT_EQ(without_args, 15u);
    EXPECT_EQ(specs, 104u);
    EXPECT_EQ(deprecated, 9u);
    // One less than the deprecated count, because actions is marked deprecated but carries no
    // message of its own. DEPRECATED_MACROS still has nine entries, since it uses the description
    // of actions in place of a message.
    EXPECT_EQ(with_message, 8u);
    EXPECT_EQ(MACRO_INDEX.size(), 73u);
    EXPECT_EQ(DEPRECATED_MACROS.size(), 9u);

    // Number follows Keyword with a jump from 4 to 7, so the kind codes cannot be treated as
    // consecutive. The three codes below are the last slots of the arrays used by category_text
    // and render.
    EXPECT_EQ(static_cast<int>(MacroArgKind::Keyword), 4);
    EXPECT_EQ(static_cast<int>(MacroArgKind::Number), 7);
    EXPECT_EQ(static_cast<int>(MacroCategory::Audio), 9);
    EXPECT_EQ(static_cast<int>(MacroBodyKind::Clause), 2);
    EXPECT_EQ(static_cast<int>(MacroRole::Child), 2);
}

// Goes through the ten categories one by one, so a label that was swapped or left capitalised is
// reported.
TEST(BuiltinMacros, CategoryLabels) {
    const std::pair<MacroCategory, const char*> cases[] = {
        {MacroCategory::Control, "control"}, {MacroCategory::Variables, "variables"},
        {MacroCategory::Output, "output"},   {MacroCategory::Dom, "dom"},
        {MacroCategory::Links, "links"},     {MacroCategory::Forms, "forms"},
        {MacroCategory::Navigation, "navigation"}, {MacroCategory::Timing, "timing"},
        {MacroCategory::Widgets, "widgets"}, {MacroCategory::Audio, "audio"},
    };
    for (const auto& [c, label] : cases) EXPECT_EQ(category_label(c), label);
}

// Compares the full text, including the backquotes and macro brackets. Adjacent literals join into
// one string, so the space at the end of a piece is part of the expected text.
TEST(BuiltinMacros, QuotedDescriptions) {
    const std::pair<const char*, const char*> cases[] = {
        {"if",
         "Executes its contents if the given conditional expression evaluates to `true`. If the condition evaluates "
         "to `false` and an `<<elseif>>` or `<<else>>` exists, then other contents can be executed."},
        {"set", "Sets story `$variables` and temporary `_variables` based on the given expression."},
        {"silently",
         "Deprecated. This macro has been deprecated and should no longer be used. See `<<silent>>` for its "
         "replacement."},
        {"widget",
         "Creates a new widget macro with the given name. Widgets allow you to create macros by using the standard "
         "macros and markup that you use normally within your story. All widgets may access arguments passed to "
         "them via the `_args` special variable. Block widgets may access the contents they enclose via the "
         "`_contents` special variable."},
    };
    for (const auto& [name, text] : cases) {
        const BuiltinMacro* m = find_macro(name);
        // Stops the test on a missing name, since the next line dereferences the pointer.
        ASSERT_NE(m, nullptr) << name;
        EXPECT_EQ(m->description, text);
    }
}

// Lookup neither folds case nor trims blanks: "If", " if" and "if " all miss, and so does the
// empty name. A miss is a null pointer.
TEST(FindMacro, ExactNamesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"if", true},      {"=", true},         {"-", true},      {"createaudiogroup", true}, {"forget", true},
        {"If", false},     {" if", false},      {"if ", false},   {"", false},                {"IF", false},
        {"code", false},   {"css", false},      {"Link", false},  {"link2", false},           {"==", false},
    };
    for (const auto& [name, found] : cases) {
        const BuiltinMacro* m = find_macro(name);
        EXPECT_EQ(m != nullptr, found) << '"' << name << '"';
        if (m) EXPECT_EQ(m->name, name);
        // The index must agree with find_macro on hits and misses alike, so callers may use either
        // to ask whether a name is built in.
        EXPECT_EQ(MACRO_INDEX.contains(name), found) << name;
    }
    // Records are handed out by reference into the table, never copied.
    EXPECT_EQ(find_macro("print"), &BUILTIN_MACROS[13]);
    // These compare addresses, not contents, so an equal copy of the record would fail.
    EXPECT_EQ(find_macro("="), &BUILTIN_MACROS[14]);
    EXPECT_EQ(find_macro("-"), &BUILTIN_MACROS[15]);
    // Also proves the names unique: if two records shared one, the lookup could return only one
    // address and the comparison would fail for the other.
    for (const auto& m : BUILTIN_MACROS) EXPECT_EQ(find_macro(m.name), &m);
}

// Covers the nine deprecated macros, with the text a lookup by name must give for each.
TEST(DeprecatedMacros, TextsByteForByte) {
    const std::pair<const char*, const char*> cases[] = {
        {"silently", "Use <<silent>> instead."},
        {"actions",
         "Deprecated. Creates a list of one-shot links to the given passages, each of which is removed from the list "
         "after being used. Deprecated in SugarCube v2.37.0."},
        {"choice", "<<choice>> was deprecated in SugarCube v2.37.0 and should no longer be used."},
        {"click", "<<click>> was removed in SugarCube 2. Use <<link>> instead."},
        {"setplaylist", "<<setplaylist>> was removed in SugarCube v2.37.0. Use <<createplaylist>> instead."},
        {"stopallaudio",
         "<<stopallaudio>> was removed in SugarCube v2.37.0. Use <<audio \":all\" stop>> or <<masteraudio stop>> "
         "instead."},
        {"display", "<<display>> was removed in SugarCube 2. Use <<include>> instead."},
        {"remember", "<<remember>> was removed in SugarCube 2. Use <<set>> with persistent storage instead."},
        {"forget", "<<forget>> was removed in SugarCube 2. Use <<unset>> with persistent storage instead."},
    };
    for (const auto& [name, text] : cases) {
        auto found = DEPRECATED_MACROS.find(name);
        // The optional must hold a value before it is dereferenced below, so a missing entry ends
        // the test here.
        ASSERT_TRUE(found.has_value()) << name;
        EXPECT_EQ(*found, text);
    }
    // actions alone falls back to its description.
    EXPECT_FALSE(find_macro("actions")->deprecation_message.has_value());
    // Checks the fallback against the table itself, so the two texts cannot drift apart.
    EXPECT_EQ(*DEPRECATED_MACROS.find("actions"), find_macro("actions")->description);
    // Misses are macros that are not deprecated, a name in the wrong case, and the empty name. The
    // replacement silent must not be confused with the deprecated silently.
    for (const char* name : {"link", "silent", "Silently", ""}) EXPECT_FALSE(DEPRECATED_MACROS.find(name)) << name;
}

// The result is a zero-based argument index, or -1 for a name that takes no passage, which
// includes a known name in the wrong case. For link, one argument gives 0 because it is the
// passage, while two or more give 1 because a label comes first. For goto the answer stays 0
// whatever the count. A result of 0 does not prove that the argument exists: link with no
// arguments gives 0 too.
TEST(PassageArgIndex, PerMacroAndArgumentCount) {
    struct Case {
        const char* name;
        std::uint64_t args;
        std::int32_t want;
    };
    const Case cases[] = {
        {"link", 1, 0},      {"link", 2, 1},      {"link", 0, 0},      {"button", 3, 1},   {"click", 2, 1},
        {"linkreplace", 2, 1}, {"back", 1, 0},    {"return", 2, 1},    {"textbox", 2, 1},  {"numberbox", 4, 1},
        {"textbox", 1, 0},   {"goto", 3, 0},      {"goto", 1, 0},      {"include", 2, 0},  {"actions", 5, 0},
        {"choice", 2, 0},    {"display", 1, 0},   {"if", 1, -1},       {"Link", 2, -1},    {"print", 1, -1},
        {"", 0, -1},         {"option", 2, -1},   {"code", 1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(get_passage_arg_index(c.name, c.args), c.want) << c.name << " " << c.args;
}
