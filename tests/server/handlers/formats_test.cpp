/*
 * Checks how installed story formats are scanned, listed and matched with the format a project
 * asks for. refresh_formats scans a directory and returns a response together with a catalogue,
 * and the tests hand that catalogue to list_formats themselves, so nothing passes between the two
 * calls except through that argument. Tests that scan the corpus skip when it is absent, and small
 * trees in a temporary directory cover other layouts. Optional results are compared with
 * std::nullopt, which tells an absent value from an empty one.
 */
#include "server/handlers/formats.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/process/test_support.hpp"
#include "support/corpus_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolm_server::handlers::formats;
using tolm_core::passage::StoryFormat;
using tolm_core::workspace::StoryMetadata;
using tolm_formats::format_meta::InstalledFormat;
using tolm_server::lsp_ext::TolmFormatEntry;
using tolm_server::lsp_ext::TolmFormatsListParams;
using tolm_server::lsp_ext::TolmFormatsRefreshParams;
using tolm_test::TempDir;
using tolm_test::write_file;

const std::string kCorpusFormats = std::string(TOLM_CORPUS_DIR) + "/storyformats";

// Keeps the order of the entries, so one vector comparison checks both which formats are present
// and how they are sorted.
std::vector<std::string> dir_names(const std::vector<TolmFormatEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.dir_name);
    return names;
}

TEST(Formats, RefreshScansTheCorpusAndListReportsTheCatalogue) {
    if (auto why = tolm_test::missing_corpus(kCorpusFormats)) GTEST_SKIP() << *why;
    auto refreshed = refresh_formats(TolmFormatsRefreshParams{"", kCorpusFormats}, std::nullopt);
    EXPECT_TRUE(refreshed.response.success);
    EXPECT_EQ(refreshed.response.resolved_dir, kCorpusFormats);
    EXPECT_EQ(refreshed.response.format_count, 9u);
    EXPECT_EQ(refreshed.response.error, std::nullopt);
    // Fatal on a wrong count, because formats[3] is read further down from a listing built on this
    // catalogue.
    ASSERT_EQ(refreshed.catalogue.size(), 9u);

    // Neither an override nor a configured path is passed, so the resolved_dir expected below can
    // only come from the catalogue's entries.
    auto listed = list_formats(TolmFormatsListParams{"", std::nullopt}, refreshed.catalogue, std::nullopt,
                               std::nullopt, std::nullopt);
    // Sorted by name then version in byte order, so "snowman" (1.5.0's own
    // lower-case name) comes after the capitalised names.
    EXPECT_EQ(dir_names(listed.formats),
              (std::vector<std::string>{"chapbook-1.2.3", "chapbook-2.3.0", "harlowe-3.3.8", "harlowe-3.3.9",
                                        "paperthin-1.0.0", "snowman-2.1.1", "sugarcube-2.36.1", "sugarcube-2.37.3",
                                        "snowman-1.5.0"}));
    EXPECT_EQ(listed.resolved_dir, kCorpusFormats);
    EXPECT_EQ(listed.configured_path, std::nullopt);

    // Index 3 follows from the order checked above: two Chapbook entries, then harlowe-3.3.8, then
    // harlowe-3.3.9.
    const TolmFormatEntry& harlowe = listed.formats[3];
    EXPECT_EQ(harlowe.name, "Harlowe");
    EXPECT_EQ(harlowe.version, "3.3.9");
    EXPECT_EQ(harlowe.license, "Zlib");
    EXPECT_EQ(harlowe.dir, kCorpusFormats + "/harlowe-3.3.9");
    EXPECT_FALSE(harlowe.author.empty());
    EXPECT_FALSE(harlowe.description.empty());
}

TEST(Formats, FormatToEntryLeavesTheImageBehind) {
    // Each text field gets its own value, so two swapped fields would fail a check. The fifth,
    // "icon.svg", is the image, which the entry does not carry over.
    InstalledFormat format{{"N", "1.0", "D", "A", "icon.svg", "U", "L", "S"}, "/f/n-1", "n-1"};
    TolmFormatEntry entry = format_to_entry(format);
    EXPECT_EQ(entry.name, "N");
    EXPECT_EQ(entry.version, "1.0");
    EXPECT_EQ(entry.description, "D");
    EXPECT_EQ(entry.author, "A");
    EXPECT_EQ(entry.url, "U");
    EXPECT_EQ(entry.license, "L");
    EXPECT_EQ(entry.source, "S");
    EXPECT_EQ(entry.dir, "/f/n-1");
    EXPECT_EQ(entry.dir_name, "n-1");
}

TEST(Formats, RefreshResolvesTheConfiguredPath) {
    if (auto why = tolm_test::missing_corpus(kCorpusFormats)) GTEST_SKIP() << *why;
    TempDir tmp;
    // A path that exists but is not a directory, for the first row of the loop below.
    write_file(tmp.path() / "a-file", "x");
    // An empty request value falls back to the project file.
    auto from_config = refresh_formats(TolmFormatsRefreshParams{"", ""}, kCorpusFormats);
    EXPECT_EQ(from_config.response.resolved_dir, kCorpusFormats);
    EXPECT_EQ(from_config.catalogue.size(), 9u);

    // Each pair is the requested path, then the configured one. The first row shows that a
    // non-empty request wins even when it cannot be scanned: the valid corpus path beside it is
    // not used as a fallback.
    for (auto [request, configured] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {(tmp.path() / "a-file").string(), kCorpusFormats},
             {(tmp.path() / "missing").string(), std::nullopt},
             {std::nullopt, ""},
             {std::nullopt, std::nullopt}}) {
        auto refreshed = refresh_formats(TolmFormatsRefreshParams{"", request}, configured);
        // Having no directory to scan is a normal outcome: success stays true with no error, and
        // only the missing resolved_dir and the zero count show it.
        EXPECT_TRUE(refreshed.response.success);
        EXPECT_EQ(refreshed.response.resolved_dir, std::nullopt);
        EXPECT_EQ(refreshed.response.format_count, 0u);
        EXPECT_EQ(refreshed.response.error, std::nullopt);
        EXPECT_TRUE(refreshed.catalogue.empty());
    }
}

TEST(Formats, TrailingSlashIsKeptByRefreshButNotByTheListsParent) {
    if (auto why = tolm_test::missing_corpus(kCorpusFormats)) GTEST_SKIP() << *why;
    // The refresh answer repeats the path as it was given, slash included. The list has only the
    // catalogue to work from, so it reports the directory without the slash.
    auto refreshed = refresh_formats(TolmFormatsRefreshParams{"", kCorpusFormats + "/"}, std::nullopt);
    EXPECT_EQ(refreshed.response.resolved_dir, kCorpusFormats + "/");
    auto listed = list_formats(TolmFormatsListParams{}, refreshed.catalogue, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(listed.resolved_dir, kCorpusFormats);
}

TEST(Formats, ListBeforeRefreshAndWithOverrides) {
    TempDir tmp;
    write_file(tmp.path() / "a-file", "x");
    // A scanned directory holds one subdirectory per format with a format.js inside, and the
    // metadata is the JSON object passed to window.storyFormat.
    write_file(tmp.path() / "mine" / "tiny-1" / "format.js",
               "window.storyFormat({\"name\":\"Tiny\",\"version\":\"1.0.0\",\"image\":\"i.svg\"});");
    std::vector<InstalledFormat> catalogue;

    // With an empty catalogue the configured path is reported back but not scanned, so
    // resolved_dir stays unset even if the corpus exists.
    auto listed = list_formats(TolmFormatsListParams{}, catalogue, kCorpusFormats, std::nullopt, std::nullopt);
    EXPECT_TRUE(listed.formats.empty());
    EXPECT_EQ(listed.resolved_dir, std::nullopt);
    EXPECT_EQ(listed.configured_path, kCorpusFormats);

    std::string file = (tmp.path() / "a-file").string();
    // An override is reported as resolved_dir even when it is a plain file that yields no formats.
    listed = list_formats(TolmFormatsListParams{"", file}, catalogue, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(listed.formats.empty());
    EXPECT_EQ(listed.resolved_dir, file);

    std::string mine = (tmp.path() / "mine").string();
    // An override that is a directory is scanned during the call itself, so "Tiny" is listed
    // although the catalogue is empty. The configured path is still only reported.
    listed = list_formats(TolmFormatsListParams{"", mine}, catalogue, "/configured", std::nullopt, std::nullopt);
    ASSERT_EQ(listed.formats.size(), 1u);
    EXPECT_EQ(listed.formats[0].name, "Tiny");
    EXPECT_EQ(listed.formats[0].dir_name, "tiny-1");
    EXPECT_EQ(listed.resolved_dir, mine);
    EXPECT_EQ(listed.configured_path, "/configured");
}

TEST(Formats, ProjectFormatAndItsCacheState) {
    TempDir tmp;
    const std::string storage = tmp.path().string();
    write_file(tmp.path() / "storyformats" / "harlowe-3@3.3.9" / "harlowe-3" / "format.js", "x");
    write_file(tmp.path() / "storyformats" / "sugarcube-2@2.37.3" / "sugarcube-2" / "format.js", "x");
    // A version that climbs out of the cache finds this, and must not count.
    fs::create_directories(tmp.path() / "storyformats" / "harlowe-3@x");
    // Target of the "x/../.." row: storyformats/harlowe-3@x/../.. leads back to the storage root,
    // and harlowe-3/format.js below it is this file. The directory made above lets the path
    // resolve, so a plain existence check would wrongly answer true.
    write_file(tmp.path() / "harlowe-3" / "format.js", "x");

    auto meta = [](StoryFormat format, std::optional<std::string> version) {
        StoryMetadata m;
        m.format = format;
        m.format_version = std::move(version);
        return std::optional<StoryMetadata>(m);
    };
    // The cached field has three states: true or false when a lookup was possible, and nullopt
    // when there is no metadata, no storage path or no version, or when the format is Core.
    struct Case {
        std::optional<StoryMetadata> metadata;
        bool storage;
        std::optional<std::string> format, version;
        std::optional<bool> cached;
    } cases[] = {
        {std::nullopt, true, std::nullopt, std::nullopt, std::nullopt},
        {meta(StoryFormat::Harlowe, "3.3.9"), true, "Harlowe", "3.3.9", true},
        {meta(StoryFormat::Harlowe, "3.3.8"), true, "Harlowe", "3.3.8", false},
        {meta(StoryFormat::Harlowe, "3.3.9"), false, "Harlowe", "3.3.9", std::nullopt},
        {meta(StoryFormat::Harlowe, std::nullopt), true, "Harlowe", std::nullopt, std::nullopt},
        {meta(StoryFormat::SugarCube, "2.37.3"), true, "SugarCube", "2.37.3", true},
        {meta(StoryFormat::Core, "2.37.3"), true, "Core", "2.37.3", std::nullopt},
        {meta(StoryFormat::Chapbook, "2.3.0"), true, "Chapbook", "2.3.0", false},
        {meta(StoryFormat::Harlowe, "x/../.."), true, "Harlowe", "x/../..", false},
    };
    for (const Case& c : cases) {
        // The catalogue is empty in each row, so the project fields can depend only on the
        // metadata and the storage path.
        auto listed = list_formats(TolmFormatsListParams{}, {}, std::nullopt, c.metadata,
                                   c.storage ? std::optional<std::string>(storage) : std::nullopt);
        EXPECT_EQ(listed.project_format, c.format);
        EXPECT_EQ(listed.project_format_version, c.version);
        EXPECT_EQ(listed.project_format_cached, c.cached) << c.format.value_or("-") << " " << c.version.value_or("-");
    }
}

}  // namespace
