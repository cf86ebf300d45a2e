#pragma once
// One piece of a Snowman passage body: plain text (or a whole closed link),
// a "<% %>" code tag, a "<%= %>" or "<%- %>" expression tag, or an opener
// left unclosed to the end of the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/span.hpp"

namespace tolm_formats::snowman {

enum class TemplateSegmentKind : std::uint8_t { Text = 0, Code = 1, Expr = 2, DashExpr = 3, Unclosed = 4 };

struct TemplateSegment {
    TemplateSegmentKind kind = TemplateSegmentKind::Text;
    // Base offset plus the body positions, end exclusive.
    std::size_t start = 0;
    std::size_t end = 0;
    // The text of a Text or Unclosed segment; the text between the tags of
    // the others. Never trimmed.
    std::string content;
    bool operator==(const TemplateSegment&) const = default;
};

// A template tag as the template engine finds it: "<%-", "<%=" or "<%", then
// the first "%>" that leaves it at least one character of code. Positions of
// the body.
struct TemplateTag {
    tolm_core::ByteRange tag;
    tolm_core::ByteRange code;
    bool operator==(const TemplateTag&) const = default;
};

}  // namespace tolm_formats::snowman
