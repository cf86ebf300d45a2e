/*
 * Answers questions about TwineScript operators from constant data. Descriptions come from a table
 * sorted at compile time and searched by bisection, while the precedence and normalization lists
 * are built anew for the caller on each call.
 */
#include "formats/sugarcube/macros/operators.hpp"

#include "formats/sugarcube/macros/name_table.hpp"

namespace tolm_formats::sugarcube::macros::operators {

namespace {

// Each text is shared by the spellings of one operator, so `gt` and `>` cannot drift apart.
constexpr std::string_view kAssign = "assignment — assigns the value on the right to the variable on the left";
constexpr std::string_view kNot = "logical NOT — inverts the boolean value of the operand";
constexpr std::string_view kLt = "less than — true if the left value is strictly less than the right";
constexpr std::string_view kGt = "greater than — true if the left value is strictly greater than the right";
constexpr std::string_view kLte = "less than or equal — true if the left value is less than or equal to the right";
constexpr std::string_view kGte =
    "greater than or equal — true if the left value is greater than or equal to the right";
constexpr std::string_view kEq = "equal — true if both values are strictly equal (===)";
constexpr std::string_view kNeq = "not equal — true if the values are not strictly equal (!==)";
constexpr std::string_view kAnd = "logical AND — true if both operands are true";
constexpr std::string_view kOr = "logical OR — true if either operand is true";
constexpr std::string_view kDef = "defined — true if the variable has been assigned a value";
constexpr std::string_view kNdef = "not defined — true if the variable has not been assigned a value";
constexpr std::string_view kFrom =
    "range start — introduces the starting value in a <<for>> range loop (e.g., <<for $i from 1 to 10>>)";

// The order written here is free, since `sorted_by_name` puts the entries in the order the binary
// search needs.
constexpr auto kDescriptions = sorted_by_name(std::array<NamedText, 26>{{
    {"=", kAssign},    {"to", kAssign},     {"into", kAssign}, {"!", kNot},     {"not", kNot},
    {"<", kLt},        {"lt", kLt},         {">", kGt},        {"gt", kGt},     {"<=", kLte},
    {"lte", kLte},     {">=", kGte},        {"gte", kGte},     {"eq", kEq},     {"is", kEq},
    {"===", kEq},      {"neq", kNeq},       {"isnot", kNeq},   {"!==", kNeq},   {"&&", kAnd},
    {"and", kAnd},     {"||", kOr},         {"or", kOr},       {"def", kDef},   {"ndef", kNdef},
    {"from", kFrom},
}});
// The check compares neighbours only, so it relies on the sorting above. A spelling entered twice
// stops the build.
static_assert(names_distinct(kDescriptions));

}  // namespace

std::optional<std::string_view> describe_operator(std::string_view op) {
    // The entry type is spelled out because a std::array argument does not let the compiler deduce
    // it for a std::span parameter.
    const NamedText* e = find_by_name<NamedText>(kDescriptions, op);
    if (e == nullptr) return std::nullopt;
    return e->text;
}

std::vector<std::pair<std::string, std::uint32_t>> operator_precedence() {
    // By these levels `$a to $b or $c and $d` groups as `$a to ($b or ($c and $d))`. `into` and
    // `not` have no level here, so a caller must handle a missing keyword.
    return {{"to", 0},  {"or", 1},    {"and", 2}, {"eq", 3},  {"neq", 3}, {"is", 3},
            {"isnot", 3}, {"gt", 4}, {"gte", 4}, {"lt", 4}, {"lte", 4}};
}

std::vector<std::pair<std::string, std::string>> operator_normalization() {
    // Several keywords share one target, as `is` and `eq` both give `===`, so the list cannot be
    // inverted. `def`, `ndef` and `from` have no entry.
    return {{"to", "="},   {"into", "="}, {"eq", "==="}, {"neq", "!=="}, {"is", "==="},
            {"isnot", "!=="}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"},   {"lte", "<="},
            {"and", "&&"}, {"or", "||"},  {"not", "!"}};
}

}  // namespace tolm_formats::sugarcube::macros::operators
