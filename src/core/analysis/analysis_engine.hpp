#pragma once
// Workspace-wide checks of a story's structure and the forward dataflow of
// story variables over the passage graph. Stateless: every call recomputes
// from what it is given.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/graph/diagnostic.hpp"
#include "core/graph/passage_graph.hpp"
#include "core/passage.hpp"

namespace tolm_core::workspace {
class Workspace;
}
namespace tolm_core::document {
struct Document;
}

namespace tolm_core::analysis {

// One passage of the story with the URI text of its document. Lists of
// these come in document order, each document's passages in file order.
struct PassageRef {
    std::string_view file;
    const passage::Passage* passage = nullptr;
};

using VarNameSet = std::unordered_set<std::string>;

struct PassageVarData {
    std::string file;
    std::vector<passage::VarOp> var_ops;  // ordered by span start (stable)
    VarNameSet writes;                    // non-temporary writes
    VarNameSet reads;                     // non-temporary reads
    bool contributes_variables = false;
    bool is_special = false;
};

struct PassageFlowState {
    VarNameSet initialized_at_entry;
    VarNameSet initialized_at_exit;
    bool operator==(const PassageFlowState&) const = default;
};

using PassageVarDataMap = std::unordered_map<std::string, PassageVarData>;
using PassageFlowMap = std::unordered_map<std::string, PassageFlowState>;

inline constexpr std::size_t kComplexPassageLinkThreshold = 6;
inline constexpr std::size_t kLargePassageWordThreshold = 500;

// The words of a passage: maximal runs of non-white-space characters in its
// raw-text blocks (other blocks count none).
std::size_t word_count(const passage::Passage& p);

// Whether the passage gets the finding that it has no content: an ordinary
// passage whose text is blank.
bool has_no_content(const passage::Passage& p);

// Whether the passage gets the finding that it is a dead end: an ordinary
// passage that leads nowhere, by a link of its own or an edge of its name's
// node, and that no include shows inside another passage.
bool is_dead_end(const workspace::Workspace& workspace, const passage::Passage& p);

// The messages of the InvalidPassageName findings a passage named `name`
// (no metadata passage) gets in the workspace's story: white space at an
// end, or link markup in the name; empty when it gets none.
std::vector<std::string> invalid_name_messages(const workspace::Workspace& workspace, const std::string& name);

// Every passage of the workspace in walking order: documents in the
// workspace's order, each document's passages in file order.
std::vector<PassageRef> passage_refs(const workspace::Workspace& workspace);

// Position of a structural finding's check in the fixed order of the checks.
int check_rank(graph::DiagnosticKind kind);

// What the checks of single documents share: the start passage and which
// graph nodes it reaches (one flag per node index).
struct StoryFacts {
    std::string start;
    std::vector<char> reachable;
};

class AnalysisEngine {
public:
    // --- per document ---
    static StoryFacts story_facts(const workspace::Workspace& workspace);
    // The structural findings filed under one document, in the order of the
    // checks (broken links, unreachable passages, duplicate names, empty
    // passages, dead ends, passage names, complexity, length, start without
    // choices) and, inside each check, in the document's passage order.
    // Findings about a passage name (broken links, unreachability,
    // duplicates) go to the document of its first passage in walking order.
    // Costs the size of the document and of the passages named like its own.
    static std::vector<graph::GraphDiagnostic> document_diagnostics(const workspace::Workspace& workspace,
                                                                    const document::Document& document,
                                                                    const StoryFacts& facts);
    // The findings of one passage of `document` in the order of the checks:
    // what `document_diagnostics` files for it. `first_of_name`: no passage
    // before it in its document bears its name.
    static std::vector<graph::GraphDiagnostic> passage_diagnostics(const workspace::Workspace& workspace,
                                                                   const document::Document& document,
                                                                   const passage::Passage& passage,
                                                                   bool first_of_name, const StoryFacts& facts);

    // --- on a workspace ---
    // The StoryData findings of the workspace, then every structural check:
    // the findings of `document_diagnostics` check by check, documents in
    // walking order inside each check.
    static std::vector<graph::GraphDiagnostic> analyze(const workspace::Workspace& workspace);
    // `analyze` followed by the story format's diagnostics in their order.
    static std::vector<graph::GraphDiagnostic> analyze_with_format_diagnostics(
        const workspace::Workspace& workspace, std::vector<graph::GraphDiagnostic> format_diagnostics);
    static PassageVarDataMap collect_passage_data(const workspace::Workspace& workspace);
    static VarNameSet collect_special_passage_initializers(const workspace::Workspace& workspace,
                                                           const PassageVarDataMap& passage_data);
    // Walks the workspace's graph from `start`.
    static PassageFlowMap run_dataflow(const workspace::Workspace& workspace, std::string_view start,
                                       const PassageVarDataMap& passage_data, const VarNameSet& seed);
    static PassageFlowMap run_dataflow_from_engine(const workspace::Workspace& workspace, std::string_view start,
                                                   const PassageVarDataMap& passage_data, const VarNameSet& seed);

    // --- variable dataflow ---
    static PassageVarDataMap collect_passage_data(const std::vector<PassageRef>& passages);
    // The seed: writes of special passages that contribute variables.
    // Callers may add the story format's own seed variables to it.
    static VarNameSet collect_special_passage_initializers(const PassageVarDataMap& passage_data);
    // Which variables are set on entering and leaving every passage (every
    // node that is no metadata passage): what every path from `start` sets,
    // the start entering with `seed`. Passages the walk from `start` does not
    // reach enter with `seed` too, except the special passages that set it
    // up (those contributing variables, startup, script and stylesheet
    // passages), which enter with nothing.
    static PassageFlowMap run_dataflow(const graph::PassageGraph& graph, std::string_view start,
                                       const PassageVarDataMap& passage_data, const VarNameSet& seed);
};

}  // namespace tolm_core::analysis
