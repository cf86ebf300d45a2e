#pragma once
// The spans of a variable access's parts: its name, then each path segment.
#include <string_view>
#include <vector>

#include "core/span.hpp"

namespace tolm_formats::sugarcube::js::js_annotate {

// The first span starts at `span.start` and is as long as `name` (sigil
// included); each "."-separated piece of `path` (empty pieces kept) adds a
// span one byte after the previous part.
std::vector<tolm_core::ByteRange> compute_target_segment_spans(std::string_view name, std::string_view path,
                                                               tolm_core::ByteRange span);

}  // namespace tolm_formats::sugarcube::js::js_annotate
