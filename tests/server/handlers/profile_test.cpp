// "tolm/profile": word and link statistics, counts and graph measures of a
// parsed story.
#include "server/handlers/profile.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "story_state.hpp"

namespace tolm_server::handlers::profile {
namespace {

using tolm_core::passage::StoryFormat;

TEST(ProfileMetrics, WordAndLinkStatistics) {
    struct Case {
        std::vector<std::uint32_t> words, links;
        double avg_words, median;
        std::uint32_t max, min;
        double avg_links, stddev;
        std::uint32_t complex;
    };
    const std::vector<Case> cases = {
        {{}, {}, 0, 0, 0, 0, 0, 0, 0},
        {{0, 5, 0}, {4}, 5.0 / 3, 0, 5, 5, 4, 0, 0},  // min skips zeros; one entry has no spread
        {{10, 2, 9, 3}, {1, 3}, 6, 6, 10, 2, 2, std::sqrt(2.0), 0},
        {{0, 0}, {7, 6, 8}, 0, 0, 0, 0, 7, 1, 2},  // more than six links is complex
        {{4}, {0, 0}, 4, 4, 4, 4, 0, 0, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto m = complexity_metrics(c.words, c.links);
        EXPECT_DOUBLE_EQ(m.avg_word_count, c.avg_words) << i;
        EXPECT_DOUBLE_EQ(m.median_word_count, c.median) << i;
        EXPECT_EQ(m.max_word_count, c.max) << i;
        EXPECT_EQ(m.min_word_count, c.min) << i;
        EXPECT_DOUBLE_EQ(m.avg_out_links, c.avg_links) << i;
        EXPECT_DOUBLE_EQ(m.out_links_stddev, c.stddev) << i;
        EXPECT_EQ(m.complex_passage_count, c.complex) << i;
    }
}

TEST(Profile, MetadataOnlyStoryDividesByOne) {
    state::StateLock lock;
    tolm_test::load_story(lock, StoryFormat::SugarCube,
                          {{"a.tw", ":: StoryTitle [t]\n  My Tale  \n:: StoryData\n{\"ifid\": \"ABC\", \"format\": "
                                    "\"SugarCube\", \"format-version\": \"2.37.3\"}\n"}});
    const auto p = tolm_profile(lock, {});
    EXPECT_EQ(p.metadata_passage_count, 2u);
    EXPECT_EQ(p.passage_count, 2u);
    EXPECT_EQ(p.structural_balance.dead_end_ratio, 0.0);
    EXPECT_EQ(p.structural_balance.unreachable_ratio, 0.0);
    EXPECT_EQ(p.complexity_metrics.avg_word_count, 0.0);
    EXPECT_EQ(p.link_distribution.zero_links, 0u);
    EXPECT_EQ(p.story_name, "My Tale");
    EXPECT_EQ(p.format, "SugarCube");
    EXPECT_TRUE(p.has_story_data);
    EXPECT_EQ(p.format_version, "2.37.3");
    EXPECT_EQ(p.ifid, "ABC");
    // Metadata passages count in words and tags, not in the word list.
    EXPECT_EQ(p.total_word_count, 2u);
    ASSERT_EQ(p.tag_stats.size(), 1u);
    EXPECT_EQ(p.tag_stats[0].tag, "t");
    EXPECT_EQ(p.tag_stats[0].total_word_count, 2u);
}

TEST(Profile, CountsOfAStory) {
    state::StateLock lock;
    tolm_test::load_story(lock, StoryFormat::SugarCube,
                          {{"a.tw",
                            ":: StoryData\n{\"ifid\": \"X\", \"format\": \"SugarCube\", \"start\": \"Begin\"}\n"
                            ":: StoryInit\n<<set $a to 1>>\n"
                            ":: Begin [x x]\nOne two three. [[Gone]] <<set $b to $a>><<set _t to 1>>\n"
                            ":: Room\nA dead end.\n"
                            ":: Hub\n[[Room]] [[Begin]] [[Room->Room]]\n"}});
    {
        // The header reader drops repeated tags; a model that holds one twice
        // counts the passage twice.
        auto doc = lock.write()->workspace.get_document_mut(tolm_test::story_uri("a.tw"));
        doc->passages[2].tags = {"x", "x"};
    }
    const auto p = tolm_profile(lock, {"file:///elsewhere"});
    EXPECT_EQ(p.document_count, 1u);
    EXPECT_EQ(p.passage_count, 5u);
    EXPECT_EQ(p.metadata_passage_count, 1u);
    EXPECT_EQ(p.special_passage_count, 2u);  // StoryData and StoryInit
    // Begin links only to a missing passage: not a dead end, "few links".
    // Room has no link: the one dead end. StoryInit's upstream edge to the
    // start passage counts as a link.
    EXPECT_EQ(p.dead_end_count, 1u);
    EXPECT_EQ(p.link_distribution.zero_links, 1u);
    EXPECT_EQ(p.link_distribution.few_links, 2u);
    EXPECT_EQ(p.link_distribution.moderate_links, 1u);
    EXPECT_EQ(p.broken_link_count, 1u);
    EXPECT_EQ(p.unreachable_passage_count, 2u);  // Hub, and Room behind it
    EXPECT_EQ(p.variable_count, 2u);             // $a and $b; _t stays out
    // Hub has no incoming edge; Begin has (from Hub and StoryInit).
    EXPECT_DOUBLE_EQ(p.structural_balance.unreachable_ratio, 1.0 / 4);
    EXPECT_DOUBLE_EQ(p.structural_balance.dead_end_ratio, 1.0 / 4);
    // A tag written twice counts its passage twice.
    ASSERT_EQ(p.tag_stats.size(), 1u);
    EXPECT_EQ(p.tag_stats[0].passage_count, 2u);
    EXPECT_DOUBLE_EQ(p.tag_stats[0].avg_out_links, 1.0);
    EXPECT_EQ(p.total_links, lock.read()->workspace.graph.edge_count());
    EXPECT_DOUBLE_EQ(p.avg_out_degree, static_cast<double>(p.total_links) / 6);  // with the placeholder node
    EXPECT_EQ(p.max_depth, 1u);
    EXPECT_EQ(p.structural_balance.diameter, 1u);
    EXPECT_FALSE(p.structural_balance.is_well_connected);
    EXPECT_EQ(p.format, "SugarCube");
    EXPECT_FALSE(p.story_name.has_value());
}

}  // namespace
}  // namespace tolm_server::handlers::profile
