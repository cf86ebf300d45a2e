/*
 * Converts the whole-story statistics into a JSON tree. The response's overload writes most
 * members flat and calls the overloads for link distribution, complexity and balance directly,
 * which gives each of these a nested object, while the tag statistics go through w::list. Counts
 * pass through w::u32, averages and ratios through w::f64, so a member whose type changes needs
 * its helper changed as well. No figure is computed here: the values arrive finished in the
 * structs, and no overload checks that they agree with one another.
 */
#include "server/lsp_ext/results_profile.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

// Gives the four bands without their sum; a reader who wants it adds them up, for instance 3 + 5 +
// 2 + 1 = 11.
json to_json(const TolmLinkDistribution& distribution) {
    json out = json::object();
    out["zero_links"] = w::u32(distribution.zero_links);
    out["few_links"] = w::u32(distribution.few_links);
    out["moderate_links"] = w::u32(distribution.moderate_links);
    out["many_links"] = w::u32(distribution.many_links);
    return out;
}

json to_json(const TolmTagStat& stat) {
    json out = json::object();
    out["tag"] = stat.tag;
    out["passage_count"] = w::u32(stat.passage_count);
    // Taken from the struct and not derived from the total: 2 passages with 301 words show 150.5
    // only if the struct was filled with 150.5.
    out["avg_word_count"] = w::f64(stat.avg_word_count);
    out["total_word_count"] = w::u32(stat.total_word_count);
    out["avg_out_links"] = w::f64(stat.avg_out_links);
    return out;
}

json to_json(const TolmComplexityMetrics& metrics) {
    json out = json::object();
    out["avg_word_count"] = w::f64(metrics.avg_word_count);
    out["median_word_count"] = w::f64(metrics.median_word_count);
    out["max_word_count"] = w::u32(metrics.max_word_count);
    out["min_word_count"] = w::u32(metrics.min_word_count);
    out["avg_out_links"] = w::f64(metrics.avg_out_links);
    out["out_links_stddev"] = w::f64(metrics.out_links_stddev);
    out["complex_passage_count"] = w::u32(metrics.complex_passage_count);
    return out;
}

json to_json(const TolmStructuralBalance& balance) {
    json out = json::object();
    out["dead_end_ratio"] = w::f64(balance.dead_end_ratio);
    out["unreachable_ratio"] = w::f64(balance.unreachable_ratio);
    out["is_well_connected"] = balance.is_well_connected;
    out["connected_components"] = w::u32(balance.connected_components);
    out["diameter"] = w::u32(balance.diameter);
    out["avg_clustering"] = w::f64(balance.avg_clustering);
    return out;
}

json to_json(const TolmProfileResponse& response) {
    json out = json::object();
    out["document_count"] = w::u32(response.document_count);
    out["passage_count"] = w::u32(response.passage_count);
    out["special_passage_count"] = w::u32(response.special_passage_count);
    out["metadata_passage_count"] = w::u32(response.metadata_passage_count);
    out["unreachable_passage_count"] = w::u32(response.unreachable_passage_count);
    out["broken_link_count"] = w::u32(response.broken_link_count);
    out["game_loop_count"] = w::u32(response.game_loop_count);
    out["total_links"] = w::u32(response.total_links);
    out["avg_out_degree"] = w::f64(response.avg_out_degree);
    out["avg_in_degree"] = w::f64(response.avg_in_degree);
    out["max_depth"] = w::u32(response.max_depth);
    out["dead_end_count"] = w::u32(response.dead_end_count);
    out["variable_count"] = w::u32(response.variable_count);
    out["variable_issue_count"] = w::u32(response.variable_issue_count);
    // The name, the format version and the ifid are optional, and each keeps its key when unset.
    // The format between them is a plain string, so it can be empty but not absent.
    out["story_name"] = w::nullable(response.story_name);
    out["format"] = response.format;
    out["format_version"] = w::nullable(response.format_version);
    out["ifid"] = w::nullable(response.ifid);
    out["has_story_data"] = response.has_story_data;
    out["total_word_count"] = w::u32(response.total_word_count);
    out["link_distribution"] = to_json(response.link_distribution);
    // passage_count and total_word_count are keys of the response and of each tag record too; the
    // nesting keeps them apart.
    out["tag_stats"] = w::list(response.tag_stats);
    out["complexity_metrics"] = to_json(response.complexity_metrics);
    out["structural_balance"] = to_json(response.structural_balance);
    return out;
}

}  // namespace tolm_server::lsp_ext
