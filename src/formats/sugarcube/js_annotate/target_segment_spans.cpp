/*
 * Works from lengths alone, without reading the source text, so the spans hold only where exactly
 * one byte separates the parts.
 */
#include "formats/sugarcube/js_annotate/target_segment_spans.hpp"

namespace tolm_formats::sugarcube::js_annotate {

std::vector<tolm_core::ByteRange> compute_target_segment_spans(std::string_view name, std::string_view path,
                                                               tolm_core::ByteRange span) {
    std::vector<tolm_core::ByteRange> out{{span.start, span.start + name.size()}};
    if (path.empty()) return out;
    std::size_t cursor = name.size();
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = path.find('.', pos);
        const std::size_t len = (dot == std::string_view::npos ? path.size() : dot) - pos;
        // For `$a` with path `b.cd` at 10, the name spans 10 to 12, `b` 13 to 14 and `cd` 15 to
        // 17.
        const std::size_t start = span.start + cursor + 1;
        out.push_back({start, start + len});
        cursor += len + 1;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return out;
}

}  // namespace tolm_formats::sugarcube::js_annotate
