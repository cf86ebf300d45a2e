#pragma once
// User-defined macros: widgets and Macro.add definitions, by exact name.
#include <algorithm>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolm_formats::sugarcube::registries {

// A passage a widget's body leads to by a link or navigation macro with a
// literal target.
struct WidgetLink {
    std::string target;
    bool include = false;  // the include macro: the passage is shown in place
    bool operator==(const WidgetLink&) const = default;
};

struct CustomMacro {
    std::string name;
    std::string passage;
    std::string file_uri;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> arg_count;  // widgets: highest _args[N] + 1
    std::optional<std::string> signature;    // never set by registration
    bool is_widget = false;
    bool is_container = false;
    // Widgets: where the body leads, and the names of the macros it calls.
    std::vector<WidgetLink> body_links;
    std::vector<std::string> body_calls;
    // An alias (Macro.add("clear", "dropall")): the macro it is made of, and
    // the offset of the string that names it, counted as `offset` is.
    std::string alias_of;
    std::uint64_t alias_offset = 0;
    bool operator==(const CustomMacro&) const = default;
};

// Every definition is kept; a name defined more than once (a mistake that
// SugarCube reports when the story starts) answers with the definition that
// SugarCube keeps: a macro added by a script before any widget, as scripts
// run before widgets are registered, and otherwise the first by file and
// position. The answer never depends on the order in which files were read.
class CustomMacroRegistry {
public:
    void register_widget(std::string_view name, std::string_view passage, std::string_view file_uri,
                         std::uint64_t offset, std::optional<std::uint64_t> arg_count, bool is_container,
                         std::vector<WidgetLink> body_links = {}, std::vector<std::string> body_calls = {}) {
        insert(CustomMacro{std::string(name), std::string(passage), std::string(file_uri), offset, arg_count,
                           std::nullopt, true, is_container, std::move(body_links), std::move(body_calls), {}, 0});
    }
    void register_macro_add(std::string_view name, std::string_view passage, std::string_view file_uri,
                            std::uint64_t offset, std::optional<std::uint64_t> arg_count, bool is_container,
                            std::string_view alias_of = {}, std::uint64_t alias_offset = 0) {
        insert(CustomMacro{std::string(name), std::string(passage), std::string(file_uri), offset, arg_count,
                           std::nullopt, false, is_container, {}, {}, std::string(alias_of), alias_offset});
    }
    const CustomMacro* find(std::string_view name) const {
        auto it = macros_.find(std::string(name));
        return it == macros_.end() ? nullptr : &it->second;
    }
    // Every definition of `name`: the one `find` answers first, the others
    // in the same fixed order.
    std::vector<const CustomMacro*> definitions_of(std::string_view name) const {
        std::vector<const CustomMacro*> out;
        auto it = all_.find(std::string(name));
        if (it == all_.end()) return out;
        for (const auto& definition : it->second) out.push_back(&definition);
        std::sort(out.begin(), out.end(), [](const CustomMacro* a, const CustomMacro* b) { return earlier(*a, *b); });
        return out;
    }
    const std::unordered_map<std::string, CustomMacro>& entries() const { return macros_; }
    // How many definitions were registered so far (replacements included).
    std::uint64_t registrations() const { return registrations_; }
    // Every definition of every name, the ones not answered with included.
    const std::unordered_map<std::string, std::vector<CustomMacro>>& all_definitions() const { return all_; }
    template <typename Pred>
    void erase_if(Pred pred) {
        for (auto it = all_.begin(); it != all_.end();) {
            const std::size_t before = it->second.size();
            std::erase_if(it->second, [&](const CustomMacro& m) { return pred(m); });
            if (it->second.size() != before) {
                const std::string name = it->first;
                if (it->second.empty()) {
                    it = all_.erase(it);
                    macros_.erase(name);
                    continue;
                }
                choose(it->second);
            }
            ++it;
        }
    }

private:
    // A fixed order, whatever the order of registration: the passage
    // settles two definitions at one offset of their passages.
    static bool earlier(const CustomMacro& a, const CustomMacro& b) {
        return std::make_tuple(a.is_widget, std::cref(a.file_uri), a.offset, std::cref(a.passage)) <
               std::make_tuple(b.is_widget, std::cref(b.file_uri), b.offset, std::cref(b.passage));
    }
    void choose(const std::vector<CustomMacro>& definitions) {
        const auto first = std::min_element(definitions.begin(), definitions.end(), earlier);
        macros_.insert_or_assign(first->name, *first);
    }
    void insert(CustomMacro macro) {
        auto& definitions = all_[macro.name];
        // A second registration from the same place replaces the first; the
        // offset counts within the passage, so the passage is part of the place.
        std::erase_if(definitions, [&](const CustomMacro& m) {
            return m.file_uri == macro.file_uri && m.passage == macro.passage && m.offset == macro.offset;
        });
        definitions.push_back(std::move(macro));
        choose(definitions);
        ++registrations_;
    }
    std::unordered_map<std::string, std::vector<CustomMacro>> all_;
    std::unordered_map<std::string, CustomMacro> macros_;
    std::uint64_t registrations_ = 0;
};

}  // namespace tolm_formats::sugarcube::registries
