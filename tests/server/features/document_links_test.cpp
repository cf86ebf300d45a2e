// Clickable links to the files of existing passages.
#include "server/handlers/document_links.hpp"

#include <gtest/gtest.h>

#include "server/features/story_state.hpp"

namespace tolm_server::handlers::structure {
namespace {

using tolm_test::lsp_range;
using tolm_test::StoryState;

// Builds a two-file story, once without a format and once as SugarCube, and checks that a link is
// reported only when its target passage exists, with the URI of the file that holds that passage.
const std::string kUri = "file:///story/a.tw";
const std::string kOther = "file:///story/b.tw";

TEST(DocumentLinks, ExistingTargetsOnlyWithTrimmedTooltips) {
    for (const char* format : {"", "sugarcube"}) {
        StoryState story(format);
        story.add(kUri, ":: Start\r\n[[Go->Hall]] [[Nowhere]] [[ Start ]]\r\n");
        story.add(kOther, ":: Hall\nEnd.\n");
        const json links = document_link(story.lock, StoryState::document(kUri), false);
        ASSERT_TRUE(links.is_array()) << format;
        // `[[Nowhere]]` fills columns 13 to 23 and gives no entry, so the second range starts at
        // 25. The blanks inside `[[ Start ]]` stay in the range but not in the tooltip.
        EXPECT_EQ(links,
                  json::array({{{"range", lsp_range(1, 0, 1, 12)}, {"target", kOther}, {"tooltip", "Go to Hall"}},
                               {{"range", lsp_range(1, 25, 1, 36)}, {"target", kUri}, {"tooltip", "Go to Start"}}}))
            << format;
        EXPECT_TRUE(document_link(story.lock, StoryState::document(kUri), true).is_null()) << format;
        EXPECT_TRUE(document_link(story.lock, StoryState::document(kOther), false).is_null()) << format;
    }
}

}  // namespace
}  // namespace tolm_server::handlers::structure
