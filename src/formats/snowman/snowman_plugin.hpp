#pragma once
// The Snowman 2 story format: "<% code %>", "<%= expression %>" and
// "<%- expression %>" template tags, Twine links, and story variables written
// "s.name", "s['name']", "story.state.name" or "window.story.state.name" (all
// naming the variable "name") in the code of the tags and of script passages.
// Stateless: every parse is a pure function of its text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/snowman/template_segment.hpp"

namespace tolm_formats::snowman {

class SnowmanPlugin final : public plugin::FormatPluginMut {
public:
    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages() const override;

    std::string format_macro_label(std::string_view name) const override;
    std::string format_macro_signature_label(std::string_view name, std::string_view args) const override;
    std::string build_macro_snippet(std::string_view name, bool has_body) const override;
    // "<% s.name = value %>", the name without its leading "$" signs.
    std::optional<std::string> variable_assignment_snippet(std::string_view variable,
                                                           std::string_view value) const override;
    // The template tag under `offset` in `text`.
    std::optional<plugin::MacroAtPosition> find_macro_at_position(std::string_view text,
                                                                  std::size_t offset) const override;
    bool supports_full_variable_tracking() const override;

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                                 std::string_view body,
                                                                 std::string_view uri) override;
    std::vector<tolm_core::passage::Link> read_body_links(std::string_view body) const override {
        return extract_links(body, 0);
    }
    // In a body, the string literals of the code of its template tags and
    // of HTML event-handler attributes, and data-passage values; certain:
    // the first argument of story.show, story.render and story.passage, and
    // the data-passage of a link.
    std::vector<plugin::CodeString> code_strings(std::string_view text, plugin::CodeSource source) const override;
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}

    // Each of these takes a passage body and the offset added to positions
    // in it (the body's file offset, or 0 for a lone passage).

    // Every byte of the body in exactly one segment, in text order.
    static std::vector<TemplateSegment> parse_template_segments(std::string_view body, std::size_t base);
    // One block per segment.
    static std::vector<tolm_core::passage::Block> segment_blocks(const std::vector<TemplateSegment>& segments);
    // The tags the template engine runs, in text order. Links are no
    // boundary: the template runs before the links are read. A "<%" that no
    // "%>" closes is text.
    static std::vector<TemplateTag> template_tags(std::string_view body);
    // The variable operations of the code the template runs: that of its
    // tags, read as the template compiles them (each tag's code starts
    // afresh; a block comment or template literal runs on over the text to
    // a later tag). The text around them, comments and strings hold none.
    // See extract_code_vars.
    static std::vector<tolm_core::passage::VarOp> extract_vars(std::string_view body, std::size_t base);
    // The variable operations of JavaScript code (a script passage's body):
    // the writes ("s.name = 1", "s['name'] = 1", "story.state.name = 1",
    // "window.story.state.name = 1", a destructuring target "[s.name] =
    // list"; a compound assignment, "++" or "--" as a read right before the
    // write), then the reads ("s.name === 1" too); names are bare.
    // Comments, quoted strings, the text of template literals and regular
    // expressions hold none.
    static std::vector<tolm_core::passage::VarOp> extract_code_vars(std::string_view code, std::size_t base);
    // The Twine links of the body.
    static std::vector<tolm_core::passage::Link> extract_links(std::string_view body, std::size_t base);
};

}  // namespace tolm_formats::snowman
