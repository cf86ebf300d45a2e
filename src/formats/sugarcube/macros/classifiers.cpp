/*
 * Sorts macro names into sets that tell which macros have a body, take a passage, need a parent
 * and so on. Some sets are filtered from BUILTIN_MACROS through names_where and follow the table;
 * others are written by hand and need an edit when a macro is added. Sets are built anew on each
 * call, except the two that takes_one_expression keeps.
 */
#include "formats/sugarcube/macros/classifiers.hpp"

#include <algorithm>
#include <string_view>

#include "formats/sugarcube/macros/catalogue.hpp"

namespace tolm_formats::sugarcube::macros::classifiers {

namespace {

template <typename Pred>
NameSet names_where(Pred pred) {
    NameSet out;
    for (const auto& macro : BUILTIN_MACROS) {
        if (pred(macro)) out.emplace(macro.name);
    }
    return out;
}

bool any_spec(const BuiltinMacro& macro, bool (*pred)(const MacroArgSpec&)) {
    // A macro without args gives false before its list is read.
    return macro.args && std::any_of(macro.args->begin(), macro.args->end(), pred);
}

}  // namespace

NameSet body_macro_names() {
    return names_where([](const BuiltinMacro& m) { return m.body != MacroBodyKind::None; });
}

NameSet inline_js_macro_names() {
    NameSet out = names_where([](const BuiltinMacro& m) {
        // Every entry must fit: unset passes, while checkbox fails on its String values.
        return m.args && std::all_of(m.args->begin(), m.args->end(), [](const MacroArgSpec& s) {
                   return s.kind == MacroArgKind::Expression || s.kind == MacroArgKind::Variable;
               });
    });
    // The filter misses if, elseif and else, which have no args. It already found switch, and the
    // set ignores the repeat.
    for (const char* name : {"if", "elseif", "else", "switch"}) out.emplace(name);
    return out;
}

NameSet passage_arg_macro_names() {
    return names_where([](const BuiltinMacro& m) {
        return any_spec(m, [](const MacroArgSpec& s) { return s.is_passage; });
    });
}

std::unordered_map<std::string, NameSet> macro_parent_constraints() {
    std::unordered_map<std::string, NameSet> out;
    for (const auto& macro : BUILTIN_MACROS) {
        if (!macro.parent && !macro.allowed_parents) continue;
        NameSet& parents = out[std::string(macro.name)];
        // Both sources merge, so option gets listbox and cycle.
        if (macro.parent) parents.emplace(*macro.parent);
        if (macro.allowed_parents) {
            for (std::string_view p : *macro.allowed_parents) parents.emplace(p);
        }
    }
    return out;
}

NameSet dynamic_navigation_macros() {
    NameSet out = passage_arg_macro_names();
    out.emplace("back");
    out.emplace("return");
    return out;
}

NameSet label_then_passage_macros() {
    return names_where([](const BuiltinMacro& m) {
        // This leaves out goto, with its passage at 0, and takes in textbox, with its passage at
        // 2.
        return any_spec(m, [](const MacroArgSpec& s) { return s.is_passage && s.position != 0; });
    });
}

NameSet folding_modifier_names() {
    return {"else", "elseif", "case", "default", "break", "continue", "next", "option", "optionsfrom", "stop", "track"};
}

NameSet variable_assignment_macros() { return {"set", "capture"}; }

NameSet one_expression_macro_names() {
    return {"capture", "done", "for",    "break", "continue", "if",     "elseif", "else",    "nobr",       "print",
            "=",       "-",    "stop",   "set",   "run",      "silent", "silently", "switch", "unset", "optionsfrom"};
}

bool takes_one_expression(std::string_view name) {
    static const NameSet one = one_expression_macro_names();
    static const NameSet bare{"done", "break", "continue", "else", "nobr", "stop", "silent", "silently"};
    const std::string key(name);
    // For set the result is true; for else it is false, because bare overrules the first set.
    return one.contains(key) && !bare.contains(key);
}

}  // namespace tolm_formats::sugarcube::macros::classifiers
