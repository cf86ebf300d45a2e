// Which strings each story format reads as code, and their values: quotes
// in prose are no code, and every string is read with its escapes.
#include "formats/plugin/code_strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/plugin/format_registry.hpp"
#include "formats/plugin/html_strings.hpp"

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
        // The JavaScript of event-handler attributes, in every format; not
        // that of a tag inside code, a string or an HTML comment.
        {"Harlowe",
         "<span onclick=\"story.show('A')\" title=\"'B'\">x</span> (print: '<b onclick=\"go(1)\">')"
         " <!-- <i onclick=\"go('C')\"> --> `<i onclick=\"go('D')\">`",
         CodeSource::Body, {"'A", "'<b onclick=\"go(1)\">"}},
        {"Chapbook", "<button ONCLICK='go(\"A\")'>x</button> {embed passage: '<b onclick=\"go(1)\">'}",
         CodeSource::Body, {"\"A", "'<b onclick=\"go(1)\">"}},
        {"Snowman",
         "<a href=\"javascript:void(0)\" data-passage=\"A &amp; B\">x</a> <div onmouseover=\"s.x = `B`\"></div>"
         " <% if (a <b) { c('C') } %> <!-- <a data-passage=\"D\"> -->",
         CodeSource::Body, {"\"A & B", "`B", "'C"}},
        {"SugarCube",
         "<span onclick=\"Engine.play('A')\">x</span> <<script>>s = '<b onclick=\"go(1)\">';<</script>>",
         CodeSource::Body, {"'A", "'<b onclick=\"go(1)\">"}},
        // Chapbook's vars section and modifier conditions are JavaScript;
        // other modifiers and the prose are not.
        {"Chapbook",
         "dest: 'A'\nseen (trail.includes(\"B\")): 1\nsaid 'C'\n--\n[if trail.includes('D'); after 1s]\n"
         "'E' {link to: dest}\n[align center]\n'F'\n[unless x === \"G;H\"]\n[else]\n'I'",
         CodeSource::Body, {"'A", "\"B", "'D", "\"G;H"}},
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
        // Each string's value, "!" before one that is certain, "~" before
        // one that is never a passage name.
        std::vector<std::string> strings;
    };
    const std::vector<Case> cases = {
        {"<<leave \"the cellar\" 'A'>> <<widget \"leave\">><<goto 'B'>><</widget>>", CodeSource::Body,
         {"the cellar", "A", "!B"}},
        {"<<set $hp to 10 /* in \"A\" */>> <<set $mp to 5 // 'B'\n>> <<foo 'C' /* 'D' */>>", CodeSource::Body,
         {"C"}},
        {"<<link \"A\" \"B\">><</link>> <<back 'C' 'D'>> <<choice \"E\" 'F'>> <<actions 'G' 'H'>> <<include 'I' 'div'>>",
         CodeSource::Body, {"~A", "!B", "~C", "!D", "!E", "~F", "!G", "!H", "!I", "~div"}},
        // A computed label, a backquoted literal, the text of a link alone,
        // selectors, ids, titles and macro names.
        {"<<link `'x' + $y` \"A\">><</link>> <<goto ` 'B' `>> <<button `\"C\"`>><</button>> <<replace \"#D\">><</replace>>"
         " <<addclass 'E' 'F'>> <<audio \"G\" play>> <<run Dialog.setup('H'); Dialog.create('I').wikiPassage('J')>>"
         " <<run setPageElement('K', 'L'); tags('M'); $('N').addClass('O')>>",
         CodeSource::Body,
         {"~x", "!A", "!B", "~C", "~#D", "~E", "~F", "~G", "~H", "~I", "!J", "~K", "!L", "!M", "~N", "~O"}},
        {"Macro.add('A', {}); Dialog.wikiPassage(\"B\"); document.getElementById('C')", CodeSource::Script,
         {"~A", "!B", "~C"}},
        {"<span onclick=\"SugarCube.Engine.play('A'); Dialog.setup('B')\">x</span>", CodeSource::Body, {"!A", "~B"}},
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
            found.push_back((s.certain ? "!" : s.never ? "~" : "") + s.value);
        }
        EXPECT_EQ(found, c.strings) << c.text;
    }
}

// The strings that the format's own code always reads as a passage's
// name, and only those, are certain.
TEST(CodeStrings, CertainAreThePassageArgumentsOfTheFormatsOwnCode) {
    struct Case {
        std::string format;
        std::string text;
        // The values of the certain strings, in text order.
        std::vector<std::string> certain;
    };
    const std::vector<Case> cases = {
        {"Harlowe",
         "(go-to: \"A\") (link-goto: \"x\", \"B\") (link-goto: 'C') (link-goto: \"y\" + \"z\", $p)"
         " (click-goto: ?h, \"D\") (display:'E') (set: $x to \"F\") (link-reveal-goto: \"G\")[(set: $a to 1)]"
         " (link-reveal-goto: \"t\", \"H\") (mock-visits: \"I\", \"J\") (goto: \"K\" + $x) (GoTo: \"L\")"
         " (print: (passage: \"M\")'s name) (if: (visited: \"N\"))[It's (redirect: \"O\")] (link: \"P\")[(go_to: \"Q\")]"
         " (link-goto: (str: \"R\"), \"S\") <b onclick=\"story.show('T')\">",
         {"A", "B", "C", "D", "E", "G", "H", "I", "J", "L", "M", "N", "O", "Q", "S"}},
        {"Chapbook",
         "dest: 'x'\n--\n{embed passage: 'A'} {Embed Passage Named: \"B\"} {link to: 'C', label: 'D'}"
         " {link to: 'https://e.org'} {reveal link: 'E', passage: 'F'} {reveal link: 'G', text: 'H'}"
         " {link to: 'I' + x} {back link, label: 'J'}\n[if passage === 'K']",
         {"A", "B", "C", "F"}},
        {"Snowman",
         "<% story.show('A'); story.render(\"B\", 1); window.story.passage(`C`); x.story.show('D');"
         " story.show('E' + f); story.state('G') %> <a data-passage=\"H\">h</a> <span data-passage=\"I\"></span>"
         " <button onclick=\"story.show(&quot;J&quot;)\">j</button> <a data-passage=\"null\">n</a>",
         {"A", "B", "C", "H", "J"}},
    };
    const auto registry = FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        std::vector<std::string> certain;
        for (const auto& s : plugin_named(registry, c.format).code_strings(c.text, CodeSource::Body)) {
            if (s.certain) certain.push_back(s.value);
        }
        EXPECT_EQ(certain, c.certain) << c.format << ": " << c.text;
    }
}

// The text of a link, a dialog's message and a link insert's label are
// never passage names, in the formats' own code.
TEST(CodeStrings, NeverAreTheTextsOfTheFormatsOwnLinks) {
    struct Case {
        std::string format;
        std::string text;
        // The values of the strings that are never a passage name, in text order.
        std::vector<std::string> never;
    };
    const std::vector<Case> cases = {
        {"Harlowe",
         "(link: \"A\")[x] (link-repeat: 'B')[x] (link-reveal: \"C\")[x] (cycling-link: \"D\", \"E\")"
         " (cycling-link: bind $x, \"p\", \"q\") (link-goto: \"F\", \"r\") (link-goto: \"s\")"
         " (link-reveal-goto: 'G', 's')[x] (seq-link: \"H\", \"I\") (prompt: \"J\", \"t\") (set: $v to \"u\")",
         {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}},
        {"Chapbook", "{link to: 'x', label: 'A'} {reveal link: 'B', passage: 'y'} {back link, label: 'C'} {embed passage: 'z'}",
         {"A", "B", "C"}},
    };
    const auto registry = FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        std::vector<std::string> never;
        for (const auto& s : plugin_named(registry, c.format).code_strings(c.text, CodeSource::Body)) {
            if (s.never) never.push_back(s.value);
        }
        EXPECT_EQ(never, c.never) << c.format << ": " << c.text;
    }
}

// What a rename writes into each form of string reads back, through the
// format's reader, as the name it wrote: in a JavaScript literal, in one
// inside an attribute value (either quote, a character reference for the
// quote) and in an attribute value itself.
TEST(CodeStrings, WrittenContentReadsBackInEveryForm) {
    struct Case {
        std::string format;
        std::string text;
        // The names that cannot read back there: "&amp;" in a value the
        // format decodes twice, a ";" where Chapbook splits its modifiers, a
        // backquote where Harlowe reads verbatim markup around a tag.
        std::vector<std::string> unreadable;
    };
    const std::vector<Case> cases = {
        {"Snowman", "<% story.show('Cellar') %>"},
        {"Snowman", "<a onclick=\"story.show('Cellar')\">x</a>"},
        {"Snowman", "<a onclick='story.show(\"Cellar\")'>x</a>"},
        {"Snowman", "<a onclick=\"story.show(&quot;Cellar&quot;)\">x</a>"},
        {"Snowman", "<a data-passage=\"Cellar\">x</a>", {"Tom &amp; Jerry"}},
        {"Snowman", "<a data-passage='Cellar'>x</a>", {"Tom &amp; Jerry"}},
        {"Harlowe", "<span onclick='go(\"Cellar\")'>x</span>", {"A `tick`"}},
        {"Chapbook", "seen: \"Cellar\"\n--\ntext"},
        {"Chapbook", "[if x == 'Cellar']\ntext", {"Tom &amp; Jerry"}},
        {"SugarCube", "<span onclick=\"Engine.play('Cellar')\">x</span>"},
    };
    const std::vector<std::string> names = {"Say \"hi\"", "It's", "A `tick`", "back\\slash", "'Tis", "R&D",
                                            "Tom &amp; Jerry", "100%"};
    const auto registry = FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        const auto& plugin = plugin_named(registry, c.format);
        const auto strings = plugin.code_strings(c.text, CodeSource::Body);
        ASSERT_EQ(strings.size(), 1u) << c.text;
        const CodeString& place = strings.front();
        EXPECT_EQ(place.value, "Cellar") << c.text;
        for (const auto& name : names) {
            std::string text = c.text;
            const std::string content = written_content(place, name);
            text.replace(place.content.start, place.content.length(), content);
            std::vector<std::string> read;
            for (const auto& s : plugin.code_strings(text, CodeSource::Body)) {
                if (s.content.start == place.content.start && s.content.end == place.content.start + content.size()) {
                    read.push_back(s.value);
                }
            }
            const bool expected = std::find(c.unreadable.begin(), c.unreadable.end(), name) == c.unreadable.end();
            EXPECT_EQ(read == std::vector<std::string>{name}, expected) << text;
        }
    }
}

}  // namespace
}  // namespace tolm_formats::plugin
