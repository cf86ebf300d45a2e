#pragma once
// The plugin of the format-independent story format: passage headers, links
// in double square brackets and Twine's own special passages, nothing more.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::twine_core {

class TwineCorePlugin final : public plugin::FormatPluginMut {
public:
    tolm_core::passage::StoryFormat format() const override;
    std::string display_name() const override;

    plugin::ParseResult parse_mut(std::string_view uri, std::string_view text) override;
    // Every passage parses on its own text alone.
    bool parses_passages_independently() const override { return true; }
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view name, const plugin::TagList& tags,
                                                                 std::string_view body,
                                                                 std::string_view uri) override;
    void remove_file_from_registries(std::string_view uri) override;
    void remove_passage_from_registries(std::string_view name) override;

    // The links of a body text in three passes (arrow, pipe, simple); every
    // span is shifted by `base`.
    static std::vector<tolm_core::passage::Link> extract_links(std::string_view text, std::size_t base);
};

// Whether a line (without its terminator) starts a passage: "::", optional
// Unicode white space, then any other character.
bool is_header_line(std::string_view line);

// Splits a Twee file the way the core plugin does, classifying passages and
// tags through `classifier`. Shared with plugins that do not (yet) parse
// their format's markup.
plugin::ParseResult parse_twee_file(const plugin::FormatPlugin& classifier, std::string_view text);

// One passage from its parts; link spans are relative to the body.
tolm_core::passage::Passage parse_single_passage(const plugin::FormatPlugin& classifier, std::string_view name,
                                                 const plugin::TagList& tags, std::string_view body);

}  // namespace tolm_formats::twine_core
