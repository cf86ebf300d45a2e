#pragma once
// Facts taken from the JavaScript of a script passage or of a macro's
// arguments. The parser leaves every list empty; the JavaScript analysis
// fills them. Offsets are passage-body byte offsets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::sugarcube::ast {

using ByteSpan = tolm_core::ByteRange;

struct AnalyzedVarOp {
    std::optional<ByteSpan> value_span;
    std::string name;  // with its sigil
    std::string path;
    std::vector<ByteSpan> segment_spans;
    std::vector<ByteSpan> value_spans;
    ByteSpan span;
    // For a part of an array or object literal given to a path (`$a.b = {c: 1}`
    // writes `$a.b.c` at `c: 1`), where that path is written (`$a.b`); empty
    // for any other access, which stands where it is written.
    ByteSpan target;
    std::uint8_t is_temporary = 0;
    std::uint8_t is_write = 0;
    bool operator==(const AnalyzedVarOp&) const = default;
};

// One Macro.add or Template.add definition. A macro made an alias of
// another (Macro.add("clear", "dropall")) names that other, in a string at
// `alias_offset`.
struct MacroAddInfo {
    std::string name;
    std::uint64_t offset = 0;
    std::uint8_t flag = 0;
    std::string alias_of;
    std::uint64_t alias_offset = 0;
    bool operator==(const MacroAddInfo&) const = default;
};

struct FunctionDefInfo {
    std::optional<std::uint32_t> param_count;
    std::string name;
    std::uint64_t name_start = 0;
    bool operator==(const FunctionDefInfo&) const = default;
};

struct FunctionCallInfo {
    std::string name;
    ByteSpan span;
    bool operator==(const FunctionCallInfo&) const = default;
};

struct PropertySpan {
    std::string name;
    ByteSpan span;
    bool operator==(const PropertySpan&) const = default;
};

struct NamespaceSpan {
    std::string name;
    std::vector<PropertySpan> properties;
    ByteSpan span;
    bool operator==(const NamespaceSpan&) const = default;
};

struct KindedSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t kind = 0;
    bool operator==(const KindedSpan&) const = default;
};

// `keyword` refers to one of the walker's static keyword texts.
struct KeywordSpan {
    std::string_view keyword;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const KeywordSpan&) const = default;
};

// One value the code gives a variable written by its plain name (`$dest`,
// `$room.exit`): the decoded text of a whole string literal and where the
// literal is written, quotes included; no text for a value computed while
// the story runs (a concatenation, a call, `+=`, `++` ...).
struct GivenText {
    std::string variable;  // sigil included
    std::optional<std::string> text;
    ByteSpan literal;
    bool operator==(const GivenText&) const = default;
};

struct JsAnalysis {
    std::vector<AnalyzedVarOp> var_ops;
    // In source order; a conditional (`_g ? 'A' : 'B'`) gives each result.
    std::vector<GivenText> given_texts;
    std::vector<MacroAddInfo> macro_defs;
    std::vector<MacroAddInfo> template_defs;
    std::vector<FunctionDefInfo> function_defs;
    std::vector<FunctionCallInfo> function_calls;
    std::vector<KindedSpan> literal_spans;
    std::vector<KindedSpan> operator_spans;
    std::vector<NamespaceSpan> namespace_spans;
    std::vector<KindedSpan> comment_spans;
    std::vector<KeywordSpan> keyword_spans;
    std::vector<ByteSpan> regexp_spans;
    std::vector<ByteSpan> identifier_spans;
    std::vector<ByteSpan> declaration_spans;
    std::vector<ByteSpan> function_name_spans;
    std::vector<ByteSpan> property_spans;
    std::vector<ByteSpan> js_global_spans;
    // What the code's last assignment to Config.passages.nobr leaves it: on
    // or off; none when no assignment gives it a value the code tells.
    std::optional<bool> passages_nobr;
    bool operator==(const JsAnalysis&) const = default;
};

}  // namespace tolm_formats::sugarcube::ast
