#include "server/handlers/helpers/formatting.hpp"

#include <string>

#include "core/text.hpp"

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

    // The replaced range ends before the final line ending, which is kept.
    std::size_t content_end = text.size();
    if (text.back() == '\n') {
        --content_end;
        if (content_end > 0 && text[content_end - 1] == '\r') --content_end;
    }

    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::vector<std::size_t> space_at;  // offsets where a header wants its space
    bool lines_changed = false;
    bool emitted = false;
    bool last_empty = true;
    auto emit_separator = [&] {
        if (emitted) out += '\n';
        emitted = true;
    };

    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (lf != std::string_view::npos && end > pos && text[end - 1] == '\r') {
            --end;
            if (next < text.size()) lines_changed = true;  // "\r\n" between two lines becomes "\n"
        }
        const std::string_view line = text.substr(pos, end - pos);
        const std::string_view kept = tolm_core::text::trim_end(line);
        if (kept.size() != line.size()) lines_changed = true;

        if (is_header_line(line)) {
            if (!last_empty) {
                emit_separator();
                lines_changed = true;
            }
            emit_separator();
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
            emit_separator();
            out += kept;
            last_empty = kept.empty();
        }
        pos = next;
    }

    text_edit::EditorPositions positions(text);
    if (lines_changed) {
        return {TextEdit{{{0, 0}, positions.at(content_end)}, std::move(out)}};
    }
    // The lines stand as they are: only the missing spaces go in.
    std::vector<TextEdit> edits;
    edits.reserve(space_at.size());
    for (std::size_t offset : space_at) {
        const auto at = positions.at(offset);
        edits.push_back(TextEdit{{at, at}, " "});
    }
    return edits;
}

}  // namespace tolm_server::handlers::helpers::formatting
