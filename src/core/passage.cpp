/*
 * Classifies passages, converts their enumerations to and from text, moves their spans to a new
 * base and lists the predefined special passages. An attached special definition outranks tags and
 * name when a passage is classified, and rebase relies on that classification to decide whether
 * blocks move. Spans are offsets from the passage's `base_offset`, so the two have to change
 * together.
 */
#include "core/passage.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace tolm_core::passage {

std::string_view to_string(StoryFormat f) {
    switch (f) {
        case StoryFormat::Core: return "Core";
        case StoryFormat::SugarCube: return "SugarCube";
        case StoryFormat::Harlowe: return "Harlowe";
        case StoryFormat::Chapbook: return "Chapbook";
        case StoryFormat::Snowman: return "Snowman";
    }
    // Reached only by a value that none of the cases names.
    return "Core";
}

Result<StoryFormat> story_format_from_str(std::string_view text) {
    // Case is ignored, so the names to_string gives are read back. Nothing is trimmed: " core" is
    // an error, and the message quotes the lowercased text.
    const std::string lower = text::unicode_lowercase(text);
    if (lower == "core") return StoryFormat::Core;
    if (lower == "sugarcube") return StoryFormat::SugarCube;
    if (lower == "harlowe") return StoryFormat::Harlowe;
    if (lower == "chapbook") return StoryFormat::Chapbook;
    if (lower == "snowman") return StoryFormat::Snowman;
    return make_error("Unsupported story format: " + lower);
}

std::string_view SpecialPassageBehavior::variant_name() const {
    switch (kind) {
        case SpecialPassageBehaviorKind::Startup: return "Startup";
        case SpecialPassageBehaviorKind::PassageReady: return "PassageReady";
        case SpecialPassageBehaviorKind::Chrome: return "Chrome";
        case SpecialPassageBehaviorKind::ChromeInterceptor: return "ChromeInterceptor";
        case SpecialPassageBehaviorKind::StructureTemplate: return "StructureTemplate";
        case SpecialPassageBehaviorKind::Metadata: return "Metadata";
        case SpecialPassageBehaviorKind::ScriptInjection: return "ScriptInjection";
        case SpecialPassageBehaviorKind::StyleInjection: return "StyleInjection";
        case SpecialPassageBehaviorKind::Custom: return "Custom";
    }
    return "Custom";
}

// Spells out in two words the kinds whose variant name runs them together, and gives a custom
// behavior its own text; the other kinds fall back to variant_name.
std::string SpecialPassageBehavior::label() const {
    switch (kind) {
        case SpecialPassageBehaviorKind::ChromeInterceptor: return "Chrome Interceptor";
        case SpecialPassageBehaviorKind::StructureTemplate: return "Structure Template";
        case SpecialPassageBehaviorKind::ScriptInjection: return "Script Injection";
        case SpecialPassageBehaviorKind::StyleInjection: return "Style Injection";
        case SpecialPassageBehaviorKind::Custom: return custom;
        default: return std::string(variant_name());
    }
}

ByteRange block_span(const Block& b) {
    // Each alternative of Block needs a `span` that converts to ByteRange; a new block type
    // without one fails to compile here.
    return std::visit([](const auto& v) { return ByteRange(v.span); }, b);
}

bool Passage::is_script_passage() const {
    // The definition decides alone when there is one: a passage tagged "script" whose definition
    // has another behavior is not a script passage. Tags count only without a definition.
    if (special_def) return special_def->behavior.is(SpecialPassageBehaviorKind::ScriptInjection);
    return std::any_of(tags.begin(), tags.end(), [](const std::string& t) { return t == "script"; });
}

bool Passage::is_stylesheet_passage() const {
    if (special_def) return special_def->behavior.is(SpecialPassageBehaviorKind::StyleInjection);
    // Without a definition either tag is enough, in this exact lower case.
    return std::any_of(tags.begin(), tags.end(),
                       [](const std::string& t) { return t == "stylesheet" || t == "style"; });
}

bool Passage::is_metadata_passage() const {
    if (special_def) return special_def->behavior.is(SpecialPassageBehaviorKind::Metadata);
    return name == "StoryTitle" || name == "StoryData";
}

std::optional<ByteRange> VarOp::place_holding(std::size_t at) const {
    // `span` is tried first, so it wins where both ranges hold the offset.
    if (span.contains(at)) return span;
    if (target.contains(at)) return target;
    return std::nullopt;
}

// The pointers lead into `var_ops`, so the result must not outlive the passage or a change to that
// vector. Operations that start at the same offset keep their stored order.
std::vector<const VarOp*> Passage::vars_sorted_by_span() const {
    std::vector<const VarOp*> out;
    out.reserve(var_ops.size());
    for (const auto& v : var_ops) out.push_back(&v);
    std::stable_sort(out.begin(), out.end(),
                     [](const VarOp* a, const VarOp* b) { return a->span.start < b->span.start; });
    return out;
}

void Passage::rebase(std::size_t base) {
    if (base == base_offset) return;
    // Signed, because the new base may lie on either side of the old one. Moving from base 100 to
    // 40 gives 60, so a span 5..9 becomes 65..69 and still marks absolute offsets 105..109.
    const auto by = static_cast<std::ptrdiff_t>(base_offset) - static_cast<std::ptrdiff_t>(base);
    auto move = [by](PackedRange& r) {
        r = PackedRange(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.start) + by),
                        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.end) + by));
    };
    move(span);
    if (name_span) move(*name_span);
    // The blocks of a script or stylesheet body count from the header line.
    if (!is_script_passage() && !is_stylesheet_passage()) {
        for (auto& block : blocks) std::visit([&](auto& b) { move(b.span); }, block);
    }
    for (auto& link : links) {
        move(link.span);
        if (link.target_span) move(*link.target_span);
    }
    for (auto& op : var_ops) {
        move(op.span);
        // A target of zero length keeps its numbers; the same goes for the spans of text
        // assignments below.
        if (op.target.length() != 0) move(op.target);
    }
    for (auto& ref : macro_arg_refs) {
        move(ref.span);
        move(ref.macro_name_span);
        move(ref.macro_span);
    }
    for (auto& call : macro_invocations) {
        move(call.name_span);
        move(call.span);
    }
    for (auto& assignment : text_assignments) {
        if (assignment.span.length() != 0) move(assignment.span);
    }
    // Recording the new base makes a second call with the same base return at once instead of
    // shifting again.
    base_offset = base;
}

void Passage::set_special_def(std::optional<SpecialPassageDef> def) {
    if (def) {
        special_def = std::move(*def);
    } else {
        special_def = std::nullopt;
    }
    // Kept in step with `special_def` here; assigning that field directly would leave this flag
    // stale.
    is_special = special_def.has_value();
}

// The start passage named here is the one the "Start" entry of twine_core_special_passages
// scaffolds.
const std::string_view kStoryDataTemplate =
    "{\n"
    "    \"ifid\": \"\",\n"
    "    \"format\": \"\",\n"
    "    \"format-version\": \"\",\n"
    "    \"start\": \"Start\"\n"
    "}";

namespace {
// Keeps the tables below to one call per entry. The three flags in the middle are plain bools in a
// fixed order (by tag, contributes, in graph), and swapping two of them still compiles.
SpecialPassageDef def(std::string name, SpecialPassageBehavior behavior, std::optional<Scaffold> scaffold,
                      std::optional<std::int32_t> run_order, bool by_tag, bool contributes, bool in_graph,
                      SpecialPassageLayer layer) {
    return SpecialPassageDef{std::move(name), std::move(behavior), std::move(scaffold), run_order,
                             by_tag, contributes, in_graph, layer};
}
using K = SpecialPassageBehaviorKind;
}  // namespace

// The first three entries are not matched by tag, the last three are. "stylesheet" and "style" are
// two tags for one behavior and share a scaffold. Only "script" contributes, and only "Start" is
// in the graph.
std::vector<SpecialPassageDef> twine_core_special_passages() {
    const auto core = SpecialPassageLayer::TwineCore;
    const std::string core_file = "_core_special_passages.twee";
    return {
        def("StoryTitle", SpecialPassageBehavior::of(K::Metadata), Scaffold{core_file, "StoryTitle", ""},
            std::nullopt, false, false, false, core),
        def("StoryData", SpecialPassageBehavior::of(K::Metadata),
            Scaffold{core_file, "StoryData", std::string(kStoryDataTemplate)}, std::nullopt, false, false, false,
            core),
        def("Start", SpecialPassageBehavior::make_custom("Start"), Scaffold{"Start.twee", "Start", ""}, 1000, false,
            false, true, core),
        def("script", SpecialPassageBehavior::of(K::ScriptInjection), Scaffold{"script.twee", "Script", ""}, -1,
            true, true, false, core),
        def("stylesheet", SpecialPassageBehavior::of(K::StyleInjection), Scaffold{"style.twee", "Style", ""},
            std::nullopt, true, false, false, core),
        def("style", SpecialPassageBehavior::of(K::StyleInjection), Scaffold{"style.twee", "Style", ""},
            std::nullopt, true, false, false, core),
    };
}

// Reuses the names "stylesheet" and "script" from the table above, but with the by-tag flag off
// and without scaffolds; "script" keeps its run order of -1 and still contributes. The layer tells
// the two sets apart.
std::vector<SpecialPassageDef> legacy_core_special_passages() {
    const auto legacy = SpecialPassageLayer::LegacyCore;
    return {
        def("stylesheet", SpecialPassageBehavior::of(K::StyleInjection), std::nullopt, std::nullopt, false, false,
            false, legacy),
        def("script", SpecialPassageBehavior::of(K::ScriptInjection), std::nullopt, -1, false, true, false, legacy),
    };
}

}  // namespace tolm_core::passage
