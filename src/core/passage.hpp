#pragma once
// The plain records in which a parsed story is held.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/graph/edge_type.hpp"
#include "core/optional_box.hpp"
#include "core/result.hpp"
#include "core/small_string.hpp"
#include "core/span.hpp"

namespace tolm_core::passage {

using tolm_core::ByteRange;
using tolm_core::PackedRange;
using tolm_core::SmallString;
using tolm_core::graph::EdgeType;

enum class StoryFormat : std::uint8_t { Core = 0, SugarCube = 1, Harlowe = 2, Chapbook = 3, Snowman = 4 };

// Display and debug form: the variant name.
std::string_view to_string(StoryFormat f);
// Parses a format name after full Unicode lower-casing; nothing is trimmed.
Result<StoryFormat> story_format_from_str(std::string_view text);

enum class SpecialPassageBehaviorKind : std::uint8_t {
    Startup = 0,
    PassageReady = 1,
    Chrome = 2,
    ChromeInterceptor = 3,
    StructureTemplate = 4,
    Metadata = 5,
    ScriptInjection = 6,
    StyleInjection = 7,
    Custom = 8,
};

// What a special passage does; `Custom` carries a text.
struct SpecialPassageBehavior {
    SpecialPassageBehaviorKind kind = SpecialPassageBehaviorKind::Startup;
    std::string custom;  // only for Custom

    static SpecialPassageBehavior of(SpecialPassageBehaviorKind k) { return {k, {}}; }
    static SpecialPassageBehavior make_custom(std::string text) {
        return {SpecialPassageBehaviorKind::Custom, std::move(text)};
    }
    bool is(SpecialPassageBehaviorKind k) const { return kind == k; }
    // The label shown to the user ("Chrome Interceptor", or the custom text).
    std::string label() const;
    // The variant name ("ChromeInterceptor", "Custom").
    std::string_view variant_name() const;
    bool operator==(const SpecialPassageBehavior&) const = default;
};

enum class SpecialPassageLayer : std::uint8_t { TwineCore = 0, LegacyCore = 1, Format = 2, UserDefined = 3 };

// Class of a passage or graph node (codes 0 to 6).
enum class PassageCategory : std::uint8_t {
    CoreMetadata = 0,
    CoreByName = 1,
    CoreByTag = 2,
    LegacyByName = 3,
    FormatByName = 4,
    FormatByTag = 5,
    Ordinary = 6,
};

struct Scaffold {
    std::string file_name;
    std::string passage_name;
    std::string content;
    bool operator==(const Scaffold&) const = default;
};

struct SpecialPassageDef {
    std::string name;
    SpecialPassageBehavior behavior;
    std::optional<Scaffold> scaffold;
    std::optional<std::int32_t> run_order;
    bool matched_by_tag = false;
    bool contributes_variables = false;
    bool participates_in_graph = false;
    SpecialPassageLayer layer = SpecialPassageLayer::TwineCore;
    bool operator==(const SpecialPassageDef&) const = default;
};

// Blocks are the most numerous records of a parsed story: their texts and
// spans are held in compact forms (16 and 8 bytes).
struct TextBlock {
    SmallString text;
    PackedRange span;
    bool operator==(const TextBlock&) const = default;
};
struct MacroBlock {
    SmallString name;
    SmallString args;
    PackedRange span;
    bool operator==(const MacroBlock&) const = default;
};
struct InsertBlock {
    SmallString text;
    PackedRange span;
    bool operator==(const InsertBlock&) const = default;
};
struct ErrorBlock {
    SmallString text;
    PackedRange span;
    bool operator==(const ErrorBlock&) const = default;
};
// A piece of a passage body: Text, Macro, Insert or Error.
using Block = std::variant<TextBlock, MacroBlock, InsertBlock, ErrorBlock>;
ByteRange block_span(const Block& b);

struct Link {
    SmallString target;
    std::optional<SmallString> display_text;
    PackedRange span;
    std::optional<EdgeType> type_hint;
    // Where the target is written, in the same offsets as `span`, white
    // space around it left out (display text, brackets, separators and
    // quotes are outside it); absent where the parser did not record it
    // (the target is then found by searching the link's text).
    std::optional<PackedRange> target_span;
    // A link only when a passage of that name exists (a Harlowe hook that
    // holds a bare name); without one it stays out of the graph.
    bool only_if_passage_exists = false;
    // Link markup whose target, when no passage has its name, is a web
    // address if it carries one of the story format's address characters
    // (graph::AddressCharacters): SugarCube's "[[...]]" and image links.
    bool may_be_address = false;
    // A target the story format fills in while the story runs by a rule of
    // its own (a Chapbook insert: "[[Attack->{foe}]]"): like the targets
    // graph::is_run_time_target recognises, it names a passage only when one
    // has its name as written.
    bool run_time_target = false;
    // A link only under the newer versions of the story format
    // (graph::is_link_under): SugarCube 2.36 and before fail on the macro
    // that writes it (<<return>> and <<back>> given two arguments), so under
    // those it is no link at all.
    bool newer_versions_only = false;
    // Link markup in text that the story's code prints with HTML's special
    // characters escaped first (SugarCube's <<->>: & < > " ' `): the target
    // is read with those characters as their character references
    // ("Bob&#39;s"), so no name holding one of them can be written there.
    bool escaped_markup = false;
    bool operator==(const Link&) const = default;
};

struct VarOp {
    SmallString name;
    PackedRange span;
    bool is_write = false;
    bool is_temporary = false;
    // For a part of a literal given to a path (`<<set $a.b to {c: 1}>>`
    // writes `$a.b.c` at `c: 1`), where the path it is given to is written
    // (`$a.b`): the operation stands there too. Empty for any other.
    PackedRange target;
    bool operator==(const VarOp&) const = default;

    // The place of the body, the span or the target, that holds the body
    // offset `at`; none when neither does.
    std::optional<ByteRange> place_holding(std::size_t at) const;
};

struct MacroInvocation {
    SmallString name;
    PackedRange name_span;
    PackedRange span;
    bool has_body = false;
    bool operator==(const MacroInvocation&) const = default;
};

struct MacroArgRef {
    SmallString passage;
    SmallString macro_name;
    PackedRange span;
    PackedRange macro_name_span;
    PackedRange macro_span;
    bool macro_has_body = false;
    bool operator==(const MacroArgRef&) const = default;
};

// A variable given a string literal, such as `<<set $dest to "Hall">>`: a
// navigation through the variable may lead to the passage of that name.
// A value computed while the story runs (`"Act " + $n`) names no passage
// the story can tell and is not recorded; the variable's literal values
// still lead to theirs.
struct TextAssignment {
    SmallString variable;  // as written, with its sigil
    SmallString text;      // the string's value
    // Where the literal is written, its quotes included; empty where the
    // parser could not place it.
    PackedRange span;
    bool operator==(const TextAssignment&) const = default;
};

struct Passage {
    std::string name;
    std::vector<std::string> tags;
    std::vector<Block> blocks;
    std::vector<Link> links;
    std::vector<VarOp> var_ops;
    std::vector<MacroArgRef> macro_arg_refs;
    std::vector<MacroInvocation> macro_invocations;
    // In source order, those inside macro bodies included.
    std::vector<TextAssignment> text_assignments;
    // On the heap: most passages have none, and the definition is large.
    OptionalBox<SpecialPassageDef> special_def;
    bool is_special = false;
    std::optional<PackedRange> name_span;
    PackedRange span;
    std::size_t base_offset = 0;

    bool is_script_passage() const;
    bool is_stylesheet_passage() const;
    // A passage with the Metadata behaviour, or without a definition named
    // exactly "StoryTitle" or "StoryData".
    bool is_metadata_passage() const;
    std::vector<const VarOp*> vars_sorted_by_span() const;
    // Makes `base` the passage's base offset, every span moved so that the
    // offsets in the text stay; `base` lies at or before the header line.
    void rebase(std::size_t base);
    // Sets `special_def` and keeps `is_special` in step.
    void set_special_def(std::optional<SpecialPassageDef> def);
    bool operator==(const Passage&) const = default;
};

// The StoryData body offered when a project lacks one (84 bytes, no final line feed).
extern const std::string_view kStoryDataTemplate;

std::vector<SpecialPassageDef> twine_core_special_passages();
std::vector<SpecialPassageDef> legacy_core_special_passages();

}  // namespace tolm_core::passage
