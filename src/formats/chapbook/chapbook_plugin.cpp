/*
 * Supplies Chapbook's special passages, its bracketed label texts and its two parse entry points.
 * Whole-file and single-passage parsing share one path: the body is cut into segments once, and
 * the variable operations and blocks are built from them, while links are read from the body
 * itself. The whole-file parse also produces tokens and diagnostics. The one piece of state is
 * empty_text_links_, which set_format_version sets and link extraction reads, so the version has
 * to be set before a parse for its links to follow it.
 */
#include "formats/chapbook/chapbook_plugin.hpp"

#include "formats/chapbook/body_analysis.hpp"
#include "formats/core_specials.hpp"
#include "formats/format_special_def.hpp"
#include "formats/pattern/links.hpp"
#include "formats/pattern/passage_pipeline.hpp"

namespace tolm_formats::chapbook {

using tolm_core::passage::Passage;
using tolm_core::passage::SpecialPassageBehavior;
using tolm_core::passage::SpecialPassageDef;
using tolm_core::passage::VarOp;
using Kind = tolm_core::passage::SpecialPassageBehaviorKind;

tolm_core::passage::StoryFormat ChapbookPlugin::format() const { return tolm_core::passage::StoryFormat::Chapbook; }

std::string ChapbookPlugin::display_name() const { return "Chapbook"; }

std::vector<SpecialPassageDef> ChapbookPlugin::special_passages() const {
    return {
        format_special_def("look", SpecialPassageBehavior::make_custom("ChapbookLook"), std::nullopt, false, false, false),
        format_special_def("PassageHeader", SpecialPassageBehavior::of(Kind::Chrome), 90, false, false, false),
        format_special_def("PassageFooter", SpecialPassageBehavior::of(Kind::Chrome), 110, false, false, false),
    };
}

// These carry the same behavior and the same 90 and 110 as PassageHeader and PassageFooter above,
// but are found by tag.
std::vector<SpecialPassageDef> ChapbookPlugin::tag_matched_special_passages() const {
    return {
        format_special_def("header", SpecialPassageBehavior::of(Kind::Chrome), 90, true, false, false),
        format_special_def("footer", SpecialPassageBehavior::of(Kind::Chrome), 110, true, false, false),
    };
}

std::string ChapbookPlugin::format_macro_label(std::string_view name) const { return "[" + std::string(name) + "]"; }

std::string ChapbookPlugin::format_macro_signature_label(std::string_view name, std::string_view args) const {
    // Without arguments the plain label is used, which avoids a blank before the bracket: "[if]"
    // rather than "[if ]".
    if (args.empty()) return format_macro_label(name);
    return "[" + std::string(name) + " " + std::string(args) + "]";
}

std::string ChapbookPlugin::format_close_macro_label(std::string_view name) const {
    return "[/" + std::string(name) + "]";
}

// $1 and $2 are the snippet's tab stops. For "modify" with a body the result is "[modify] $1", a
// line with $2, then "[/modify]"; without a body only the first line remains.
std::string ChapbookPlugin::build_macro_snippet(std::string_view name, bool has_body) const {
    const std::string n(name);
    if (has_body) return "[" + n + "] $1\n$2\n[/" + n + "]";
    return "[" + n + "] $1";
}

namespace {

// The variable operations of the closed segments, in segment order.
std::vector<VarOp> segment_vars(std::string_view body, std::size_t base, const std::vector<TemplateSegment>& segments) {
    std::vector<VarOp> ops;
    for (const TemplateSegment& s : segments) {
        // Keeps the subtraction and substr below within the body; a segment that fails contributes
        // no operations.
        if (s.inner_start > s.inner_end || s.inner_end > body.size()) continue;
        const std::string_view content = body.substr(s.inner_start, s.inner_end - s.inner_start);
        std::vector<VarOp> found;
        switch (s.kind) {
            case SegmentKind::Javascript: found = ChapbookPlugin::extract_js_vars(content, base + s.inner_start); break;
            case SegmentKind::Modify: found = ChapbookPlugin::extract_modify_vars(content, base + s.inner_start); break;
            case SegmentKind::Insert: found = ChapbookPlugin::extract_insert_vars(content, base + s.inner_start); break;
            // Unclosed segments end up here, so their text yields no variable operations until the
            // closing tag is there.
            default: break;
        }
        for (VarOp& op : found) ops.push_back(std::move(op));
    }
    return ops;
}

}  // namespace

// Changes exactly when the flag does, since the flag is the only thing that makes the same text
// parse differently. An unset version gives 0, like any major version other than 1.
std::uint64_t ChapbookPlugin::story_reading() const { return empty_text_links_ ? 1 : 0; }

// Only the flag changes here; passages parsed earlier keep the links they were given until they
// are parsed again.
void ChapbookPlugin::set_format_version(std::optional<tolm_core::workspace::FormatVersion> version) {
    // Chapbook 1's link code reads "[[->Hall]]" as a link; Chapbook 2's
    // shows a link with an empty text as it stands.
    empty_text_links_ = version && version->major == 1;
}

plugin::ParseResult ChapbookPlugin::parse_mut(std::string_view, std::string_view text) {
    return pattern::parse_file_by_lines(
        *this, text,
        [this](pattern::StoryPassageWork& work) {
            // Two origins are in play: links, variable operations and blocks are shifted by
            // `base`, while tokens and diagnostics use work.body_offset, counted from the header
            // line start. Mixing them up would misplace every position.
            const std::size_t base = work.slice.body_start;
            const std::vector<TemplateSegment> segments = parse_template_segments(work.body);
            work.passage.links = extract_links(work.body, base, empty_text_links_);
            work.passage.var_ops = segment_vars(work.body, base, segments);
            work.passage.blocks = build_blocks(work.body, base, segments);
            // Tokens are appended to those the work item already holds, links first, whereas the
            // diagnostics below replace what was there.
            for (const auto& t : pattern::link_tokens(work.body, work.body_offset)) work.tokens.push_back(t);
            for (const auto& t : segment_tokens(work.body, work.body_offset, segments)) work.tokens.push_back(t);
            work.diagnostics = syntax_diagnostics(work.body, work.body_offset, segments);
        },
        true);
}

// Parses one body without its file, so positions count from the start of the body and no tokens or
// diagnostics are made. The URI isn't used.
std::optional<Passage> ChapbookPlugin::parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                         std::string_view body, std::string_view) {
    Passage passage;
    passage.name = std::string(name);
    passage.tags = tags;
    // Name, tags and special definition are filled in before the passage is handed to the raw
    // check below.
    passage.set_special_def(classify_passage(name, tags));
    passage.span = {0, body.size()};
    passage.base_offset = 0;
    // A raw passage gets blocks only; its links and variable operations stay empty, even if the
    // text contains "[[" or "state.".
    if (pattern::is_raw_passage(passage)) {
        passage.blocks = core_specials::raw_body_blocks(body, 0);
        return passage;
    }
    // The same steps as in parse_mut with a base of 0; a change to one belongs in the other too,
    // or the two parses of a passage will disagree.
    const std::vector<TemplateSegment> segments = parse_template_segments(body);
    passage.links = extract_links(body, 0, empty_text_links_);
    passage.var_ops = segment_vars(body, 0, segments);
    passage.blocks = build_blocks(body, 0, segments);
    return passage;
}

}  // namespace tolm_formats::chapbook
