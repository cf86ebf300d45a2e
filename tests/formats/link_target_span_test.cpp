// Every link parser records where a link writes its target, so that a
// rename can replace the target and nothing else: in each format's link
// forms and over the real stories of the corpus, the text at the target span
// reads the trimmed target and lies inside the link.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "formats/plugin/format_registry.hpp"
#include "pattern_corpus_support.hpp"
#include "support/corpus_files.hpp"

namespace {

namespace fs = std::filesystem;
using tolm_core::passage::Link;
using tolm_core::passage::Passage;
using tolm_core::passage::StoryFormat;

// Whether `link` of `passage` records a target span that reads its trimmed
// target inside the link; the message says what is wrong.
std::string check_target_span(std::string_view text, const Passage& passage, const Link& link) {
    // The corpus test below compares the returned message with this exact text to tell a link
    // without a span from one with a wrong span, so both places must change together.
    if (!link.target_span) return "no target span";
    // Both spans of a link count from the passage's base_offset. Adding it to each turns them into
    // byte offsets in the whole text, which is what substr needs.
    const std::size_t start = passage.base_offset + link.target_span->start;
    const std::size_t end = passage.base_offset + link.target_span->end;
    // This has to come before the substr below: a start past the end of the text would make it
    // throw, and an end before start would wrap around to a huge unsigned length.
    if (start < passage.base_offset + link.span.start || end > passage.base_offset + link.span.end || end < start ||
        end > text.size()) {
        return "target span outside the link";
    }
    const std::string_view written = text.substr(start, end - start);
    // The parser may keep white space in link.target, as in "[[ Kitchen ]]", while the span leaves
    // it out, so only the trimmed target can equal the written text.
    if (written != tolm_core::text::trim(link.target)) return "target span reads '" + std::string(written) + "'";
    return "";
}

// One link form to parse. The body becomes the content of a passage named Start, and before_target
// pins down which of several equal words the span must point at.
struct FormCase {
    StoryFormat format;
    std::string body;
    // What the text right before the (first) link's target span reads.
    std::string before_target;
};

TEST(LinkTargetSpans, EachLinkFormRecordsWhereItsTargetIs) {
    // Many bodies hold the word "Kitchen" twice, so reading "Kitchen" at the span does not prove
    // that it is the target. In "[[Kitchen|Kitchen]]" the display text follows "[[" and the target
    // follows "n|", so only a span on the second word passes.
    const std::vector<FormCase> cases = {
        {StoryFormat::SugarCube, "[[Kitchen]]", "[["},
        {StoryFormat::SugarCube, "[[Go to Kitchen->Kitchen]]", "n->"},
        {StoryFormat::SugarCube, "[[Kitchen|Kitchen]]", "n|"},
        {StoryFormat::SugarCube, "[[Kitchen<-Go to Kitchen]]", "[["},
        {StoryFormat::SugarCube, "[[ Kitchen ]]", "[[ "},
        {StoryFormat::SugarCube, "[[Kitchen|Kitchen][$x to 1]]", "n|"},
        {StoryFormat::SugarCube, "[img[pic.png][Kitchen]]", "g]["},
        {StoryFormat::SugarCube, "<<goto \"Kitchen\">>", "o \""},
        {StoryFormat::SugarCube, "<<include 'Kitchen'>>", "e '"},
        {StoryFormat::SugarCube, "<<link \"Kitchen\" \"Kitchen\">><</link>>", "n\" \""},
        {StoryFormat::SugarCube, "<<button \"Go\" Kitchen>><</button>>", "\" "},
        {StoryFormat::Harlowe, "(link: \"Kitchen\")[[Kitchen]]", ")[["},
        {StoryFormat::Harlowe, "[[Go to Kitchen->Kitchen]]", "n->"},
        {StoryFormat::Chapbook, "[[Kitchen|Kitchen]]", "n|"},
        {StoryFormat::Chapbook, "[[ Kitchen ]]", "[[ "},
        {StoryFormat::Snowman, "[[Go to Kitchen->Kitchen]]", "n->"},
        {StoryFormat::Core, "[[Kitchen|Kitchen]]", "n|"},
        {StoryFormat::Core, "[[ Caf\xC3\xA9 \xF0\x9F\x98\x80 ]]", "[[ "},
    };
    auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
    for (const auto& c : cases) {
        // The passage before it puts the header of Start at byte 20 instead of 0, so an offset
        // counted from the wrong origin misses the target.
        const std::string text = ":: Kitchen\nA room.\n\n:: Start\n" + c.body + "\n";
        const auto result = registry.get_mut(c.format)->parse_mut("file:///story/a.tw", text);
        // The assertion leaves the test at once, because the next line indexes the second passage.
        ASSERT_EQ(result.passages.size(), 2u) << c.body;
        const Passage& start = result.passages[1];
        ASSERT_FALSE(start.links.empty()) << c.body;
        for (const Link& link : start.links) EXPECT_EQ(check_target_span(text, start, link), "") << c.body;
        // A missing span has already been reported by the loop above. The empty range stands in
        // for it here so that the optional is not read while empty.
        const std::size_t at = start.base_offset + start.links[0].target_span.value_or(tolm_core::ByteRange{}).start;
        // Without this bound the unsigned subtraction below could wrap around when the span starts
        // too near the beginning of the text.
        ASSERT_GE(at, c.before_target.size());
        EXPECT_EQ(text.substr(at - c.before_target.size(), c.before_target.size()), c.before_target) << c.body;
    }
}

TEST(LinkTargetSpans, CorpusLinksRecordTheirTargets) {
    const fs::path root = TOLM_CORPUS_DIR;
    // A missing corpus skips the test with the reason given instead of failing it.
    if (auto why = tolm_test::missing_corpus(root)) GTEST_SKIP() << *why;
    const std::vector<std::pair<std::string, StoryFormat>> folders = {{"sugarcube", StoryFormat::SugarCube},
                                                                      {"harlowe", StoryFormat::Harlowe},
                                                                      {"chapbook", StoryFormat::Chapbook},
                                                                      {"snowman", StoryFormat::Snowman}};
    for (const auto& [folder, format] : folders) {
        // The corpus may hold only some of the formats; an absent folder is passed over and the
        // others are still checked.
        if (!fs::is_directory(root / folder)) continue;
        std::size_t links = 0;
        std::size_t without = 0;
        auto registry = tolm_formats::plugin::FormatRegistry::with_defaults();
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            // The extension is compared with its case, so "a.TW" is not read, and a directory
            // named "a.tw" is left out by the file test.
            if (!entry.is_regular_file() || (ext != ".tw" && ext != ".twee")) continue;
            const std::string text = tolm_test::read_corpus_file(entry.path());
            const auto result = registry.get_mut(format)->parse_mut("file://" + entry.path().string(), text);
            for (const auto& passage : result.passages) {
                for (const auto& link : passage.links) {
                    ++links;
                    const std::string problem = check_target_span(text, passage, link);
                    if (problem == "no target span") {
                        ++without;
                        // Markup links always know where their target is;
                        // a macro may compute its target.
                        const std::size_t start = passage.base_offset + link.span.start;
                        // compare returns 0 when the link starts with "[[", so a link without a
                        // span fails here only if it is markup; one that starts with "<<" is just
                        // counted.
                        EXPECT_NE(text.compare(start, 2, "[["), 0) << entry.path() << " target " << link.target;
                    } else {
                        EXPECT_EQ(problem, "") << entry.path() << " passage " << passage.name << " target "
                                               << link.target;
                    }
                }
            }
        }
        // The totals are printed for a reader and not checked; no folder has to hold a given
        // number of links.
        std::cout << folder << ": " << links << " links, " << without << " without a target span\n";
    }
}

}  // namespace
