/*
 * Answers call-hierarchy requests by treating passages as callables and the links between them as
 * calls. Preparation turns a cursor position into an item; the client sends that item back, and
 * the incoming and outgoing requests find the passage again by the item's name. Each handler holds
 * the read lock while it works, because the passages, documents and texts it points to belong to
 * the shared state.
 */
#include "server/handlers/call_hierarchy.hpp"

#include <string>
#include <unordered_set>

#include "core/text.hpp"
#include "server/handlers/helpers/feature_frame.hpp"
#include "server/handlers/helpers/feature_params.hpp"
#include "server/handlers/helpers/link_target.hpp"
#include "server/handlers/helpers/navigation.hpp"
#include "server/handlers/helpers/position.hpp"

namespace tolm_server::handlers::call_hierarchy {

namespace {

namespace position = helpers::position;
namespace nav = helpers::navigation;
namespace feature_params = helpers::feature_params;
using tolm_core::document::Document;
using tolm_core::passage::Passage;

// The Language Server Protocol's number for a module, used for every passage item.
constexpr int kSymbolKindModule = 2;

// The item of `passage`, held by `document`; its ranges are the header line,
// or the start of the file when the document's text is not held.
json passage_item(const state::ServerStateInner& state, std::string_view name, const Document& document,
                  const Passage& passage) {
    position::Range range;
    if (auto cached = state.open_documents.find(document.uri); cached != state.open_documents.end()) {
        const auto bytes = position::passage_header_bytes(cached->second, passage);
        range = position::byte_range_to_lsp_range(cached->second, bytes);
    }
    const json r = position::to_json(range);
    return json{{"name", name}, {"kind", kSymbolKindModule}, {"uri", document.uri}, {"range", r}, {"selectionRange", r}};
}

// Building an array_t makes an empty input come out as [], where a default-constructed json value
// would be null.
json ranges_json(const std::vector<position::Range>& ranges) {
    json::array_t out;
    for (const auto& r : ranges) out.push_back(position::to_json(r));
    return out;
}

// The name of the call-hierarchy item in the parameters.
std::optional<std::string> item_name(const json& params) {
    // Each level is checked for presence and type before it is used, so malformed parameters give
    // no name and the callers answer null. Only the name is read; the item's uri and ranges play
    // no part.
    if (!params.is_object()) return std::nullopt;
    auto item = params.find("item");
    if (item == params.end() || !item->is_object()) return std::nullopt;
    auto name = item->find("name");
    if (name == item->end() || !name->is_string()) return std::nullopt;
    return name->get<std::string>();
}

}  // namespace

json prepare_call_hierarchy(state::StateLock& inner, const json& params) {
    auto key = feature_params::text_document_key(params);
    auto at = feature_params::position(params);
    if (!key || !at) return nullptr;
    auto guard = inner.read();
    const auto& state = *guard;
    auto cached = state.open_documents.find(*key);
    if (cached == state.open_documents.end()) return nullptr;
    auto name = nav::passage_named_at(state, *key, cached->second, at->line, at->character);
    if (!name) return nullptr;
    auto found = state.workspace.find_passage(*name);
    // The name under the cursor may belong to a link whose target passage does not exist, in which
    // case there is nothing to prepare.
    if (!found) return nullptr;
    return json::array({passage_item(state, *name, *found->first, *found->second)});
}

json incoming_calls(state::StateLock& inner, const json& params) {
    auto name = item_name(params);
    if (!name) return nullptr;
    auto guard = inner.read();
    const auto& state = *guard;
    const auto index = nav::passage_index(state, guard.generation());
    nav::LineIndexes lines;
    json::array_t out;
    const Passage* caller = nullptr;
    json from_ranges;
    // Closes the group collected so far and does nothing before the first caller. It moves the
    // ranges out, so they must be reset to a new array before more are added.
    auto flush = [&](const Document* document) {
        if (!caller) return;
        out.push_back(json{{"from", passage_item(state, caller->name, *document, *caller)},
                           {"fromRanges", std::move(from_ranges)}});
    };
    const Document* caller_document = nullptr;
    for (const auto& site : index->sites(*name)) {
        if (!site.link) continue;
        // Sites are grouped by runs of the same passage: A, A, B gives one entry for A with two
        // ranges and one for B with a single range. Flushing comes first, while the caller and its
        // document still describe the old group.
        if (site.passage != caller) {
            flush(caller_document);
            caller = site.passage;
            caller_document = site.document;
            from_ranges = json::array();
        }
        const auto bytes = helpers::link_target::link_bytes(*site.passage, *site.link);
        from_ranges.push_back(position::to_json(lines.of(site.text).range(bytes.start, bytes.end)));
    }
    // The loop flushes only on a change of caller, so the last group has to be written here.
    flush(caller_document);
    return helpers::feature_frame::list_or_null(std::move(out));
}

json outgoing_calls(state::StateLock& inner, const json& params) {
    auto name = item_name(params);
    if (!name) return nullptr;
    auto guard = inner.read();
    const auto& state = *guard;
    auto caller = state.workspace.find_passage(*name);
    if (!caller) return nullptr;
    const Passage& passage = *caller->second;
    auto cached = state.open_documents.find(caller->first->uri);
    std::optional<position::LineIndex> lines;
    // Without the document's text, offsets cannot be converted to lines. The targets are still
    // listed, each with an empty range array.
    if (cached != state.open_documents.end()) lines.emplace(cached->second);

    json::array_t out;
    std::unordered_set<std::string_view> handled;
    for (const auto& link : passage.links) {
        if (!helpers::link_target::is_passage_link(state.workspace, link)) continue;
        const std::string_view name = state.workspace.link_target_name(link.target);
        auto target = state.workspace.find_passage(name);
        // A target is recorded as handled only once it has been found. Repeated links to one
        // passage give a single entry, whose ranges are gathered by one search over the whole
        // calling passage.
        if (!target || !handled.insert(name).second) continue;
        const json ranges =
            lines ? ranges_json(nav::find_link_ranges_for_target(state.workspace, *lines, passage, name))
                  : json::array();
        out.push_back(json{{"to", passage_item(state, name, *target->first, *target->second)},
                           {"fromRanges", ranges}});
    }
    return helpers::feature_frame::list_or_null(std::move(out));
}

}  // namespace tolm_server::handlers::call_hierarchy

namespace tolm_server::state {

json ServerState::prepare_call_hierarchy(const json& params) {
    return handlers::call_hierarchy::prepare_call_hierarchy(*inner, params);
}
json ServerState::incoming_calls(const json& params) {
    return handlers::call_hierarchy::incoming_calls(*inner, params);
}
json ServerState::outgoing_calls(const json& params) {
    return handlers::call_hierarchy::outgoing_calls(*inner, params);
}

}  // namespace tolm_server::state
