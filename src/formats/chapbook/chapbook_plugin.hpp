#pragma once
// The Chapbook story format: [javascript] ... [/javascript] code blocks,
// [modify] ... [/modify] key-value blocks, {{ }} inserts, Twine links, and
// variables written "state.name" in code and inserts or as modify keys.
// Every parse is a function of its text and of the story's major version,
// which decides how links with an empty text read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/chapbook/modifier_lines.hpp"
#include "formats/chapbook/template_segment.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::chapbook {

class ChapbookPlugin final : public plugin::FormatPluginMut {
public:
    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages() const override;

    std::string format_macro_label(std::string_view name) const override;
    std::string format_macro_signature_label(std::string_view name, std::string_view args) const override;
    std::string format_close_macro_label(std::string_view name) const override;
    std::string build_macro_snippet(std::string_view name, bool has_body) const override;
    // The modifier tag or insert under `offset` in `text`.
    std::optional<plugin::MacroAtPosition> find_macro_at_position(std::string_view text,
                                                                  std::size_t offset) const override;
    // Openings of the folding modifiers, then every closing tag, of one line.
    std::vector<plugin::MacroBlockEvent> scan_line_for_macro_events(std::string_view line,
                                                                    std::uint32_t line_number) const override;
    // The partial name after the last "[/" before the cursor.
    std::optional<std::string> detect_close_tag_context(std::string_view text_before_cursor) const override;
    bool supports_close_tags() const override;

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    // Every passage parses on its own text alone.
    bool parses_passages_independently() const override { return true; }
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                                 std::string_view body,
                                                                 std::string_view uri) override;
    std::vector<tolm_core::passage::Link> read_body_links(std::string_view body) const override {
        return extract_links(body, 0, empty_text_links_);
    }
    // At the end of the text Chapbook renders, where its modifiers leave it shown.
    plugin::TextPlace shown_text_place(std::string_view body) const override {
        return chapbook::shown_text_place(body);
    }
    // Whether the story's Chapbook is version 1.
    std::uint64_t story_reading() const override;
    void set_format_version(std::optional<tolm_core::workspace::FormatVersion> version) override;
    // In a body, the string literals of its inserts, "{…}" and "{{…}}"
    // (the passage arguments of "embed passage", "link to" and "reveal
    // link" certain), and of its JavaScript: the vars section, the
    // conditions of "if" and "unless" modifiers, the sections a
    // "[javascript]" modifier line opens, which run to the next modifier
    // line, "[javascript]" blocks and HTML event-handler attributes.
    std::vector<plugin::CodeString> code_strings(std::string_view text, plugin::CodeSource source) const override;
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}

    // The segments of a body in body order; an empty body has none.
    static std::vector<TemplateSegment> parse_template_segments(std::string_view body);
    // The blocks of a body's segments, spans shifted by `base`.
    static std::vector<tolm_core::passage::Block> build_blocks(std::string_view body, std::size_t base,
                                                               const std::vector<TemplateSegment>& segments);

    // Each of these takes a text and the offset added to positions in it.

    // The Twine links of a passage body; with `empty_text_links`, as
    // Chapbook 1 reads them (`pattern::read_twine_links`).
    static std::vector<tolm_core::passage::Link> extract_links(std::string_view body, std::size_t base,
                                                               bool empty_text_links = false);
    // The state.name writes, then the reads, of a javascript block's content.
    static std::vector<tolm_core::passage::VarOp> extract_js_vars(std::string_view content, std::size_t base);
    // The state.name reads of an insert's content.
    static std::vector<tolm_core::passage::VarOp> extract_insert_vars(std::string_view content, std::size_t base);
    // A modify.key write for every "key:" line of a modify block's content.
    static std::vector<tolm_core::passage::VarOp> extract_modify_vars(std::string_view content, std::size_t base);

private:
    bool empty_text_links_ = false;
};

}  // namespace tolm_formats::chapbook
