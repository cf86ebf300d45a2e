#include "server/incremental/publisher.hpp"

#include <algorithm>

#include "core/analysis/analysis_engine.hpp"
#include "server/logging.hpp"
#include "server/state.hpp"

namespace tolm_server::incremental {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::sync";

using tolm_core::analysis::AnalysisEngine;
using tolm_core::graph::DiagnosticKind;
using tolm_core::graph::GraphDiagnostic;
using handlers::helpers::position::LineIndex;

template <typename Map>
Map by_file(std::vector<GraphDiagnostic> findings) {
    Map out;
    for (auto& d : findings) {
        std::string file = d.file;
        out[file].push_back(std::move(d));
    }
    return out;
}

// Adds to `dirty` every file whose list differs between two groupings.
template <typename Map>
void differing_files(const Map& before, const Map& after, std::set<std::string>& dirty) {
    for (const auto& [file, list] : before) {
        auto it = after.find(file);
        if (it == after.end() || it->second != list) dirty.insert(file);
    }
    for (const auto& [file, list] : after) {
        if (!before.count(file)) dirty.insert(file);
    }
}

// A digest of a document's plugin diagnostics.
std::uint64_t digest(const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>& groups) {
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto mix_text = [&](std::string_view s) {
        mix(s.size());
        for (unsigned char c : s) mix(c);
    };
    // What the published list is made of: positions, codes and messages.
    for (const auto& group : groups) {
        if (group.diagnostics.empty()) continue;
        mix(group.base_offset);
        mix(group.diagnostics.size());
        for (const auto& d : group.diagnostics) {
            mix_text(d.message);
            mix_text(d.code);
            mix(d.start);
            mix(d.end);
            mix(d.severity);
        }
    }
    return h;
}

template <typename Map>
void append_from(const Map& map, const std::string& file, std::vector<GraphDiagnostic>& out) {
    if (auto it = map.find(file); it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

}  // namespace

std::uint64_t DiagnosticsPublisher::seen_generation() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void DiagnosticsPublisher::forget(const std::string& uri) {
    std::lock_guard lock(mutex_);
    if (auto it = documents_.find(uri); it != documents_.end()) {
        index_keys(uri, it->second.findings, sigils_, false);
        documents_.erase(it);
    }
}

void DiagnosticsPublisher::index_keys(const std::string& uri, const std::vector<GraphDiagnostic>& findings,
                                      const std::vector<char>&, bool add) {
    auto file = [&](std::unordered_map<std::string, std::set<std::string>>& index, const std::string& key) {
        if (add) {
            index[key].insert(uri);
        } else if (auto it = index.find(key); it != index.end()) {
            it->second.erase(uri);
            if (it->second.empty()) index.erase(it);
        }
    };
    for (const auto& d : findings) {
        switch (d.kind) {
            // A broken link's related locations are its own passage's links:
            // they move only with the documents holding that name.
            case DiagnosticKind::BrokenLink:
            case DiagnosticKind::UnreachablePassage:
            case DiagnosticKind::DuplicatePassageName:
                file(by_passage_name_, d.passage);
                break;
            case DiagnosticKind::UninitializedVariable:
                if (add) {
                    with_variable_reads_.insert(uri);
                } else {
                    with_variable_reads_.erase(uri);
                }
                break;
            default:
                break;
        }
    }
}

void DiagnosticsPublisher::publish(jsonrpc::Client& client, const state::ServerStateInner& inner,
                                   std::uint64_t generation, const PublishOptions& options) {
    std::lock_guard lock(mutex_);
    const auto& ws = inner.workspace;
    const auto format = ws.resolve_format();
    const auto* plugin = inner.format_registry.get(format);
    std::vector<char> sigils;
    if (plugin) {
        for (const auto& sigil : plugin->variable_sigils()) sigils.push_back(sigil.sigil);
    }
    const std::string start(ws.start_passage_name());
    const auto& severities = ws.config.diagnostics;

    // What changed since the last run.
    bool everything = !started_ || options.force_all || !ws.indexed || start != start_ ||
                      static_cast<int>(format) != format_ || sigils != sigils_ || severities != severities_;
    std::set<std::string> changed(options.forced.begin(), options.forced.end());
    std::set<std::string> names;
    bool reads = false;
    std::set<std::uint64_t> recorded;
    for (const auto& r : inner.changes.records()) {
        if (r.generation <= seen_ || r.generation > generation) continue;
        recorded.insert(r.generation);
        everything = everything || r.everything;
        changed.insert(r.documents.begin(), r.documents.end());
        names.insert(r.names.begin(), r.names.end());
        reads = reads || r.reads;
    }
    if (generation > seen_ && recorded.size() != generation - seen_) everything = true;
    seen_ = std::max(seen_, generation);

    auto in_story = [&](const std::string& uri) {
        return inner.open_documents.count(uri) != 0 || inner.format_diagnostics.count(uri) != 0;
    };

    // Findings about the whole story, linear in its passages.
    const auto facts = AnalysisEngine::story_facts(ws);
    auto story_data = by_file<FindingsByFile>(ws.validate_story_data());
    auto variable_findings =
        by_file<FindingsByFile>(handlers::helpers::diagnostics::format_variable_findings(ws, inner.format_registry));

    std::set<std::string> dirty;    // findings and list built again
    std::set<std::string> relisted;  // list built again
    differing_files(story_data_, story_data, dirty);
    differing_files(variable_findings_, variable_findings, dirty);
    related_.bind(ws, inner.open_documents);
    if (everything) {
        for (const auto& [uri, text] : inner.open_documents) dirty.insert(uri);
        for (const auto& [uri, groups] : inner.format_diagnostics) dirty.insert(uri);
        for (const auto& [uri, state] : documents_) dirty.insert(uri);
        related_.clear();
        format_digests_.clear();
        for (const auto& [uri, groups] : inner.format_diagnostics) format_digests_[uri] = digest(groups);
    } else {
        dirty.insert(changed.begin(), changed.end());
        for (const auto& uri : changed) related_.document_changed(uri);
        auto holders = [&](std::string_view name) {
            ws.for_each_passage_named(name, [&](const auto& document, const auto&, std::size_t) {
                dirty.insert(document.uri);
            });
        };
        for (const auto& name : names) holders(name);
        // Passages whose reachability flipped.
        const auto& g = ws.graph.graph();
        const std::size_t bound = std::max(facts.reachable.size(), reachable_.size());
        for (std::size_t n = 0; n < bound; ++n) {
            const char now = n < facts.reachable.size() ? facts.reachable[n] : 0;
            const char before = n < reachable_.size() ? reachable_[n] : 0;
            if (now != before && g.contains_node(static_cast<tolm_core::graph::NodeIndex>(n))) {
                holders(g.node(static_cast<tolm_core::graph::NodeIndex>(n)).name);
            }
        }
        // Plugin diagnostics that changed, whoever changed them.
        for (const auto& [uri, groups] : inner.format_diagnostics) {
            const std::uint64_t now = digest(groups);
            auto cached = format_digests_.find(uri);
            if (cached == format_digests_.end() || cached->second != now) {
                dirty.insert(uri);
                format_digests_[uri] = now;
            }
        }
        for (auto it = format_digests_.begin(); it != format_digests_.end();) {
            if (inner.format_diagnostics.count(it->first) == 0) {
                dirty.insert(it->first);
                it = format_digests_.erase(it);
            } else {
                ++it;
            }
        }
        // Lists whose related locations may have moved.
        for (const auto& name : names) {
            if (auto it = by_passage_name_.find(name); it != by_passage_name_.end()) {
                relisted.insert(it->second.begin(), it->second.end());
            }
        }
        if (reads) relisted.insert(with_variable_reads_.begin(), with_variable_reads_.end());
    }

    // Findings of the documents concerned; their own findings first, on
    // several threads when there are.
    std::vector<const tolm_core::document::Document*> analysed;
    for (const auto& uri : dirty) {
        if (!in_story(uri)) continue;
        if (const auto* document = ws.get_document(uri)) analysed.push_back(document);
    }
    std::vector<std::vector<GraphDiagnostic>> own_findings(analysed.size());
    const auto analyse = [&](std::size_t i) {
        own_findings[i] = AnalysisEngine::document_diagnostics(ws, *analysed[i], facts);
    };
    if (options.runner && analysed.size() > 1) {
        options.runner->run(analysed.size(), analyse);
    } else {
        for (std::size_t i = 0; i < analysed.size(); ++i) analyse(i);
    }
    std::size_t next_analysed = 0;
    for (const auto& uri : dirty) {
        if (!in_story(uri)) {
            if (auto it = documents_.find(uri); it != documents_.end()) {
                index_keys(uri, it->second.findings, sigils, false);
                documents_.erase(it);
            }
            continue;
        }
        std::vector<GraphDiagnostic> findings;
        append_from(story_data, uri, findings);
        if (next_analysed < analysed.size() && analysed[next_analysed]->uri == uri) {
            auto& own = own_findings[next_analysed++];
            findings.insert(findings.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
        }
        append_from(variable_findings, uri, findings);
        auto& state = documents_[uri];
        if (findings != state.findings) {
            index_keys(uri, state.findings, sigils, false);
            state.findings = std::move(findings);
            index_keys(uri, state.findings, sigils, true);
        }
        relisted.insert(uri);
    }

    if (!options.summary_for.empty() && log::enabled(log::Level::Trace, kTarget)) {
        std::size_t total = 0;
        for (const auto& [uri, state] : documents_) total += state.findings.size();
        log::trace(kTarget,
                   "did_change: analysis complete file={} diagnostic_count={} workspace_total_passages={} "
                   "workspace_total_documents={} graph_nodes={} graph_edges={}",
                   options.summary_for, total, ws.passage_count(), ws.document_count(), ws.graph.node_count(),
                   ws.graph.edge_count());
    }

    // The lists: the forced documents first, in their order.
    std::vector<std::string> order;
    std::set<std::string> forced;
    for (const auto& uri : options.forced) {
        if (forced.insert(uri).second && in_story(uri)) order.push_back(uri);
    }
    for (const auto& uri : relisted) {
        if (!forced.count(uri) && in_story(uri)) order.push_back(uri);
    }
    for (const auto& uri : order) {
        auto& state = documents_[uri];
        const LineIndex& lines = related_.lines(uri);
        std::vector<const GraphDiagnostic*> findings;
        findings.reserve(state.findings.size());
        for (const auto& d : state.findings) findings.push_back(&d);
        auto groups = inner.format_diagnostics.find(uri);
        auto list = diagnostics::build_document_diagnostics(
            lines, ws.get_document(uri), findings, groups == inner.format_diagnostics.end() ? nullptr : &groups->second,
            ws.config, sigils, related_, plugin, uri);
        // A full run does not keep the line indexes: each goes once its
        // document is listed (another's related location builds it again).
        if (everything) related_.drop_lines(uri);
        if (!options.force_all && !forced.count(uri) && state.was_sent && list == state.sent) continue;
        client.send_notification("textDocument/publishDiagnostics", diagnostics::publication(uri, list));
        state.sent = std::move(list);
        state.was_sent = true;
    }

    // Line indexes of every text are not worth keeping after a full run.
    if (everything) related_.drop_lines();
    started_ = true;
    reachable_ = facts.reachable;
    story_data_ = std::move(story_data);
    variable_findings_ = std::move(variable_findings);
    start_ = start;
    format_ = static_cast<int>(format);
    sigils_ = sigils;
    severities_ = severities;
}

}  // namespace tolm_server::incremental
