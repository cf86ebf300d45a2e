// The workspace-wide look-ups of the hover recognisers, from the state's
// derived cache or built directly.
#include "server/handlers/hover.hpp"

namespace tolm_server::handlers::hover {

namespace {

using helpers::incoming_links::IncomingLinkIndex;
using helpers::variable_uses::VariableUseIndex;
using tolm_formats::types::VariableDiagnostic;

// The derived-cache slot of the variable diagnostics (a type of its own, so
// that it never shares a slot with another list of diagnostics).
struct VariableDiagnosticList {
    std::vector<VariableDiagnostic> items;
};

// A null plugin, or one that reports no variable diagnostics, gives an empty list, so callers need
// no test of their own. The null test has to stand first, as the plugin is dereferenced right
// after it.
std::vector<VariableDiagnostic> compute_diagnostics(const Workspace& workspace, const FormatPlugin* plugin) {
    if (!plugin || !plugin->reports_variable_diagnostics()) return {};
    const auto registry = plugin->build_state_variable_registry(workspace);
    return plugin->compute_variable_diagnostics(workspace, workspace.start_passage_name(), registry);
}

}  // namespace

WorkspaceIndexes::WorkspaceIndexes(const Workspace& workspace, const FormatPlugin* plugin)
    : workspace_(workspace), plugin_(plugin) {}

// The cache is held as a bare pointer to the caller's object, so it must outlive this one. The
// generation is handed to the cache with each look-up below.
WorkspaceIndexes::WorkspaceIndexes(const Workspace& workspace, const FormatPlugin* plugin,
                                   const concurrency::DerivedCache& cache, std::uint64_t generation,
                                   const VariableUseIndex* kept_variable_uses)
    : workspace_(workspace),
      plugin_(plugin),
      cache_(&cache),
      generation_(generation),
      kept_variable_uses_(kept_variable_uses) {}

const IncomingLinkIndex& WorkspaceIndexes::incoming() const {
    if (!incoming_) {
        // One builder serves both paths: the cache receives it as a callback, while without a
        // cache it runs at once and its result is held here.
        auto build = [this] { return IncomingLinkIndex::build(workspace_); };
        incoming_ = cache_ ? cache_->get<IncomingLinkIndex>(generation_, build)
                           : std::make_shared<const IncomingLinkIndex>(build());
    }
    // The reference points into the object that incoming_ shares, so it is good for as long as
    // that pointer is held.
    return *incoming_;
}

const VariableUseIndex& WorkspaceIndexes::variable_uses() const {
    // An index handed in by the caller wins over both the cache and a fresh build. It is returned
    // as it is, without a check against the generation.
    if (kept_variable_uses_) return *kept_variable_uses_;
    if (!variable_uses_) {
        auto build = [this] { return VariableUseIndex::build(workspace_); };
        variable_uses_ = cache_ ? cache_->get<VariableUseIndex>(generation_, build)
                                : std::make_shared<const VariableUseIndex>(build());
    }
    return *variable_uses_;
}

const std::vector<VariableDiagnostic>& WorkspaceIndexes::variable_diagnostics() const {
    if (!variable_diagnostics_) {
        if (cache_) {
            auto list = cache_->get<VariableDiagnosticList>(generation_, [this] {
                return VariableDiagnosticList{compute_diagnostics(workspace_, plugin_)};
            });
            // The aliasing constructor shares ownership of the whole list but points at its items.
            // The vector is not copied, and the list stays alive while this pointer does.
            variable_diagnostics_ = std::shared_ptr<const std::vector<VariableDiagnostic>>(list, &list->items);
        } else {
            variable_diagnostics_ =
                std::make_shared<const std::vector<VariableDiagnostic>>(compute_diagnostics(workspace_, plugin_));
        }
    }
    return *variable_diagnostics_;
}

}  // namespace tolm_server::handlers::hover
