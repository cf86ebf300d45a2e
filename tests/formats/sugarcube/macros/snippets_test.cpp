/*
 * Checks the snippet inserted for a macro, in three steps that build on each other. macro_snippet
 * looks up a stored text in which line breaks are spelled as a backslash and an "n".
 * convert_snippet_newlines turns that spelling into real line breaks. build_macro_snippet returns
 * the converted stored text when there is one, and otherwise makes a generic snippet from the name
 * and from whether the macro has a body.
 */
#include "formats/sugarcube/macros/snippets.hpp"

#include <gtest/gtest.h>

#include "formats/sugarcube/macros/catalogue.hpp"

using namespace tolm_formats::sugarcube::macros;
using namespace tolm_formats::sugarcube::macros::snippets;

TEST(MacroSnippet, StoredTextsByteForByte) {
    // The texts leave out the opening "<<" and start at the macro's name. Numbered stops are the
    // places the cursor visits in turn, and a text after the colon is the default shown there.
    // Macros without arguments, such as "silent", use stop 1 for their body, while "if" needs stop
    // 1 for its condition and has its body at stop 2. Clauses such as "else" and "case" have no
    // closing tag, since the enclosing macro supplies it.
    const std::pair<const char*, const char*> cases[] = {
        {"if", "if ${1:condition}>>\\n$2\\n<</if>>"},
        {"elseif", "elseif ${1:condition}>>"},
        {"else", "else>>"},
        {"for", "for ${1:_i} range ${2:\\$array}>>\\n$3\\n<</for>>"},
        {"break", "break>>"},
        {"continue", "continue>>"},
        {"switch", "switch ${1:\\$var}>>\\n<<case ${2:value}>>\\n$3\\n<</switch>>"},
        {"case", "case ${1:value}>>"},
        {"default", "default>>"},
        {"set", "set ${1:\\$var} to ${2:value}>>"},
        {"unset", "unset ${1:\\$var}>>"},
        {"capture", "capture ${1:\\$var}>>\\n$2\\n<</capture>>"},
        {"run", "run ${1:expression}>>"},
        {"print", "print ${1:expression}>>"},
        {"=", "= ${1:expression}>>"},
        {"-", "- ${1:expression}>>"},
        {"type", "type ${1:speed}>>\\n$2\\n<</type>>"},
        {"nobr", "nobr>>\\n$2\\n<</nobr>>"},
        {"silent", "silent>>\\n$1\\n<</silent>>"},
        {"silently", "silently>>\\n$1\\n<</silently>>"},
        {"do", "do>>\\n$1\\n<</do>>"},
        {"redo", "redo>>"},
        {"append", "append \"${1:#selector}\">>\\n$2\\n<</append>>"},
        {"prepend", "prepend \"${1:#selector}\">>\\n$2\\n<</prepend>>"},
        {"replace", "replace \"${1:#selector}\">>\\n$2\\n<</replace>>"},
        {"remove", "remove \"${1:#selector}\">>"},
        {"copy", "copy \"${1:#selector}\">>"},
        {"addclass", "addclass \"${1:#selector}\" \"${2:class}\">>"},
        {"removeclass", "removeclass \"${1:#selector}\" \"${2:class}\">>"},
        {"toggleclass", "toggleclass \"${1:#selector}\" \"${2:class}\">>"},
        {"script", "script ${1:language}>>\\n$2\\n<</script>>"},
        {"link", "link \"${1:label}\" \"${2:passage}\">>\\n$3\\n<</link>>"},
        {"button", "button \"${1:label}\" \"${2:passage}\">>\\n$3\\n<</button>>"},
        {"linkappend", "linkappend \"${1:label}\">>\\n$2\\n<</linkappend>>"},
        {"linkprepend", "linkprepend \"${1:label}\">>\\n$2\\n<</linkprepend>>"},
        {"linkreplace", "linkreplace \"${1:label}\">>\\n$2\\n<</linkreplace>>"},
        {"actions", "actions \"${1:passage}\" \"${2:passage}\">>"},
        {"choice", "choice \"${1:passage}\" \"${2:linkText}\">>"},
        {"click", "click \"${1:label}\" \"${2:passage}\">>\\n$3\\n<</click>>"},
        {"checkbox", "checkbox \"${1:\\$var}\" \"${2:unchecked}\" \"${3:checked}\">>"},
        {"radiobutton", "radiobutton \"${1:\\$var}\" \"${2:value}\">>"},
        {"textarea", "textarea \"${1:\\$var}\" \"${2:default}\" ${3:autofocus}>>"},
        {"textbox", "textbox \"${1:\\$var}\" \"${2:default}\" \"${3:passage}\" ${4:autofocus}>>"},
        {"numberbox", "numberbox \"${1:\\$var}\" ${2:0} \"${3:passage}\" ${4:autofocus}>>"},
        {"listbox", "listbox \"${1:\\$var}\">>\\n<<option \"${2:label}\" \"${3:value}\" ${4:selected}>>\\n<</listbox>>"},
        {"cycle", "cycle \"${1:\\$var}\">>\\n<<option \"${2:label}\" \"${3:value}\" ${4:selected}>>\\n<</cycle>>"},
        {"option", "option \"${1:label}\" \"${2:value}\" ${3:selected}>>"},
        {"optionsfrom", "optionsfrom ${1:\\$collection}>>"},
        {"goto", "goto \"${1:passage}\">>"},
        {"back", "back>>"},
        {"return", "return>>"},
        {"include", "include \"${1:passage}\" \"${2:element}\">>"},
        {"timed", "timed ${1:2s}>>\\n$2\\n<</timed>>"},
        {"repeat", "repeat ${1:2s}>>\\n$2\\n<</repeat>>"},
        {"stop", "stop>>"},
        {"next", "next ${1:2s}>>"},
        {"widget", "widget \"${1:name}\" ${2:container}>>\\n$3\\n<</widget>>"},
        {"done", "done>>\\n$1\\n<</done>>"},
        {"audio", "audio \"${1:track}\" ${2:play}>>"},
        {"playlist", "playlist \"${1:list}\" ${2:play}>>"},
        {"masteraudio", "masteraudio ${1:stop}>>"},
        {"createplaylist", "createplaylist \"${1:list}\">>\\n<<track \"${2:track}\">>\\n<</createplaylist>>"},
        {"cacheaudio", "cacheaudio \"${1:track}\" \"${2:source}\">>"},
        {"waitforaudio", "waitforaudio>>"},
        {"createaudiogroup", "createaudiogroup \"${1::group}\">>\\n<<track \"${2:track}\">>\\n<</createaudiogroup>>"},
        {"removeaudiogroup", "removeaudiogroup \"${1::group}\">>"},
        {"removeplaylist", "removeplaylist \"${1:list}\">>"},
        {"setplaylist", "setplaylist \"${1:list_id}\">>"},
        {"stopallaudio", "stopallaudio>>"},
        {"track", "track \"${1:track}\">>"},
        {"display", "display \"${1:passage}\">>"},
        {"remember", "remember ${1:\\$var} to ${2:value}>>"},
        {"forget", "forget ${1:\\$var}>>"},
        {"code", "code>>\\n$1\\n<</code>>"},
        {"css", "css>>\\n$1\\n<</css>>"},
    };
    // Ties the number of rows to a fixed figure, so a row lost in an edit is noticed even though
    // the remaining ones still pass.
    ASSERT_EQ(std::size(cases), 75u);
    for (const auto& [name, text] : cases) EXPECT_EQ(macro_snippet(name), text) << name;
    // Adding a macro to the catalogue without a stored snippet fails here. The generic fallback
    // does not help, because this asks the stored table directly.
    for (const auto& m : BUILTIN_MACROS) EXPECT_TRUE(macro_snippet(m.name)) << m.name;
    // "codes" and " css" differ from stored names by one character, so neither a prefix match nor
    // trimming is allowed.
    for (const char* name : {"If", "", "html", "codes", " css"}) EXPECT_FALSE(macro_snippet(name)) << name;
}

TEST(BuildMacroSnippet, StoredOrGeneric) {
    struct Case {
        const char* name;
        bool has_body;
        const char* want;
    };
    // A stored text wins over the flag: "set" gives the same snippet with and without a body, and
    // "if" keeps its closing tag even when the flag is false. The flag only decides for unknown
    // names, where "mywidget" gets stop 1 for its arguments and, with a body, stop 2 and a closing
    // tag. "If" counts as unknown because of its capital, and its spelling is kept in both tags.
    const Case cases[] = {
        {"set", false, "set ${1:\\$var} to ${2:value}>>"},
        {"set", true, "set ${1:\\$var} to ${2:value}>>"},
        {"if", false, "if ${1:condition}>>\n$2\n<</if>>"},
        {"for", true, "for ${1:_i} range ${2:\\$array}>>\n$3\n<</for>>"},
        {"css", false, "css>>\n$1\n<</css>>"},
        {"mywidget", true, "mywidget $1>>\n$2\n<</mywidget>>"},
        {"mywidget", false, "mywidget $1>>"},
        {"If", true, "If $1>>\n$2\n<</If>>"},
        // A generic name is inserted unchanged; only the template's line breaks are converted.
        {"a\\nb", false, "a\\nb $1>>"},
    };
    // The expected texts hold real line breaks, unlike the stored ones above, while the escaped
    // dollar signs must come through the conversion unchanged.
    for (const auto& c : cases) EXPECT_EQ(build_macro_snippet(c.name, c.has_body), c.want) << c.name;
}

TEST(ConvertSnippetNewlines, BackslashNOnly) {
    // Only a backslash directly followed by "n" is replaced. A doubled backslash has no meaning of
    // its own: in two backslashes and an "n", the first stays and the second joins the "n" to
    // become a line break. Other pairs, such as a backslash before a dollar sign or a "t", are
    // kept, and so is a lone backslash at the end, which has nothing after it to look at.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\\nb", "a\nb"},
        {"\\\\n", "\\\n"},
        {"\\$var\\t", "\\$var\\t"},
        {"\\n\\n", "\n\n"},
        {"end\\", "end\\"},
        {"\\", "\\"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(convert_snippet_newlines(in), want) << in;
}
