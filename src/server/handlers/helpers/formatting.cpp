#include "server/handlers/helpers/formatting.hpp"

#include <string>

#include "core/text.hpp"
#include "formats/header.hpp"

namespace tolm_server::handlers::helpers::formatting {

using text_edit::TextEdit;

namespace {

bool is_header_line(std::string_view line) { return line.size() >= 2 && line[0] == ':' && line[1] == ':'; }

// A header written "::Name" wants a space after its marker.
bool wants_space_after_marker(std::string_view line) {
    return line.size() > 2 && line[2] != ' ' && line[2] != '\t' && line[2] != '[';
}

}  // namespace

std::vector<TextEdit> format_twee_text(std::string_view text) {
    if (text.empty()) return {};

    // The replaced range ends before the final line break, which is kept.
    std::size_t content_end = text.size();
    if (text.back() == '\n') --content_end;
    if (content_end > 0 && text[content_end - 1] == '\r') --content_end;

    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::vector<std::size_t> space_at;  // offsets where a header wants its space
    bool lines_changed = false;
    bool emitted = false;
    bool last_empty = true;
    // Each line keeps its own break; an added empty line takes the break of
    // the line before it. So the file keeps its line ends, mixed or not.
    std::string_view previous_break;
    auto start_line = [&] {
        if (emitted) out += previous_break;
        emitted = true;
    };

    // A byte order mark stays where it is, before the first line.
    const std::size_t first = tolm_core::text::byte_order_mark_length(text);
    position::LineBreaks breaks(text);
    for (std::size_t pos = first; pos < text.size();) {
        const auto brk = breaks.next(pos);
        const std::size_t end = brk ? brk->start : text.size();
        const std::size_t next = brk ? brk->end : text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // A header keeps the white space a backslash escapes at its end: it
        // belongs to the name or tag it ends.
        const bool header = is_header_line(line);
        const std::string_view kept =
            header ? tolm_formats::header::trim_end_unescaped(line) : tolm_core::text::trim_end(line);
        if (kept.size() != line.size()) lines_changed = true;

        if (header) {
            if (!last_empty) {
                start_line();
                lines_changed = true;
            }
            start_line();
            if (wants_space_after_marker(kept)) {
                space_at.push_back(pos + 2);
                out += "::";
                out += ' ';
                out += kept.substr(2);
            } else {
                out += kept;
            }
            last_empty = false;
        } else {
            start_line();
            out += kept;
            last_empty = kept.empty();
        }
        previous_break = text.substr(end, next - end);
        pos = next;
    }

    const position::LineIndex positions(text);
    if (lines_changed) {
        return {TextEdit{{positions.position(first), positions.position(content_end)}, std::move(out)}};
    }
    // The lines stand as they are: only the missing spaces go in.
    std::vector<TextEdit> edits;
    edits.reserve(space_at.size());
    for (std::size_t offset : space_at) {
        const auto at = positions.position(offset);
        edits.push_back(TextEdit{{at, at}, " "});
    }
    return edits;
}

}  // namespace tolm_server::handlers::helpers::formatting
