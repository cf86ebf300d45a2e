// Which strings each story format reads as code, and their values: quotes
// in prose are no code, and every string is read with its escapes.
#include "formats/plugin/code_strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/plugin/format_registry.hpp"

namespace tolm_formats::plugin {
namespace {

const FormatPlugin& plugin_named(const FormatRegistry& registry, const std::string& start) {
    for (const auto& plugin : registry.plugins) {
        if (plugin->display_name().starts_with(start)) return *plugin;
    }
    ADD_FAILURE() << start;
    return *registry.plugins.front();
}

TEST(CodeStrings, EachFormatFindsTheStringsOfItsCodeOnly) {
    struct Case {
        std::string format;
        std::string text;
        CodeSource source;
        // Each string's quote and value, in text order.
        std::vector<std::string> strings;
    };
    const std::vector<Case> cases = {
        {"Harlowe", "He said \"A\". (go-to: 'B') (set: $x to \"C\\\"D\")[\"E\"] [[\"F\"]]", CodeSource::Body,
         {"'B", "\"C\"D"}},
        {"Harlowe", "(print: (passage:)'s name) and 'G'", CodeSource::Body, {}},
        {"Chapbook",
         "Say \"A\" {embed passage: 'B'} {x\n'C'} [javascript] \"D\"\n[javascript]\nlet a = \"E\\\\\";\n"
         "[continue]\n\"F\" {{ 'G' }}",
         CodeSource::Body, {"'B", "\"E\\", "'G"}},
        {"Snowman", "Say \"A\" <% s.x = 'B' %> <%= `C` %> <%- \"D\" + `${e}F` %> 'G'", CodeSource::Body,
         {"'B", "`C", "\"D"}},
        {"SugarCube",
         "Say \"A\" <<set $x to 'B'>> <<link \"C\">><</link>> <<script>>go(`D\\``)<</script>> [[\"E\"|F][$y to \"G\"]]"
         " <<run Engine.play('H')>>",
         CodeSource::Body, {"'B", "\"C", "`D`", "\"G", "'H"}},
        {"SugarCube", "Story.get('A'); // 'B'\nlet t = `C${'D'}`;", CodeSource::Script, {"'A", "'D"}},
        {"Harlowe", "window.a = \"A\\n\";", CodeSource::Script, {"\"A\n"}},
    };
    const auto registry = FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& s : plugin_named(registry, c.format).code_strings(c.text, c.source)) {
            found.push_back(std::string(1, s.quote) + s.value);
            // The content lies between the quotes.
            EXPECT_EQ(c.text[s.content.start - 1], s.quote) << c.format << ": " << c.text;
            EXPECT_EQ(c.text[s.content.end], s.quote) << c.format << ": " << c.text;
        }
        EXPECT_EQ(found, c.strings) << c.format << ": " << c.text;
    }
}

// SugarCube reads every quoted argument of a macro call as a string, never a
// widget's own name nor a comment; the passage arguments of its navigation
// macros and the passage parameters of its API are certainly passage names.
TEST(CodeStrings, SugarCubeArgumentsAndThePassageNamesItAlwaysReads) {
    struct Case {
        std::string text;
        CodeSource source;
        // Each string's value, "!" before one that is certain.
        std::vector<std::string> strings;
    };
    const std::vector<Case> cases = {
        {"<<leave \"the cellar\" 'A'>> <<widget \"leave\">><<goto 'B'>><</widget>>", CodeSource::Body,
         {"the cellar", "A", "!B"}},
        {"<<set $hp to 10 /* in \"A\" */>> <<set $mp to 5 // 'B'\n>> <<foo 'C' /* 'D' */>>", CodeSource::Body,
         {"C"}},
        {"<<link \"A\" \"B\">><</link>> <<back 'C' 'D'>> <<choice \"E\" 'F'>> <<actions 'G' 'H'>> <<include 'I' 'div'>>",
         CodeSource::Body, {"A", "!B", "C", "!D", "!E", "F", "!G", "!H", "!I", "div"}},
        {"<<run Engine.play('A', true); Story.has(\"B\")>> <<if visited('C', 'D') gt lastVisited(\"E\")>><</if>>"
         " <<script>>State.hasPlayed(`F`); setup.go('G')<</script>>",
         CodeSource::Body, {"!A", "!B", "!C", "!D", "!E", "!F", "G"}},
        {"Story.get('A'); SugarCube.Engine.play(\"B\"); hasVisited('C', `D`); Engine.show('E'); // 'F'",
         CodeSource::Script, {"!A", "!B", "!C", "!D", "E"}},
    };
    const auto registry = FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& s : plugin_named(registry, "SugarCube").code_strings(c.text, c.source)) {
            found.push_back((s.certain ? "!" : "") + s.value);
        }
        EXPECT_EQ(found, c.strings) << c.text;
    }
}

}  // namespace
}  // namespace tolm_formats::plugin
