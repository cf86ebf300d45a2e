/*
 * Builds the statistics of a whole story in one walk over its passages, followed by a finishing
 * stage. The walk fills local tallies (word and out-link lists, tag totals, variable names, writes
 * per passage) and some response counters directly. The finishing stage turns the tallies into
 * averages, adds counts from the workspace diagnostics and measures from the link graph, and
 * derives the balance ratios last, since they read response fields set earlier. One read guard
 * covers both stages, so the graph, the passages and the diagnostics are read from the same state.
 */
#include "server/handlers/profile.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/analysis/analysis_engine.hpp"
#include "core/script_file.hpp"
#include "core/text.hpp"
#include "server/handlers/helpers/derived_analysis.hpp"
#include "server/handlers/helpers/graph.hpp"
#include "server/handlers/helpers/root_check.hpp"

namespace tolm_server::handlers::profile {

using tolm_core::graph::DiagnosticKind;
using tolm_core::passage::Passage;

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::profile";

// Gives 0 for a zero denominator, so that an empty story yields plain zeros instead of NaN or
// infinity.
double ratio(double numerator, double denominator) { return denominator == 0.0 ? 0.0 : numerator / denominator; }

// The hint kinds count the same as the firm ones. A kind not listed here falls to the default and
// is left out of the variable issue count without any notice, so a new variable kind has to be
// added by hand.
bool is_variable_issue(DiagnosticKind kind) {
    switch (kind) {
        case DiagnosticKind::UninitializedVariable:
        case DiagnosticKind::UnusedVariable:
        case DiagnosticKind::RedundantWrite:
        case DiagnosticKind::VariableAvailabilityHint:
        case DiagnosticKind::UnusedVariableHint:
        case DiagnosticKind::RedundantWriteHint:
        case DiagnosticKind::UnknownPropertyHint:
            return true;
        default:
            return false;
    }
}

// Running sums for one tag, divided into averages only after the walk. The sums are 64 bits wide
// because they add up many 32-bit counts.
struct TagTotals {
    std::uint32_t passages = 0;
    std::uint64_t words = 0;
    std::uint64_t out_links = 0;
};

// The trimmed text of the first StoryTitle passage whose first block is a
// non-blank raw-text block; documents in workspace order.
std::optional<std::string> story_name(const tolm_core::workspace::Workspace& workspace) {
    for (const auto& document : workspace.documents()) {
        const Passage* title = document.story_title();
        if (!title || title->blocks.empty()) continue;
        // Null when the first block is of another kind; the search then goes on with the next
        // document, as it does for a blank title.
        const auto* text = std::get_if<tolm_core::passage::TextBlock>(&title->blocks.front());
        if (!text) continue;
        const std::string_view trimmed = tolm_core::text::trim(text->text);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

}  // namespace

// `words` is taken by value because it gets sorted here; `out_links` is only summed and counted,
// so its order does not matter. An empty list skips its block and leaves those metrics at their
// initial values.
lsp_ext::TolmComplexityMetrics complexity_metrics(std::vector<std::uint32_t> words,
                                                  const std::vector<std::uint32_t>& out_links) {
    lsp_ext::TolmComplexityMetrics metrics;
    if (!words.empty()) {
        const double n = static_cast<double>(words.size());
        metrics.avg_word_count = static_cast<double>(std::accumulate(words.begin(), words.end(), std::uint64_t{0})) / n;
        // The median, the maximum and the search for the minimum below all rely on ascending
        // order.
        std::sort(words.begin(), words.end());
        const std::size_t mid = words.size() / 2;
        // With an even count the two middle values are averaged: for 10, 20, 40, 100, `mid` is 2
        // and the median is (20 + 40) / 2 = 30.
        metrics.median_word_count = words.size() % 2 == 1
                                        ? words[mid]
                                        : (static_cast<double>(words[mid - 1]) + static_cast<double>(words[mid])) / 2.0;
        metrics.max_word_count = words.back();
        const auto nonzero = std::find_if(words.begin(), words.end(), [](std::uint32_t w) { return w != 0; });
        // Passages without words are passed over: 0, 0, 5 gives a minimum of 5, and 0 comes out
        // only when no passage has a word.
        metrics.min_word_count = nonzero == words.end() ? 0 : *nonzero;
    }
    if (!out_links.empty()) {
        const double n = static_cast<double>(out_links.size());
        metrics.avg_out_links =
            static_cast<double>(std::accumulate(out_links.begin(), out_links.end(), std::uint64_t{0})) / n;
        // Sample deviation, dividing by n - 1, which would be zero for a single entry. For 1 and 3
        // the average is 2, the squares add up to 2, and the result is the root of 2 / 1, about
        // 1.41.
        if (out_links.size() >= 2) {
            double squares = 0.0;
            for (std::uint32_t o : out_links) squares += std::pow(o - metrics.avg_out_links, 2);
            metrics.out_links_stddev = std::sqrt(squares / (n - 1.0));
        }
        metrics.complex_passage_count = static_cast<std::uint32_t>(
            std::count_if(out_links.begin(), out_links.end(), [](std::uint32_t o) {
                return o > tolm_core::analysis::kComplexPassageLinkThreshold;
            }));
    }
    return metrics;
}

lsp_ext::TolmProfileResponse tolm_profile(state::StateLock& lock, const lsp_ext::TolmProfileParams& params) {
    auto guard = lock.read();
    const auto& workspace = guard->workspace;
    helpers::root_check::warn_if_foreign_root(kTarget, "tolm/profile", params.workspace_uri, workspace.root.as_str());
    const auto& graph = workspace.graph;
    const auto& g = graph.graph();
    // Returns the out-degree first and the in-degree second, the order in which the walk unpacks
    // them. A name without a node in the graph counts as having no links.
    const auto degrees = [&](const Passage& p) -> std::pair<std::uint32_t, std::uint32_t> {
        const auto n = graph.node_index(p.name);
        if (!n) return {0, 0};
        return {g.out_degree(*n), g.in_degree(*n)};
    };

    lsp_ext::TolmProfileResponse response;
    std::vector<std::uint32_t> words_list;
    std::vector<std::uint32_t> out_list;
    std::uint32_t orphans = 0;
    std::vector<std::pair<std::string, TagTotals>> tags;  // in order of first appearance
    // Maps a tag to its index in `tags`. An index stays valid when the vector grows, where a
    // pointer to an element would not.
    std::unordered_map<std::string, std::size_t> tag_slot;
    std::unordered_set<std::string> variables;
    tolm_core::graph::NameListMap writes;

    // The story variables a passage uses; those it writes.
    const auto note_variables = [&](const Passage& p) {
        // Temporary variables are left out of both results. A variable written twice in the
        // passage is listed twice here, but counts once in `variables`.
        std::vector<std::string> written;
        for (const auto& op : p.var_ops) {
            if (op.is_temporary) continue;
            variables.insert(op.name);
            if (op.is_write) written.push_back(op.name);
        }
        return written;
    };
    // Each passage name counts once, by its first passage in walking order:
    // the one the graph's node stands for.
    std::unordered_set<std::string_view> seen;
    std::uint32_t passages = 0;
    for (const auto& document : workspace.documents()) {
        // A script file is no passage of the story; the variables its code
        // uses are the story's.
        const bool script = tolm_core::is_script_file(document.uri);
        for (const Passage& p : document.passages) {
            if (script) {
                // The returned writes are dropped, so script code adds to the variable count but
                // not to the game loop search. Skipping ahead before `seen` is touched also keeps
                // a script's name from hiding a story passage of the same name.
                note_variables(p);
                continue;
            }
            // The views in `seen` point into the passages' own names, which the read guard keeps
            // in place. A later passage with a repeated name adds nothing, not even its tags or
            // variables.
            if (!seen.insert(p.name).second) continue;
            ++passages;
            const auto words = static_cast<std::uint32_t>(tolm_core::analysis::word_count(p));
            const auto [out, in] = degrees(p);
            // Metadata passages stay out of the word and link lists, the orphans, the dead ends
            // and the distribution, yet still add to the tag totals, the variables and the total
            // word count below.
            if (p.is_metadata_passage()) {
                ++response.metadata_passage_count;
            } else {
                words_list.push_back(words);
                out_list.push_back(out);
                if (!p.is_special && in == 0) ++orphans;
                if (tolm_core::analysis::is_dead_end(workspace, p)) ++response.dead_end_count;
                // Special passages count in the distribution; metadata passages do not.
                auto& bucket = out == 0   ? response.link_distribution.zero_links
                               : out <= 2 ? response.link_distribution.few_links
                               : out <= 5 ? response.link_distribution.moderate_links
                                          : response.link_distribution.many_links;
                // An out-degree of 0 goes to the first bucket, 1 to 2 to the second, 3 to 5 to the
                // third, and 6 or more to the last.
                ++bucket;
            }
            for (const auto& tag : p.tags) {
                // `tags.size()` is read before the append, so a new tag's slot is the index at
                // which its totals are about to land.
                auto [slot, added] = tag_slot.try_emplace(tag, tags.size());
                if (added) tags.emplace_back(tag, TagTotals{});
                TagTotals& totals = tags[slot->second].second;
                ++totals.passages;
                totals.words += words;
                totals.out_links += out;
            }
            if (auto written = note_variables(p); !written.empty()) writes[p.name] = std::move(written);
            response.special_passage_count += p.is_special ? 1 : 0;
            response.total_word_count += words;
        }
    }

    for (auto& [tag, totals] : tags) {
        lsp_ext::TolmTagStat stat;
        stat.tag = tag;
        stat.passage_count = totals.passages;
        stat.total_word_count = static_cast<std::uint32_t>(totals.words);
        stat.avg_word_count = ratio(static_cast<double>(totals.words), totals.passages);
        stat.avg_out_links = ratio(static_cast<double>(totals.out_links), totals.passages);
        response.tag_stats.push_back(std::move(stat));
    }
    // `words_list` is moved from here and must not be read afterwards.
    response.complexity_metrics = complexity_metrics(std::move(words_list), out_list);

    const auto analysis = helpers::derived_analysis::workspace_diagnostics(guard);
    // These count diagnostics, not distinct passages.
    for (const auto& d : analysis->diagnostics) {
        if (d.kind == DiagnosticKind::BrokenLink) ++response.broken_link_count;
        if (d.kind == DiagnosticKind::UnreachablePassage) ++response.unreachable_passage_count;
        if (is_variable_issue(d.kind)) ++response.variable_issue_count;
    }

    // Has to follow the walk, which fills `writes`.
    response.game_loop_count = static_cast<std::uint32_t>(graph.game_loop_count(writes));
    response.total_links = static_cast<std::uint32_t>(graph.edge_count());
    response.avg_out_degree = ratio(response.total_links, static_cast<double>(graph.node_count()));
    // Every edge leaves one node and enters one, so both degree sums equal the edge count and the
    // averages are the same.
    response.avg_in_degree = response.avg_out_degree;
    const std::string start(workspace.start_passage_name());
    response.max_depth = helpers::graph::compute_max_depth(workspace, start);

    response.format = std::string(tolm_core::passage::to_string(workspace.resolve_format()));
    if (workspace.metadata) {
        response.has_story_data = true;
        response.format_version = workspace.metadata->format_version;
        response.ifid = workspace.metadata->ifid;
    }
    response.story_name = story_name(workspace);
    response.document_count = static_cast<std::uint32_t>(workspace.document_count());
    response.passage_count = passages;
    response.variable_count = static_cast<std::uint32_t>(variables.size());

    auto& balance = response.structural_balance;
    // Passages other than metadata ones, with 1 in place of 0 to keep the divisions below defined.
    // With 10 passages, 2 of them metadata, and 2 dead ends, `d` is 8 and the dead-end ratio 0.25.
    const double d = response.passage_count > response.metadata_passage_count
                         ? static_cast<double>(response.passage_count - response.metadata_passage_count)
                         : 1.0;
    balance.dead_end_ratio = response.dead_end_count / d;
    // Uses the passages that are not special and have no incoming edge, a different tally from
    // `unreachable_passage_count`: a cut-off group whose passages link to each other in a ring
    // adds nothing here.
    balance.unreachable_ratio = orphans / d;
    balance.connected_components = helpers::graph::compute_connected_components(workspace);
    // Zero components also pass as well connected.
    balance.is_well_connected = balance.connected_components < 2;
    balance.diameter = response.max_depth;
    balance.avg_clustering = helpers::graph::compute_avg_clustering(workspace);
    return response;
}

}  // namespace tolm_server::handlers::profile

namespace tolm_server::state {

lsp_ext::TolmProfileResponse ServerState::tolm_profile(const lsp_ext::TolmProfileParams& params) {
    return handlers::profile::tolm_profile(*inner, params);
}

}  // namespace tolm_server::state
