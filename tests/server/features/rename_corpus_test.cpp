// Renaming the most linked passage of every real story of the corpus: the
// edits never overlap, and once applied and parsed again every link that
// named the passage names the new one, every header too, and nothing else
// of the story moved.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "core/text.hpp"
#include "formats/pattern_corpus_support.hpp"
#include "navigation_fixture.hpp"
#include "support/apply_edits.hpp"
#include "server/handlers/rename.hpp"
#include "support/corpus_files.hpp"

namespace {

namespace fs = std::filesystem;
using tolm_core::passage::StoryFormat;
using tolm_test::NavigationStory;

// Reads the story below `root`, subfolders included, as pairs of file URI and text. The extension
// test is case-sensitive, and a directory named "a.tw" is passed over.
std::vector<std::pair<std::string, std::string>> story_files(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
        files.emplace_back(tolm_core::uri::Url::from_file_path(entry.path().string())->as_str(),
                           tolm_test::read_corpus_file(entry.path()));
    }
    // Directory iteration has no specified order; sorting by URI makes a story load its files in
    // the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Links by trimmed target and passages by name, over the whole story.
struct Census {
    std::map<std::string, std::size_t> links;
    std::map<std::string, std::size_t> headers;
    std::size_t passages = 0;
};

// Holds the read lock for the whole walk and drops it on return, so call it with no write guard
// alive on the story.
Census census(NavigationStory& story) {
    Census out;
    auto guard = story.lock.read();
    for (const auto& document : guard->workspace.documents()) {
        for (const auto& passage : document.passages) {
            ++out.passages;
            ++out.headers[passage.name];
            for (const auto& link : passage.links) ++out.links[std::string(tolm_core::text::trim(link.target))];
        }
    }
    return out;
}

TEST(RenameCorpus, MostLinkedPassageOfEveryStory) {
    const fs::path root = TOLM_CORPUS_DIR;
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    const std::vector<std::pair<std::string, StoryFormat>> formats = {{"sugarcube", StoryFormat::SugarCube},
                                                                      {"harlowe", StoryFormat::Harlowe},
                                                                      {"chapbook", StoryFormat::Chapbook},
                                                                      {"snowman", StoryFormat::Snowman}};
    // The check mark is three bytes but one UTF-16 unit. The counts below also rely on no story
    // using this name already.
    const std::string new_name = "Renamed \xE2\x9C\x93 passage";
    std::size_t stories = 0;
    for (const auto& [folder, format] : formats) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& story_dir : fs::directory_iterator(root / folder)) {
            auto files = story_files(story_dir.path());
            if (files.empty()) continue;
            NavigationStory story(format, files);
            const Census before = census(story);

            // The existing passage with the most links to it, and one of those links.
            std::string chosen;
            for (const auto& [name, count] : before.links) {
                // Only names that have a passage qualify, since a broken link has no header to
                // rename. The strict comparison keeps the first name in map order on a tie: with A
                // 3, B 5 and C 5 links, B is chosen. The test for an empty `chosen` must come
                // first, or `at` would throw.
                if (before.headers.count(name) && (chosen.empty() || count > before.links.at(chosen))) chosen = name;
            }
            if (chosen.empty()) continue;
            nlohmann::json params;
            {
                // The guard ends with this block, before `rename` is given the same lock.
                auto guard = story.lock.read();
                for (const auto& document : guard->workspace.documents()) {
                    for (const auto& passage : document.passages) {
                        // `params` stays null until the first match, so with duplicate names the
                        // first passage sets the position and the others are skipped.
                        if (passage.name != chosen || !params.is_null()) continue;
                        // `span.start` counts from the passage's `base_offset`; the sum is the
                        // byte offset into the document. The cursor thus lands on the start of the
                        // passage's span, not on a link.
                        const auto at = tolm_server::handlers::helpers::position::byte_offset_to_position(
                            guard->open_documents.at(document.uri), passage.base_offset + passage.span.start);
                        params = {{"textDocument", {{"uri", document.uri}}},
                                  {"position", {{"line", at.line}, {"character", at.character}}},
                                  {"newName", new_name}};
                    }
                }
            }
            const auto edit = tolm_test::declined_annotations(
                tolm_server::handlers::editing::rename(story.lock, params, true).result());
            ASSERT_TRUE(edit.is_object()) << story_dir.path() << " " << chosen;
            auto renamed = story.apply(edit);
            // Files without edits are absent from `renamed` and keep their old text, so the second
            // parse sees the whole story.
            for (auto& [uri, text] : files) {
                if (auto it = renamed.find(uri); it != renamed.end()) text = it->second;
            }
            NavigationStory after(format, files);
            const Census changed = census(after);
            EXPECT_EQ(changed.passages, before.passages) << story_dir.path();
            // Equality fails both on a missed link and on one wrongly drawn to the new name.
            EXPECT_EQ(changed.links.count(new_name) ? changed.links.at(new_name) : 0, before.links.at(chosen))
                << story_dir.path() << " " << chosen;
            // With duplicate headers the old count is above 1, and each of them has to carry the
            // new name.
            EXPECT_EQ(changed.headers.count(new_name) ? changed.headers.at(new_name) : 0, before.headers.at(chosen))
                << story_dir.path() << " " << chosen;
            EXPECT_EQ(changed.links.count(chosen), 0u) << story_dir.path() << " " << chosen;
            std::cout << story_dir.path().filename().string() << ": renamed " << chosen << " ("
                      << before.links.at(chosen) << " links)\n";
            ++stories;
        }
    }
    // Missing folders and stories without a usable link are passed over silently; this floor keeps
    // the test from passing with next to nothing checked.
    EXPECT_GE(stories, 10u);
}

}  // namespace
