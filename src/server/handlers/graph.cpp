/*
 * Exports the passage graph for display and writes passage positions back into header lines. The
 * export runs under a read guard: it rebuilds an empty graph if passages exist, obtains tables
 * tied to the state's generation, and joins them to the graph nodes by passage name. Position
 * updates go the other way: they are planned under the lock as text edits, then handed to an apply
 * callback after the lock is released. The callback's reply decides whether the update succeeded;
 * the stored texts are not modified here.
 */
#include "server/handlers/graph.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/text.hpp"
#include "server/handlers/helpers/derived_analysis.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/root_check.hpp"
#include "server/logging.hpp"

namespace tolm_server::handlers::graph {

namespace position = helpers::position;
using json = nlohmann::json;
using tolm_core::graph::NameListMap;
using tolm_core::graph::NameTextMap;

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::graph";

// Per-request tables of the header scan, keyed by passage name. A name's
// entries come from the passage of that name that counts: the first by
// document URI, then by position in its document.
struct HeaderTables {
    // Tags come from the parsed passages, so they exist even for documents without an open text.
    // The other tables are read from the open texts.
    NameListMap tags;
    // Also serves as the record of names already handled: once a name has a line, later headers of
    // that name are skipped.
    std::unordered_map<std::string, std::uint32_t> lines;
    tolm_core::graph::PositionMap positions;
    std::unordered_map<std::string, std::pair<double, double>> sizes;
    NameTextMap groups;
    NameTextMap colors;
};

HeaderTables scan_headers(const state::ServerStateInner& state) {
    HeaderTables tables;
    const auto& workspace = state.workspace;
    // Documents in URI order, passages and header lines in file order: the
    // first entry of a name is the one that counts.
    for (const auto& entry : workspace.document_map()) {
        // A named reference: lambdas cannot capture structured bindings on every compiler we build with.
        const auto& uri = entry.first;
        // try_emplace leaves an existing entry untouched, so a second passage of the same name
        // cannot replace the first one's tags.
        for (const auto& passage : entry.second.passages) tables.tags.try_emplace(passage.name, passage.tags);
        auto text = state.open_documents.find(uri);
        if (text == state.open_documents.end()) continue;
        position::for_each_header_line(text->second, [&](const position::HeaderLine& header) {
            const std::string_view line = header.text;
            std::string name = position::parse_passage_name_from_header(line.substr(2));
            // Passes over a repeated name, and a header whose name the workspace assigns to
            // another document. Without the second test, a duplicate here could supply the line
            // and position of a passage that the graph takes from elsewhere.
            if (tables.lines.contains(name) || workspace.find_passage_file_key(name) != uri) return true;
            if (auto meta = position::parse_passage_metadata_from_header(line)) {
                if (meta->position) tables.positions[name] = *meta->position;
                if (meta->group) tables.groups[name] = *meta->group;
                if (meta->color) tables.colors[name] = *meta->color;
                if (meta->size) tables.sizes[name] = *meta->size;
            }
            // Recorded even when the header has no metadata, so a later duplicate cannot fill the
            // gaps. It must come after the metadata assignments because the name is moved from
            // here.
            tables.lines.emplace(std::move(name), header.index);
            return true;
        });
    }
    // Positions kept in StoryData's "passages" list win over header positions.
    // They are read from the document that holds the StoryData passage.
    if (auto key = workspace.find_passage_file_key("StoryData")) {
        auto text = state.open_documents.find(std::string(*key));
        if (text != state.open_documents.end()) {
            position::PositionMap from_story_data;
            position::extract_positions_from_storydata(text->second, from_story_data);
            // Runs after the header loop because it overwrites: a header position of (10, 20) with
            // a StoryData position of (30, 40) ends as (30, 40). Names without an entry in the
            // list keep their header position.
            for (auto& [name, xy] : from_story_data) tables.positions[name] = xy;
        }
    }
    return tables;
}

std::string edge_type_name(tolm_core::graph::EdgeType type) {
    return tolm_core::text::ascii_lowercase(tolm_core::graph::to_string(type));
}

// Passage name -> the names of its story-variable writes (or reads), in
// operation order with repeats; passages without any are left out.
NameListMap variable_table(const tolm_core::workspace::Workspace& workspace, bool writes) {
    NameListMap table;
    for (const auto& document : workspace.documents()) {
        for (const auto& passage : document.passages) {
            std::vector<std::string> names;
            for (const auto& op : passage.var_ops) {
                // Comparing the two flags lets one function build both tables: true keeps the
                // writes, false the reads. Temporary variables are dropped in either case.
                if (op.is_write == writes && !op.is_temporary) names.push_back(op.name);
            }
            if (!names.empty()) table[passage.name] = std::move(names);
        }
    }
    return table;
}

// What the export needs besides the graph; built once per model state.
struct GraphTables {
    HeaderTables headers;
    NameListMap writes;
    NameListMap reads;
};

void rebuild_empty_graph(state::StateLock& lock) {
    auto guard = lock.write();
    auto& workspace = guard->workspace;
    // Both conditions are tested again under the write guard, because another request may have
    // rebuilt the graph or changed the passages after the caller released its read guard.
    if (workspace.passage_count() == 0 || workspace.graph.node_count() != 0) return;
    workspace.graph =
        helpers::graph::rebuild_graph(workspace, guard->format_registry, workspace.resolve_format());
    log::info(kTarget, "tolm/graph: rebuilt empty graph from {} documents / {} passages", workspace.document_count(),
              workspace.passage_count());
}

}  // namespace

lsp_ext::TolmGraphResponse tolm_graph(state::StateLock& lock, const lsp_ext::TolmGraphParams& params) {
    // The guard sits in an optional so that it can be released and taken again around a rebuild.
    std::optional<concurrency::ReadGuard<state::ServerStateInner>> guard(lock.read());
    helpers::root_check::warn_if_foreign_root(kTarget, "tolm/graph", params.workspace_uri,
                                              (*guard)->workspace.root.as_str());
    if ((*guard)->workspace.passage_count() > 0 && (*guard)->workspace.graph.node_count() == 0) {
        // The read guard must go first: the rebuild needs the write lock, which could not be
        // granted while this request still held its own read lock.
        guard.reset();
        rebuild_empty_graph(lock);
        guard.emplace(lock.read());
    }
    // Bound only after the possible rebuild, so the references below belong to the guard that
    // stays held until the response is complete.
    const state::ServerStateInner& state = **guard;
    const auto& workspace = state.workspace;
    log::trace(kTarget, "tolm/graph: exporting {} documents / {} passages / {} graph nodes",
               workspace.document_count(), workspace.passage_count(), workspace.graph.node_count());

    // The generation ties these tables to one state of the model, so a changed state does not
    // reuse old ones. The builder captures references to that state and relies on the guard held
    // here.
    const auto derived = state.derived.get<GraphTables>(guard->generation(), [&] {
        return GraphTables{scan_headers(state), variable_table(workspace, true), variable_table(workspace, false)};
    });
    const HeaderTables& tables = derived->headers;
    const std::string start(workspace.start_passage_name());
    const auto unreachable = helpers::derived_analysis::unreachable_names(*guard);
    auto exported = workspace.graph.export_graph_with_metadata_and_vars(
        tables.tags, unreachable->names, tables.positions, derived->writes, derived->reads, tables.groups,
        tables.colors);

    lsp_ext::TolmGraphResponse response;
    response.nodes.reserve(exported.nodes.size());
    for (auto& node : exported.nodes) {
        lsp_ext::TolmGraphNode out;
        // The lookups by label stand before the label is moved into the output node; after the
        // move they would search for an unspecified string. A passage without a scanned header
        // keeps the default line.
        if (auto line = tables.lines.find(node.label); line != tables.lines.end()) out.line = line->second;
        out.is_start = node.label == start;
        if (auto size = tables.sizes.find(node.label); size != tables.sizes.end()) {
            out.size_w = size->second.first;
            out.size_h = size->second.second;
        }
        if (node.position) {
            out.position_x = node.position->first;
            out.position_y = node.position->second;
        }
        out.id = std::move(node.id);
        out.label = std::move(node.label);
        out.file = std::move(node.file);
        out.tags = std::move(node.tags);
        out.out_degree = node.out_degree;
        out.in_degree = node.in_degree;
        out.is_special = node.is_special;
        out.is_metadata = node.is_metadata;
        out.is_unreachable = node.is_unreachable;
        out.var_writes = std::move(node.var_writes);
        out.var_reads = std::move(node.var_reads);
        out.group = std::move(node.group);
        out.color = std::move(node.color);
        response.nodes.push_back(std::move(out));
    }
    response.edges.reserve(exported.edges.size());
    for (auto& edge : exported.edges) {
        response.edges.push_back({std::move(edge.source), std::move(edge.target), edge_type_name(edge.edge_type),
                                  std::move(edge.display_text)});
    }
    for (auto& loop : exported.game_loops) {
        response.game_loops.push_back({std::move(loop.members), std::move(loop.header), loop.has_mutation});
    }
    response.layout = "dagre";
    return response;
}

// ---------------------------------------------------------------------------
// "tolm/updatePositions"

namespace {

// The first header line of each passage name in one text.
using HeaderIndex = std::unordered_map<std::string, position::HeaderLine>;

// Keeps the first header when a name occurs twice in the text, in line with the header scan of the
// export. Dropping two characters before parsing removes the leading "::".
HeaderIndex index_headers(std::string_view text) {
    HeaderIndex index;
    position::for_each_header_line(text, [&](const position::HeaderLine& line) {
        index.try_emplace(position::parse_passage_name_from_header(line.text.substr(2)), line);
        return true;
    });
    return index;
}

std::string rewrite_header(std::string_view line, const lsp_ext::TolmPositionUpdate& update) {
    // A plain move changes only the position. If a group or a color is given, the metadata rewrite
    // is used and the one not given is marked to be left as it is.
    if (!update.group && !update.color) {
        return position::update_passage_position_in_header(line, update.position_x, update.position_y);
    }
    const auto change = [](const std::optional<std::string>& value) {
        return value ? position::TextUpdate::set(*value) : position::TextUpdate::leave();
    };
    return position::update_passage_metadata_in_header(line, std::pair{update.position_x, update.position_y},
                                                       change(update.group), change(update.color));
}

// Reports an edit that failed as a whole: the count is 0 and the reason is the only error, so
// errors collected while planning are not included.
lsp_ext::TolmUpdatePositionsResponse failed_apply(const std::string& reason) {
    log::error(kTarget, "tolm/updatePositions: failed to apply edits: {}", reason);
    lsp_ext::TolmUpdatePositionsResponse response;
    response.success = false;
    response.updated_count = 0;
    response.errors = {fmt::format("Failed to apply workspace edit: {}", reason)};
    return response;
}

}  // namespace

// Turns updates into edits without changing the state. An update fails on its own, with an error,
// when the passage has no file, the file has no open text or the header is not found; the others
// still go ahead. The caller must hold a guard on the state during the call.
PositionEditPlan plan_position_updates(const state::ServerStateInner& state,
                                       const std::vector<lsp_ext::TolmPositionUpdate>& updates) {
    PositionEditPlan plan;
    std::unordered_map<std::string, HeaderIndex> headers;  // by file URI, built on first use
    // (file URI, line index) -> the position of that line's edit in its list.
    std::map<std::pair<std::string, std::uint32_t>, std::size_t> edit_of_line;
    for (const auto& update : updates) {
        const auto uri = state.workspace.find_passage_file_uri(update.passage_name);
        if (!uri) {
            plan.errors.push_back(fmt::format("Passage '{}' not found in workspace", update.passage_name));
            continue;
        }
        const std::string uri_text(uri->as_str());
        const auto text = state.open_documents.find(uri_text);
        if (text == state.open_documents.end()) {
            plan.errors.push_back(
                fmt::format("File text not available for passage '{}' ({})", update.passage_name, uri_text));
            continue;
        }
        auto cached = headers.find(uri_text);
        // Each file is indexed once per call, so fifty updates in one file cost a single pass over
        // its headers.
        if (cached == headers.end()) cached = headers.emplace(uri_text, index_headers(text->second)).first;
        const auto header = cached->second.find(update.passage_name);
        if (header == cached->second.end()) {
            plan.errors.push_back(
                fmt::format("Could not find header line for passage '{}' in file {}", update.passage_name, uri_text));
            continue;
        }
        const position::HeaderLine& line = header->second;
        // The list is created only after the three checks have passed, so a file without a valid
        // update gets no entry and an empty map means there is nothing to send.
        auto& edits = plan.edits[uri_text];
        // The stored value is the index the new edit is about to take: with two edits already in
        // the list, the slot holds 2 and push_back places the edit there. An index stays valid
        // when the vector grows, where a pointer might not.
        auto [slot, first] = edit_of_line.try_emplace({uri_text, line.index}, edits.size());
        if (first) {
            // Columns count UTF-16 units, not bytes: a line "::é" at column 0 takes four bytes in
            // UTF-8 but ends at column 3.
            const position::Range range{{line.index, line.column},
                                        {line.index, line.column + position::utf16_len(line.text)}};
            edits.push_back({range, rewrite_header(line.text, update)});
        } else {
            // A later update of the same passage: one edit per line, built on
            // the line as the earlier update left it.
            auto& edit = edits[slot->second];
            // Two edits over one line would overlap, which LSP does not allow. Moving a passage to
            // (10, 20) and then to (30, 40) gives one edit with the second position, and a group
            // set by the first update stays if the second names none.
            edit.new_text = rewrite_header(edit.new_text, update);
        }
        // Counts updates rather than edits, so two updates of one passage add 2.
        ++plan.updated_count;
    }
    return plan;
}

// Builds the parameters of "workspace/applyEdit": an "edit" object whose "changes" map each file
// URI to its list of text edits.
json apply_edit_params(const PositionEditPlan& plan) {
    json changes = json::object();
    for (const auto& [uri, edits] : plan.edits) {
        json list = json::array();
        for (const auto& edit : edits) list.push_back(helpers::text_edit::to_json(edit));
        changes[uri] = std::move(list);
    }
    return json{{"edit", {{"changes", std::move(changes)}}}};
}

lsp_ext::TolmUpdatePositionsResponse tolm_update_positions(state::StateLock& lock, const ApplyEdit& apply,
                                                           const lsp_ext::TolmUpdatePositionsParams& params) {
    // Declared outside the locked block because the plan is used after the guard is gone. The
    // block ends before apply is called, so other requests are not held up while the editor
    // answers.
    PositionEditPlan plan;
    {
        auto guard = lock.write();
        helpers::root_check::warn_if_foreign_root(kTarget, "tolm/updatePositions", params.workspace_uri,
                                                  guard->workspace.root.as_str());
        plan = plan_position_updates(*guard, params.updates);
    }
    // Without edits the editor is not asked. An empty request then succeeds with a count of 0,
    // while one whose updates were all rejected returns their errors.
    if (!plan.edits.empty()) {
        const jsonrpc::Reply reply = apply(apply_edit_params(plan));
        if (!reply.ok()) return failed_apply(reply.error().message);
        const json& result = reply.result();
        // The answer's shape is checked before "applied" is read as a boolean, so an unexpected
        // reply becomes a reported failure instead of a JSON exception.
        if (!result.is_object() || !result.contains("applied") || !result["applied"].is_boolean()) {
            return failed_apply("unreadable answer to workspace/applyEdit: " + jsonrpc::dump_message(result));
        }
        if (!result["applied"].get<bool>()) {
            const auto reason = result.find("failureReason");
            // A reason that is absent, not a string or empty is replaced by a fixed text.
            const bool given = reason != result.end() && reason->is_string() && !reason->get<std::string>().empty();
            return failed_apply(given ? reason->get<std::string>() : std::string("edit not applied"));
        }
    }
    log::info(kTarget, "tolm/updatePositions: updated {} passage positions", plan.updated_count);
    lsp_ext::TolmUpdatePositionsResponse response;
    // One rejected update makes success false although the others were applied: of three updates
    // with one unknown passage, the count is 2 and one error is listed. Success is read before the
    // errors are moved out below.
    response.success = plan.errors.empty();
    response.updated_count = plan.updated_count;
    response.errors = std::move(plan.errors);
    return response;
}

}  // namespace tolm_server::handlers::graph

namespace tolm_server::state {

namespace {
// How long "tolm/updatePositions" waits for the editor to apply its edit.
constexpr std::chrono::seconds kApplyEditWait{60};
}  // namespace

lsp_ext::TolmGraphResponse ServerState::tolm_graph(const lsp_ext::TolmGraphParams& params) {
    return handlers::graph::tolm_graph(*inner, params);
}

lsp_ext::TolmUpdatePositionsResponse ServerState::tolm_update_positions(
    const lsp_ext::TolmUpdatePositionsParams& params) {
    auto apply = [this](const nlohmann::json& edit) -> jsonrpc::Reply {
        auto pending = client.send_request("workspace/applyEdit", edit);
        // The wait is bounded so that a silent editor cannot block this request forever. A timeout
        // becomes an error reply, which the handler reports like any other failed edit; once the
        // future is ready, get returns without waiting.
        if (pending.wait_for(kApplyEditWait) != std::future_status::ready) {
            return jsonrpc::ResponseError::internal_error(
                fmt::format("no answer to workspace/applyEdit within {} s", kApplyEditWait.count()));
        }
        return pending.get();
    };
    return handlers::graph::tolm_update_positions(*inner, apply, params);
}

}  // namespace tolm_server::state
