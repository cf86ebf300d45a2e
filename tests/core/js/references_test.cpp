#include "core/js/references.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/js/parser.hpp"

namespace tolm_core::js {
namespace {

// The uses of `name` in `text`, one letter each in source order: 'D' a
// declaration, 'F' a name no scope declares, and a digit the declaration
// (counted from 0 among those of `name`) that a use names; '*' marks a
// shorthand property.
std::string uses_of(std::string_view text, std::string_view name) {
    const auto outcome = parse_js(text, kModeScript);
    return outcome.with_program([&](const JsProgram* program) {
        std::string out;
        if (!program) return out;
        std::vector<std::size_t> declarations;
        const auto uses = name_uses(program->root);
        for (const auto& use : uses) {
            if (program->source.substr(use.bytes.start, use.bytes.length()) != name) continue;
            if (use.binding && *use.binding == use.bytes) declarations.push_back(use.bytes.start);
        }
        for (const auto& use : uses) {
            if (program->source.substr(use.bytes.start, use.bytes.length()) != name) continue;
            if (!use.binding) {
                out += 'F';
            } else if (*use.binding == use.bytes) {
                out += 'D';
            } else {
                const auto at = std::find(declarations.begin(), declarations.end(), use.binding->start);
                out += static_cast<char>('0' + (at - declarations.begin()));
            }
            if (use.shorthand) out += '*';
        }
        return out;
    });
}

TEST(NameUses, ResolveEachNameThroughTheScopesOfTheProgram) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        // A declaration and the calls that reach it, before and after it.
        {"roll(); function roll(n) { return n; } roll(2);", "0D0"},
        {"var roll = function () {}; roll();", "D0"},
        {"const roll = () => 1; if (x) { roll(); }", "D0"},
        // Names of no binding: properties, keys, methods, labels, strings,
        // comments and regular expressions.
        {"o.roll(); o?.roll; ({roll: 1}); class C { roll() {} } roll: for (;;) break roll;", ""},
        {"'roll'; \"roll\"; `roll`; // roll\n/* roll */ /roll/i;", ""},
        // A template's substitution and a computed key are code.
        {"`a ${roll()} b`; o[roll]; ({[roll]: 1});", "FFF"},
        // Parameters and locals of another function are other variables.
        {"function roll() {} function f(roll) { return roll; } function g() { var roll = 1; roll++; } roll();",
         "DD1D20"},
        {"function f({roll}, [a, roll2 = roll]) { return roll; }", "D*00"},
        {"const f = roll => roll; const g = (a, roll = 2) => roll; roll;", "D0D1F"},
        // Blocks scope let, const and classes; var goes to the function.
        {"{ let roll = 1; roll; } roll; { var roll2; } { class roll {} new roll(); } roll;", "D0FD1F"},
        {"function f() { if (a) { var roll = 1; } return roll; } roll;", "D0F"},
        {"for (let roll of xs) { roll; } roll; for (var roll in o) {} roll;", "D01D1"},
        {"try { roll(); } catch (roll) { roll; } roll;", "FD0F"},
        // A name declared again in one scope is one binding.
        {"var roll = 1; function roll() {} roll;", "D00"},
        // A function expression's name is seen in its own body only.
        {"var f = function roll() { roll(); }; roll();", "D0F"},
        // Hoisting: a nested declaration is seen in its whole function.
        {"function f() { roll(); function roll() {} } roll();", "0DF"},
        // The global object's properties are globals.
        {"window.roll = roll; globalThis.roll(); self.roll; function f(window) { window.roll; }", "FFFF"},
        // Shorthand properties read the variable, and name the key too.
        {"var o = {roll}; ({roll} = p);", "F*F*"},
        {"const {roll} = o; roll();", "D*0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uses_of(c.text, "roll"), c.expected) << c.text;
    }
}

TEST(NameUses, DeepNestingNeitherCrashesNorLosesNames) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "(function(){";
    text += "roll();";
    for (int i = 0; i < 1000; ++i) text += "})();";
    EXPECT_EQ(uses_of(text, "roll"), "F");
}

}  // namespace
}  // namespace tolm_core::js
