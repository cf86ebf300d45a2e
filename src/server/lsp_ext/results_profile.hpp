/*
 * Holds the figures of a story profile as plain value structs, which the to_json overloads turn
 * into a tree. TolmProfileResponse is the root: three of the structs are embedded in it directly
 * and so exist in each response, filled or not, while the tag statistics sit in a vector that may
 * be empty. Numbers and flags start at zero or false, so a section left unfilled cannot be told
 * from one whose measured values are zero.
 */
#pragma once
// Result of "tolm/profile": statistics of the whole story.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext {

// Passages by number of outgoing links.
struct TolmLinkDistribution {
    // The struct holds a count per band but not the limits between the bands, so a client cannot
    // work out the limits from it.
    std::uint32_t zero_links = 0;
    std::uint32_t few_links = 0;
    std::uint32_t moderate_links = 0;
    std::uint32_t many_links = 0;
};

struct TolmTagStat {
    std::string tag;
    std::uint32_t passage_count = 0;
    double avg_word_count = 0.0;
    std::uint32_t total_word_count = 0;
    double avg_out_links = 0.0;
};

struct TolmComplexityMetrics {
    double avg_word_count = 0.0;
    // A double, because an even number of values can put the median between two of them: 10 and 15
    // give 12.5.
    double median_word_count = 0.0;
    std::uint32_t max_word_count = 0;
    std::uint32_t min_word_count = 0;
    double avg_out_links = 0.0;
    double out_links_stddev = 0.0;
    std::uint32_t complex_passage_count = 0;
};

struct TolmStructuralBalance {
    double dead_end_ratio = 0.0;
    double unreachable_ratio = 0.0;
    bool is_well_connected = false;
    std::uint32_t connected_components = 0;
    std::uint32_t diameter = 0;
    double avg_clustering = 0.0;
};

struct TolmProfileResponse {
    std::uint32_t document_count = 0;
    std::uint32_t passage_count = 0;
    std::uint32_t special_passage_count = 0;
    std::uint32_t metadata_passage_count = 0;
    std::uint32_t unreachable_passage_count = 0;
    std::uint32_t broken_link_count = 0;
    std::uint32_t game_loop_count = 0;
    std::uint32_t total_links = 0;
    double avg_out_degree = 0.0;
    double avg_in_degree = 0.0;
    std::uint32_t max_depth = 0;
    std::uint32_t dead_end_count = 0;
    std::uint32_t variable_count = 0;
    std::uint32_t variable_issue_count = 0;
    std::optional<std::string> story_name;
    std::string format;
    std::optional<std::string> format_version;
    std::optional<std::string> ifid;
    // A flag of its own beside the optional name and ifid, so the type can express story data that
    // has neither.
    bool has_story_data = false;
    std::uint32_t total_word_count = 0;
    TolmLinkDistribution link_distribution;
    std::vector<TolmTagStat> tag_stats;
    TolmComplexityMetrics complexity_metrics;
    TolmStructuralBalance structural_balance;
};

nlohmann::json to_json(const TolmLinkDistribution& distribution);
nlohmann::json to_json(const TolmTagStat& stat);
nlohmann::json to_json(const TolmComplexityMetrics& metrics);
nlohmann::json to_json(const TolmStructuralBalance& balance);
nlohmann::json to_json(const TolmProfileResponse& response);

}  // namespace tolm_server::lsp_ext
