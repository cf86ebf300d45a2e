#pragma once
// The JavaScript source that Snowman's template function compiles a passage
// body into, with the way back from its positions to the body's. The engine
// writes the text around the tags as string literals (`__p+='text'`), each
// "<% code %>" as its own statements (`';\n` code `\n__p+='`) and each
// "<%= %>" or "<%- %>" as its own expression (`'+\n((__t=(` code
// `))==null?'':__t)+\n'`). So every tag's code starts afresh, while a block
// comment or a template literal left open in one tag runs on over the
// text that follows it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/snowman/template_segment.hpp"

namespace tolm_formats::snowman {

class CompiledTemplate {
public:
    // The source of `body`, whose tags are `tags` (in text order, as
    // SnowmanPlugin::template_tags finds them).
    CompiledTemplate(std::string_view body, const std::vector<TemplateTag>& tags);

    const std::string& source() const { return source_; }

    // The body position that the byte at `pos` of the source was written
    // from: none for the text the engine adds. An escaped character of the
    // text maps to where it stands in the body.
    std::optional<std::size_t> body_position(std::size_t pos) const;

private:
    // A stretch of the source from `source_start` on, written from the body
    // at `body_start`: byte for byte when `copied`, else one escaped
    // character (or none at all for the engine's own text, `from_body`
    // false).
    struct Stretch {
        std::size_t source_start = 0;
        std::size_t body_start = 0;
        bool copied = false;
        bool from_body = false;
    };

    void add_generated(std::string_view text);
    void add_copied(std::string_view body, std::size_t start, std::size_t end);
    void add_text(std::string_view body, std::size_t start, std::size_t end);

    std::string source_;
    std::vector<Stretch> stretches_;
};

}  // namespace tolm_formats::snowman
