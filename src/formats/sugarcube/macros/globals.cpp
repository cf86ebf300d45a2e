/*
 * Holds reference data on SugarCube's built-in global objects, functions and methods, and answers
 * lookups on it by name. BUILTIN_GLOBALS lists the objects, some with members, while three
 * separate name-to-text tables serve hover text, functions and methods; text_of does the search
 * behind the three queries that return a text. The tables are independent, so one name can have
 * different texts in several of them, and a new global may need a row in more than one. The texts
 * are static, so the views returned outlive the call.
 */
#include "formats/sugarcube/macros/globals.hpp"

#include "formats/sugarcube/macros/name_table.hpp"

namespace tolm_formats::sugarcube::macros::globals {

namespace {

// A method's name carries its () and has the flag true; a property has neither. The second string
// holds the type, a dash and a short account as one text. Members belong to their object, so a
// name may come up again elsewhere: has() is in this array and in kStoryMembers.
constexpr BuiltinGlobalMember kStateMembers[] = {
    {"variables", "Record<string, unknown> — story variables", false},
    {"temporary", "Record<string, unknown> — temporary variables", false},
    {"turns", "number — turn count", false},
    {"passage", "string — current passage name", false},
    {"active", "object — active passage info", false},
    {"top", "object — top passage info", false},
    {"history", "array — passage history", false},
    {"has()", "boolean — check if passage visited", true},
    {"hasTag()", "boolean — check if tag visited", true},
    {"index", "number — current history index", false},
    {"size", "number — history size", false},
};
constexpr BuiltinGlobalMember kEngineMembers[] = {
    {"play()", "void — navigate to passage", true},
    {"forward()", "void — go forward in history", true},
    {"backward()", "void — go backward in history", true},
    {"goto()", "void — navigate to passage", true},
    {"isIdle()", "boolean — is engine idle", true},
    {"isPlaying()", "boolean — is engine playing", true},
};
constexpr BuiltinGlobalMember kStoryMembers[] = {
    {"title", "string — story title", false},
    {"has()", "boolean — check passage exists", true},
    {"get()", "object — get passage data", true},
    {"filter()", "array — filter passages", true},
};
constexpr BuiltinGlobalMember kSaveMembers[] = {
    {"save()", "void — save game", true},
    {"load()", "void — load game", true},
    {"delete()", "void — delete save", true},
    {"ok()", "boolean — check save exists", true},
    {"sizes()", "object — save sizes", true},
};
// These are all properties, so no name ends in () and each flag is false.
constexpr BuiltinGlobalMember kConfigMembers[] = {
    {"debug", "boolean — debug mode", false},
    {"history", "object — history config", false},
    {"macros", "object — macro config", false},
    {"navigation", "object — navigation config", false},
    {"ui", "object — UI config", false},
};
constexpr BuiltinGlobalMember kUiMembers[] = {
    {"alert()", "void — show alert dialog", true},
    {"restart()", "void — restart story", true},
    {"squash()", "void — squash history", true},
    {"goto()", "void — navigate to passage", true},
    {"include()", "void — include passage", true},
};

// Compares the flag with the name's ending for each member: has() with true and index with false
// pass, while has() with false or index with true fails. Taking the array by reference keeps its
// length N, so the loop covers all of it and no count has to be passed.
template <std::size_t N>
constexpr bool methods_marked(const BuiltinGlobalMember (&members)[N]) {
    for (const auto& m : members) {
        if (m.is_method != m.name.ends_with("()")) return false;
    }
    return true;
}
// The arrays are named one by one, so a new member array is checked only once it is added here.
static_assert(methods_marked(kStateMembers) && methods_marked(kEngineMembers) && methods_marked(kStoryMembers) &&
              methods_marked(kSaveMembers) && methods_marked(kConfigMembers) && methods_marked(kUiMembers));

// The keys are mixed: objects, plain names such as passage and turns, and $args with the dollar as
// part of the key. The texts hold Markdown. The five task arrays from prehistory to postrender are
// in BUILTIN_GLOBALS but have no row here, so a hover lookup on them finds nothing. The size must
// be kept in step with the rows.
constexpr auto kHoverTexts = sorted_by_name(std::array<NamedText, 24>{{
    {"State", "**SugarCube** `State` — the story history and variable store."},
    {"Engine", "**SugarCube** `Engine` — controls passage navigation."},
    {"Story", "**SugarCube** `Story` — passage access and metadata."},
    {"Save", "**SugarCube** `Save` — save/load API."},
    {"Config", "**SugarCube** `Config` — story configuration object."},
    {"UI", "**SugarCube** `UI` — UI utility API."},
    {"Dialog", "**SugarCube** `Dialog` — dialog box API."},
    {"Fullscreen", "**SugarCube** `Fullscreen` — fullscreen API."},
    {"LoadScreen", "**SugarCube** `LoadScreen` — loading screen API."},
    {"Macro", "**SugarCube** `Macro` — macro registration API (e.g. Macro.add)."},
    {"Passage", "**SugarCube** `Passage` — current passage info."},
    {"Setting", "**SugarCube** `Setting` — settings API."},
    {"Settings", "**SugarCube** `Settings` — settings object."},
    {"SimpleAudio", "**SugarCube** `SimpleAudio` — simple audio API."},
    {"Template", "**SugarCube** `Template` — template API."},
    {"UIBar", "**SugarCube** `UIBar` — story navigation bar API."},
    {"SugarCube", "**SugarCube** version metadata object."},
    {"setup", "**SugarCube** `setup` — author-defined initialisation object."},
    {"passage", "**SugarCube** `passage` — title of the current passage."},
    {"tags", "**SugarCube** `tags` — tag array of the current passage."},
    {"turns", "**SugarCube** `turns` — number of turns elapsed."},
    {"visited", "**SugarCube** `visited(...passages)` — times any listed passage was visited."},
    {"time", "**SugarCube** `time` — milliseconds since last `<<timed>>` or `<<repeat>>`."},
    {"$args", "**SugarCube** `$args` — arguments passed to the current `<<widget>>`."},
}});
// Passage and passage are both in the table, so this holds only because names that differ in case
// count as different.
static_assert(names_distinct(kHoverTexts));

// Names are bare, unlike the member names above, so random has a row and random() has none. Five
// of them, visited, passage, tags, turns and time, are also keys of kHoverTexts with other
// wording, so the text depends on which query is asked. Long texts are split into adjacent
// literals that are joined as they stand, so the space at a break must be inside one of the
// pieces.
constexpr auto kFunctions = sorted_by_name(std::array<NamedText, 20>{{
    {"clone", "Deep-clones a value. Useful for copying objects/arrays before mutation."},
    {"either", "Returns one of the given arguments at random. Often used with `<<set>>` and `<<link>>`."},
    {"random", "Returns a random integer in the inclusive range [min, max]."},
    {"randomFloat", "Returns a random floating-point number in the inclusive range [min, max]."},
    {"visited", "Returns the number of times the given passage(s) have been visited. With no args, returns the "
                "current passage's visit count."},
    {"visitedTags", "Returns the number of times passages with ALL the given tag(s) have been visited."},
    {"hasVisited", "Returns whether the given passage(s) have been visited at least once."},
    {"lastVisited", "Returns the Unix timestamp of the last time the given passage was visited. With no args, uses "
                    "the current passage."},
    {"passage", "Returns the name of the current passage. Optionally accepts a passage name to check."},
    {"previous", "Returns the name of the previous passage (the passage shown before the current one)."},
    {"tags", "Returns the tags of the current passage as an array. Optionally accepts a passage name."},
    {"turns", "Returns the total number of turns played in the current session."},
    {"time", "Returns the number of milliseconds elapsed since the last `<<timed>>` or `<<repeat>>` macro was "
             "triggered."},
    {"memorize", "Stores a value under the given name. Persisted across sessions via localStorage."},
    {"recall", "Retrieves a previously memorized value. Returns `undefined` if not found."},
    {"forget", "Removes a previously memorized value."},
    {"setPageElement", "Sets the content of a DOM element by ID from a passage. Useful for AJAX-like updates."},
    {"triggerEvent", "Triggers a custom event on the document. Useful for hooking into SugarCube's event system."},
    {"importScripts", "Dynamically imports one or more external JavaScript files. Returns a Promise."},
    {"importStyles", "Dynamically imports one or more external CSS files. Returns a Promise."},
}});
static_assert(names_distinct(kFunctions));

// Keyed by method name alone; the type of the receiver is just a prefix in the text, so one row
// covers both arrays and strings for includes and count. The name random is in kFunctions too,
// with another meaning, so the caller must already know whether it has a method or a function. A
// property, length, is answered from here as well.
constexpr auto kMethods = sorted_by_name(std::array<NamedText, 15>{{
    {"first", "Array: Returns the first element of the array. Returns `undefined` if the array is empty."},
    {"last", "Array: Returns the last element of the array. Returns `undefined` if the array is empty."},
    {"includes", "Array/String: Returns whether the given value exists within the array/string. (SugarCube's "
                 "version, not the native ES2016 method.)"},
    {"includesAll", "Array: Returns whether ALL of the given values exist within the array."},
    {"includesAny", "Array: Returns whether ANY of the given values exist within the array."},
    {"pushUnique", "Array: Appends one or more elements to the end of the array, but only if they're not already "
                   "present. Returns the new length."},
    {"deleteWith", "Array: Removes all elements that match the given predicate function. Returns the array for "
                   "chaining."},
    {"deleteAt", "Array: Removes the element at the given index(es). Returns the array for chaining."},
    {"count", "Array/String: Returns the number of elements/characters that match the given value or predicate."},
    {"toShuffled", "Array: Returns a new array with the same elements in random order. Does not modify the "
                   "original."},
    {"random", "Array: Returns a random element from the array. Also works on the `random()` builtin function."},
    {"flatten", "Array: Returns a new array with all sub-array elements concatenated into it recursively up to the "
                "specified depth."},
    {"toUpperFirst", "String: Returns a copy of the string with the first character converted to uppercase."},
    {"clamp", "Number: Returns the value clamped to the inclusive range [min, max]. Example: `(15).clamp(0, 10)` "
              "returns `10`."},
    {"length", "Array/String: Returns the number of elements/characters. (Native JS property, not a SugarCube "
               "extension.)"},
}});
static_assert(names_distinct(kMethods));

// find_by_name signals a miss with a null pointer, which becomes nullopt here, so callers can tell
// an unknown name from a text. The view returned refers to the table's text and is not a copy.
std::optional<std::string_view> text_of(std::span<const NamedText> table, std::string_view name) {
    const NamedText* e = find_by_name(table, name);
    if (e == nullptr) return std::nullopt;
    return e->text;
}

}  // namespace

// Kept in the order written, without sorted_by_name, as it is walked here and not searched. The
// first six rows point at a member array above; the others leave that field at its default. The
// count must match the 23 rows: more rows than it allows do not compile, and fewer would leave
// trailing entries without a name.
constexpr std::array<BuiltinGlobal, kBuiltinGlobalCount> BUILTIN_GLOBALS = {{
    {"State", "SugarCube state management API.", kStateMembers},
    {"Engine", "Story engine control API.", kEngineMembers},
    {"Story", "Story metadata and passage lookup API.", kStoryMembers},
    {"Save", "Save/load API.", kSaveMembers},
    {"Config", "Story configuration object.", kConfigMembers},
    {"UI", "UI utility API.", kUiMembers},
    {"Dialog", "Dialog box API."},
    {"Fullscreen", "Fullscreen API."},
    {"LoadScreen", "Loading screen API."},
    {"Macro", "Macro registration API (e.g. Macro.add)."},
    {"Passage", "Current passage info."},
    {"Setting", "Settings API."},
    {"Settings", "Settings object."},
    {"SimpleAudio", "Simple audio API."},
    {"Template", "Template API."},
    {"UIBar", "Story navigation bar API."},
    {"SugarCube", "Global SugarCube namespace."},
    {"setup", "Author setup object for shared data."},
    {"prehistory", "Prehistory task array."},
    {"predisplay", "Predisplay task array."},
    {"prerender", "Prerender task array."},
    {"postdisplay", "Postdisplay task array."},
    {"postrender", "Postrender task array."},
}};

// Builds a new set of owned strings on each call, so the caller may change it, and one that asks
// often does better to keep the result. The names come from BUILTIN_GLOBALS alone: setup and
// prehistory are in the set, functions such as visited are not. The set has no defined order.
std::unordered_set<std::string> global_object_names() {
    std::unordered_set<std::string> out;
    for (const auto& g : BUILTIN_GLOBALS) out.emplace(g.name);
    return out;
}

// Also answers for names that global_object_names leaves out, such as $args.
std::optional<std::string_view> global_hover_text(std::string_view name) { return text_of(kHoverTexts, name); }

// Needs just the presence of a row, so it skips text_of. It reads the same table as
// describe_builtin_function, so the two agree on which names are known.
bool is_builtin_function(std::string_view name) { return find_by_name<NamedText>(kFunctions, name) != nullptr; }

std::optional<std::string_view> describe_builtin_function(std::string_view name) { return text_of(kFunctions, name); }

// Expects the name without receiver or parentheses: clamp finds the Number text, while clamp() has
// no row and gives nullopt.
std::optional<std::string_view> describe_builtin_method(std::string_view name) { return text_of(kMethods, name); }

}  // namespace tolm_formats::sugarcube::macros::globals
