#pragma once
// Byte spans of a variable reference's segments: the name (with its sigil),
// then one per "."-separated property piece.
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::sugarcube::js_annotate {

std::vector<tolm_core::ByteRange> compute_target_segment_spans(std::string_view name, std::string_view path,
                                                               tolm_core::ByteRange span);

}  // namespace tolm_formats::sugarcube::js_annotate
