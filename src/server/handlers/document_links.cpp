#include "server/handlers/document_links.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::structure {

json document_link(state::StateLock& inner, const json& params, bool shutting_down) {
    if (shutting_down) return nullptr;
    auto key = helpers::feature_params::text_document_key(params);
    if (!key) return nullptr;
    auto guard = inner.read();
    auto text_it = guard->open_documents.find(*key);
    if (text_it == guard->open_documents.end()) return nullptr;
    const auto* document = guard->workspace.get_document(*key);
    if (!document) return nullptr;

    const helpers::position::LineIndex lines(text_it->second);
    json::array_t links;
    for (const auto& passage : document->passages) {
        for (const auto& link : passage.links) {
            const std::string_view target = tolm_core::text::trim(link.target);
            if (target.empty()) continue;
            auto file = guard->workspace.find_passage_file_key(target);
            if (!file) continue;
            const auto bytes = helpers::link_target::link_bytes(passage, link);
            const auto range = lines.range(bytes.start, std::max(bytes.start, bytes.end));
            json entry(json::value_t::object);
            entry["range"] = helpers::position::to_json(range);
            entry["target"] = *file;
            entry["tooltip"] = fmt::format("Go to {}", target);
            links.push_back(std::move(entry));
        }
    }
    if (links.empty()) return nullptr;
    return json(std::move(links));
}

}  // namespace tolm_server::handlers::structure

namespace tolm_server::state {

json ServerState::document_link(const json& params) {
    return handlers::structure::document_link(*inner, params, shutting_down.load());
}

}  // namespace tolm_server::state
