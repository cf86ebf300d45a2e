#pragma once
// The Harlowe 3 story format: macro calls such as (set: $x to 1), hooks in
// single square brackets, named hooks |name>[...] and [...]<name|, story
// variables with "$", collapsed white space in curly braces and Twine links.
// Stateless: every parse is a pure function of its text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/header.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::harlowe {

class HarlowePlugin final : public plugin::FormatPluginMut {
public:
    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> special_passages() const override;
    std::vector<tolm_core::passage::SpecialPassageDef> tag_matched_special_passages() const override;

    std::optional<plugin::MacroAtPosition> find_macro_at_position(std::string_view text,
                                                                  std::size_t offset) const override;
    std::string format_macro_label(std::string_view name) const override;
    std::string format_macro_signature_label(std::string_view name, std::string_view args) const override;
    std::string build_macro_snippet(std::string_view name, bool has_body) const override;
    std::optional<std::string> variable_assignment_snippet(std::string_view variable,
                                                           std::string_view value) const override;
    bool supports_partial_variable_tracking() const override;

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    // Every passage parses on its own text alone.
    bool parses_passages_independently() const override { return true; }
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                                 std::string_view body,
                                                                 std::string_view uri) override;
    std::vector<tolm_core::passage::Link> read_body_links(std::string_view body) const override {
        return extract_links(body, 0);
    }
    // In a body, the string literals of macro calls (see MarkupScan), those
    // that are a passage macro's passage argument certain, and those of the
    // JavaScript of HTML event-handler attributes.
    std::vector<plugin::CodeString> code_strings(std::string_view text, plugin::CodeSource source) const override;
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}

    // The "::", name and tag tokens of a header, in file offsets. Tags are
    // placed one byte apart after the first "[" of the header text.
    std::vector<plugin::FormatToken> header_tokens(const header::TweeHeader& header, bool special) const;

    // Each of these takes a passage body and the offset added to positions
    // in it (the body's file offset, or 0 for a lone passage).

    // Changer links, then arrow, pipe and simple links, then hooks holding
    // only a passage name.
    static std::vector<tolm_core::passage::Link> extract_links(std::string_view body, std::size_t base);
    // The variables macros store into (see variable_targets; one that is
    // read first, as "$a" in "(set: $a's key to 1)", also as a read right
    // before its write), then the other reads; story variables only, names
    // keep their "$".
    static std::vector<tolm_core::passage::VarOp> extract_vars(std::string_view body, std::size_t base);
    // Macro calls, name-only hooks, hook attachments and references, collapse
    // markup and the plain text between them, ordered by start.
    static std::vector<tolm_core::passage::Block> extract_blocks(std::string_view body, std::size_t base);
};

}  // namespace tolm_formats::harlowe
