// Whatever the edits (deletions, CRLF and lone CR line ends, emoji, lone
// surrogates, passages typed above names held twice, headers renamed into
// and out of special names), opens, closes, saves, changes on disk (of open
// files too, one at a time or in batches), events for files the indexing
// leaves out, passage renames and StoryData edits, every answer the editor
// reads ends up what a fresh server gives for the final texts, in every
// story format. Some files, the StoryData passage's among them, begin with
// a byte order mark on disk, which editors do not show.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "random_session.hpp"
#include "support/corpus_files.hpp"

using tolm_test::RandomSessionOptions;
using tolm_test::kSnowmanTemplateCode;
using tolm_test::run_random_session;

namespace {

const std::string kSugarCubeStoryData =
    ":: StoryData\n{\"ifid\":\"D674C58C-DEFA-4F70-B7A2-27742230C0FC\",\"format\":\"SugarCube\","
    "\"format-version\":\"2.36.1\",\"start\":\"Start\"}\n";

// Passages named like the story's, CRLF line ends, an emoji and a combining
// mark in names and links.
const std::string kSnippets =
    ":: Hallway\r\nA second hallway. [[Start]] [[\xF0\x9F\x8E\x89 Party]]\r\n\r\n"
    ":: \xF0\x9F\x8E\x89 Party\r\nCaf\x65\xCC\x81 [[Nowhere]]\r\n";

// An untagged Story JavaScript passage of markup, which edits may turn into
// code and back, and variables set to literals and to computed texts.
const std::string kSugarCubeCode =
    ":: Story JavaScript\n<<script>>\nsetup.cls = \"warrior\";\n<</script>>\n"
    "<<set $bad to \"Act \" + setup.cls, $den to 'Hallway'>>[[Ask->$bad]] <<goto $den>>\n";

RandomSessionOptions sugarcube_story(unsigned seed) {
    RandomSessionOptions o;
    const std::string dir = "sugarcube/sawmac__miskatonic-revisited/src/";
    for (const char* file : {"start.twee", "office.twee", "lab1.twee", "closet.twee", "widgets.twee", "story.js"}) {
        o.corpus_files.push_back(dir + file);
    }
    // The StoryData passage is edited too: broken, its metadata is gone.
    o.read_only = {"story.js"};
    o.crlf = {"office.twee"};
    o.marked = {"story-data.tw", "office.twee", "story.js", "tolm.json"};
    o.extra_files = {{"story-data.tw", kSugarCubeStoryData}, {"snippets.tw", kSnippets}, {"code.tw", kSugarCubeCode}};
    o.seed = seed;
    o.steps = 300;
    return o;
}

// Chapbook demo passages without a StoryData passage: no story format.
RandomSessionOptions formatless_stories(unsigned seed) {
    RandomSessionOptions o;
    const std::string dir = "chapbook/klembot__chapbook/demo/";
    for (const char* file : {"forks.twee", "links.twee", "if-modifier.twee", "cloak-of-darkness.twee"}) {
        o.corpus_files.push_back(dir + file);
    }
    o.crlf = {"links.twee"};
    o.marked = {"forks.twee"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    o.seed = seed;
    o.steps = 300;
    return o;
}

RandomSessionOptions harlowe_story(unsigned seed) {
    RandomSessionOptions o;
    o.corpus_files = {"harlowe/lazerwalker__playfab-twine/index.twee",
                      "harlowe/manonamora__Twine-Template/Harlowe/Code Template/Saves and Settings/Settings Template.tw"};
    o.crlf = {"index.twee"};
    o.marked = {"index.twee", "snippets.tw"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    o.seed = seed;
    o.steps = 300;
    return o;
}

RandomSessionOptions chapbook_story(unsigned seed) {
    RandomSessionOptions o;
    const std::string dir = "chapbook/abstractmachine__head-md-future-of-drawing-twee/";
    for (const char* file : {"story.twee", "passages/menu.twee", "passages/info.twee", "passages/planning.twee"}) {
        o.corpus_files.push_back(dir + file);
    }
    o.crlf = {"info.twee"};
    o.marked = {"story.twee", "info.twee", "tolm.json"};
    o.extra_files = {{"snippets.tw", kSnippets}};
    o.seed = seed;
    o.steps = 300;
    return o;
}

RandomSessionOptions snowman_story(unsigned seed) {
    RandomSessionOptions o;
    o.corpus_files = {"snowman/islemaster__safari-colas/src/main.twee", "snowman/islemaster__safari-colas/src/cass.twee"};
    o.crlf = {"main.twee"};
    o.marked = {"main.twee", "cass.twee"};
    o.extra_files = {{"snippets.tw", kSnippets}, {"code.tw", kSnowmanTemplateCode}};
    o.seed = seed;
    o.steps = 300;
    return o;
}

void expect_equal_to_fresh(const RandomSessionOptions& options) {
    for (const auto& file : options.corpus_files) {
        if (auto why = tolm_test::missing_corpus(std::filesystem::path(TOLM_CORPUS_DIR) / file)) GTEST_SKIP() << *why;
    }
    const auto outcome = run_random_session(options);
    EXPECT_GT(outcome.edits, 0);
    for (const auto& mismatch : outcome.mismatches) ADD_FAILURE() << "seed " << options.seed << ": " << mismatch;
}

}  // namespace

TEST(ConsistencyE2E, SugarCubeStoryAfterRandomSessionsEqualsAFreshServer) {
    for (unsigned seed : {11u, 12u}) expect_equal_to_fresh(sugarcube_story(seed));
}

TEST(ConsistencyE2E, TweeStoriesWithSharedNamesAfterRandomSessionsEqualAFreshServer) {
    for (unsigned seed : {21u, 22u}) expect_equal_to_fresh(formatless_stories(seed));
}

TEST(ConsistencyE2E, ChapbookStoryInFoldersAfterRandomSessionsEqualsAFreshServer) {
    for (unsigned seed : {41u, 42u}) expect_equal_to_fresh(chapbook_story(seed));
}

TEST(ConsistencyE2E, SnowmanStoryAfterRandomSessionsEqualsAFreshServer) {
    for (unsigned seed : {51u, 52u}) expect_equal_to_fresh(snowman_story(seed));
}

TEST(ConsistencyE2E, HarloweStoryWithASpaceInAFileNameAfterRandomSessionsEqualsAFreshServer) {
    for (unsigned seed : {31u, 32u}) expect_equal_to_fresh(harlowe_story(seed));
}
