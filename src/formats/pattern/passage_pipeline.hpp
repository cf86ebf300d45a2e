#pragma once
// The per-passage skeleton shared by the pattern-based plugins: passage
// records, header tokens, raw script and stylesheet bodies, and the assembly
// of a file's ParseResult.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "core/span.hpp"
#include "formats/header.hpp"
#include "formats/pattern/passage_split.hpp"
#include "formats/plugin/format_plugin.hpp"
#include "formats/plugin/parse_result.hpp"

namespace tolm_formats::pattern {

// A passage with name and tags of the header, a copy of the definition (and
// the is-special flag), the span and base offset 0; nothing else filled in.
tolm_core::passage::Passage make_passage(const header::TweeHeader& header,
                                         const std::optional<tolm_core::passage::SpecialPassageDef>& def,
                                         tolm_core::ByteRange span);

// A script or stylesheet passage, whose body is kept raw.
bool is_raw_passage(const tolm_core::passage::Passage& passage);

// The modifier of a special header: static for the Twine core and legacy
// layers, async for a format's own, modification for a user's; none without
// a definition.
std::optional<plugin::SemanticTokenModifier> special_layer_modifier(
    const std::optional<tolm_core::passage::SpecialPassageDef>& def);

// The "::" and name tokens, relative to the header line start. The plain form
// is passageHeader + passageName without modifier; the special form is
// specialPassageHeader + specialPassage, both with `special_layer_modifier`.
std::vector<plugin::FormatToken> header_tokens(const header::TweeHeader& header, bool special,
                                               const std::optional<tolm_core::passage::SpecialPassageDef>& def);

// Collects passages with their token and diagnostic groups (base: the header
// line start) in file order.
class ResultBuilder {
public:
    void add(tolm_core::passage::Passage passage, std::vector<plugin::FormatToken> tokens,
             std::vector<plugin::FormatDiagnostic> diagnostics, std::size_t base, bool always_diagnostic_group);
    // The result; its flag is set when no diagnostic has error severity.
    plugin::ParseResult finish() &&;

private:
    plugin::ParseResult result_;
};

// What a format does with a story passage (one that is not a script or a
// stylesheet): fill the passage's links, variable operations and blocks, and
// append its body tokens and diagnostics, both relative to the header line
// start. The header and tag tokens are already in `tokens`.
struct StoryPassageWork {
    const PassageSlice& slice;
    std::string_view body;
    // The body's offset from the header line start.
    std::size_t body_offset;
    tolm_core::passage::Passage& passage;
    std::vector<plugin::FormatToken>& tokens;
    std::vector<plugin::FormatDiagnostic>& diagnostics;
};
using StoryPassageParser = std::function<void(StoryPassageWork&)>;

// The whole line-scan pipeline for one file: split, classify with `plugin`,
// header tokens (special form for script, stylesheet and metadata passages),
// tag tokens, raw bodies for scripts and stylesheets, `parse_story` for every
// other passage. A passage without diagnostics gets an empty diagnostic group
// only when `always_diagnostic_group` is set.
plugin::ParseResult parse_file_by_lines(const plugin::FormatPlugin& plugin, std::string_view text,
                                        const StoryPassageParser& parse_story, bool always_diagnostic_group);

}  // namespace tolm_formats::pattern
