// SugarCubePlugin's own answers: labels, sigils, built-in method texts, the
// exact-name look-ups of its registry, and the registry reports (state
// variables, seed variables, shapes) after a real parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/uri/url.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

using types::PropertyKind;
using types::PropertyMapEntry;

// One fixture feeds the whole table. `$gold` is written in StoryInit and read once in Start, which
// gives it one write, one read and a seed. `$pos` and `$bag` are written only in Start, so neither
// may count as seeded. `$bag` is assigned through `length` and the index `0`, which is what the
// array shape is expected from. The widget and script passages supply the macro, the template and
// the function that the look-up cases search for, so renaming a passage here changes their
// expected answers.
const char* const kStory =
    ":: StoryInit\n"
    "<<set $gold to 5>>\n"
    ":: Start\n"
    "<<set $pos.x to 1>><<set $pos.y to 2>><<set $bag.length to 0>><<set $bag.0 to 1>>$gold\n"
    ":: Widgets [widget]\n"
    "<<widget \"hello\">>hi<</widget>>\n"
    ":: Lib [script]\n"
    "Template.add(\"greeting\", \"hi\");\n"
    "function heal(a, b) { return a + b; }\n";

// Every kind other than Array and Object falls into the default, so a kind added later would print
// as "Unknown" until it gets its own case.
std::string kind_text(PropertyKind kind) {
    switch (kind) {
        case PropertyKind::Array: return "Array";
        case PropertyKind::Object: return "Object";
        default: return "Unknown";
    }
}

// "Array of Object(0,length)", "Object(x,y)", "Unknown()".
std::string shape_text(const PropertyMapEntry& entry) {
    // Recurses through the element shape, so nested arrays chain as "Array of Array of ...". When
    // an element shape is present, the entry's own properties are left out of the text; only the
    // innermost shape lists its properties.
    std::string out = kind_text(entry.kind);
    if (entry.element_shape) return out + " of " + shape_text(*entry.element_shape);
    out += "(";
    // Properties keep their stored order, unlike the names passed through sorted_joined. The
    // `$bag` case relies on this: it expects `length` before `0`, the order in which the story
    // assigns them.
    for (std::size_t i = 0; i < entry.properties.size(); ++i) out += (i ? "," : "") + entry.properties[i];
    return out + ")";
}

// One text field of a look-up's record; none when it found nothing.
template <typename Record, typename Field>
std::optional<std::string> field(const std::optional<Record>& found, Field get) {
    // An empty look-up stays distinct from a record whose text is empty. The explicit std::string
    // copies the text, so the answer outlives the temporary record it came from.
    if (!found) return std::nullopt;
    return std::string(get(*found));
}

// Makes a list comparable whatever order its container iterates in. Taking the argument by value
// means begin() and end() come from the same object even when the caller passes a temporary.
// Duplicates are kept, and an empty container gives an empty string.
template <typename T>
std::string sorted_joined(T names) {
    std::vector<std::string> list(names.begin(), names.end());
    std::sort(list.begin(), list.end());
    std::string out;
    for (const auto& n : list) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Each row pairs a deferred call with its expected text, and all rows share one plugin that has
// parsed one story. The parse has to come first, because the look-ups and both registry reports
// answer from what it recorded.
TEST(SugarCubePluginOperations, AnswersByTable) {
    SugarCubePlugin plugin;
    plugin.parse_mut("file:///s/a.tw", kStory);
    const tolm_core::workspace::Workspace workspace(tolm_core::uri::Url::parse("file:///s").value());
    const auto state = plugin.build_state_variable_registry(workspace);
    const auto shapes = plugin.build_shape_aware_property_map(workspace);
    // Keys carry the sigil, while the record's `name` does not: looking up "$gold" yields text
    // that starts "gold $gold". Properties are sorted before printing, but writes and reads appear
    // only as counts. For `$pos`, the two property assignments in Start are expected to count as
    // four writes.
    auto state_of = [&](const std::string& name) -> std::optional<std::string> {
        auto it = state.find(name);
        if (it == state.end()) return std::nullopt;
        const auto& v = it->second;
        return v.name + " " + v.display_name + " writes=" + std::to_string(v.writes.size()) +
               " reads=" + std::to_string(v.reads.size()) + " props=" + sorted_joined(v.properties) +
               (v.initialized_at_start ? " seeded" : "");
    };
    // A variable without an entry gives nullopt, whereas one with an entry but no known structure
    // gives "Unknown()", as `$gold` does after being set to a plain number.
    auto shape_of = [&](const std::string& name) -> std::optional<std::string> {
        auto it = shapes.find(name);
        if (it == shapes.end()) return std::nullopt;
        return shape_text(it->second);
    };
    using Text = std::optional<std::string>;
    // Generic, so the same accessor serves template, function, macro and macro detail records;
    // each only needs a `passage` member.
    const auto passage_of = [](const auto& record) { return record.passage; };
    // `want` is optional so that a row can demand "no answer" with nullopt, which differs from an
    // empty string.
    struct Case {
        const char* what;
        std::function<Text()> got;
        Text want;
    };
    const std::string method_clamp =
        "Number: Returns the value clamped to the inclusive range [min, max]. Example: `(15).clamp(0, 10)` returns "
        "`10`.";
    // The lambdas capture the locals above by reference and run only in the loop at the end, so
    // those locals must stay alive and unchanged until then. Template names are listed with a
    // leading `?`, yet find_template is asked without it.
    const std::vector<Case> cases = {
        {"sigil $", [&] { return plugin.resolve_variable_sigil('$'); }, "story"},
        {"sigil _", [&] { return plugin.resolve_variable_sigil('_'); }, "temporary"},
        {"sigil %", [&] { return plugin.resolve_variable_sigil('%'); }, std::nullopt},
        {"describe $", [&] { return plugin.describe_variable_sigil('$'); },
         "SugarCube story variable — persists across passages"},
        {"describe _", [&] { return plugin.describe_variable_sigil('_'); },
         "SugarCube temporary variable — scoped to the current passage"},
        {"describe %", [&] { return plugin.describe_variable_sigil('%'); }, std::nullopt},
        {"label", [&] { return Text(plugin.format_macro_label("if")); }, "<<if>>"},
        {"close label", [&] { return Text(plugin.format_close_macro_label("if")); }, "<</if>>"},
        {"signature", [&] { return Text(plugin.format_macro_signature_label("goto", "\"Hall\"")); },
         "<<goto \"Hall\">>"},
        {"signature without arguments", [&] { return Text(plugin.format_macro_signature_label("back", "")); },
         "<<back>>"},
        {"assignment", [&] { return plugin.variable_assignment_snippet("$x", "1"); }, "<<set $x to 1>>"},
        // Methods first, then the global functions.
        {"method clamp", [&] { return plugin.describe_builtin_method("clamp"); }, method_clamp},
        {"method and function random", [&] { return plugin.describe_builtin_method("random"); },
         "Array: Returns a random element from the array. Also works on the `random()` builtin function."},
        {"function either", [&] { return plugin.describe_builtin_method("either"); },
         "Returns one of the given arguments at random. Often used with `<<set>>` and `<<link>>`."},
        {"neither: State", [&] { return plugin.describe_builtin_method("State"); }, std::nullopt},
        // Registry look-ups compare names exactly.
        {"templates", [&] { return Text(sorted_joined(plugin.template_names())); }, "?greeting"},
        {"template", [&] { return field(plugin.find_template("greeting"), passage_of); }, "Lib"},
        {"template, other case", [&] { return field(plugin.find_template("Greeting"), passage_of); }, std::nullopt},
        {"function", [&] { return field(plugin.find_function("heal"), passage_of); }, "Lib"},
        {"function, other case", [&] { return field(plugin.find_function("Heal"), passage_of); }, std::nullopt},
        {"macro", [&] { return field(plugin.find_custom_macro("hello"), passage_of); }, "Widgets"},
        {"macro, other case", [&] { return field(plugin.find_custom_macro("Hello"), passage_of); }, std::nullopt},
        {"macro detail", [&] { return field(plugin.find_custom_macro_detail("hello"), passage_of); }, "Widgets"},
        {"macro detail, other case", [&] { return field(plugin.find_custom_macro_detail("HELLO"), passage_of); },
         std::nullopt},
        {"is macro, other case", [&] { return Text(plugin.is_custom_macro("Hello") ? "yes" : "no"); }, "no"},
        // The registry reports of the variable tree.
        {"state $gold", [&] { return state_of("$gold"); }, "gold $gold writes=1 reads=1 props= seeded"},
        {"state $pos", [&] { return state_of("$pos"); }, "pos $pos writes=4 reads=0 props=x,y"},
        {"state of a temporary", [&] { return state_of("_i"); }, std::nullopt},
        {"seeds", [&] { return Text(sorted_joined(plugin.special_passage_seed_variables(workspace))); }, "$gold"},
        {"shape $bag", [&] { return shape_of("$bag"); }, "Array of Object(length,0)"},
        {"shape $pos", [&] { return shape_of("$pos"); }, "Object(x,y)"},
        {"shape $gold", [&] { return shape_of("$gold"); }, "Unknown()"},
        {"flags",
         [&] {
             // The leading std::string makes the `+` operators join text; two plain literals could
             // not be added. The trailing space in "close full " shows that partial tracking is
             // expected to be off.
             return Text(std::string(plugin.supports_close_tags() ? "close " : "") +
                         (plugin.supports_full_variable_tracking() ? "full " : "") +
                         (plugin.supports_partial_variable_tracking() ? "partial" : ""));
         },
         "close full "},
        {"special passages",
         [&] {
             // Checks the count and the two end names, so adding a definition means updating the
             // 13 as well. front() and back() need a non-empty list.
             const auto defs = plugin.special_passages();
             return Text(std::to_string(defs.size()) + " " + defs.front().name + ".." + defs.back().name);
         },
         "13 StoryInit..StoryInterface"},
        {"tag-matched passages",
         [&] {
             // Not sorted, so the row also fixes the order of the definitions; each name leaves a
             // space after it, including the last.
             const auto defs = plugin.tag_matched_special_passages();
             std::string out;
             for (const auto& d : defs) out += d.name + " ";
             return Text(out);
         },
         "init widget "},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, each named by
    // `what`.
    for (const auto& c : cases) EXPECT_EQ(c.got(), c.want) << c.what;
}

// A variable stays seeded while a startup passage still writes it, whichever
// file is parsed again.
TEST(SugarCubePluginOperations, SeedVariablesFollowTheStartupPassages) {
    SugarCubePlugin plugin;
    const tolm_core::workspace::Workspace workspace(tolm_core::uri::Url::parse("file:///s").value());
    const std::string a = "file:///s/a.tw";
    const std::string b = "file:///s/b.tw";
    // Asks the plugin afresh on each call, so every check below sees the result of the latest
    // parse.
    auto seeds = [&] { return sorted_joined(plugin.special_passage_seed_variables(workspace)); };
    plugin.parse_mut(a, ":: StoryInit\n<<set $gold to 5>><<set $hp to 3>>\n");
    plugin.parse_mut(b, ":: Start\n$gold $hp <<set $hp to 4>>\n:: Boot [init]\n<<set $mode to \"easy\">>\n");
    // `$mode` counts because Boot is tagged [init]; `$hp` counts through StoryInit in the first
    // file, not through the write in Start.
    EXPECT_EQ(seeds(), "$gold,$hp,$mode");
    plugin.parse_mut(b, ":: Start\n$gold $hp\n:: Boot\n<<set $mode to \"easy\">>\n");  // no longer [init]
    // Boot still writes `$mode`, but without the tag it no longer seeds. `$hp` survives because
    // the first file, which was not parsed again, still sets it.
    EXPECT_EQ(seeds(), "$gold,$hp");
    plugin.parse_mut(a, ":: StoryInit\n<<set $hp to 3>>\n");
    // The second file still reads `$gold`, but a read does not seed.
    EXPECT_EQ(seeds(), "$hp");
    // One passage parsed on its own answers none only where it cannot be placed.
    const auto init = plugin.parse_passage_mut("StoryInit", {}, "<<set $gold to 1>>", a);
    // Stops the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(init);
    EXPECT_TRUE(init->is_special);
    // The single passage replaces the earlier StoryInit of that file: `$hp` goes and `$gold`
    // returns.
    EXPECT_EQ(seeds(), "$gold");
}

// A file prepared apart from the plugin finishes as its parse in order
// does, whether what the preparation hands on was copied on another thread
// (settled) or not: the same passages, tokens and diagnostics, and the same
// registry.
TEST(SugarCubePluginOperations, PreparedFilesFinishAsTheyParse) {
    const tolm_core::workspace::Workspace workspace(tolm_core::uri::Url::parse("file:///s").value());
    const std::string a = "file:///s/a.tw";
    const std::string b = "file:///s/b.tw";
    const std::string a_text = ":: Widgets [widget]\n<<widget \"hello\">>hi <<= _args[0]>><</widget>>\n";
    // Calls the widget defined in the first file, and mixes well-formed markup with an unfinished
    // condition, a dangling `+` and an unclosed link, so the comparison also covers malformed
    // input.
    const std::string b_text =
        ":: StoryInit\n<<set $bag to [1, {x: 2}]>>\n"
        ":: Start\n<<hello 1>> <<if $bag.1.x gt>>[[Next]]<</if>> <<print $bag[0] +>>\n"
        ":: Next\n<<set _t to $bag.length>>$t [[Start\n";
    // The reference plugin parses both files in order and stays alive, because its registry is
    // compared again in each round below.
    SugarCubePlugin parsed;
    parsed.parse_mut(a, a_text);
    const plugin::ParseResult want = parsed.parse_mut(b, b_text);
    // Each round builds a new plugin, so nothing registered in the first can hide a difference in
    // the second.
    for (const bool settle : {false, true}) {
        SugarCubePlugin plugin;
        plugin.parse_mut(a, a_text);
        auto prepared = plugin.preparer()->prepare(b, b_text);
        // Joining at once means settle() has finished before finish_parse reads the prepared data,
        // so the two never overlap; it also keeps the by-reference capture valid.
        if (settle) std::thread([&] { prepared->settle(); }).join();
        const plugin::ParseResult got = plugin.finish_parse(b, b_text, *prepared);
        EXPECT_EQ(got.passages, want.passages) << settle;
        EXPECT_EQ(got.token_groups, want.token_groups) << settle;
        EXPECT_EQ(got.diagnostic_groups, want.diagnostic_groups) << settle;
        EXPECT_EQ(sorted_joined(plugin.special_passage_seed_variables(workspace)),
                  sorted_joined(parsed.special_passage_seed_variables(workspace)))
            << settle;
        // The `hello` widget comes from the first file, so this also checks that finishing the
        // second leaves the earlier registration as an ordinary parse would.
        EXPECT_EQ(plugin.custom_macro_definitions(), parsed.custom_macro_definitions()) << settle;
    }
}

}  // namespace
}  // namespace tolm_formats::sugarcube
