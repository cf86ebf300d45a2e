#pragma once
// Publication of every document's diagnostics, done again only where a model
// change can have altered them. The publisher remembers, per document, its
// workspace findings and the list last sent; after a change it analyses the
// documents the change touches (the changed documents, the documents holding
// passage names whose graph facts changed or whose reachability flipped, and
// the documents whose related locations moved), and sends a list only when
// it differs from the one the editor holds. The editor then holds exactly
// what a full analysis and publication would give it.
//
// Reachability, the story-data findings and the story format's variable
// findings are computed for the whole story on every run, in time linear in
// its passages. A write section that left no change record (see
// `ChangeLog`) makes the next run analyse everything.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/graph/diagnostic.hpp"
#include "core/workspace/config.hpp"
#include "server/concurrency/parallel.hpp"
#include "server/incremental/change_log.hpp"
#include "server/incremental/related_index.hpp"
#include "server/jsonrpc/client.hpp"

namespace tolm_server::state {
struct ServerStateInner;
}

namespace tolm_server::incremental {

struct PublishOptions {
    // Documents whose lists are sent even when unchanged (a document the
    // editor opened), first and in this order.
    std::vector<std::string> forced;
    // Documents listed next, in this order (the documents an edit was
    // about); like every other, a list goes out only when it differs from
    // the one the editor holds.
    std::vector<std::string> first;
    // Send every document's list (a finished indexing).
    bool force_all = false;
    // Write the trace lines of a change (analysis summary) for this URI.
    std::string summary_for;
    // Threads to analyse the documents on (a finished indexing has them).
    concurrency::ParallelRunner* runner = nullptr;
};

// What a change touched that related locations follow: passage names and
// variable reads.
struct ListKeys {
    const std::set<std::string>& names;
    bool reads = false;
};

class DiagnosticsPublisher {
public:
    // Runs under the read side of the state lock, `generation` being that
    // guard's generation; sends through `client`. Runs of several threads
    // take turns.
    void publish(jsonrpc::Client& client, const state::ServerStateInner& inner, std::uint64_t generation,
                 const PublishOptions& options);
    // Forgets what was sent for `uri` (its list was cleared by other means).
    void forget(const std::string& uri);
    // The generation of the last run; change records up to it are spent.
    std::uint64_t seen_generation() const;

private:
    struct DocumentState {
        std::vector<tolm_core::graph::GraphDiagnostic> findings;
        std::vector<diagnostics::PublishedDiagnostic> sent;
        bool was_sent = false;
        // The structural findings of each passage of the document, in file
        // order, while `passages_known`: an edit analyses only the passages
        // it touched or whose facts it changed.
        std::vector<std::vector<tolm_core::graph::GraphDiagnostic>> by_passage;
        bool passages_known = false;
        // The documents the related locations of `sent` point into.
        std::set<std::string> related_into;
        // How `sent` is made: the entries of `findings` (those whose
        // severity is not off), of the format diagnostics, then of the
        // findings that depend on other files.
        std::size_t sent_findings = 0;
        std::size_t sent_format = 0;
        bool sent_parts_known = false;
        // The text of `sent`, kept for the documents an editor event is
        // about, which get their list even when it did not change.
        std::string sent_text;
    };

    using FindingsByFile = std::map<std::string, std::vector<tolm_core::graph::GraphDiagnostic>, std::less<>>;

    void index_keys(const std::string& uri, const std::vector<tolm_core::graph::GraphDiagnostic>& findings,
                    const std::vector<char>& sigils, bool add);
    // Records how the sent list of a document is made.
    static void note_parts(DocumentState& state, const tolm_core::workspace::TolmConfig& config,
                           const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* groups);
    // Brings the sent list of a document of which one part was parsed again
    // up to date, making anew only the entries that part or the change's
    // keys may have changed; `modified` tells whether the list changed.
    // False (nothing done) when the list's make-up does not allow it.
    bool relist_spliced(DocumentState& state, const ModelChange::Splice& splice, const ListKeys& keys,
                        const handlers::helpers::position::LineIndex& lines,
                        const tolm_core::workspace::Workspace& ws,
                        const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* groups,
                        const std::vector<char>& sigils, const tolm_formats::plugin::FormatPlugin* plugin,
                        const std::string& uri, bool& modified);
    // Files the sent list of `uri` under the documents its related
    // locations point into.
    void index_related(const std::string& uri, std::set<std::string> into);
    void erase_document(const std::string& uri);

    mutable std::mutex mutex_;
    bool started_ = false;
    std::uint64_t seen_ = 0;
    std::string start_;
    int format_ = -1;
    std::vector<char> sigils_;
    std::map<std::string, tolm_core::workspace::DiagnosticSeverity> severities_;
    std::vector<char> reachable_;
    std::uint64_t reach_digest_ = 0;
    FindingsByFile story_data_;
    FindingsByFile variable_findings_;
    std::unordered_map<std::string, std::uint64_t> format_digests_;
    std::unordered_map<std::string, DocumentState> documents_;
    RelatedIndex related_;
    // Documents whose findings have related locations under each key.
    std::unordered_map<std::string, std::set<std::string>> by_passage_name_;
    std::set<std::string> with_variable_reads_;
    // Documents whose sent lists have related locations in each document:
    // an edit of it may move them.
    std::unordered_map<std::string, std::set<std::string>> related_from_;
};

}  // namespace tolm_server::incremental
