// Parsing through the plugins with failures contained, the StoryData reader
// and the canonical URI form.
#include <gtest/gtest.h>

#include <stdexcept>

#include "formats/plugin/format_registry.hpp"
#include "server/handlers/helpers/parsing.hpp"

using namespace tolm_server::handlers::helpers::parsing;
using tolm_core::passage::StoryFormat;
using tolm_core::uri::Url;
using tolm_formats::plugin::FormatPluginMut;
using tolm_formats::plugin::FormatRegistry;
using tolm_formats::plugin::ParseResult;

namespace {

// The result is unwrapped without a check, so pass only text that parses as a URI.
Url url(const char* text) { return Url::parse(text).value(); }

// A plugin whose parses throw what the test gives it.
class ThrowingPlugin : public FormatPluginMut {
public:
    // Taken by value and moved, so the plugin owns its callable and doesn't depend on the test row
    // it came from.
    explicit ThrowingPlugin(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
    StoryFormat format() const override { return StoryFormat::Core; }
    std::string display_name() const override { return "Thrower"; }
    // The return is reached only when the callable comes back without throwing; it is there to
    // satisfy the signature.
    ParseResult parse_mut(std::string_view, std::string_view) override {
        thrower_();
        return {};
    }
    // Returns a filled optional, which differs from the empty one that parse_passage_mut gives: a
    // callable that doesn't throw would count here as a script that was read.
    std::optional<ParseResult> parse_script_file_mut(std::string_view, std::string_view) override {
        thrower_();
        return ParseResult{};
    }
    // The braces give an empty optional, and the callable isn't run, so this plugin can't be used
    // to test failures when parsing a single passage.
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view,
                                                                 const tolm_formats::plugin::TagList&,
                                                                 std::string_view, std::string_view) override {
        return {};
    }
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}

private:
    std::function<void()> thrower_;
};

// Pushes a single plugin, which reports Core as its format. The registry owns it through the
// unique_ptr.
FormatRegistry throwing_registry(std::function<void()> thrower) {
    FormatRegistry registry;
    registry.plugins.push_back(std::make_unique<ThrowingPlugin>(std::move(thrower)));
    return registry;
}

}  // namespace

// The extension is matched without regard to case and only at the end of the path: a query after
// it doesn't matter, while in b.js/more the last segment is "more", so the file is no script.
TEST(Parsing, ScriptFileExtension) {
    struct Case {
        const char* uri;
        bool script;
    };
    const Case cases[] = {
        {"file:///a/b.js", true},  {"file:///a/b.JS", true},     {"file:///a/b.Js", true},
        {"file:///a/b.jsx", false}, {"file:///a/b.js/more", false}, {"file:///a/noext", false},
        {"file:///a/b.tw", false},  {"file:///a/b.js?x=1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_script_file(url(c.uri)), c.script) << c.uri;
}

TEST(Parsing, ParsesThroughThePluginOfTheFormat) {
    auto registry = FormatRegistry::with_defaults();
    const std::string text = "::Start\nGo [[Next]]\n::Next\nEnd\n";
    // The format and the version are the caller's: the document must carry Harlowe and 7 just as
    // they were passed in.
    auto [document, result] = parse_with_format_plugin(registry, url("file:///p/a.tw"), text, StoryFormat::Harlowe, 7);
    EXPECT_EQ(document.uri, "file:///p/a.tw");
    EXPECT_EQ(document.version, 7);
    EXPECT_EQ(document.format, StoryFormat::Harlowe);
    ASSERT_EQ(document.passages.size(), 2u);
    // Both halves of the pair hold the passages. Moving them out of the result into the document
    // would leave the result empty and fail here.
    EXPECT_EQ(document.passages, result.passages);
    ASSERT_TRUE(document.snapshot);

    // The core plugin reads no script files: the text, no passages, no log.
    auto script = parse_with_format_plugin(registry, url("file:///p/s.js"), "var x;", StoryFormat::Core, 0);
    EXPECT_TRUE(script.first.passages.empty());
    // An unsuccessful result still comes with a document that has its snapshot, so the text stays
    // available.
    EXPECT_FALSE(script.second.success);
    ASSERT_TRUE(script.first.snapshot);
}

TEST(Parsing, PluginFailuresAreContained) {
    struct Case {
        std::function<void()> thrower;
        std::string text;
        std::string message;
        // Expected end of the diagnostic's span. The rows fit the smaller of 1 and the text
        // length: "::A\n" gives 1 and the empty text gives 0, so the span never runs past the
        // text.
        std::size_t end;
    };
    // One row for each way the message is found: what() of a standard exception, the text of a
    // thrown std::string, and a fixed wording for a thrown value of another type, here an int.
    const Case cases[] = {
        {[] { throw std::runtime_error("boom"); }, "::A\n", "Internal error: parser panicked — boom", 1},
        {[] { throw std::string("owned text"); }, "", "Internal error: parser panicked — owned text", 0},
        {[] { throw 42; }, "x", "Internal error: parser panicked — unknown panic", 1},
    };
    for (const auto& c : cases) {
        auto registry = throwing_registry(c.thrower);
        auto [document, result] = parse_with_format_plugin(registry, url("file:///p/a.tw"), c.text, StoryFormat::Core, 3);
        EXPECT_TRUE(document.passages.empty());
        EXPECT_EQ(document.version, 3);
        // An ASSERT, because the next line indexes the first group; a failed EXPECT would carry on
        // into an empty vector.
        ASSERT_EQ(result.diagnostic_groups.size(), 1u);
        const auto& group = result.diagnostic_groups[0];
        // The failure belongs to no passage, so the name is empty and the base offset 0, which
        // makes the span count from the start of the document.
        EXPECT_EQ(group.passage_name, "");
        EXPECT_EQ(group.base_offset, 0u);
        ASSERT_EQ(group.diagnostics.size(), 1u);
        EXPECT_EQ(group.diagnostics[0].message, c.message);
        EXPECT_EQ(group.diagnostics[0].code, "tolm-panic");
        EXPECT_EQ(group.diagnostics[0].start, 0u);
        EXPECT_EQ(group.diagnostics[0].end, c.end);
        EXPECT_EQ(group.diagnostics[0].severity, 0);
    }
    // A failing script parse yields the empty document and no diagnostic.
    auto registry = throwing_registry([] { throw std::logic_error("js"); });
    // The .js ending sends this through parse_script_file_mut instead of parse_mut.
    auto script = parse_with_format_plugin(registry, url("file:///p/s.js"), "x", StoryFormat::SugarCube, 0);
    EXPECT_TRUE(script.second.diagnostic_groups.empty());
    EXPECT_TRUE(script.first.passages.empty());
}

TEST(Parsing, StoryDataJson) {
    // Whitespace around the object is accepted. Without a "start" key the start passage falls back
    // to "Start", while the other absent fields stay empty.
    auto harlowe = parse_story_data_json("  {\"format\": \"Harlowe\"}\n\r\t ");
    ASSERT_TRUE(harlowe);
    EXPECT_EQ(harlowe->format, StoryFormat::Harlowe);
    EXPECT_EQ(harlowe->start, "Start");
    EXPECT_EQ(harlowe->format_version, std::nullopt);
    EXPECT_EQ(harlowe->ifid, std::nullopt);

    // An unknown format name reads as Core and unknown keys are ignored. An empty "start" is kept
    // as given: the fallback applies only when the key is absent.
    auto full = parse_story_data_json(
        "{\"ifid\":\"X\",\"format\":\"nope\",\"format-version\":\"2.6\",\"start\":\"\",\"extra\":[1]}");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->format, StoryFormat::Core);
    EXPECT_EQ(full->format_version, "2.6");
    EXPECT_EQ(full->start, "");
    EXPECT_EQ(full->ifid, "X");

    EXPECT_FALSE(parse_story_data_json("no brace"));
    EXPECT_FALSE(parse_story_data_json("{\"format\":\"Harlowe\"} trailing"));
    // The reader must not skip ahead to the inner object, although that one would parse by itself.
    EXPECT_FALSE(parse_story_data_json("{broken {\"format\":\"Harlowe\"}"));
    // Nesting this deep must be turned down without exhausting the stack. The second input opens
    // with a brace, so a check of the first character alone doesn't stop it.
    EXPECT_FALSE(parse_story_data_json(std::string(100000, '[')));
    EXPECT_FALSE(parse_story_data_json("{" + std::string(100000, '[')));
}

TEST(Parsing, MetadataFromTheStoryDataPassage) {
    auto registry = FormatRegistry::with_defaults();
    tolm_core::workspace::Workspace ws(url("file:///p"));
    const std::string text = "::Start\nx\n::StoryData\n{\"format\":\"SugarCube\",\"start\":\"Begin\"}\n::Next\n{}";
    // Parsed as Core on purpose: the SugarCube expected below can then come only from the JSON.
    auto parsed = parse_with_format_plugin(registry, url("file:///p/a.tw"), text, StoryFormat::Core, 0);
    extract_and_set_metadata(ws, parsed.first, text);
    ASSERT_TRUE(ws.metadata);
    EXPECT_EQ(ws.metadata->format, StoryFormat::SugarCube);
    EXPECT_EQ(ws.metadata->start, "Begin");

    // Unreadable JSON keeps what was there.
    const std::string broken = "::StoryData\n{\"format\":\n";
    auto second = parse_with_format_plugin(registry, url("file:///p/b.tw"), broken, StoryFormat::Core, 0);
    extract_and_set_metadata(ws, second.first, broken);
    EXPECT_EQ(ws.metadata->start, "Begin");

    // A StoryData passage that another header follows at once holds no
    // metadata, in every story format.
    for (const auto format : {StoryFormat::Core, StoryFormat::SugarCube, StoryFormat::Harlowe, StoryFormat::Chapbook,
                              StoryFormat::Snowman}) {
        // The JSON sits in the Notes passage, so reading past the next header would wrongly yield
        // Harlowe. The second text repeats this with a space after the colons, a tag and CRLF line
        // ends.
        for (const std::string empty : {"::StoryData\n::Notes\n{\"format\":\"Harlowe\"}\n",
                                        "::Start\nx\n:: StoryData [t]\r\n:: Notes\r\n{\"format\":\"Harlowe\"}\r\n"}) {
            auto none = parse_with_format_plugin(registry, url("file:///p/c.tw"), empty, format, 0);
            EXPECT_FALSE(story_metadata_of(none.first, empty)) << empty;
        }
    }
    // Of two StoryData passages in one document, the first that reads
    // gives the metadata and the format's name; each other one is a fault.
    const struct {
        std::string text;
        const char* format;  // none: no metadata
        // Counts the StoryData passages whose JSON can't be read, not the duplicates: two readable
        // ones give 0, and two unreadable ones give 2.
        std::size_t faults;
    } twice[] = {
        {"::StoryData\n{\"format\":\"Harlowe\",}\n::StoryData\n{\"format\":\"Paloma\"}\n", "Paloma", 1},
        {"::StoryData\n{\"format\":\"Paloma\"}\n::StoryData\n{\"format\":\"Harlowe\"\n", "Paloma", 1},
        {"::StoryData\n{\"format\":\"Paloma\"}\n::StoryData\n{\"format\":\"Harlowe\"}\n", "Paloma", 0},
        {"::StoryData\nnone\n::StoryData\n{\"format\":\"Harlowe\"\n", nullptr, 2},
    };
    for (const auto& c : twice) {
        auto parsed = parse_with_format_plugin(registry, url("file:///p/d.tw"), c.text, StoryFormat::Core, 0);
        EXPECT_EQ(story_metadata_of(parsed.first, c.text).has_value(), c.format != nullptr) << c.text;
        // The name is returned as written, so "Paloma" survives although it is none of the formats
        // used here. The null check comes first because a std::string can't be built from a null
        // pointer.
        EXPECT_EQ(story_format_name_of(parsed.first, c.text), c.format ? std::optional<std::string>(c.format)
                                                                       : std::nullopt)
            << c.text;
        EXPECT_EQ(story_data_faults(parsed.first, c.text).size(), c.faults) << c.text;
    }
    // The offset is that of the header. The body starts after the header's line break and ends
    // before the break that precedes the next header, so the blank line stays and the last "\n"
    // goes.
    EXPECT_EQ(story_data_body("::StoryData\n\n{}\n::Next\n", 0), "\n{}");
    EXPECT_EQ(story_data_body("::StoryData\n::Next\n{}", 0), "");
    EXPECT_EQ(story_data_body("::StoryData", 0), "");
    // The header's CRLF is skipped as one line break. With no header following, the body runs to
    // the end of the text and keeps its final break.
    EXPECT_EQ(story_data_body("::StoryData\r\n{}\r\n", 0), "{}\r\n");
}

TEST(Parsing, NormalizeFileUri) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"file://localhost/a/b%20c.tw", "file:///a/b%20c.tw"},
        {"file:///a/./x/../b.tw", "file:///a/b.tw"},
        {"file://server/share/a.tw", "file://server/share/a.tw"},
        {"untitled:Untitled-1", "untitled:Untitled-1"},
        {"https://example.com/a.tw", "https://example.com/a.tw"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_file_uri(url(c.in)).as_str(), c.out) << c.in;
}
