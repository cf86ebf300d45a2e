// The story's dataflow kept between requests: the same result while what it
// reads stays the same, a new one as soon as an edit changes that, and a
// result taken for one state that a later edit does not change.
#include "server/handlers/helpers/story_dataflow.hpp"

#include <gtest/gtest.h>

#include "server/handlers/story_state.hpp"

namespace tolm_server::handlers::helpers::story_dataflow {
namespace {

using tolm_core::passage::StoryFormat;
using tolm_test::load_story;

std::string story(const char* prose, const char* hall_sets) {
    return std::string(":: StoryInit\n<<set $gold to 1>>\n:: Start\n") + prose + "\n[[Hall]]\n:: Hall\n" +
           hall_sets + "[[Yard]]\n:: Yard\nThe end.\n";
}

std::vector<std::string_view> entering(const VariableFlow& flow, std::string_view passage) {
    const auto* state = flow.find(passage);
    return state ? flow.names(state->entry) : std::vector<std::string_view>{};
}

TEST(StoryDataflow, KeptUntilAnEditChangesWhatItReads) {
    state::StateLock lock;
    load_story(lock, StoryFormat::SugarCube, {{"a.tw", story("A hall.", "<<set $lamp to 1>>")}});
    const auto first = cached(lock.read());
    EXPECT_EQ(entering(*first, "Yard"), (std::vector<std::string_view>{"$gold", "$lamp"}));
    EXPECT_EQ(cached(lock.read()), first);

    // Other prose, a read: the same inputs, the same result.
    load_story(lock, StoryFormat::SugarCube, {{"a.tw", story("A long hall, $gold coins.", "<<set $lamp to 1>>")}});
    EXPECT_EQ(cached(lock.read()), first);

    // Another variable set: computed again.
    load_story(lock, StoryFormat::SugarCube, {{"a.tw", story("A hall.", "<<set $key to 1>>")}});
    const auto second = cached(lock.read());
    EXPECT_NE(second, first);
    EXPECT_EQ(entering(*second, "Yard"), (std::vector<std::string_view>{"$gold", "$key"}));
}

// A request takes what the dataflow reads under the lock and computes after
// letting go of it: edits made meanwhile change neither its answer nor the
// answers of the requests that come after them.
TEST(StoryDataflow, PendingAnswersForTheStateItWasTakenOn) {
    state::StateLock lock;
    load_story(lock, StoryFormat::SugarCube, {{"a.tw", story("A hall.", "<<set $lamp to 1>>")}});
    std::optional<Pending> taken;
    {
        auto guard = lock.read();
        taken.emplace(guard);
    }
    load_story(lock, StoryFormat::SugarCube, {{"a.tw", story("A hall.", "<<set $key to 1>>")}});
    const auto later = cached(lock.read());
    EXPECT_EQ(entering(*later, "Yard"), (std::vector<std::string_view>{"$gold", "$key"}));
    EXPECT_EQ(entering(*taken->get(), "Yard"), (std::vector<std::string_view>{"$gold", "$lamp"}));
    // The older answer did not replace the newer one.
    EXPECT_EQ(cached(lock.read()), later);
}

}  // namespace
}  // namespace tolm_server::handlers::helpers::story_dataflow
