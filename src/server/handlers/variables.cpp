/*
 * Answers two requests about story variables from the state behind the lock, and builds the
 * variable lists of a single passage. The flow request asks the format's plugin for its variable
 * tree and converts it node by node into the protocol's types, all under one read guard. The watch
 * request copies what it needs under the guard, lets the guard go, and then combines the story's
 * dataflow with the passage's own operations. The passage list builders take no lock and work on
 * the workspace and open documents their caller passes in. The converters take their input by
 * value and move the strings out of it.
 */
#include "server/handlers/variables.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "server/handlers/helpers/story_dataflow.hpp"
#include "server/handlers/helpers/root_check.hpp"

namespace tolm_server::handlers::variables {

namespace types = tolm_formats::types;
using tolm_formats::plugin::FormatPlugin;

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::variables";

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t u32(std::size_t value) { return static_cast<std::uint32_t>(std::min<std::size_t>(value, UINT32_MAX)); }

// The format's plugin when it tracks variables at all.
const FormatPlugin* tracking_plugin(const state::ServerStateInner& state) {
    // A format without a registered plugin and a plugin that does not track variables both end as
    // null, so callers need one test for the two cases.
    const FormatPlugin* plugin = state.format_registry.get(state.workspace.resolve_format());
    if (!plugin) return nullptr;
    if (!tolm_formats::plugin::tracks_variables(*plugin)) return nullptr;
    return plugin;
}

std::vector<lsp_ext::TolmVariableLocation> convert_locations(std::vector<types::VariableUsageLocation> locations) {
    std::vector<lsp_ext::TolmVariableLocation> out;
    out.reserve(locations.size());
    for (auto& l : locations) {
        lsp_ext::TolmVariableLocation location;
        location.passage_name = std::move(l.passage_name);
        location.file_uri = std::move(l.file_uri);
        location.is_write = l.is_write;
        location.line = l.line;
        // A location without a span keeps its line, and the output span stays unset.
        if (l.span) location.span = std::pair{u32(l.span->start), u32(l.span->end)};
        out.push_back(std::move(location));
    }
    return out;
}

lsp_ext::TolmVariableReference convert_reference(types::PassageVarRef ref) {
    lsp_ext::TolmVariableReference out;
    out.variable_name = std::move(ref.variable_name);
    out.is_write = ref.is_write;
    out.line = ref.line;
    out.file_uri = std::move(ref.file_uri);
    out.passage_name = std::move(ref.passage_name);
    // The span is taken over only when both ends are known; a lone start or end is dropped, so no
    // half-filled span goes out.
    if (ref.span_start && ref.span_end) {
        out.span_start = u32(*ref.span_start);
        out.span_end = u32(*ref.span_end);
    }
    return out;
}

// Unlike `tracking_plugin`, this does not ask whether the plugin tracks variables; the passage
// list builders pass on whatever the plugin extracts.
const FormatPlugin* format_plugin(const tolm_core::workspace::Workspace& workspace,
                                  const tolm_formats::plugin::FormatRegistry& registry) {
    return registry.get(workspace.resolve_format());
}

}  // namespace

// Recurses in two ways, through `convert_properties` for the named children and directly for the
// element shape, so the call depth follows the nesting of the tree.
lsp_ext::TolmVariableProperty convert_property_node(types::VariablePropertyNode node) {
    lsp_ext::TolmVariableProperty out;
    out.name = std::move(node.name);
    out.full_name = std::move(node.full_name);
    out.state_path = std::move(node.state_path);
    out.written_in = convert_locations(std::move(node.written_in));
    out.read_in = convert_locations(std::move(node.read_in));
    out.properties = convert_properties(std::move(node.properties));
    out.kind = std::string(types::to_string(node.kind));
    if (node.element_shape) out.element_shape = convert_property_node(std::move(*node.element_shape));
    out.coverage = std::move(node.coverage);
    return out;
}

std::vector<lsp_ext::TolmVariableProperty> convert_properties(std::vector<types::VariablePropertyNode> nodes) {
    std::vector<lsp_ext::TolmVariableProperty> out;
    out.reserve(nodes.size());
    for (auto& node : nodes) out.push_back(convert_property_node(std::move(node)));
    return out;
}

lsp_ext::TolmVariableFlowResponse tolm_variable_flow(state::StateLock& lock,
                                                     const lsp_ext::TolmVariableFlowParams& params) {
    // Held until the return, because the plugin reads the open documents and the workspace while
    // it builds the tree.
    auto guard = lock.read();
    // The handler does not branch on this check: a request that names another root is still
    // answered from this workspace.
    helpers::root_check::warn_if_foreign_root(kTarget, "tolm/variableFlow", params.workspace_uri,
                                              guard->workspace.root.as_str());
    lsp_ext::TolmVariableFlowResponse response;
    const FormatPlugin* plugin = tracking_plugin(*guard);
    if (!plugin) return response;
    const state::DocumentCache sources(guard->open_documents);
    auto tree = plugin->build_variable_tree(sources, guard->workspace);
    response.variables.reserve(tree.size());
    for (auto& node : tree) {
        lsp_ext::TolmVariableInfo info;
        info.name = std::move(node.name);
        info.state_path = std::move(node.state_path);
        info.is_temporary = node.is_temporary;
        info.written_in = convert_locations(std::move(node.written_in));
        info.read_in = convert_locations(std::move(node.read_in));
        info.initialized_at_start = node.initialized_at_start;
        info.is_unused = node.is_unused;
        info.properties = convert_properties(std::move(node.properties));
        info.kind = std::string(types::to_string(node.kind));
        if (node.element_shape) info.element_shape = convert_property_node(std::move(*node.element_shape));
        response.variables.push_back(std::move(info));
    }
    return response;
}

lsp_ext::TolmWatchVariablesResponse tolm_watch_variables(state::StateLock& lock,
                                                         const lsp_ext::TolmWatchVariablesParams& params) {
    lsp_ext::TolmWatchVariablesResponse response;
    // Set before the early returns, so an answer with empty lists still names the passage that was
    // asked about.
    response.at_passage = params.at_passage;
    // What the answer needs of the state, taken under the lock; the dataflow
    // may be computed after it is let go.
    std::string uri;
    std::vector<tolm_core::passage::VarOp> ops, by_span;  // in the passage's order, and by span
    std::optional<helpers::story_dataflow::Pending> pending;
    {
        auto guard = lock.read();
        const auto& workspace = guard->workspace;
        helpers::root_check::warn_if_foreign_root(kTarget, "tolm/watchVariables", params.workspace_uri,
                                                  workspace.root.as_str());
        if (!tracking_plugin(*guard)) return response;
        const auto found = workspace.find_passage(params.at_passage);
        if (!found) return response;
        uri = found->first->uri;
        // Copied, as are the operations below that come as pointers, because the passage belongs
        // to the workspace and may change once the guard is gone.
        ops = found->second->var_ops;
        for (const auto* op : found->second->vars_sorted_by_span()) by_span.push_back(*op);
        // An optional, so that it can be built from the guard inside this block and still be there
        // after the block.
        pending.emplace(guard);
    }
    const auto flow = pending->get();

    const auto passes = [&](std::string_view name) {
        if (!params.filter) return true;
        return std::find(params.filter->begin(), params.filter->end(), name) != params.filter->end();
    };
    // Every entry carries the URI of the watched passage's document, also for a variable that was
    // set in another passage.
    const auto watch = [&](std::string_view name, std::optional<std::string> last_written_in) {
        return lsp_ext::TolmWatchVariable{std::string(name), false, uri, std::move(last_written_in)};
    };

    // The flow may have no state for this passage; `names` is then given a null entry set.
    const auto* state = flow->find(params.at_passage);
    const auto entry = flow->names(state ? state->entry : nullptr);
    for (const auto name : entry) {
        if (passes(name)) response.initialized_at_entry.push_back(watch(name, std::nullopt));
    }
    // One entry per operation, without merging: a variable read twice in the passage is listed
    // twice.
    for (const auto& op : ops) {
        if (op.is_temporary || !passes(op.name)) continue;
        if (op.is_write) {
            response.written_in_passage.push_back(watch(op.name, params.at_passage));
        } else {
            response.read_in_passage.push_back(watch(op.name, std::nullopt));
        }
    }
    // Starts from all names set on entry, before any filtering, and holds views rather than
    // copies, so `entry` and `by_span` must stay unchanged while it is in use.
    std::unordered_set<std::string_view> known(entry.begin(), entry.end());
    // Span order decides the result. With `x` not set on entry, a read at 10 and a write at 20
    // report the read; a write at 5 and a read at 10 report nothing. A read does not add its name,
    // so each further read before the first write is reported too. Skipping filtered writes is
    // harmless, since the reads of the same name are skipped as well.
    for (const auto& op : by_span) {
        if (op.is_temporary || !passes(op.name)) continue;
        if (op.is_write) {
            known.insert(op.name.view());
        } else if (!known.contains(op.name.view())) {
            response.potentially_uninitialized.push_back(watch(op.name, std::nullopt));
        }
    }
    return response;
}

// Takes no lock itself: the caller must keep the workspace and the open documents unchanged during
// the call.
std::vector<lsp_ext::TolmVariableReference> build_passage_variable_references(
    const tolm_core::workspace::Workspace& workspace, const tolm_formats::plugin::FormatRegistry& registry,
    const OpenDocuments& open_documents, std::string_view passage_name) {
    std::vector<lsp_ext::TolmVariableReference> out;
    const FormatPlugin* plugin = format_plugin(workspace, registry);
    if (!plugin) return out;
    const state::DocumentCache sources(open_documents);
    for (auto& ref : plugin->extract_passage_variable_refs(sources, workspace, passage_name)) {
        out.push_back(convert_reference(std::move(ref)));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.line != b.line) return a.line < b.line;
        return a.variable_name < b.variable_name;
    });
    return out;
}

std::vector<lsp_ext::TolmTemporaryVariable> build_passage_temporary_variables(
    const tolm_core::workspace::Workspace& workspace, const tolm_formats::plugin::FormatRegistry& registry,
    const OpenDocuments& open_documents, std::string_view passage_name) {
    std::vector<lsp_ext::TolmTemporaryVariable> out;
    const FormatPlugin* plugin = format_plugin(workspace, registry);
    if (!plugin) return out;
    const state::DocumentCache sources(open_documents);
    for (auto& summary : plugin->extract_passage_temp_variables(sources, workspace, passage_name)) {
        lsp_ext::TolmTemporaryVariable variable;
        variable.name = std::move(summary.name);
        // The counts are the plugin's own and are not recomputed from the references, which stay
        // in the plugin's order here instead of being sorted by line.
        variable.write_count = summary.write_count;
        variable.read_count = summary.read_count;
        for (auto& ref : summary.references) variable.references.push_back(convert_reference(std::move(ref)));
        out.push_back(std::move(variable));
    }
    return out;
}

}  // namespace tolm_server::handlers::variables

namespace tolm_server::state {

lsp_ext::TolmVariableFlowResponse ServerState::tolm_variable_flow(const lsp_ext::TolmVariableFlowParams& params) {
    return handlers::variables::tolm_variable_flow(*inner, params);
}

lsp_ext::TolmWatchVariablesResponse ServerState::tolm_watch_variables(
    const lsp_ext::TolmWatchVariablesParams& params) {
    return handlers::variables::tolm_watch_variables(*inner, params);
}

}  // namespace tolm_server::state
