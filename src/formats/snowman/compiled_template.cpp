/*
 * Builds the JavaScript source of a template from a passage body and maps positions in it back to
 * the body. The constructor alternates the text between tags with the tags' code; each append
 * first records a stretch starting at the current end of source_, so stretches_ stays sorted for
 * the binary search in body_position.
 */
#include "formats/snowman/compiled_template.hpp"

#include <algorithm>

namespace tolm_formats::snowman {

CompiledTemplate::CompiledTemplate(std::string_view body, const std::vector<TemplateTag>& tags) {
    source_.reserve(body.size() + 8 + tags.size() * 40);
    add_generated("__p+='");
    std::size_t text_start = 0;
    for (const TemplateTag& t : tags) {
        add_text(body, text_start, t.tag.start);
        // Code two bytes after the tag's start means an evaluate tag; otherwise the third byte
        // decides, "-" giving escaped output.
        const bool evaluate = t.code.start == t.tag.start + 2;
        const bool escape = !evaluate && body[t.tag.start + 2] == '-';
        add_generated(evaluate ? "';\n" : "'+\n((__t=(");
        add_copied(body, t.code.start, t.code.end);
        // The line break before the generated part ends a "//" comment in the code, which would
        // otherwise swallow it.
        add_generated(evaluate ? "\n__p+='" : escape ? "))==null?'':_.escape(__t))+\n'" : "))==null?'':__t)+\n'");
        text_start = t.tag.end;
    }
    add_text(body, text_start, body.size());
    add_generated("';\n");
}

void CompiledTemplate::add_generated(std::string_view text) {
    stretches_.push_back({source_.size(), 0, false, false});
    source_ += text;
}

void CompiledTemplate::add_copied(std::string_view body, std::size_t start, std::size_t end) {
    // Skipping empty ranges keeps each source_start distinct.
    if (start >= end) return;
    stretches_.push_back({source_.size(), start, true, true});
    source_.append(body.substr(start, end - start));
}

// The engine escapes "\", "'" and the line terminators of the text, which
// it writes into a quoted string.
void CompiledTemplate::add_text(std::string_view body, std::size_t start, std::size_t end) {
    std::size_t run = start;
    const auto escaped = [&](std::size_t at, std::size_t length, std::string_view as) {
        // The plain run before the character goes first, to keep source order: "it's" becomes the
        // stretches "it", "\'" and "s".
        add_copied(body, run, at);
        stretches_.push_back({source_.size(), at, false, true});
        source_ += as;
        run = at + length;
    };
    for (std::size_t i = start; i < end; ++i) {
        switch (body[i]) {
            case '\\': escaped(i, 1, "\\\\"); break;
            case '\'': escaped(i, 1, "\\'"); break;
            case '\r': escaped(i, 1, "\\r"); break;
            case '\n': escaped(i, 1, "\\n"); break;
            case '\xE2':
                // U+2028 and U+2029.
                if (i + 2 < end && body[i + 1] == '\x80' && (body[i + 2] == '\xA8' || body[i + 2] == '\xA9')) {
                    escaped(i, 3, body[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
                    // The loop's own step passes the third byte.
                    i += 2;
                }
                break;
            default: break;
        }
    }
    add_copied(body, run, end);
}

std::optional<std::size_t> CompiledTemplate::body_position(std::size_t pos) const {
    const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), pos,
                                        [](std::size_t p, const Stretch& s) { return p < s.source_start; });
    if (after == stretches_.begin() || pos >= source_.size()) return std::nullopt;
    const Stretch& s = *(after - 1);
    if (!s.from_body) return std::nullopt;
    // Both bytes of the "\'" in "it's" map to body offset 2, while copied bytes map one to one.
    return s.copied ? s.body_start + (pos - s.source_start) : s.body_start;
}

}  // namespace tolm_formats::snowman
