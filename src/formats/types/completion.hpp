#pragma once
// Completion records of the plugin interface.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_formats::types {

// A replacement of a protocol range (zero-based lines, UTF-16 columns).
struct CompletionTextEdit {
    std::string new_text;
    std::uint32_t start_line = 0;
    std::uint32_t start_character = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_character = 0;
    bool operator==(const CompletionTextEdit&) const = default;
};

// One completion proposal of a plugin.
struct FormatCompletionItem {
    std::string label;
    std::vector<std::string> commit_characters;
    std::optional<std::string> detail;
    std::optional<std::string> documentation;
    std::optional<std::string> sort_text;
    std::optional<std::string> filter_text;
    std::optional<std::string> insert_text;
    std::optional<CompletionTextEdit> text_edit;
    // Read back when the editor resolves the item.
    std::optional<nlohmann::json> data;
    // The protocol's completion-item kind minus one.
    std::uint8_t kind = 0;
    bool is_snippet = false;
    bool deprecated = false;
    bool preselect = false;
    bool operator==(const FormatCompletionItem&) const = default;
};

// What the cursor stands in, as a plugin classifies it.
namespace completion_context {
struct Variable {
    std::string name;
    bool is_temporary = false;
    bool operator==(const Variable&) const = default;
};
struct PassageName {
    std::string typed;
    bool operator==(const PassageName&) const = default;
};
struct PassageArgument {
    std::string typed;
    std::string macro_name;
    bool has_body = false;
    bool operator==(const PassageArgument&) const = default;
};
struct MacroName {
    std::string typed;
    bool operator==(const MacroName&) const = default;
};
struct InsideMacro {
    std::string macro_name;
    bool operator==(const InsideMacro&) const = default;
};
struct GlobalObject {
    std::string object;
    bool operator==(const GlobalObject&) const = default;
};
struct GlobalProperty {
    std::string object;
    std::optional<std::string> property;
    bool operator==(const GlobalProperty&) const = default;
};
struct PassageHeader {
    std::string passage_name;
    bool operator==(const PassageHeader&) const = default;
};
struct CloseTag {
    std::string typed;
    bool operator==(const CloseTag&) const = default;
};
struct VariableProperty {
    std::string path;
    bool operator==(const VariableProperty&) const = default;
};
struct Template {
    std::string typed;
    bool operator==(const Template&) const = default;
};
struct None {
    bool operator==(const None&) const = default;
};
}  // namespace completion_context

// Variants in declared order; `None` (last) is the answer when nothing applies.
using CompletionContext =
    std::variant<completion_context::Variable, completion_context::PassageName, completion_context::PassageArgument,
                 completion_context::MacroName, completion_context::InsideMacro, completion_context::GlobalObject,
                 completion_context::GlobalProperty, completion_context::PassageHeader, completion_context::CloseTag,
                 completion_context::VariableProperty, completion_context::Template, completion_context::None>;

}  // namespace tolm_formats::types
