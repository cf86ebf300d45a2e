#pragma once
// User-defined macros: widgets and Macro.add definitions, by exact name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolm_formats::sugarcube::registries {

struct CustomMacro {
    std::string name;
    std::string passage;
    std::string file_uri;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> arg_count;  // widgets: highest _args[N] + 1
    std::optional<std::string> signature;    // never set by registration
    bool is_widget = false;
    bool is_container = false;
    bool operator==(const CustomMacro&) const = default;
};

class CustomMacroRegistry {
public:
    void register_widget(std::string_view name, std::string_view passage, std::string_view file_uri,
                         std::uint64_t offset, std::optional<std::uint64_t> arg_count, bool is_container) {
        insert(name, passage, file_uri, offset, arg_count, true, is_container);
    }
    void register_macro_add(std::string_view name, std::string_view passage, std::string_view file_uri,
                            std::uint64_t offset, std::optional<std::uint64_t> arg_count, bool is_container) {
        insert(name, passage, file_uri, offset, arg_count, false, is_container);
    }
    const CustomMacro* find(std::string_view name) const {
        auto it = macros_.find(std::string(name));
        return it == macros_.end() ? nullptr : &it->second;
    }
    const std::unordered_map<std::string, CustomMacro>& entries() const { return macros_; }
    template <typename Pred>
    void erase_if(Pred pred) {
        std::erase_if(macros_, [&](const auto& kv) { return pred(kv.second); });
    }

private:
    void insert(std::string_view name, std::string_view passage, std::string_view file_uri, std::uint64_t offset,
                std::optional<std::uint64_t> arg_count, bool is_widget, bool is_container) {
        macros_.insert_or_assign(std::string(name),
                                 CustomMacro{std::string(name), std::string(passage), std::string(file_uri), offset,
                                             arg_count, std::nullopt, is_widget, is_container});
    }
    std::unordered_map<std::string, CustomMacro> macros_;
};

}  // namespace tolm_formats::sugarcube::registries
