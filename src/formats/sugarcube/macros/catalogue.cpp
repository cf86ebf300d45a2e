/*
 * Holds the table of SugarCube's built-in macros as compile-time data and stops the build when the
 * table breaks its own rules. Argument lists and parent lists come first, the former built through
 * arg, and the rows of BUILTIN_MACROS refer to them by name, so one list can serve several macros.
 * The constexpr functions after the table walk its rows, and the static_asserts call them: names
 * must be unique, positions must count up from zero, roles must agree with bodies and parents, and
 * totals must match fixed numbers. Adding a macro therefore means updating those totals too.
 */
#include "formats/sugarcube/macros/catalogue.hpp"

#include <algorithm>
#include <string_view>

namespace tolm_formats::sugarcube::macros {

namespace {

using K = MacroArgKind;
using C = MacroCategory;
using B = MacroBodyKind;
using R = MacroRole;

// Flags for arg, one bit each, so that an entry can join them: V | Req is 4 + 8 = 12. The enum is
// unscoped because the joined value has to turn into the unsigned parameter without a cast; a
// scoped enum would need operators of its own. A new flag must take a free bit, 16 being the next.
enum ArgFlag : unsigned { P = 1, S = 2, V = 4, Req = 8 };

// Builds one argument entry and spreads the flag bits over four bools. With P | Req the flags are
// 9, so the bools come out as true, false, false, true. The values go in by position, so the four
// tests must keep the order in which MacroArgSpec takes them; swapping two would still compile and
// mark arguments wrongly. Without flags an argument is optional and has no special role.
constexpr MacroArgSpec arg(std::string_view name, std::uint64_t position, MacroArgKind kind, unsigned flags = 0) {
    return MacroArgSpec{name,
                        position,
                        kind,
                        (flags & P) != 0,
                        (flags & S) != 0,
                        (flags & V) != 0,
                        (flags & Req) != 0};
}

// Argument lists; several macros share one.
constexpr MacroArgSpec kExpressionRequired[] = {arg("expression", 0, K::Expression, Req)};
// Shared by set and run. It differs from the required list only in lacking Req. The kind is still
// Expression, which is what lets inline_js_macro_names pick both macros from the table.
constexpr MacroArgSpec kExpressionOptional[] = {arg("expression", 0, K::Expression)};
// One entry stands for the whole run of values that a case may list. Its kind is String, so case
// stays out of inline_js_macro_names, which accepts just Expression and Variable.
constexpr MacroArgSpec kValueList[] = {arg("valueList", 0, K::String, Req)};
// Serves unset and capture, which can take several variables, through a single entry at position
// 0. V and the kind Variable are set separately, as arg does not derive one from the other.
constexpr MacroArgSpec kVariable[] = {arg("variable", 0, K::Variable, V | Req)};
// An option keyword and the value after it have entries of their own: start at 1 and delay at 2,
// class at 3 and classes at 4. The two alternatives keep and none share one entry at 9. Only speed
// has Req, since every effect needs a speed and the rest are options.
constexpr MacroArgSpec kType[] = {
    arg("speed", 0, K::String, Req), arg("start", 1, K::Keyword),     arg("delay", 2, K::String),
    arg("class", 3, K::Keyword),     arg("classes", 4, K::String),    arg("element", 5, K::Keyword),
    arg("tag", 6, K::String),        arg("id", 7, K::Keyword),        arg("ID", 8, K::String),
    arg("keep|none", 9, K::Keyword), arg("skipkey", 10, K::Keyword), arg("key", 11, K::String),
};
// Both options are Keyword entries without Req. Unlike in kType, the values that follow them get
// no entries here.
constexpr MacroArgSpec kDo[] = {arg("tag", 0, K::Keyword), arg("element", 1, K::Keyword)};
// There is no Req because redo without tags has a meaning of its own: it renders all sections.
constexpr MacroArgSpec kRedo[] = {arg("tags", 0, K::Keyword)};
// Shared by append, prepend, replace, remove and copy, so a change here reaches block and inline
// macros alike.
constexpr MacroArgSpec kSelector[] = {arg("selector", 0, K::Selector, S | Req)};
// For addclass, removeclass and toggleclass. The class entry is one String for the whole
// space-separated list of classes.
constexpr MacroArgSpec kSelectorClass[] = {arg("selector", 0, K::Selector, S | Req), arg("class", 1, K::String, Req)};
// The language is optional and has no effect on how the body is read: that the contents stay
// verbatim comes from raw_body in the row of script.
constexpr MacroArgSpec kScript[] = {arg("language", 0, K::Keyword)};
// Has the shape of kLabelPassage with another name for the first entry. The passage sits at 1 with
// P, so link and button are picked by label_then_passage_macros, which wants a passage at a
// position other than 0.
constexpr MacroArgSpec kLinkTextPassage[] = {arg("linkText", 0, K::String, Req), arg("passage", 1, K::String, P)};
// Shared by linkappend, linkprepend, linkreplace and the deprecated click. The passage is
// optional, so these macros can act on the current page alone.
constexpr MacroArgSpec kLabelPassage[] = {arg("label", 0, K::String, Req), arg("passage", 1, K::String, P)};
// One entry covers the whole list of passages. P at position 0 puts actions into
// passage_arg_macro_names but not into label_then_passage_macros.
constexpr MacroArgSpec kActions[] = {arg("passage", 0, K::String, P | Req)};
// The passage comes first and the text second, the reverse of the link lists. Swapping the two
// would move choice into label_then_passage_macros.
constexpr MacroArgSpec kChoice[] = {arg("passageName", 0, K::String, P | Req), arg("linkText", 1, K::String)};
// The order matters: the value for the unchecked state stands at 1, before the one for the checked
// state at 2. The String entries keep checkbox out of inline_js_macro_names despite its Variable
// entry, because that test wants every entry to fit.
constexpr MacroArgSpec kCheckbox[] = {arg("receiverName", 0, K::Variable, V | Req),
                                      arg("uncheckedValue", 1, K::String, Req), arg("checkedValue", 2, K::String, Req)};
// A radio button has no value for the unselected state, so the checked value stands at 1, where a
// checkbox has its unchecked one.
constexpr MacroArgSpec kRadiobutton[] = {arg("receiverName", 0, K::Variable, V | Req),
                                         arg("checkedValue", 1, K::String, Req)};
// There is no passage entry, unlike in kTextbox, so autofocus stands at 2 rather than 3.
constexpr MacroArgSpec kTextarea[] = {arg("receiverName", 0, K::Variable, V | Req),
                                      arg("defaultValue", 1, K::String, Req), arg("autofocus", 2, K::Keyword)};
// The passage at 2 carries P, so textbox lands in label_then_passage_macros even though a variable
// and not a label comes first: the test there asks only for a position other than 0.
constexpr MacroArgSpec kTextbox[] = {arg("receiverName", 0, K::Variable, V | Req),
                                     arg("defaultValue", 1, K::String, Req), arg("passage", 2, K::String, P),
                                     arg("autofocus", 3, K::Keyword)};
// Mirrors kTextbox entry for entry, except that the default value has the kind Number.
constexpr MacroArgSpec kNumberbox[] = {arg("receiverName", 0, K::Variable, V | Req),
                                       arg("defaultValue", 1, K::Number, Req), arg("passage", 2, K::String, P),
                                       arg("autofocus", 3, K::Keyword)};
// Describes the opening tag alone. The options come from the child macros option and optionsfrom,
// which have lists of their own.
constexpr MacroArgSpec kListbox[] = {arg("receiverName", 0, K::Variable, V | Req), arg("autoselect", 1, K::Keyword)};
// Adds once to the entries of kListbox, which moves autoselect from 1 to 2.
constexpr MacroArgSpec kCycle[] = {arg("receiverName", 0, K::Variable, V | Req), arg("once", 1, K::Keyword),
                                   arg("autoselect", 2, K::Keyword)};
// The keyword selected stands at 2 even when a call leaves out the value before it. A position is
// thus a place in this list and not an index into the words of a call.
constexpr MacroArgSpec kOption[] = {arg("label", 0, K::String, Req), arg("value", 1, K::String),
                                    arg("selected", 2, K::Keyword)};
// Has the kind and flag of kExpressionRequired under another name. The kind Expression brings
// optionsfrom into inline_js_macro_names, while its sibling option, with String entries, stays
// out.
constexpr MacroArgSpec kOptionsfrom[] = {arg("collection", 0, K::Expression, Req)};
// For goto, which takes exactly one passage. The entry equals the one in kActions, where it stands
// for a list.
constexpr MacroArgSpec kPassageRequired[] = {arg("passage", 0, K::String, P | Req)};
// Neither entry has Req, since back and return take their target from the history when no passage
// is given. P on the second entry is enough to bring both into passage_arg_macro_names.
constexpr MacroArgSpec kBackReturn[] = {arg("linkText", 0, K::String), arg("passage", 1, K::String, P)};
// P is on the first entry only, so the element name is not taken for a second passage.
constexpr MacroArgSpec kInclude[] = {arg("passageName", 0, K::String, P | Req), arg("elementName", 1, K::String)};
// Delays are String rather than Number because they carry a unit, as in 2s or 500ms.
constexpr MacroArgSpec kDelayRequired[] = {arg("delay", 0, K::String, Req)};
// Kept apart from kDelayRequired for the name alone; kind, position and flag are the same.
constexpr MacroArgSpec kInterval[] = {arg("interval", 0, K::String, Req)};
// A next clause may leave out its delay and fall back on the one before, hence no Req. The first
// section, opened by timed, has nothing to fall back on and uses the required list.
constexpr MacroArgSpec kDelayOptional[] = {arg("delay", 0, K::String)};
// The keyword container is optional; with it the new widget encloses contents, and without it the
// widget stands alone.
constexpr MacroArgSpec kWidget[] = {arg("widgetName", 0, K::String, Req), arg("container", 1, K::Keyword)};
// Both entries fold a list into one: several track IDs at 0 and several actions at 1. Without an
// action there would be nothing to do, so actionList has Req.
constexpr MacroArgSpec kAudio[] = {arg("trackIdList", 0, K::String, Req), arg("actionList", 1, K::Keyword, Req)};
// Here a required entry follows an optional one. Code that reads this list must look at each entry
// and can't take the first one without Req as the end of the required part.
constexpr MacroArgSpec kPlaylist[] = {arg("listId", 0, K::String), arg("actionList", 1, K::Keyword, Req)};
// There is no track or list to choose, so the action list moves up to 0.
constexpr MacroArgSpec kMasteraudio[] = {arg("actionList", 0, K::Keyword, Req)};
// One entry stands for all sources of a track, so the list stays at two entries however many
// sources a call gives.
constexpr MacroArgSpec kCacheaudio[] = {arg("trackId", 0, K::String, Req), arg("sourceList", 1, K::String, Req)};
// Used both for making a group and for removing it, by createaudiogroup and removeaudiogroup.
constexpr MacroArgSpec kGroupId[] = {arg("group_id", 0, K::String, Req)};
// For removeplaylist and the deprecated setplaylist. The entry is spelled differently from listId
// in kPlaylist, so a search by argument name has to look for both.
constexpr MacroArgSpec kListId[] = {arg("list_id", 0, K::String, Req)};
// The actions lack Req, unlike in kAudio: naming the track is enough to add it to a group or
// playlist.
constexpr MacroArgSpec kTrack[] = {arg("trackId", 0, K::String, Req), arg("actionList", 1, K::Keyword)};
// Takes a passage but no element name, so it can't be swapped for kInclude, the list of the macro
// that took its place.
constexpr MacroArgSpec kDisplay[] = {arg("passageName", 0, K::String, P | Req)};
// The whole assignment is one Expression entry, and its name is a piece of syntax rather than an
// identifier. The kind brings remember into inline_js_macro_names.
constexpr MacroArgSpec kRemember[] = {arg("$var to expr", 0, K::Expression)};
// A variable is named but not assigned, so the kind is Variable and V is set, as in kVariable.
constexpr MacroArgSpec kForget[] = {arg("$var", 0, K::Variable, V | Req)};

// An elseif may follow an if or another elseif. Its row sets no single parent, so this list is
// what lets it pass the rule for R::Child in roles_match_bodies.
constexpr std::string_view kIfParents[] = {"if", "elseif"};
// Used by option and optionsfrom, whose rows also name listbox as parent. The function
// macro_parent_constraints joins both sources in a set, so listbox counts once and the result is
// listbox and cycle.
constexpr std::string_view kFormParents[] = {"listbox", "cycle"};
// For stop alone. The other timing child, next, belongs to timed only and names it as its parent.
constexpr std::string_view kTimingParents[] = {"timed", "repeat"};
// The row of track names createaudiogroup as parent as well; what this list adds is
// createplaylist.
constexpr std::string_view kTrackParents[] = {"createaudiogroup", "createplaylist"};

}  // namespace

// The table gets external linkage from the extern declaration in the header; without that include,
// constexpr would make it local to this file. Designated initialisers must follow the order of the
// members, so args, parent and allowed_parents come before name, and members left out keep their
// defaults. A macro without an argument list leaves args out altogether. The category is what the
// field says and not what the section heading says: done stands under widgets but has C::Output. A
// deprecated row may do without a message, as actions does.
constexpr std::array<BuiltinMacro, kBuiltinMacroCount> BUILTIN_MACROS = {{
    // --- control ---
    {.name = "if",
     .description = "Executes its contents if the given conditional expression evaluates to `true`. If the "
                    "condition evaluates to `false` and an `<<elseif>>` or `<<else>>` exists, then other contents "
                    "can be executed.",
     .category = C::Control, .body = B::Container, .role = R::Block},
    {.allowed_parents = kIfParents,
     .name = "elseif",
     .description = "Begins an alternative branch of an `<<if>>` block. Its contents are executed if every preceding "
                    "condition evaluated to `false` and its own conditional expression evaluates to `true`.",
     .category = C::Control, .body = B::None, .role = R::Child},
    {.parent = "if",
     .name = "else",
     .description = "Begins the final branch of an `<<if>>` block. Its contents are executed if none of the "
                    "preceding conditions evaluated to `true`.",
     .category = C::Control, .body = B::None, .role = R::Child},
    {.name = "for",
     .description = "Repeatedly executes its contents. Takes a conditional expression, a three-part form "
                    "(init; condition; post), or a `range` form that iterates over the members of an array, "
                    "object, set, map, string or integer range.",
     .category = C::Control, .body = B::Container, .role = R::Block},
    {.parent = "for",
     .name = "break",
     .description = "Leaves the enclosing `<<for>>` loop at once.",
     .category = C::Control, .body = B::None, .role = R::Child},
    {.parent = "for",
     .name = "continue",
     .description = "Skips the rest of the current iteration of the enclosing `<<for>>` loop and goes on with the "
                    "next one.",
     .category = C::Control, .body = B::None, .role = R::Child},
    {.args = kExpressionRequired,
     .name = "switch",
     .description = "Evaluates the given expression and compares it with the values of each `<<case>>`, executing "
                    "the contents of the first case that matches strictly. If no case matches and a `<<default>>` "
                    "exists, its contents are executed.",
     .category = C::Control, .body = B::Container, .role = R::Block},
    {.args = kValueList,
     .parent = "switch",
     .name = "case",
     .description = "A clause of `<<switch>>`. Its contents are executed if one of the given values is strictly "
                    "equal to the `<<switch>>` expression.",
     .category = C::Control, .body = B::Clause, .role = R::Child},
    {.parent = "switch",
     .name = "default",
     .description = "The fallback clause of `<<switch>>`, which must come last. Its contents are executed if no "
                    "`<<case>>` matched.",
     .category = C::Control, .body = B::Clause, .role = R::Child},
    // --- variables ---
    {.args = kExpressionOptional,
     .name = "set",
     .description = "Sets story `$variables` and temporary `_variables` based on the given expression.",
     .category = C::Variables, .body = B::None, .role = R::Inline},
    {.args = kVariable,
     .name = "unset",
     .description = "Removes the given story `$variables` and temporary `_variables`.",
     .category = C::Variables, .body = B::None, .role = R::Inline},
    {.args = kVariable,
     .name = "capture",
     .description = "Captures the current values of the given story `$variables` and temporary `_variables` for "
                    "its contents, so that deferred code such as the body of a `<<link>>` or `<<timed>>` sees the "
                    "values as they were when captured.",
     .category = C::Variables, .body = B::Container, .role = R::Block},
    {.args = kExpressionOptional,
     .name = "run",
     .description = "Silently executes the given expression. Works like `<<set>>`, for code that is not an "
                    "assignment.",
     .category = C::Variables, .body = B::None, .role = R::Inline},
    // --- output ---
    {.args = kExpressionRequired,
     .name = "print",
     .description = "Outputs the result of the given expression, converted to a string.",
     .category = C::Output, .body = B::None, .role = R::Inline},
    {.args = kExpressionRequired,
     .name = "=",
     .description = "Outputs the result of the given expression, converted to a string. A shorthand of "
                    "`<<print>>`.",
     .category = C::Output, .body = B::None, .role = R::Inline},
    {.args = kExpressionRequired,
     .name = "-",
     .description = "Outputs the result of the given expression, converted to a string and HTML-encoded. A "
                    "shorthand of `<<print>>` with encoding.",
     .category = C::Output, .body = B::None, .role = R::Inline},
    {.args = kType,
     .name = "type",
     .description = "Outputs its contents a character at a time, like a typewriter, at the given speed. Options "
                    "set the start delay, the wrapping element with its class and ID, whether the cursor is kept, "
                    "and the key that skips the effect.",
     .category = C::Output, .body = B::Container, .role = R::Block},
    {.name = "nobr",
     .description = "Executes its contents and outputs the result with leading and trailing line breaks removed "
                    "and every other run of line breaks replaced by a single space.",
     .category = C::Output, .body = B::Container, .role = R::Block},
    {.name = "silent",
     .description = "Executes its contents and discards the output. Useful for code and markup whose side effects "
                    "are wanted but whose output is not.",
     .category = C::Output, .body = B::Container, .role = R::Block},
    {.deprecation_message = "Use <<silent>> instead.",
     .name = "silently",
     .description = "Deprecated. This macro has been deprecated and should no longer be used. See `<<silent>>` for "
                    "its replacement.",
     .category = C::Output, .body = B::Container, .role = R::Block, .deprecated = true},
    {.args = kDo,
     .name = "do",
     .description = "Marks its contents as a section that `<<redo>>` can render again. The optional `tag` and "
                    "`element` options name the section and choose the element that wraps it.",
     .category = C::Output, .body = B::Container, .role = R::Block},
    {.args = kRedo,
     .name = "redo",
     .description = "Renders the contents of `<<do>>` sections again: all of them, or those with the given tags.",
     .category = C::Output, .body = B::None, .role = R::Inline},
    // --- DOM ---
    {.args = kSelector,
     .name = "append",
     .description = "Executes its contents and appends the output to the contents of the elements matched by the "
                    "given selector.",
     .category = C::Dom, .body = B::Container, .role = R::Block},
    {.args = kSelector,
     .name = "prepend",
     .description = "Executes its contents and prepends the output to the contents of the elements matched by the "
                    "given selector.",
     .category = C::Dom, .body = B::Container, .role = R::Block},
    {.args = kSelector,
     .name = "replace",
     .description = "Executes its contents and replaces the contents of the elements matched by the given selector "
                    "with the output.",
     .category = C::Dom, .body = B::Container, .role = R::Block},
    {.args = kSelector,
     .name = "remove",
     .description = "Removes the elements matched by the given selector.",
     .category = C::Dom, .body = B::None, .role = R::Inline},
    {.args = kSelector,
     .name = "copy",
     .description = "Outputs a copy of the contents of the elements matched by the given selector.",
     .category = C::Dom, .body = B::None, .role = R::Inline},
    {.args = kSelectorClass,
     .name = "addclass",
     .description = "Adds the given space-separated classes to the elements matched by the given selector.",
     .category = C::Dom, .body = B::None, .role = R::Inline},
    {.args = kSelectorClass,
     .name = "removeclass",
     .description = "Removes the given space-separated classes from the elements matched by the given selector.",
     .category = C::Dom, .body = B::None, .role = R::Inline},
    {.args = kSelectorClass,
     .name = "toggleclass",
     .description = "Toggles the given space-separated classes on the elements matched by the given selector.",
     .category = C::Dom, .body = B::None, .role = R::Inline},
    {.args = kScript,
     .name = "script",
     .description = "Silently executes its contents as JavaScript code. The contents are kept verbatim and not "
                    "processed as markup; the optional language keyword selects `JavaScript` or `TwineScript`.",
     .category = C::Dom, .body = B::Container, .role = R::Block, .raw_body = true},
    // --- links ---
    {.args = kLinkTextPassage,
     .name = "link",
     .description = "Creates a link that executes its contents when clicked and then, if a passage is given, "
                    "forwards the player to that passage.",
     .category = C::Links, .body = B::Container, .role = R::Block},
    {.args = kLinkTextPassage,
     .name = "button",
     .description = "Creates a button that executes its contents when clicked and then, if a passage is given, "
                    "forwards the player to that passage.",
     .category = C::Links, .body = B::Container, .role = R::Block},
    {.args = kLabelPassage,
     .name = "linkappend",
     .description = "Creates a single-use link that, when clicked, is deactivated and has its contents appended "
                    "after the link text.",
     .category = C::Links, .body = B::Container, .role = R::Block},
    {.args = kLabelPassage,
     .name = "linkprepend",
     .description = "Creates a single-use link that, when clicked, is deactivated and has its contents prepended "
                    "before the link text.",
     .category = C::Links, .body = B::Container, .role = R::Block},
    {.args = kLabelPassage,
     .name = "linkreplace",
     .description = "Creates a single-use link that, when clicked, is replaced by its contents.",
     .category = C::Links, .body = B::Container, .role = R::Block},
    {.args = kActions,
     .name = "actions",
     .description = "Deprecated. Creates a list of one-shot links to the given passages, each of which is removed "
                    "from the list after being used. Deprecated in SugarCube v2.37.0.",
     .category = C::Links, .body = B::None, .role = R::Inline, .deprecated = true},
    {.args = kChoice,
     .deprecation_message = "<<choice>> was deprecated in SugarCube v2.37.0 and should no longer be used.",
     .name = "choice",
     .description = "Deprecated. Creates a link to the given passage; once one choice link of a passage has been "
                    "used, the others are disabled.",
     .category = C::Links, .body = B::None, .role = R::Inline, .deprecated = true},
    {.args = kLabelPassage,
     .deprecation_message = "<<click>> was removed in SugarCube 2. Use <<link>> instead.",
     .name = "click",
     .description = "Deprecated. The SugarCube 1 form of `<<link>>`: creates a link that executes its contents "
                    "when clicked and may forward the player to a passage.",
     .category = C::Links, .body = B::Container, .role = R::Block, .deprecated = true},
    // --- forms ---
    {.args = kCheckbox,
     .name = "checkbox",
     .description = "Creates a checkbox that sets the given variable to the checked value when checked and to the "
                    "unchecked value when unchecked.",
     .category = C::Forms, .body = B::None, .role = R::Inline},
    {.args = kRadiobutton,
     .name = "radiobutton",
     .description = "Creates a radio button that sets the given variable to the checked value when selected. Radio "
                    "buttons bound to the same variable form one group.",
     .category = C::Forms, .body = B::None, .role = R::Inline},
    {.args = kTextarea,
     .name = "textarea",
     .description = "Creates a multi-line text input that sets the given variable to its text. The optional "
                    "`autofocus` keyword gives it the focus.",
     .category = C::Forms, .body = B::None, .role = R::Inline},
    {.args = kTextbox,
     .name = "textbox",
     .description = "Creates a single-line text input that sets the given variable to its text. If a passage is "
                    "given, pressing Enter forwards the player to it.",
     .category = C::Forms, .body = B::None, .role = R::Inline},
    {.args = kNumberbox,
     .name = "numberbox",
     .description = "Creates a number input that sets the given variable to its numeric value. If a passage is "
                    "given, pressing Enter forwards the player to it.",
     .category = C::Forms, .body = B::None, .role = R::Inline},
    {.args = kListbox,
     .name = "listbox",
     .description = "Creates a drop-down list that sets the given variable to the value of the selected option. "
                    "Its options come from `<<option>>` and `<<optionsfrom>>`.",
     .category = C::Forms, .body = B::Container, .role = R::Block},
    {.args = kCycle,
     .name = "cycle",
     .description = "Creates a link that cycles through its options on each click, setting the given variable to "
                    "the current option's value. Its options come from `<<option>>` and `<<optionsfrom>>`.",
     .category = C::Forms, .body = B::Container, .role = R::Block},
    {.args = kOption,
     .parent = "listbox",
     .allowed_parents = kFormParents,
     .name = "option",
     .description = "Adds an option with the given label and optional value to the enclosing `<<listbox>>` or "
                    "`<<cycle>>`. The `selected` keyword makes it the initial choice.",
     .category = C::Forms, .body = B::None, .role = R::Child},
    {.args = kOptionsfrom,
     .parent = "listbox",
     .allowed_parents = kFormParents,
     .name = "optionsfrom",
     .description = "Adds options to the enclosing `<<listbox>>` or `<<cycle>>` from the given collection: the "
                    "members of an array, set or map, or the properties of an object.",
     .category = C::Forms, .body = B::None, .role = R::Child},
    // --- navigation ---
    {.args = kPassageRequired,
     .name = "goto",
     .description = "Immediately forwards the player to the given passage.",
     .category = C::Navigation, .body = B::None, .role = R::Inline},
    {.args = kBackReturn,
     .name = "back",
     .description = "Creates a link that takes the player back to the previous passage, undoing the moment. An "
                    "optional link text and passage change the label and the target.",
     .category = C::Navigation, .body = B::None, .role = R::Inline},
    {.args = kBackReturn,
     .name = "return",
     .description = "Creates a link that forwards the player to the previous passage as a new moment. An optional "
                    "link text and passage change the label and the target.",
     .category = C::Navigation, .body = B::None, .role = R::Inline},
    {.args = kInclude,
     .name = "include",
     .description = "Outputs the contents of the given passage, optionally wrapped in an element of the given "
                    "name.",
     .category = C::Navigation, .body = B::None, .role = R::Inline},
    // --- timing ---
    {.args = kDelayRequired,
     .name = "timed",
     .description = "Executes its contents after the given delay, such as `2s` or `500ms`. `<<next>>` clauses add "
                    "further sections, each after its own delay.",
     .category = C::Timing, .body = B::Container, .role = R::Block},
    {.args = kInterval,
     .name = "repeat",
     .description = "Executes its contents again and again at the given interval, such as `1s`, until a `<<stop>>` "
                    "inside it ends the repetition.",
     .category = C::Timing, .body = B::Container, .role = R::Block},
    {.allowed_parents = kTimingParents,
     .name = "stop",
     .description = "Stops the enclosing `<<repeat>>` or `<<timed>>` from executing any further.",
     .category = C::Timing, .body = B::None, .role = R::Child},
    {.args = kDelayOptional,
     .parent = "timed",
     .name = "next",
     .description = "Begins a further section of a `<<timed>>` block, executed after the given delay or, without "
                    "one, after the delay of the previous section.",
     .category = C::Timing, .body = B::None, .role = R::Child},
    // --- widgets ---
    {.args = kWidget,
     .name = "widget",
     .description = "Creates a new widget macro with the given name. Widgets allow you to create macros by using "
                    "the standard macros and markup that you use normally within your story. All widgets may "
                    "access arguments passed to them via the `_args` special variable. Block widgets may access "
                    "the contents they enclose via the `_contents` special variable.",
     .category = C::Widgets, .body = B::Container, .role = R::Block},
    {.name = "done",
     .description = "Silently executes its contents once the incoming passage has been rendered. Useful for code "
                    "that needs the passage's elements on the page.",
     .category = C::Output, .body = B::Container, .role = R::Block},
    // --- audio ---
    {.args = kAudio,
     .name = "audio",
     .description = "Controls the playback of the given audio tracks or groups with one or more actions, such as "
                    "`play`, `pause`, `stop`, `volume`, `fadein` or `loop`.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.args = kPlaylist,
     .name = "playlist",
     .description = "Controls the playback of the given playlist with one or more actions, such as `play`, "
                    "`pause`, `stop`, `skip` or `shuffle`.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.args = kMasteraudio,
     .name = "masteraudio",
     .description = "Controls the master audio settings with one or more actions, such as `stop`, `volume`, "
                    "`mute` or `unmute`.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.name = "createplaylist",
     .description = "Creates a playlist from the `<<track>>` entries it encloses. Meant for the `StoryInit` special "
                    "passage.",
     .category = C::Audio, .body = B::Container, .role = R::Block},
    {.args = kCacheaudio,
     .name = "cacheaudio",
     .description = "Loads an audio track from the given sources and keeps it under the given track ID. Meant for "
                    "the `StoryInit` special passage.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.name = "waitforaudio",
     .description = "Shows the loading screen until every cached audio track has loaded enough data to play "
                    "through.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.args = kGroupId,
     .name = "createaudiogroup",
     .description = "Creates an audio group from the `<<track>>` entries it encloses, so that several tracks can be "
                    "controlled together through the group's ID.",
     .category = C::Audio, .body = B::Container, .role = R::Block},
    {.args = kGroupId,
     .name = "removeaudiogroup",
     .description = "Removes the audio group with the given ID.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.args = kListId,
     .name = "removeplaylist",
     .description = "Removes the playlist with the given ID.",
     .category = C::Audio, .body = B::None, .role = R::Inline},
    {.args = kListId,
     .deprecation_message = "<<setplaylist>> was removed in SugarCube v2.37.0. Use <<createplaylist>> instead.",
     .name = "setplaylist",
     .description = "Deprecated. Set the tracks of the default playlist; removed in SugarCube v2.37.0. Use "
                    "`<<createplaylist>>` instead.",
     .category = C::Audio, .body = B::None, .role = R::Inline, .deprecated = true},
    {.deprecation_message = R"(<<stopallaudio>> was removed in SugarCube v2.37.0. Use <<audio ":all" stop>> or <<masteraudio stop>> instead.)",
     .name = "stopallaudio",
     .description = R"(Deprecated. Stopped every audio track; removed in SugarCube v2.37.0. Use `<<audio ":all" stop>>` or `<<masteraudio stop>>` instead.)",
     .category = C::Audio, .body = B::None, .role = R::Inline, .deprecated = true},
    {.args = kTrack,
     .parent = "createaudiogroup",
     .allowed_parents = kTrackParents,
     .name = "track",
     .description = "Adds the given audio track to the enclosing `<<createaudiogroup>>` or `<<createplaylist>>`, "
                    "with optional actions that apply within it.",
     .category = C::Audio, .body = B::None, .role = R::Child},
    // --- removed SugarCube 1 macros ---
    {.args = kDisplay,
     .deprecation_message = "<<display>> was removed in SugarCube 2. Use <<include>> instead.",
     .name = "display",
     .description = "Deprecated. The SugarCube 1 name of `<<include>>`: outputs the contents of the given passage.",
     .category = C::Navigation, .body = B::None, .role = R::Inline, .deprecated = true},
    {.args = kRemember,
     .deprecation_message = "<<remember>> was removed in SugarCube 2. Use <<set>> with persistent storage instead.",
     .name = "remember",
     .description = "Deprecated. The SugarCube 1 macro that set story variables and kept them in persistent "
                    "storage. Use `<<set>>` with persistent storage instead.",
     .category = C::Variables, .body = B::None, .role = R::Inline, .deprecated = true},
    {.args = kForget,
     .deprecation_message = "<<forget>> was removed in SugarCube 2. Use <<unset>> with persistent storage instead.",
     .name = "forget",
     .description = "Deprecated. The SugarCube 1 macro that removed remembered variables from persistent storage. "
                    "Use `<<unset>>` with persistent storage instead.",
     .category = C::Variables, .body = B::None, .role = R::Inline, .deprecated = true},
}};

namespace {

// The table's shape is checked when it is compiled.
constexpr bool names_unique() {
    // The table is constant and can't be sorted, so the names are copied into a local array first.
    // Only the views are copied; the characters stay in the string literals.
    std::array<std::string_view, kBuiltinMacroCount> names{};
    for (std::size_t i = 0; i < kBuiltinMacroCount; ++i) names[i] = BUILTIN_MACROS[i].name;
    // Sorting puts equal names side by side, which the next step relies on. It can run at compile
    // time because std::sort is constexpr since C++20.
    std::sort(names.begin(), names.end());
    // The search gives end when no two neighbours are equal. If stop were listed twice, the two
    // would meet after sorting and the result would be false. The comparison is exact, so names
    // that differ in case count as different.
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// Checks that each argument list is numbered 0, 1, 2 and so on in the order it is written, so that
// an entry's index and its position mean the same.
constexpr bool positions_consecutive() {
    for (const auto& m : BUILTIN_MACROS) {
        // A macro without a list has nothing to number and passes.
        if (!m.args) continue;
        // An empty list is refused, which leaves one way to say that a macro has no list: omitting
        // args. The count of 15 further down depends on this, since it asks has_value and not for
        // a length.
        if (m.args->empty()) return false;
        for (std::size_t i = 0; i < m.args->size(); ++i) {
            // The entries of kBackReturn have 0 and 1 and pass. Positions 0 and 2 would fail at i
            // = 1, as would a repeated 0, and a list that starts from 1 would fail at i = 0.
            if ((*m.args)[i].position != i) return false;
        }
    }
    return true;
}

// Checks each row against itself: first the pairing of role, body and parents, then rules that are
// the same for all roles. The first broken rule ends the walk with false, so a failed
// static_assert does not tell which macro caused it.
constexpr bool roles_match_bodies() {
    for (const auto& m : BUILTIN_MACROS) {
        // Each break leaves just the switch and not the loop, so a row that passes the test for
        // its role still goes through the checks after it.
        switch (m.role) {
            case R::Block:
                // Container is the one body a block may have. A clause body is left to children
                // such as case.
                if (m.body != B::Container) return false;
                break;
            case R::Inline:
                // An inline macro has no body and neither form of parent. Giving goto a parent,
                // for example, would mean changing its role to R::Child as well.
                if (m.body != B::None || m.parent || m.allowed_parents) return false;
                break;
            case R::Child:
                // A child may have the body None, like else, or Clause, like case, but not
                // Container. It must name a parent in at least one of the two ways: break uses
                // parent, stop uses allowed_parents and option uses both.
                if (m.body == B::Container || !(m.parent || m.allowed_parents)) return false;
                break;
        }
        // Both bounds are inclusive: 32 and 334 pass, 31 and 335 fail. The size is that of the
        // joined literal, so backquotes and angle brackets count, while the line breaks between
        // the pieces in the source do not.
        if (m.description.size() < 32 || m.description.size() > 334) return false;
        // Comparing the two bools makes the rule work both ways: script must have raw_body and no
        // other macro may. A second macro with a verbatim body would need a change here too.
        if (m.raw_body != (m.name == "script")) return false;
        // This rule runs one way. A message on a row that is not deprecated fails, while a
        // deprecated row without a message passes.
        if (m.deprecation_message && !m.deprecated) return false;
    }
    return true;
}

// Counts the rows for which pred is true. The parameter is a plain function pointer, so the
// lambdas passed below must capture nothing, or they would not convert to it. They can be called
// at compile time without being marked constexpr.
constexpr std::size_t count_if_macro(bool (*pred)(const BuiltinMacro&)) {
    std::size_t n = 0;
    for (const auto& m : BUILTIN_MACROS) n += pred(m) ? 1 : 0;
    return n;
}

// Adds up the list lengths row by row, so a shared list counts once for each macro that uses it:
// kSelector has one entry but adds 5, and kSelectorClass has two and adds 6.
constexpr std::size_t count_specs() {
    std::size_t n = 0;
    // A row without args adds 0. The test has to come first, since an unset args must not be read
    // through the arrow.
    for (const auto& m : BUILTIN_MACROS) n += m.args ? m.args->size() : 0;
    return n;
}

// The asserts have to stand after the definition of the table, because the header declares it
// without values that a constant expression could read.
static_assert(names_unique());
// Tests such as the one in label_then_passage_macros, which compares position with 0 to find the
// first argument, rely on this numbering.
static_assert(positions_consecutive());
// Because of this check, macro_parent_constraints finds at least one parent for each child and
// none for an inline macro.
static_assert(roles_match_bodies());
// The rows of if and for are among the fifteen although both take expressions. A missing list
// therefore does not prove that nothing may follow the macro's name.
static_assert(count_if_macro([](const BuiltinMacro& m) { return !m.args.has_value(); }) == 15);
// A change to a shared list moves this total by the number of its users: a second entry in
// kVariable, used by unset and capture, would make it 106.
static_assert(count_specs() == 104);
// The three role totals cover the whole table: 27 + 35 + 11 = 73, which is kBuiltinMacroCount. A
// new macro changes one of them along with the count in the header, and giving a row another role
// changes two.
static_assert(count_if_macro([](const BuiltinMacro& m) { return m.role == R::Block; }) == 27);
static_assert(count_if_macro([](const BuiltinMacro& m) { return m.role == R::Inline; }) == 35);
// These are the same eleven names that folding_modifier_names lists by hand, so a new child raises
// this number but does not reach that list by itself.
static_assert(count_if_macro([](const BuiltinMacro& m) { return m.role == R::Child; }) == 11);
// Eight of the nine rows also carry a message, so code that shows one must be ready for a
// deprecated macro without it.
static_assert(count_if_macro([](const BuiltinMacro& m) { return m.deprecated; }) == 9);

}  // namespace

}  // namespace tolm_formats::sugarcube::macros
