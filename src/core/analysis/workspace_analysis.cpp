// The analysis entry points that take a whole workspace.
#include "core/analysis/analysis_engine.hpp"
#include "core/workspace/workspace.hpp"

#include <algorithm>

namespace tolm_core::analysis {

using graph::GraphDiagnostic;

// The refs hold pointers into the documents' passage vectors, not copies, so they must be used up
// before those passages are changed or destroyed.
std::vector<PassageRef> passage_refs(const workspace::Workspace& workspace) {
    std::vector<PassageRef> refs;
    refs.reserve(workspace.passage_count());
    for (const auto& [uri, doc] : workspace.document_map()) {
        for (const auto& p : doc.passages) refs.push_back({uri, &p});
    }
    return refs;
}

// Joins the findings of two levels: those on the story data come first, then each document's own,
// grouped by check.
std::vector<GraphDiagnostic> AnalysisEngine::analyze(const workspace::Workspace& workspace) {
    std::vector<GraphDiagnostic> out = workspace.validate_story_data();
    // Marks where the story data findings end. With 2 of them the sort below starts at index 2, so
    // they stay in front whatever their rank.
    const std::size_t story_data = out.size();
    // Worked out once before the loop, as each document is checked against the same facts about
    // the whole story.
    const StoryFacts facts = story_facts(workspace);
    for (const auto& document : workspace.documents()) {
        auto found = document_diagnostics(workspace, document, facts);
        out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    // Check by check; documents keep their walking order inside each check.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(story_data), out.end(),
                     [](const GraphDiagnostic& a, const GraphDiagnostic& b) {
                         // Only the rank is compared, so findings of one check count as equal and
                         // keep the order in which they were appended.
                         return check_rank(a.kind) < check_rank(b.kind);
                     });
    return out;
}

// The format's findings go in after `analyze` has sorted its own, so they take no part in the
// ranking and stay last, in the order given.
std::vector<GraphDiagnostic> AnalysisEngine::analyze_with_format_diagnostics(
    const workspace::Workspace& workspace, std::vector<GraphDiagnostic> format_diagnostics) {
    auto out = analyze(workspace);
    out.insert(out.end(), std::make_move_iterator(format_diagnostics.begin()),
               std::make_move_iterator(format_diagnostics.end()));
    return out;
}

PassageVarDataMap AnalysisEngine::collect_passage_data(const workspace::Workspace& workspace) {
    return collect_passage_data(passage_refs(workspace));
}

// The workspace is ignored: the result depends on `passage_data` alone, which must have been
// collected before.
VarNameSet AnalysisEngine::collect_special_passage_initializers(const workspace::Workspace&,
                                                                const PassageVarDataMap& passage_data) {
    return collect_special_passage_initializers(passage_data);
}

// Only the workspace's graph is read here; what the passages do with variables comes in through
// `passage_data`.
PassageFlowMap AnalysisEngine::run_dataflow(const workspace::Workspace& workspace, std::string_view start,
                                            const PassageVarDataMap& passage_data, const VarNameSet& seed) {
    return run_dataflow(workspace.graph, start, passage_data, seed);
}

// Forwards to the overload above, so equal arguments give the same flow map through either name.
PassageFlowMap AnalysisEngine::run_dataflow_from_engine(const workspace::Workspace& workspace,
                                                        std::string_view start,
                                                        const PassageVarDataMap& passage_data,
                                                        const VarNameSet& seed) {
    return run_dataflow(workspace, start, passage_data, seed);
}

}  // namespace tolm_core::analysis
