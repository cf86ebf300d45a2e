/*
 * Turns the links of one parsed document into LSP document links. The handler holds one read guard
 * from the cache lookup to the last workspace query, so the text, the passages and the passage
 * index belong to the same state. A link yields an entry only if it counts as a passage link and
 * its target name leads to a file key; its byte range is then converted to an LSP range.
 */
#include "server/handlers/document_links.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::structure {

json document_link(state::StateLock& inner, const json& params, bool shutting_down) {
    if (shutting_down) return nullptr;
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    const auto cached = helpers::feature_frame::cached_document(*guard, *key);
    if (!cached || !cached->document) return nullptr;

    const helpers::position::LineIndex lines(cached->text);
    json::array_t links;
    for (const auto& passage : cached->document->passages) {
        for (const auto& link : passage.links) {
            if (!helpers::link_target::is_passage_link(guard->workspace, link)) continue;
            const std::string_view target = guard->workspace.link_target_name(link.target);
            auto file = guard->workspace.find_passage_file_key(target);
            if (!file) continue;
            const auto bytes = helpers::link_target::link_bytes(passage, link);
            // The max keeps the range from running backwards: a start of 40 with an end of 38
            // becomes the empty range at 40.
            const auto range = lines.range(bytes.start, std::max(bytes.start, bytes.end));
            json entry(json::value_t::object);
            entry["range"] = helpers::position::to_json(range);
            entry["target"] = *file;
            entry["tooltip"] = fmt::format("Go to {}", target);
            links.push_back(std::move(entry));
        }
    }
    return helpers::feature_frame::list_or_null(std::move(links));
}

}  // namespace tolm_server::handlers::structure

namespace tolm_server::state {

json ServerState::document_link(const json& params) {
    return handlers::structure::document_link(*inner, params, shutting_down.load());
}

}  // namespace tolm_server::state
