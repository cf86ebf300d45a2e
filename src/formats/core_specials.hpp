#pragma once
// What Twine itself defines, whatever the story format: raw bodies of script
// and stylesheet passages, header-tag tokens, and Twine's own special kinds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/header.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::core_specials {

enum class CoreSpecialKind : std::uint8_t { Script = 0, Stylesheet = 1, Metadata = 2, Ordinary = 3 };

// One Text block holding the whole text, spanning offset to offset + length.
std::vector<tolm_core::passage::Block> raw_body_blocks(std::string_view text, std::size_t offset);

// One tag token per header tag, where the tag is first written, relative to
// `base`.
std::vector<plugin::FormatToken> build_tag_tokens(const header::TweeHeader& header, std::size_t base,
                                                  const plugin::FormatPlugin& plugin);

// Script, stylesheet, metadata or an ordinary passage, from its tags first
// and then its definition's behaviour.
CoreSpecialKind classify_core_special(const std::vector<std::string>& tags,
                                      const std::optional<tolm_core::passage::SpecialPassageDef>& def);

}  // namespace tolm_formats::core_specials
