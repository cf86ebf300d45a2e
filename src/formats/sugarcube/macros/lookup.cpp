/*
 * Finds built-in macro records and deprecation texts by name through two hash maps filled from
 * BUILTIN_MACROS on first use. The maps hold views and pointers into that table, so it must stay
 * in place unchanged for as long as the program looks names up. The passage argument lookup goes
 * through the same index and then reads the record's argument specifications.
 */
#include "formats/sugarcube/macros/lookup.hpp"

#include <algorithm>

namespace tolm_formats::sugarcube::macros::lookup {

const MacroIndex::Map& MacroIndex::map() const {
    static const Map index = [] {
        Map m;
        m.reserve(BUILTIN_MACROS.size());
        for (const auto& macro : BUILTIN_MACROS) m.emplace(macro.name, &macro);
        return m;
    }();
    return index;
}

const BuiltinMacro* MacroIndex::find(std::string_view name) const {
    const auto& m = map();
    auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

const DeprecatedMacros::Map& DeprecatedMacros::map() const {
    static const Map index = [] {
        Map m;
        for (const auto& macro : BUILTIN_MACROS) {
            // `value_or` takes the record's description when it has no message of its own.
            if (macro.deprecated) m.emplace(macro.name, macro.deprecation_message.value_or(macro.description));
        }
        return m;
    }();
    return index;
}

std::optional<std::string_view> DeprecatedMacros::find(std::string_view name) const {
    const auto& m = map();
    auto it = m.find(name);
    if (it == m.end()) return std::nullopt;
    return it->second;
}

const BuiltinMacro* find_macro(std::string_view name) { return MACRO_INDEX.find(name); }

std::int32_t get_passage_arg_index(std::string_view name, std::uint64_t arg_count) {
    const BuiltinMacro* macro = find_macro(name);
    if (macro == nullptr || !macro->args) return -1;
    const auto& specs = *macro->args;
    if (std::none_of(specs.begin(), specs.end(), [](const MacroArgSpec& s) { return s.is_passage; })) return -1;
    bool label_first = std::any_of(specs.begin(), specs.end(),
                                   [](const MacroArgSpec& s) { return s.is_passage && s.position != 0; });
    // With two arguments the passage is argument 1; with a single one, that argument is itself the
    // passage, so 0. A count of 0 also gives 0, so the caller must check that the argument exists.
    if (label_first) return arg_count > 1 ? 1 : 0;
    return 0;
}

}  // namespace tolm_formats::sugarcube::macros::lookup
