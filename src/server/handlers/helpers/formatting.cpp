#include "server/handlers/helpers/formatting.hpp"

#include <optional>
#include <string>

#include "core/text.hpp"
#include "formats/header.hpp"
#include "server/handlers/helpers/significant_space.hpp"

namespace tolm_server::handlers::helpers::formatting {

using text_edit::TextEdit;

namespace {

bool is_header_line(std::string_view line) { return line.size() >= 2 && line[0] == ':' && line[1] == ':'; }

// A header written "::Name" wants a space after its marker.
bool wants_space_after_marker(std::string_view line) {
    return line.size() > 2 && line[2] != ' ' && line[2] != '\t' && line[2] != '[';
}

}  // namespace

std::vector<TextEdit> format_twee_text(std::string_view text, const significant_space::StoryReading& story) {
    if (text.empty()) return {};

    // The replaced range ends before the final line break, which is kept.
    std::size_t content_end = text.size();
    if (text.back() == '\n') --content_end;
    if (content_end > 0 && text[content_end - 1] == '\r') --content_end;

    // A byte order mark stays where it is, before the first line.
    const std::size_t first = tolm_core::text::byte_order_mark_length(text);
    struct Line {
        std::size_t start, end, next;
        bool header;
    };
    std::vector<Line> lines;
    position::LineBreaks breaks(text);
    for (std::size_t pos = first; pos < text.size();) {
        const auto brk = breaks.next(pos);
        const std::size_t end = brk ? brk->start : text.size();
        const std::size_t next = brk ? brk->end : text.size();
        lines.push_back({pos, end, next, is_header_line(text.substr(pos, end - pos))});
        pos = next;
    }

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

    // The passage body the lines walked belong to: from the line after its
    // header (or the text's start) to the next header.
    std::size_t body_start = first;
    std::optional<significant_space::BodyRules> rules;
    auto open_body = [&](std::size_t line_index, std::optional<std::string_view> header) {
        const std::size_t start = line_index < lines.size() ? lines[line_index].start : text.size();
        std::size_t end = start;
        for (std::size_t k = line_index; k < lines.size() && !lines[k].header; ++k) end = lines[k].next;
        body_start = start;
        rules.emplace(text.substr(start, end - start), header, story);
    };
    open_body(0, std::nullopt);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& at = lines[i];
        const std::string_view line = text.substr(at.start, at.end - at.start);
        if (at.header) {
            // A header keeps the white space a backslash escapes at its end:
            // it belongs to the name or tag it ends.
            const std::string_view kept = tolm_formats::header::trim_end_unescaped(line);
            if (kept.size() != line.size()) lines_changed = true;
            if (!last_empty) {
                start_line();
                lines_changed = true;
            }
            start_line();
            if (wants_space_after_marker(kept)) {
                space_at.push_back(at.start + 2);
                out += "::";
                out += ' ';
                out += kept.substr(2);
            } else {
                out += kept;
            }
            last_empty = false;
            open_body(i + 1, kept);
        } else {
            const bool next_in_body = i + 1 < lines.size() && !lines[i + 1].header;
            const std::string_view next_line =
                next_in_body ? text.substr(lines[i + 1].start, lines[i + 1].end - lines[i + 1].start)
                             : std::string_view();
            const std::string_view kept = line.substr(0, rules->kept_length(line, at.start - body_start, next_line));
            if (kept.size() != line.size()) lines_changed = true;
            start_line();
            out += kept;
            last_empty = kept.empty();
        }
        previous_break = text.substr(at.end, at.next - at.end);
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
