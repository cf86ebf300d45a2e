#include "server/handlers/linked_editing.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/passage_extent.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::editing {

namespace {

namespace position = helpers::position;
using tolm_core::passage::Passage;

// The passage of the document whose header line (line feed included) holds
// the offset. A script file's one passage has no header line to edit.
const Passage* passage_with_header_at(std::string_view text, const tolm_core::document::Document& document,
                                      std::size_t offset) {
    for (const Passage& passage : document.passages) {
        const std::size_t start = helpers::passage_extent::passage_start(text, passage);
        if (text.substr(start, 2) != "::") continue;
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        if (start <= offset && offset <= end) return &passage;
    }
    return nullptr;
}

// For a document the workspace does not hold: the name on the cursor's
// header line, at its first occurrence there (at byte 2 when it does not
// occur), cut to the line's end.
position::Range name_on_line(std::string_view text, std::uint32_t line, std::string_view name) {
    const auto lines = helpers::passage_extent::split_lines(text);
    const std::string_view l = line < lines.size() ? lines[line] : std::string_view();
    std::size_t from = l.find(name);
    if (from == std::string_view::npos) from = std::min<std::size_t>(2, l.size());
    const std::size_t to = std::min(l.size(), from + name.size());
    return {{line, position::utf16_len(l.substr(0, from))}, {line, position::utf16_len(l.substr(0, to))}};
}

}  // namespace

json linked_editing_range(state::StateLock& inner, const json& params) {
    auto key = helpers::feature_params::text_document_key(params);
    auto at = helpers::feature_params::position(params);
    if (!key || !at) return nullptr;
    auto guard = inner.read();
    const auto cached = helpers::feature_frame::cached_document(*guard, *key);
    if (!cached) return nullptr;
    const std::string_view text = cached->text;
    const position::LineIndex lines(text);
    const auto* document = cached->document;

    json::array_t ranges;
    std::string name;
    if (document) {
        const std::size_t offset = position::position_to_byte_offset(text, at->line, at->character);
        const Passage* passage = passage_with_header_at(text, *document, offset);
        if (!passage) return nullptr;
        name = passage->name;
        const tolm_core::ByteRange header = position::passage_name_bytes(text, *passage);
        ranges.push_back(position::to_json(lines.range(header.start, header.end)));
        // Linked ranges hold the same text: a link that writes the name
        // otherwise than the header (the header escapes "[", a string
        // argument escapes otherwise) is left out.
        const std::string_view written = text.substr(header.start, header.length());
        for (const Passage& p : document->passages) {
            for (const auto& link : p.links) {
                if (guard->workspace.link_target_name(link.target) != name) continue;
                if (auto bytes = helpers::link_target::target_name_bytes(guard->workspace, text, p, link);
                    bytes && text.substr(bytes->start, bytes->length()) == written) {
                    ranges.push_back(position::to_json(lines.range(bytes->start, bytes->end)));
                }
            }
        }
    } else {
        auto found =
            position::find_passage_at_position_span_based(text, guard->workspace, *key, at->line, at->character);
        if (!found || found->empty()) return nullptr;
        ranges.push_back(position::to_json(name_on_line(text, at->line, *found)));
    }
    return json{{"ranges", std::move(ranges)}};
}

}  // namespace tolm_server::handlers::editing

namespace tolm_server::state {

json ServerState::linked_editing_range(const json& params) {
    return handlers::editing::linked_editing_range(*inner, params);
}

}  // namespace tolm_server::state
