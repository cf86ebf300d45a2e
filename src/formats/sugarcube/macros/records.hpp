#pragma once
// The records of SugarCube's fixed knowledge: built-in macros with their
// argument specifications, and the built-in global objects. Every record is
// constant data with static texts; records are handed out by reference and
// never copied or freed.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tolm_formats::sugarcube::macros {

// The numeric codes are compared by other modules; codes 5 and 6 are unused.
enum class MacroArgKind : std::uint8_t {
    Expression = 0,
    String = 1,
    Selector = 2,
    Variable = 3,
    Keyword = 4,
    Number = 7,
};

enum class MacroCategory : std::uint8_t {
    Control = 0,
    Variables = 1,
    Output = 2,
    Dom = 3,
    Links = 4,
    Forms = 5,
    Navigation = 6,
    Timing = 7,
    Widgets = 8,
    Audio = 9,
};

// The text completion shows for a category ("control", "variables" ...).
std::string_view category_label(MacroCategory category);

enum class MacroBodyKind : std::uint8_t {
    None = 0,       // no body
    Container = 1,  // the body runs to the matching close tag
    Clause = 2,     // a clause of its parent, running to the next clause or the parent's close tag
};

enum class MacroRole : std::uint8_t {
    Block = 0,   // opens a block that a close tag ends
    Inline = 1,  // stands alone
    Child = 2,   // a clause or modifier that must stand inside a parent macro
};

// One argument of a built-in macro.
struct MacroArgSpec {
    std::string_view name;  // documentation name, such as "linkText" or "$var to expr"
    std::uint64_t position = 0;
    MacroArgKind kind = MacroArgKind::Expression;
    bool is_passage = false;
    bool is_selector = false;
    bool is_variable_name = false;
    bool required = false;
};

// One built-in macro. `args` is absent (not empty) for macros without
// argument specifications; present lists stand in position order 0, 1, 2 ...
struct BuiltinMacro {
    std::optional<std::span<const MacroArgSpec>> args{};
    std::optional<std::string_view> deprecation_message{};
    std::optional<std::string_view> parent{};
    std::optional<std::span<const std::string_view>> allowed_parents{};
    std::string_view name;         // exactly as written after "<<"
    std::string_view description;  // Markdown hover documentation
    MacroCategory category = MacroCategory::Control;
    MacroBodyKind body = MacroBodyKind::None;
    MacroRole role = MacroRole::Inline;
    bool deprecated = false;
    bool raw_body = false;  // the body is kept verbatim up to the close tag (only `script`)
};

// One member of a built-in global object; methods end in "()".
struct BuiltinGlobalMember {
    std::string_view name;
    std::string_view description;  // the value's type, an em dash and its meaning
    bool is_method = false;
};

// One built-in global object of the story engine.
struct BuiltinGlobal {
    std::string_view name;
    std::string_view description;
    std::optional<std::span<const BuiltinGlobalMember>> members{};
};

}  // namespace tolm_formats::sugarcube::macros
