#pragma once
// What plugins report about story variables.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"
#include "core/optional_box.hpp"

namespace tolm_formats::types {

using tolm_core::ByteRange;

// Inferred shape of a variable or property value.
enum class PropertyKind : std::uint8_t { Scalar = 0, Object = 1, Array = 2, Unknown = 3 };
// "scalar", "object", "array", "unknown".
std::string_view to_string(PropertyKind kind);

// How a `VarLocation` touches its variable.
enum class VarLocationKind : std::uint8_t {
    DirectWrite = 0,
    DirectRead = 1,
    InheritedRead = 2,   // a read of a deeper property path
    InheritedWrite = 3,  // a write of a deeper property path
};

// One write or read of a story variable.
struct VarLocation {
    VarLocationKind kind = VarLocationKind::DirectRead;
    // Three numeric fields kept for the plugin that fills them.
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t depth = 0;
    std::string passage_name;
    std::string file_uri;
    ByteRange span;
    bool operator==(const VarLocation&) const = default;
};

// One persistent story variable of the workspace.
struct StateVariable {
    std::string name;          // without sigil
    std::string display_name;  // with sigil
    std::vector<VarLocation> writes;
    std::vector<VarLocation> reads;
    std::optional<std::string> value_kind;
    std::set<std::string> properties;
    bool initialized_at_start = false;
    bool operator==(const StateVariable&) const = default;
};

enum class VariableDiagnosticKind : std::uint8_t {
    Availability = 0,
    Unused = 1,
    RedundantWrite = 2,
    UnknownProperty = 3,
};

struct VariableDiagnostic {
    std::string variable;
    std::string passage;
    std::string message;
    VariableDiagnosticKind kind = VariableDiagnosticKind::Availability;
    bool operator==(const VariableDiagnostic&) const = default;
};

// One read or write shown in the variable tree.
struct VariableUsageLocation {
    std::string passage_name;
    std::string file_uri;
    bool is_write = false;
    std::uint32_t line = 0;
    std::optional<ByteRange> span;
    bool operator==(const VariableUsageLocation&) const = default;
};

struct VariablePropertyNode {
    std::string name;
    std::string full_name;
    std::string state_path;
    std::vector<VariableUsageLocation> written_in;
    std::vector<VariableUsageLocation> read_in;
    std::vector<VariablePropertyNode> properties;
    PropertyKind kind = PropertyKind::Unknown;
    tolm_core::OptionalBox<VariablePropertyNode> element_shape;
    std::optional<std::string> coverage;
    // 0-based file line of the first direct write, else of the first access.
    std::uint32_t definition_line = 0;
    bool operator==(const VariablePropertyNode&) const = default;
};

struct VariableTreeNode {
    std::string name;
    std::string state_path;
    bool is_temporary = false;
    std::vector<VariableUsageLocation> written_in;
    std::vector<VariableUsageLocation> read_in;
    bool initialized_at_start = false;
    bool is_unused = false;
    std::vector<VariablePropertyNode> properties;
    PropertyKind kind = PropertyKind::Unknown;
    tolm_core::OptionalBox<VariablePropertyNode> element_shape;
    bool operator==(const VariableTreeNode&) const = default;
};

// One variable reference inside one passage.
struct PassageVarRef {
    std::string variable_name;  // with sigil and property path
    bool is_write = false;
    std::uint32_t line = 0;
    std::string file_uri;
    std::string passage_name;
    std::optional<std::size_t> span_start;
    std::optional<std::size_t> span_end;
    bool operator==(const PassageVarRef&) const = default;
};

struct PassageTempVarSummary {
    std::string name;
    std::uint32_t write_count = 0;
    std::uint32_t read_count = 0;
    std::vector<PassageVarRef> references;
    bool operator==(const PassageTempVarSummary&) const = default;
};

// One node of a variable's property shape.
struct PropertyMapEntry {
    std::vector<std::string> properties;
    tolm_core::OptionalBox<PropertyMapEntry> element_shape;
    PropertyKind kind = PropertyKind::Unknown;
    bool operator==(const PropertyMapEntry&) const = default;
};

}  // namespace tolm_formats::types
