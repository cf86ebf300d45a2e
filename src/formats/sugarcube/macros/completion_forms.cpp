/*
 * Holds, as compile-time data, the snippet forms that completion can offer for SugarCube macros,
 * and looks them up by macro name. Each constexpr array lists one macro's forms in the order of
 * their index; kForms ties a macro name to a span over its array, and macro_completion_forms
 * searches that table and hands back the span. Static assertions check the table's names and the
 * numbering inside each array, so a slip there stops the build. The data is constant and has
 * static storage, so results stay valid for the whole run and no set-up call is needed.
 */
#include "formats/sugarcube/macros/completion_forms.hpp"

#include "formats/sugarcube/macros/name_table.hpp"

namespace tolm_formats::sugarcube::macros::completion_forms {

namespace {

// One row of the lookup table. Both fields are views: the name refers to a literal and forms to
// one of the arrays below, which must have static storage for a constexpr table to hold their
// address. The span takes its length from the array, so adding a form needs no separate length
// here.
struct FormList {
    std::string_view name;
    std::span<const MacroCompletionForm> forms;
};

// The label shows the whole tag, but the snippet leaves out the opening << and starts with the
// macro name, so it fits an insertion point just behind a << already in the text. Numbered stops
// are visited in rising order, and one without a default, such as $2, is an empty place for a
// body. In the third form the elseif condition has its own number, 3, as a second stop numbered 1
// would mirror the first condition while it is typed.
constexpr MacroCompletionForm kIf[] = {
    {R"~(<<if condition>>…<</if>>)~", R"~(Conditional block with if/else)~", R"~(if ${1:condition}>>\n$2\n<</if>>)~", 0},
    {R"~(<<if>>…<<else>>…<</if>>)~", R"~(Conditional block with else branch)~", R"~(if ${1:condition}>>\n$2\n<<else>>\n$3\n<</if>>)~", 1},
    {R"~(<<if>>…<<elseif>>…<</if>>)~", R"~(Conditional block with else-if branches)~", R"~(if ${1:condition}>>\n$2\n<<elseif ${3:condition}>>\n$4\n<</if>>)~", 2},
};
// Temporary variables such as _i stand as plain text in a default, while the dollar of a story
// variable needs a backslash, as in ${2:\$array}, because a bare one would begin another stop or a
// snippet variable. In the three-part form each clause is a stop of its own with the semicolons
// outside, so replacing _i < 10 leaves the separators in place.
constexpr MacroCompletionForm kFor[] = {
    {R"~(<<for _i range $array>>…<</for>>)~", R"~(Iterate over array/object elements)~", R"~(for ${1:_i} range ${2:\$array}>>\n$3\n<</for>>)~", 0},
    {R"~(<<for _key, _val range $obj>>…<</for>>)~", R"~(Iterate with key and value over object)~", R"~(for ${1:_key}, ${2:_val} range ${3:\$obj}>>\n$4\n<</for>>)~", 1},
    {R"~(<<for _i range 0..10>>…<</for>>)~", R"~(Iterate over integer range)~", R"~(for ${1:_i} range ${2:0}..${3:10}>>\n$4\n<</for>>)~", 2},
    {R"~(<<for init; cond; post>>…<</for>>)~", R"~(C-style 3-part loop (init; condition; post))~", R"~(for ${1:_i = 0}; ${2:_i < 10}; ${3:_i++}>>\n$4\n<</for>>)~", 3},
    {R"~(<<for $condition>>…<</for>>)~", R"~(Conditional loop (while-style))~", R"~(for ${1:condition}>>\n$2\n<</for>>)~", 4},
};
// Both forms use the same numbers as far as the body of the case, stop 3; the second adds the
// default clause with its body as stop 4.
constexpr MacroCompletionForm kSwitch[] = {
    {R"~(<<switch $var>>…<<case>>…<</switch>>)~", R"~(Switch block with case clauses)~", R"~(switch ${1:\$var}>>\n<<case ${2:value}>>\n$3\n<</switch>>)~", 0},
    {R"~(<<switch $var>>…<<case>>…<<default>>…<</switch>>)~", R"~(Switch block with case clauses and a default)~", R"~(switch ${1:\$var}>>\n<<case ${2:value}>>\n$3\n<<default>>\n$4\n<</switch>>)~", 1},
};
// The operator is fixed text outside the stops, so each operator needs its own form. Forms 2 and 4
// have the variable as their one stop, since ++ and -- take no right-hand side.
constexpr MacroCompletionForm kSet[] = {
    {R"~(<<set $var to value>>)~", R"~(Set variable to value (TwineScript syntax))~", R"~(set ${1:\$var} to ${2:value}>>)~", 0},
    {R"~(<<set $var = value>>)~", R"~(Set variable to value (JavaScript syntax))~", R"~(set ${1:\$var} = ${2:value}>>)~", 1},
    {R"~(<<set $var++>>)~", R"~(Increment variable by 1)~", R"~(set ${1:\$var}++>>)~", 2},
    {R"~(<<set $var += value>>)~", R"~(Add value to variable)~", R"~(set ${1:\$var} += ${2:value}>>)~", 3},
    {R"~(<<set $var-->>)~", R"~(Decrement variable by 1)~", R"~(set ${1:\$var}-->>)~", 4},
    {R"~(<<set $var -= value>>)~", R"~(Subtract value from variable)~", R"~(set ${1:\$var} -= ${2:value}>>)~", 5},
};
// The variable stands without quotes, in contrast to input macros such as textbox, which get its
// name as a string.
constexpr MacroCompletionForm kCapture[] = {
    {R"~(<<capture $var>>…<</capture>>)~", R"~(Capture variable values for deferred code)~", R"~(capture ${1:\$var}>>\n$2\n<</capture>>)~", 0},
};
constexpr MacroCompletionForm kPrint[] = {
    {R"~(<<print expression>>)~", R"~(Print the result of an expression)~", R"~(print ${1:expression}>>)~", 0},
};
// The macro name is the symbol itself, so the key in kForms is = and the snippet begins with it:
// behind a typed << it gives <<= expression>>.
constexpr MacroCompletionForm kEquals[] = {
    {R"~(<<= expression>>)~", R"~(Print the result of an expression (shorthand))~", R"~(= ${1:expression}>>)~", 0},
};
constexpr MacroCompletionForm kMinus[] = {
    {R"~(<<- expression>>)~", R"~(Print the HTML-encoded result of an expression)~", R"~(- ${1:expression}>>)~", 0},
};
// The speed is stop 1 in all four forms. The words keep and class are keywords of the macro and so
// fixed text. In the last form the quotes around fade are outside the stop, so a class name typed
// over it stays quoted.
constexpr MacroCompletionForm kType[] = {
    {R"~(<<type 40ms>>…<</type>>)~", R"~(Typewriter effect at the given speed)~", R"~(type ${1:40ms}>>\n$2\n<</type>>)~", 0},
    {R"~(<<type 40ms 2s>>…<</type>>)~", R"~(Typewriter effect with a start delay)~", R"~(type ${1:40ms} ${2:2s}>>\n$3\n<</type>>)~", 1},
    {R"~(<<type 40ms keep>>…<</type>>)~", R"~(Typewriter effect that keeps its cursor)~", R"~(type ${1:40ms} keep>>\n$2\n<</type>>)~", 2},
    {R"~(<<type 40ms class "fade">>…<</type>>)~", R"~(Typewriter effect with a class on its element)~", R"~(type ${1:40ms} class "${2:fade}">>\n$3\n<</type>>)~", 3},
};
// With no argument to fill in, the body itself is stop 1.
constexpr MacroCompletionForm kSilent[] = {
    {R"~(<<silent>>…<</silent>>)~", R"~(Execute contents without output)~", R"~(silent>>\n$1\n<</silent>>)~", 0},
};
constexpr MacroCompletionForm kDo[] = {
    {R"~(<<do>>…<</do>>)~", R"~(Section that <<redo>> can render again)~", R"~(do>>\n$1\n<</do>>)~", 0},
};
constexpr MacroCompletionForm kRedo[] = {
    {R"~(<<redo>>)~", R"~(Render <<do>> sections again)~", R"~(redo>>)~", 0},
};
// Both labels begin with the same tag, so the second adds (transition) to be told apart in a list.
// The keyword stands unquoted after the selector and is not a stop, so the body remains stop 2 in
// both forms. kPrepend and kReplace are built the same way.
constexpr MacroCompletionForm kAppend[] = {
    {R"~(<<append #selector>>…<</append>>)~", R"~(Append content to matching elements)~", R"~(append "${1:#selector}">>\n$2\n<</append>>)~", 0},
    {R"~(<<append #selector>>…<</append>> (transition))~", R"~(Append content with a fade-in transition)~", R"~(append "${1:#selector}" transition>>\n$2\n<</append>>)~", 1},
};
constexpr MacroCompletionForm kPrepend[] = {
    {R"~(<<prepend #selector>>…<</prepend>>)~", R"~(Prepend content to matching elements)~", R"~(prepend "${1:#selector}">>\n$2\n<</prepend>>)~", 0},
    {R"~(<<prepend #selector>>…<</prepend>> (transition))~", R"~(Prepend content with a fade-in transition)~", R"~(prepend "${1:#selector}" transition>>\n$2\n<</prepend>>)~", 1},
};
constexpr MacroCompletionForm kReplace[] = {
    {R"~(<<replace #selector>>…<</replace>>)~", R"~(Replace the content of matching elements)~", R"~(replace "${1:#selector}">>\n$2\n<</replace>>)~", 0},
    {R"~(<<replace #selector>>…<</replace>> (transition))~", R"~(Replace content with a fade-in transition)~", R"~(replace "${1:#selector}" transition>>\n$2\n<</replace>>)~", 1},
};
// Stops are counted afresh in each form so that they leave no gap: the body is stop 3 behind a
// label and a passage, stop 2 behind a label alone, and stop 4 once a tooltip is added.
constexpr MacroCompletionForm kLink[] = {
    {R"~(<<link "label" "passage">>…<</link>>)~", R"~(Link that runs its contents, then goes to a passage)~", R"~(link "${1:label}" "${2:passage}">>\n$3\n<</link>>)~", 0},
    {R"~(<<link "label">>…<</link>>)~", R"~(Link that runs its contents)~", R"~(link "${1:label}">>\n$2\n<</link>>)~", 1},
    {R"~(<<link "label" "passage" "tooltip">>…<</link>>)~", R"~(Link to a passage with a tooltip)~", R"~(link "${1:label}" "${2:passage}" "${3:tooltip}">>\n$4\n<</link>>)~", 2},
};
constexpr MacroCompletionForm kButton[] = {
    {R"~(<<button "label" "passage">>…<</button>>)~", R"~(Button that runs its contents, then goes to a passage)~", R"~(button "${1:label}" "${2:passage}">>\n$3\n<</button>>)~", 0},
    {R"~(<<button "label">>…<</button>>)~", R"~(Button that runs its contents)~", R"~(button "${1:label}">>\n$2\n<</button>>)~", 1},
    {R"~(<<button "label" "passage" "tooltip">>…<</button>>)~", R"~(Button to a passage with a tooltip)~", R"~(button "${1:label}" "${2:passage}" "${3:tooltip}">>\n$4\n<</button>>)~", 2},
};
// Unlike in kAppend, the word transition is a quoted, editable stop here, which moves the body
// from stop 2 to stop 3. kLinkprepend and kLinkreplace follow the same pattern.
constexpr MacroCompletionForm kLinkappend[] = {
    {R"~(<<linkappend "label">>…<</linkappend>>)~", R"~(Single-use link that appends its contents)~", R"~(linkappend "${1:label}">>\n$2\n<</linkappend>>)~", 0},
    {R"~(<<linkappend "label" "transition">>…<</linkappend>>)~", R"~(Single-use link that appends its contents with a transition)~", R"~(linkappend "${1:label}" "${2:transition}">>\n$3\n<</linkappend>>)~", 1},
};
constexpr MacroCompletionForm kLinkprepend[] = {
    {R"~(<<linkprepend "label">>…<</linkprepend>>)~", R"~(Single-use link that prepends its contents)~", R"~(linkprepend "${1:label}">>\n$2\n<</linkprepend>>)~", 0},
    {R"~(<<linkprepend "label" "transition">>…<</linkprepend>>)~", R"~(Single-use link that prepends its contents with a transition)~", R"~(linkprepend "${1:label}" "${2:transition}">>\n$3\n<</linkprepend>>)~", 1},
};
constexpr MacroCompletionForm kLinkreplace[] = {
    {R"~(<<linkreplace "label">>…<</linkreplace>>)~", R"~(Single-use link replaced by its contents)~", R"~(linkreplace "${1:label}">>\n$2\n<</linkreplace>>)~", 0},
    {R"~(<<linkreplace "label" "transition">>…<</linkreplace>>)~", R"~(Single-use link replaced by its contents with a transition)~", R"~(linkreplace "${1:label}" "${2:transition}">>\n$3\n<</linkreplace>>)~", 1},
};
constexpr MacroCompletionForm kClick[] = {
    {R"~(<<click "label" "passage">>…<</click>>)~", R"~(Link that runs its contents, then goes to a passage (old form of <<link>>))~", R"~(click "${1:label}" "${2:passage}">>\n$3\n<</click>>)~", 0},
    {R"~(<<click "label">>…<</click>>)~", R"~(Link that runs its contents (old form of <<link>>))~", R"~(click "${1:label}">>\n$2\n<</click>>)~", 1},
};
// The quotes round $var matter: SugarCube puts a variable's value in place of a bare $var among
// such a macro's arguments, whereas the macro needs the name to bind to. They stand outside the
// stop, so they survive when the default is overwritten.
constexpr MacroCompletionForm kCheckbox[] = {
    {R"~(<<checkbox "$var" "unchecked" "checked">>)~", R"~(Checkbox bound to a variable)~", R"~(checkbox "${1:\$var}" "${2:unchecked}" "${3:checked}">>)~", 0},
    {R"~(<<checkbox "$var" "value">>)~", R"~(Checkbox bound to a variable, with one value)~", R"~(checkbox "${1:\$var}" "${2:value}">>)~", 1},
};
constexpr MacroCompletionForm kRadiobutton[] = {
    {R"~(<<radiobutton "$var" "value">>)~", R"~(Radio button bound to a variable)~", R"~(radiobutton "${1:\$var}" "${2:value}">>)~", 0},
};
constexpr MacroCompletionForm kTextarea[] = {
    {R"~(<<textarea "$var" "default">>)~", R"~(Multi-line text input bound to a variable)~", R"~(textarea "${1:\$var}" "${2:default}">>)~", 0},
    {R"~(<<textarea "$var" "default" autofocus>>)~", R"~(Multi-line text input that takes the focus)~", R"~(textarea "${1:\$var}" "${2:default}" autofocus>>)~", 1},
};
constexpr MacroCompletionForm kTextbox[] = {
    {R"~(<<textbox "$var" "default">>)~", R"~(Text input bound to a variable)~", R"~(textbox "${1:\$var}" "${2:default}">>)~", 0},
    {R"~(<<textbox "$var" "default" "passage">>)~", R"~(Text input that goes to a passage on Enter)~", R"~(textbox "${1:\$var}" "${2:default}" "${3:passage}">>)~", 1},
};
// The default value is a number and goes unquoted, while the variable name and the passage are
// strings.
constexpr MacroCompletionForm kNumberbox[] = {
    {R"~(<<numberbox "$var" 0>>)~", R"~(Number input bound to a variable)~", R"~(numberbox "${1:\$var}" ${2:0}>>)~", 0},
    {R"~(<<numberbox "$var" 0 "passage">>)~", R"~(Number input that goes to a passage on Enter)~", R"~(numberbox "${1:\$var}" ${2:0} "${3:passage}">>)~", 1},
};
// The body comes filled with one option clause whose stops are 2 and 3, since the variable took 1.
// The clause repeats the text of kOption with shifted numbers and nothing links the two, so a
// change to one must be carried over by hand. kCycle does the same.
constexpr MacroCompletionForm kListbox[] = {
    {R"~(<<listbox "$var">>…<</listbox>>)~", R"~(Select dropdown bound to variable)~", R"~(listbox "${1:\$var}">>\n<<option "${2:display}" "${3:value}">>\n<</listbox>>)~", 0},
};
constexpr MacroCompletionForm kCycle[] = {
    {R"~(<<cycle "$var">>…<</cycle>>)~", R"~(Cycling link bound to variable)~", R"~(cycle "${1:\$var}">>\n<<option "${2:display}" "${3:value}">>\n<</cycle>>)~", 0},
};
constexpr MacroCompletionForm kOption[] = {
    {R"~(<<option "display" "value">>)~", R"~(Option of a listbox or cycle)~", R"~(option "${1:display}" "${2:value}">>)~", 0},
};
constexpr MacroCompletionForm kOptionsfrom[] = {
    {R"~(<<optionsfrom $collection>>)~", R"~(Options of a listbox or cycle from a collection)~", R"~(optionsfrom ${1:\$collection}>>)~", 0},
};
constexpr MacroCompletionForm kGoto[] = {
    {R"~(<<goto "passage">>)~", R"~(Go to a passage at once)~", R"~(goto "${1:passage}">>)~", 0},
};
// Arguments are added from the left: none, then the label, then label and passage. The first form
// has no stops, so inserting it leaves the cursor behind the closing >>. kReturn has the same
// three steps.
constexpr MacroCompletionForm kBack[] = {
    {R"~(<<back>>)~", R"~(Link back to the previous passage)~", R"~(back>>)~", 0},
    {R"~(<<back "label">>)~", R"~(Link back with a custom label)~", R"~(back "${1:label}">>)~", 1},
    {R"~(<<back "label" "passage">>)~", R"~(Link back to a given passage)~", R"~(back "${1:label}" "${2:passage}">>)~", 2},
};
constexpr MacroCompletionForm kReturn[] = {
    {R"~(<<return>>)~", R"~(Link that returns to the previous passage)~", R"~(return>>)~", 0},
    {R"~(<<return "label">>)~", R"~(Return link with a custom label)~", R"~(return "${1:label}">>)~", 1},
    {R"~(<<return "label" "passage">>)~", R"~(Return link to a given passage)~", R"~(return "${1:label}" "${2:passage}">>)~", 2},
};
constexpr MacroCompletionForm kInclude[] = {
    {R"~(<<include "passage">>)~", R"~(Output the contents of a passage)~", R"~(include "${1:passage}">>)~", 0},
    {R"~(<<include "passage" "element">>)~", R"~(Output a passage wrapped in an element)~", R"~(include "${1:passage}" "${2:element}">>)~", 1},
};
// The second form inserts next without a delay, so the one delay to fill in is stop 1; the
// separate entry for next offers the variant with a delay of its own.
constexpr MacroCompletionForm kTimed[] = {
    {R"~(<<timed 2s>>…<</timed>>)~", R"~(Run contents after a delay)~", R"~(timed ${1:2s}>>\n$2\n<</timed>>)~", 0},
    {R"~(<<timed 2s>>…<<next>>…<</timed>>)~", R"~(Run contents after a delay, then a further section)~", R"~(timed ${1:2s}>>\n$2\n<<next>>\n$3\n<</timed>>)~", 1},
};
constexpr MacroCompletionForm kRepeat[] = {
    {R"~(<<repeat 2s>>…<</repeat>>)~", R"~(Run contents again and again at an interval)~", R"~(repeat ${1:2s}>>\n$2\n<</repeat>>)~", 0},
};
constexpr MacroCompletionForm kNext[] = {
    {R"~(<<next 2s>>)~", R"~(Further section of a timed block)~", R"~(next ${1:2s}>>)~", 0},
};
// The word container is a fixed keyword after the quoted name, so both forms have the same two
// stops.
constexpr MacroCompletionForm kWidget[] = {
    {R"~(<<widget "name">>…<</widget>>)~", R"~(Define a reusable widget macro)~", R"~(widget "${1:name}">>\n$2\n<</widget>>)~", 0},
    {R"~(<<widget "name" container>>…<</widget>>)~", R"~(Define a container widget that wraps content (access via _contents))~", R"~(widget "${1:name}" container>>\n$2\n<</widget>>)~", 1},
};
// In the first six forms the track is stop 1 and the action is fixed text; a value such as 0.5 or
// 2s is stop 2. The last form has :all, which addresses every track, as fixed text and so has no
// stops.
constexpr MacroCompletionForm kAudio[] = {
    {R"~(<<audio "track" play>>)~", R"~(Play an audio track)~", R"~(audio "${1:track}" play>>)~", 0},
    {R"~(<<audio "track" stop>>)~", R"~(Stop an audio track)~", R"~(audio "${1:track}" stop>>)~", 1},
    {R"~(<<audio "track" volume 0.5>>)~", R"~(Set the volume of an audio track)~", R"~(audio "${1:track}" volume ${2:0.5}>>)~", 2},
    {R"~(<<audio "track" fadein 2s>>)~", R"~(Fade an audio track in)~", R"~(audio "${1:track}" fadein ${2:2s}>>)~", 3},
    {R"~(<<audio "track" fadeout 2s>>)~", R"~(Fade an audio track out)~", R"~(audio "${1:track}" fadeout ${2:2s}>>)~", 4},
    {R"~(<<audio "track" loop>>)~", R"~(Loop an audio track)~", R"~(audio "${1:track}" loop>>)~", 5},
    {R"~(<<audio ":all" stop>>)~", R"~(Stop all audio tracks)~", R"~(audio ":all" stop>>)~", 6},
};
constexpr MacroCompletionForm kPlaylist[] = {
    {R"~(<<playlist "list" play>>)~", R"~(Play a playlist)~", R"~(playlist "${1:list}" play>>)~", 0},
    {R"~(<<playlist "list" stop>>)~", R"~(Stop a playlist)~", R"~(playlist "${1:list}" stop>>)~", 1},
};
// No track is named, so the volume is stop 1 here and not stop 2 as in kAudio.
constexpr MacroCompletionForm kMasteraudio[] = {
    {R"~(<<masteraudio stop>>)~", R"~(Stop all audio)~", R"~(masteraudio stop>>)~", 0},
    {R"~(<<masteraudio volume 0.5>>)~", R"~(Set the master volume)~", R"~(masteraudio volume ${1:0.5}>>)~", 1},
    {R"~(<<masteraudio mute>>)~", R"~(Mute all audio)~", R"~(masteraudio mute>>)~", 2},
    {R"~(<<masteraudio unmute>>)~", R"~(Unmute all audio)~", R"~(masteraudio unmute>>)~", 3},
};
// As in kListbox, the nested clause repeats another entry, here kTrack, with its stop renumbered
// from 1 to 2 because the list name comes first.
constexpr MacroCompletionForm kCreateplaylist[] = {
    {R"~(<<createplaylist "list">>…<<track>>…<</createplaylist>>)~", R"~(Define a playlist with tracks)~", R"~(createplaylist "${1:list}">>\n<<track "${2:track}">>\n<</createplaylist>>)~", 0},
};
constexpr MacroCompletionForm kCacheaudio[] = {
    {R"~(<<cacheaudio "track" "source.mp3">>)~", R"~(Load an audio track from a source)~", R"~(cacheaudio "${1:track}" "${2:source.mp3}">>)~", 0},
};
// In ${1::group} the first colon ends the stop number and the second belongs to the default text,
// so the inserted id is :group, with the leading colon that SugarCube group ids carry.
constexpr MacroCompletionForm kCreateaudiogroup[] = {
    {R"~(<<createaudiogroup ":group">>…<<track>>…<</createaudiogroup>>)~", R"~(Define an audio group with tracks)~", R"~(createaudiogroup "${1::group}">>\n<<track "${2:track}">>\n<</createaudiogroup>>)~", 0},
};
constexpr MacroCompletionForm kTrack[] = {
    {R"~(<<track "track">>)~", R"~(Track of an audio group or playlist)~", R"~(track "${1:track}">>)~", 0},
};
constexpr MacroCompletionForm kCss[] = {
    {R"~(<<css>>…<</css>>)~", R"~(Block of CSS styles)~", R"~(css>>\n$1\n<</css>>)~", 0},
};

// The declared size must match the rows: a 47th row does not compile, and a missing one leaves an
// element with an empty span, which indexes_consecutive rejects. Rows can stand in any order here,
// as they pass through sorted_by_name before find_by_name searches them. Clauses such as else,
// elseif, case and default have no row; they appear inside the snippets of their parents.
constexpr auto kForms = sorted_by_name(std::array<FormList, 46>{{
    {"if", kIf},
    {"for", kFor},
    {"switch", kSwitch},
    {"set", kSet},
    {"capture", kCapture},
    {"print", kPrint},
    {"=", kEquals},
    {"-", kMinus},
    {"type", kType},
    {"silent", kSilent},
    {"do", kDo},
    {"redo", kRedo},
    {"append", kAppend},
    {"prepend", kPrepend},
    {"replace", kReplace},
    {"link", kLink},
    {"button", kButton},
    {"linkappend", kLinkappend},
    {"linkprepend", kLinkprepend},
    {"linkreplace", kLinkreplace},
    {"click", kClick},
    {"checkbox", kCheckbox},
    {"radiobutton", kRadiobutton},
    {"textarea", kTextarea},
    {"textbox", kTextbox},
    {"numberbox", kNumberbox},
    {"listbox", kListbox},
    {"cycle", kCycle},
    {"option", kOption},
    {"optionsfrom", kOptionsfrom},
    {"goto", kGoto},
    {"back", kBack},
    {"return", kReturn},
    {"include", kInclude},
    {"timed", kTimed},
    {"repeat", kRepeat},
    {"next", kNext},
    {"widget", kWidget},
    {"audio", kAudio},
    {"playlist", kPlaylist},
    {"masteraudio", kMasteraudio},
    {"createplaylist", kCreateplaylist},
    {"cacheaudio", kCacheaudio},
    {"createaudiogroup", kCreateaudiogroup},
    {"track", kTrack},
    {"css", kCss},
}});
// A repeated name would leave one of its two lists out of reach, so it stops the build.
static_assert(names_distinct(kForms));

// Requires that each form's index equals its position and that the lists hold 93 forms in all. For
// kIf the indexes 0, 1, 2 pass, while 0, 2, 1 would fail at i = 1, where 2 is found. Adding or
// removing a form therefore means changing the total as well.
constexpr bool indexes_consecutive() {
    std::size_t total = 0;
    for (const auto& list : kForms) {
        // An empty list would go through the inner loop without a single comparison and add 0 to
        // the total, so neither of the other checks would notice it.
        if (list.forms.empty()) return false;
        for (std::size_t i = 0; i < list.forms.size(); ++i) {
            if (list.forms[i].index != i) return false;
        }
        total += list.forms.size();
    }
    // The total catches what the index check cannot: a form dropped from the end of a list leaves
    // the numbering unbroken but makes the sum 92.
    return total == 93;
}
static_assert(indexes_consecutive());

}  // namespace

// Copies out the span of the row found, not the forms themselves. A name without a row, such as
// else, gives nullopt; as indexes_consecutive has ruled out empty lists, a span that is returned
// holds at least one form.
std::optional<std::span<const MacroCompletionForm>> macro_completion_forms(std::string_view name) {
    const FormList* list = find_by_name<FormList>(kForms, name);
    if (list == nullptr) return std::nullopt;
    return list->forms;
}

}  // namespace tolm_formats::sugarcube::macros::completion_forms
