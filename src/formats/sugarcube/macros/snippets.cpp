/*
 * Produces the text inserted after a typed `<<` for a macro name. A stored snippet is found by
 * binary search in a table sorted at compile time, and its written line breaks are turned into
 * real ones. A name without a stored snippet gets a generic one assembled from the name, which
 * already holds real line feeds and skips the conversion.
 */
#include "formats/sugarcube/macros/snippets.hpp"

#include "formats/sugarcube/macros/name_table.hpp"

namespace tolm_formats::sugarcube::macros::snippets {

namespace {

// The texts leave out the opening `<<`, which the user has already typed, but write it for inner
// and closing tags. Raw strings keep `\n` and `\$` as two characters each. In `${1::group}` the
// second colon belongs to the placeholder text, which is `:group`. The array size must match the
// number of entries: one too small does not compile, and one too large leaves entries with an
// empty name.
constexpr auto kSnippets = sorted_by_name(std::array<NamedText, 75>{{
    {"if", R"~(if ${1:condition}>>\n$2\n<</if>>)~"},
    {"elseif", R"~(elseif ${1:condition}>>)~"},
    {"else", R"~(else>>)~"},
    {"for", R"~(for ${1:_i} range ${2:\$array}>>\n$3\n<</for>>)~"},
    {"break", R"~(break>>)~"},
    {"continue", R"~(continue>>)~"},
    {"switch", R"~(switch ${1:\$var}>>\n<<case ${2:value}>>\n$3\n<</switch>>)~"},
    {"case", R"~(case ${1:value}>>)~"},
    {"default", R"~(default>>)~"},
    {"set", R"~(set ${1:\$var} to ${2:value}>>)~"},
    {"unset", R"~(unset ${1:\$var}>>)~"},
    {"capture", R"~(capture ${1:\$var}>>\n$2\n<</capture>>)~"},
    {"run", R"~(run ${1:expression}>>)~"},
    {"print", R"~(print ${1:expression}>>)~"},
    {"=", R"~(= ${1:expression}>>)~"},
    {"-", R"~(- ${1:expression}>>)~"},
    {"type", R"~(type ${1:speed}>>\n$2\n<</type>>)~"},
    {"nobr", R"~(nobr>>\n$2\n<</nobr>>)~"},
    {"silent", R"~(silent>>\n$1\n<</silent>>)~"},
    {"silently", R"~(silently>>\n$1\n<</silently>>)~"},
    {"do", R"~(do>>\n$1\n<</do>>)~"},
    {"redo", R"~(redo>>)~"},
    {"append", R"~(append "${1:#selector}">>\n$2\n<</append>>)~"},
    {"prepend", R"~(prepend "${1:#selector}">>\n$2\n<</prepend>>)~"},
    {"replace", R"~(replace "${1:#selector}">>\n$2\n<</replace>>)~"},
    {"remove", R"~(remove "${1:#selector}">>)~"},
    {"copy", R"~(copy "${1:#selector}">>)~"},
    {"addclass", R"~(addclass "${1:#selector}" "${2:class}">>)~"},
    {"removeclass", R"~(removeclass "${1:#selector}" "${2:class}">>)~"},
    {"toggleclass", R"~(toggleclass "${1:#selector}" "${2:class}">>)~"},
    {"script", R"~(script ${1:language}>>\n$2\n<</script>>)~"},
    {"link", R"~(link "${1:label}" "${2:passage}">>\n$3\n<</link>>)~"},
    {"button", R"~(button "${1:label}" "${2:passage}">>\n$3\n<</button>>)~"},
    {"linkappend", R"~(linkappend "${1:label}">>\n$2\n<</linkappend>>)~"},
    {"linkprepend", R"~(linkprepend "${1:label}">>\n$2\n<</linkprepend>>)~"},
    {"linkreplace", R"~(linkreplace "${1:label}">>\n$2\n<</linkreplace>>)~"},
    {"actions", R"~(actions "${1:passage}" "${2:passage}">>)~"},
    {"choice", R"~(choice "${1:passage}" "${2:linkText}">>)~"},
    {"click", R"~(click "${1:label}" "${2:passage}">>\n$3\n<</click>>)~"},
    {"checkbox", R"~(checkbox "${1:\$var}" "${2:unchecked}" "${3:checked}">>)~"},
    {"radiobutton", R"~(radiobutton "${1:\$var}" "${2:value}">>)~"},
    {"textarea", R"~(textarea "${1:\$var}" "${2:default}" ${3:autofocus}>>)~"},
    {"textbox", R"~(textbox "${1:\$var}" "${2:default}" "${3:passage}" ${4:autofocus}>>)~"},
    {"numberbox", R"~(numberbox "${1:\$var}" ${2:0} "${3:passage}" ${4:autofocus}>>)~"},
    {"listbox", R"~(listbox "${1:\$var}">>\n<<option "${2:label}" "${3:value}" ${4:selected}>>\n<</listbox>>)~"},
    {"cycle", R"~(cycle "${1:\$var}">>\n<<option "${2:label}" "${3:value}" ${4:selected}>>\n<</cycle>>)~"},
    {"option", R"~(option "${1:label}" "${2:value}" ${3:selected}>>)~"},
    {"optionsfrom", R"~(optionsfrom ${1:\$collection}>>)~"},
    {"goto", R"~(goto "${1:passage}">>)~"},
    {"back", R"~(back>>)~"},
    {"return", R"~(return>>)~"},
    {"include", R"~(include "${1:passage}" "${2:element}">>)~"},
    {"timed", R"~(timed ${1:2s}>>\n$2\n<</timed>>)~"},
    {"repeat", R"~(repeat ${1:2s}>>\n$2\n<</repeat>>)~"},
    {"stop", R"~(stop>>)~"},
    {"next", R"~(next ${1:2s}>>)~"},
    {"widget", R"~(widget "${1:name}" ${2:container}>>\n$3\n<</widget>>)~"},
    {"done", R"~(done>>\n$1\n<</done>>)~"},
    {"audio", R"~(audio "${1:track}" ${2:play}>>)~"},
    {"playlist", R"~(playlist "${1:list}" ${2:play}>>)~"},
    {"masteraudio", R"~(masteraudio ${1:stop}>>)~"},
    {"createplaylist", R"~(createplaylist "${1:list}">>\n<<track "${2:track}">>\n<</createplaylist>>)~"},
    {"cacheaudio", R"~(cacheaudio "${1:track}" "${2:source}">>)~"},
    {"waitforaudio", R"~(waitforaudio>>)~"},
    {"createaudiogroup", R"~(createaudiogroup "${1::group}">>\n<<track "${2:track}">>\n<</createaudiogroup>>)~"},
    {"removeaudiogroup", R"~(removeaudiogroup "${1::group}">>)~"},
    {"removeplaylist", R"~(removeplaylist "${1:list}">>)~"},
    {"setplaylist", R"~(setplaylist "${1:list_id}">>)~"},
    {"stopallaudio", R"~(stopallaudio>>)~"},
    {"track", R"~(track "${1:track}">>)~"},
    {"display", R"~(display "${1:passage}">>)~"},
    {"remember", R"~(remember ${1:\$var} to ${2:value}>>)~"},
    {"forget", R"~(forget ${1:\$var}>>)~"},
    {"code", R"~(code>>\n$1\n<</code>>)~"},
    {"css", R"~(css>>\n$1\n<</css>>)~"},
}});
// With two entries of one name the search would return whichever the sort, which is not stable,
// had put first. The build stops instead.
static_assert(names_distinct(kSnippets));

}  // namespace

std::optional<std::string_view> macro_snippet(std::string_view name) {
    // The result is a view into the constant table, so it stays valid and nothing is copied.
    const NamedText* e = find_by_name<NamedText>(kSnippets, name);
    if (e == nullptr) return std::nullopt;
    return e->text;
}

std::string build_macro_snippet(std::string_view name, bool has_body) {
    // A stored snippet wins and `has_body` is then ignored, since the stored text already says
    // whether there is a body.
    if (auto stored = macro_snippet(name)) return convert_snippet_newlines(*stored);
    std::string out(name);
    // For the name `box` with a body this gives `box $1>>`, a line with `$2`, and `<</box>>`.
    // Without a body it ends after `box $1>>`.
    out += " $1>>";
    if (has_body) {
        out += "\n$2\n<</";
        out += name;
        out += ">>";
    }
    return out;
}

std::string convert_snippet_newlines(std::string_view text) {
    std::string out;
    // Each pair shrinks to one character and everything else is copied as it is, so the output
    // never outgrows this reservation.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is tested before the next character is read, so a backslash at the very end is
        // copied as it is. In `\$var` the next character is not `n`, so the escape survives.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            // Steps over the `n`, which would otherwise be copied after the line feed.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::macros::snippets
