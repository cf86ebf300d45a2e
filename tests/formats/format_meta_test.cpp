/*
 * Checks how a story format's metadata is read from the text of its format.js, and how a directory
 * of installed formats is scanned. The parser tests hand in JavaScript text and compare the whole
 * result or the error text. The scan tests use either the corpus or a temporary directory built by
 * a fixture, which also captures the log, since a format that cannot be used is dropped from the
 * result and shows up only there. Scan results are compared as ordered lists, so sorting is part
 * of what is checked.
 */
#include "formats/format_meta.hpp"
#include "support/corpus_files.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tolm_formats::format_meta {
namespace {

namespace fs = std::filesystem;

// The other fields keep their defaults. As whole objects are compared, a case also fails when the
// parser fills a field that its text does not give.
FormatMeta name_version(std::string name, std::string version) {
    FormatMeta m;
    m.name = std::move(name);
    m.version = std::move(version);
    return m;
}

TEST(ParseFormatJs, ReadsTheMetadataObject) {
    struct Case {
        const char* text;
        FormatMeta expected;
    };
    FormatMeta full = name_version("SugarCube", "2.37.3");
    full.description = "A \"full\" format\nline";
    full.author = "T. M. E.";
    full.image = "icon.svg";
    full.url = "http://x/";
    full.license = "BSD-2-Clause";
    full.source = "<html>{{STORY_DATA}}</html>";
    // In the escape case the name is built from é, a surrogate pair that joins into one four-byte
    // character, the letter A and the same character written with braces. The expected literal is
    // split before "A" because C++ would otherwise read that letter as part of the hex escape. The
    // version holds a backslash and a real line break, which JavaScript drops, leaving "1.0".
    const Case cases[] = {
        {"({'name':'X','version':'1.0.0'})", name_version("X", "1.0.0")},
        {"window.storyFormat({\"name\":\"X\",\"version\":\"1.0.0\"});", name_version("X", "1.0.0")},
        {"window.storyFormat({\"name\":\"SugarCube\",\"version\":\"2.37.3\",\"description\":\"A \\\"full\\\" format\\nline\","
         "\"author\":\"T. M. E.\",\"image\":\"icon.svg\",\"url\":\"http://x/\",\"license\":\"BSD-2-Clause\","
         "\"proofing\":false,\"source\":\"<html>{{STORY_DATA}}</html>\"});",
         full},
        // Templates without substitutions count; later keys replace earlier ones.
        {"({name: `X`, 'version': '1', version: `2`})", name_version("X", "2")},
        // Name and version may come from two statements.
        {"({'name':'X'});\nfoo();\n({'version':'3'});", name_version("X", "3")},
        // Spreads, numbers, functions and computed keys are passed over.
        {"({...base, 'name':'H', 'setup': function(){ return 1; }, ['x']: 'y', 'version':'3.3.9'})",
         name_version("H", "3.3.9")},
        // Escapes: \u, surrogate pairs, \x, line continuation.
        {"({'name':'\\u00e9\\uD83D\\uDE00\\x41\\u{1F600}', 'version':'1\\\n.0'})",
         name_version("\xC3\xA9\xF0\x9F\x98\x80" "A\xF0\x9F\x98\x80", "1.0")},
        // Parse errors elsewhere do not matter while the header is read.
        {"({'name':'X','version':'1'});\nfunction (", name_version("X", "1")},
    };
    for (const Case& c : cases) {
        const auto result = parse_format_js(c.text);
        // ASSERT stops here on an error, so value() below is not asked of a failed result.
        ASSERT_TRUE(result.ok()) << c.text << ": " << result.error();
        EXPECT_EQ(result.value(), c.expected) << c.text;
    }
}

TEST(ParseFormatJs, RejectsTextsWithoutAHeader) {
    for (const char* text : {
             "",
             "({'name':'X','version':1})",                  // a number is not a version
             "({'name':'X','version':`1${a}`})",            // a substitution is not a literal text
             "({'Name':'X','version':'1'})",                 // keys are case-sensitive
             "{ 'name': 'X', 'version': '1' }",              // a bare brace opens a block
             "((({'name':'X','version':'1'})))",             // more than one pair of parentheses
             "x = {'name':'X','version':'1'};",              // an assignment is not the literal itself
             "f(a, {'name':'X','version':'1'});",            // only a first argument counts
             "function f() { ({'name':'X','version':'1'}); }",  // not at the top level
             "({'name':'X'", "\x01\x02\xff binary \0 junk",
         }) {
        const auto result = parse_format_js(text);
        ASSERT_FALSE(result.ok()) << text;
        // Every rejected text gives this same message, be it empty, cut off or valid JavaScript of
        // the wrong shape. The scan tests look for the same wording in the log.
        EXPECT_EQ(result.error(),
                  "No format.js header found — file does not contain a top-level object literal with name and "
                  "version fields");
    }
}

TEST(ParseFormatJs, LargeHostileFilesGiveAnErrorText) {
    // A string of 4 MiB that is never closed: the parser has to come back with an error at the end
    // of the text.
    const std::string unterminated = "window.storyFormat({\"name\":\"X\",\"source\":\"" + std::string(4 << 20, 'a');
    EXPECT_FALSE(parse_format_js(unterminated).ok());
    // Deep nesting must end in an error as well, not in a crash from recursion that exhausts the
    // stack.
    EXPECT_FALSE(parse_format_js(std::string(100000, '{')).ok());
    // Size alone is no reason to refuse a file: a valid source of 5 MiB is read in full, as the
    // length check shows.
    const std::string huge = "window.storyFormat({\"name\":\"Big\",\"version\":\"1\",\"source\":\"" +
                             std::string(5 << 20, 'x') + "\"});";
    const auto big = parse_format_js(huge);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->source.size(), 5u << 20);
}

TEST(ScanStoryformatsDir, DiscoversEveryFormatOfTheCorpus) {
    const fs::path dir = fs::path(TOLM_CORPUS_DIR) / "storyformats";
    if (auto why = tolm_test::missing_corpus(dir)) GTEST_SKIP() << *why;
    const std::vector<InstalledFormat> formats = scan_storyformats_dir(dir);
    std::vector<std::string> found;
    for (const InstalledFormat& f : formats) {
        found.push_back(f.meta.name + " " + f.meta.version + " " + f.dir_name);
        EXPECT_EQ(fs::path(f.dir), dir / f.dir_name);
        EXPECT_FALSE(f.meta.source.empty()) << f.dir_name;
    }
    // The order is by bytes, so the lower-case "snowman" comes after "SugarCube" and apart from
    // "Snowman". The list is compared as a whole, so a format added to or removed from the corpus
    // must be entered here.
    const std::vector<std::string> expected = {
        "Chapbook 1.2.3 chapbook-1.2.3",  "Chapbook 2.3.0 chapbook-2.3.0",   "Harlowe 3.3.8 harlowe-3.3.8",
        "Harlowe 3.3.9 harlowe-3.3.9",    "Paperthin 1.0.0 paperthin-1.0.0", "Snowman 2.1.1 snowman-2.1.1",
        "SugarCube 2.36.1 sugarcube-2.36.1", "SugarCube 2.37.3 sugarcube-2.37.3", "snowman 1.5.0 snowman-1.5.0",
    };
    EXPECT_EQ(found, expected);
    // These checks are skipped silently when a directory name does not occur; the list comparison
    // above makes sure that both do.
    for (const InstalledFormat& f : formats) {
        if (f.dir_name == "sugarcube-2.37.3") {
            EXPECT_EQ(f.meta.license, "BSD-2-Clause");
            EXPECT_EQ(f.meta.author, "Thomas Michael Edwards");
            EXPECT_EQ(f.meta.image, "icon.svg");
        }
        if (f.dir_name == "chapbook-1.2.3") {
            EXPECT_EQ(f.meta.description, "1.2.3");
            EXPECT_TRUE(f.meta.license.empty());
        }
    }
}

// A story-formats directory built for one test, with the module's log
// lines captured.
class ScanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        root_ = fs::temp_directory_path() /
                ("tolm-format-meta-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted earlier run with the same process id may have left behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
        // Each captured line is the level name, a space and the message, which is the form the
        // tests search for, as in "debug Discovered story format".
        sink->set_pattern("%l %v");
        // spdlog throws when a name is registered twice, so a logger already registered under this
        // one has to go first.
        spdlog::drop(kLogTarget);
        auto logger = std::make_shared<spdlog::logger>(kLogTarget, sink);
        // At spdlog's default level, info, the debug lines that some tests look for would be lost.
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    void TearDown() override {
        // The sink refers to log_, which ends with the fixture. If the logger stayed registered, a
        // later log call would write to a stream that is gone.
        spdlog::drop(kLogTarget);
        fs::remove_all(root_);
    }
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((root_ / relative).parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a scan reads it. Binary mode keeps line ends and odd bytes as given.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    // The arguments are pasted in without escaping, so they must not contain quotes or
    // backslashes.
    static std::string header(const std::string& name, const std::string& version) {
        return "window.storyFormat({\"name\":\"" + name + "\",\"version\":\"" + version + "\"});";
    }
    std::vector<std::string> names_and_versions(const std::vector<InstalledFormat>& formats) {
        std::vector<std::string> out;
        for (const InstalledFormat& f : formats) out.push_back(f.meta.name + " " + f.meta.version + " " + f.dir_name);
        return out;
    }

    fs::path root_;
    std::ostringstream log_;
};

TEST_F(ScanFixture, SortsByNameThenVersionInByteOrder) {
    write("b/format.js", header("B", "1.0"));
    write("a2/format.js", header("A", "2.0"));
    write("a10/format.js", header("A", "10.0"));
    write("lower/format.js", header("a", "1"));
    const auto formats = scan_storyformats_dir(root_);
    // Versions compare as text, not as numbers: "10.0" comes before "2.0" because "1" sorts before
    // "2". Capitals sort before small letters, so "a" is last.
    EXPECT_EQ(names_and_versions(formats),
              (std::vector<std::string>{"A 10.0 a10", "A 2.0 a2", "B 1.0 b", "a 1 lower"}));
    EXPECT_NE(log_.str().find("debug Discovered story format: A v10.0 at " + (root_ / "a10").string()),
              std::string::npos)
        << log_.str();
}

TEST_F(ScanFixture, EqualNamesAndVersionsKeepTheListingOrder) {
    write("one/format.js", header("A", "1"));
    write("two/format.js", header("A", "1"));
    // The order in which a directory is listed is not specified, so the test reads it itself
    // instead of assuming that "one" comes first. Equal entries must keep that order, which calls
    // for a stable sort.
    std::vector<std::string> listing;
    for (const auto& e : fs::directory_iterator(root_)) listing.push_back(e.path().filename().string());
    const auto formats = scan_storyformats_dir(root_);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].dir_name, listing[0]);
    EXPECT_EQ(formats[1].dir_name, listing[1]);
}

TEST_F(ScanFixture, SkipsPlainFilesAndDirectoriesWithoutFormatJsSilently) {
    write("plain.js", header("P", "1"));
    fs::create_directories(root_ / "empty");
    write("other/readme.txt", "x");
    write("ok/format.js", header("Ok", "1"));
    const auto formats = scan_storyformats_dir(root_);
    EXPECT_EQ(names_and_versions(formats), (std::vector<std::string>{"Ok 1 ok"}));
    // Directories without a format.js and files beside them are normal, so they must not raise a
    // warning.
    EXPECT_EQ(log_.str().find("warning"), std::string::npos) << log_.str();
}

TEST_F(ScanFixture, WarnsAboutUnreadableAndHeaderlessFiles) {
    // The JavaScript is well formed, but the name holds bytes that are not UTF-8. This counts as a
    // failure to read, not to parse, as the message below shows.
    write("bad-utf8/format.js", "window.storyFormat({\"name\":\"\xff\xfe\",\"version\":\"1\"});");
    write("no-header/format.js", "console.log('hi');");
    // The explicit length is needed because the text starts with a NUL, at which a plain C string
    // would end.
    write("junk/format.js", std::string("\0\x01\x02{{{((\"", 10));
    // A directory that bears the file's name exists but cannot be read as a file, so it gets a
    // warning instead of being passed over.
    fs::create_directories(root_ / "dir-named-format" / "format.js");
    const auto formats = scan_storyformats_dir(root_);
    EXPECT_TRUE(formats.empty());
    const std::string log = log_.str();
    // The search text stops at the colon, which leaves the wording of the reason open.
    EXPECT_NE(log.find("warning Failed to read format.js at " + (root_ / "bad-utf8" / "format.js").string() + ": "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("warning Failed to parse format.js at " + (root_ / "no-header" / "format.js").string() +
                       ": No format.js header found — file does not contain a top-level object literal with name "
                       "and version fields"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("warning Failed to parse format.js at " + (root_ / "junk" / "format.js").string()),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("warning Failed to read format.js at " + (root_ / "dir-named-format" / "format.js").string()),
              std::string::npos)
        << log;
}

TEST_F(ScanFixture, MissingDirectoryGivesAnEmptyListAndADebugLine) {
    const fs::path missing = root_ / "does-not-exist";
    EXPECT_TRUE(scan_storyformats_dir(missing).empty());
    // A missing directory is logged at debug level, not as a warning, and gives an empty list
    // instead of an exception.
    EXPECT_NE(log_.str().find("debug storyformats dir " + missing.string() + " could not be read: "),
              std::string::npos)
        << log_.str();
    // The same holds when the parent directory is missing too.
    EXPECT_TRUE(scan_storyformats_dir(root_ / "does-not-exist" / "x").empty());
}

}  // namespace
}  // namespace tolm_formats::format_meta
