// Signature help for built-in and user-defined SugarCube macros.
#include "server/handlers/signature_help.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "formats/sugarcube/lsp/syntax_detect.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"
#include "server/features/story_state.hpp"

namespace tolm_server::handlers::structure {
namespace {

using helpers::markup::Markup;

using tolm_core::passage::StoryFormat;
using tolm_formats::plugin::CustomMacroDetail;
using tolm_formats::plugin::CustomMacroKind;
using tolm_test::StoryState;

// Checks that signature help names the macro call under the cursor, lists its parameters and picks
// the active one. One test feeds single lines straight to the argument counting; the others send a
// position request against a server state and compare the JSON answer. That state is either a
// small story parsed by the real plugins or a bare line of text with a scripted plugin swapped
// into the registry. Either way, the text has to be in the open-document cache before a request is
// made.
const std::string kUri = "file:///story/a.tw";

// The active parameter is the argument the cursor stands in, as SugarCube's
// argument lexer splits the call: blanks part arguments, a comma is one of
// its own, a string, backquoted expression or link markup is one whatever it
// holds; a macro that takes one expression has that one. `|` marks the cursor.
TEST(SignatureHelp, ActiveParameterIsTheArgumentSugarCubeReads) {
    // Each line needs a `|`, and the first one is taken as the cursor, so no earlier argument may
    // contain that character. The expected value is a zero-based argument index.
    struct Case {
        const char* line;
        std::uint32_t expected;
    };
    // A cursor on the macro name or touching the end of an argument belongs to that argument; a
    // blank moves it on. So `<<w 1|>>` gives 0, while `<<w 1 |>>` gives 1 although nothing is
    // typed there yet.
    const Case cases[] = {
        {"<<w 1 2 |3>>", 2},
        {"<<w| 1 2>>", 0},
        {"<<w 1|>>", 0},
        {"<<w 1 |>>", 1},
        {"<<w 1, 2, |3>>", 2},                 // "1," "2," "3"
        {"<<w \"a\", |\"b\">>", 2},            // "a" "," "b"
        {"<<w \"a, b\" 'c d' |2>>", 2},
        {"<<w `x + \"y z\"` [[A B][$x to 1]] |1>>", 2},
        {"<<w \"a \\\" b\" |2>>", 1},
        {"x y <<w 1 |2>>", 1},                   // text before the call counts nothing
        {"<<w 1 |2>> <<w 3 4 5>>", 1},
        {"<<w 1 2>> <<w |3 4 5>>", 0},
        {"<<w \"open |", 0},                   // a string not closed yet
        {"<<w \"a\" \"open |str", 1},
        {"<<set $a to 1 2 |3>>", 0},            // one expression
        {"<<if $a is 1 |and $b>>", 0},
        {"<<print \"a\" |\"b\">>", 0},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        // Once the marker is erased, the same offset points at the character that followed it.
        // Without a marker, find returns npos and erase throws std::out_of_range.
        const std::size_t cursor = line.find('|');
        line.erase(cursor, 1);
        const auto macro = tolm_formats::sugarcube::lsp::syntax_detect::find_macro_at_position_impl(line, cursor);
        ASSERT_TRUE(macro) << c.line;
        EXPECT_EQ(active_parameter(line, *macro, cursor), c.expected) << c.line;
    }
}

TEST(SignatureHelp, CatalogueMacrosAndWidgets) {
    StoryState story("sugarcube");
    story.add(kUri,
              ":: Widgets [widget]\r\n"
              "<<widget \"greet\">>Hi _args[0] and _args[2]<</widget>>\r\n"
              "<<widget \"box\" container>>_args[0] <<= _contents>><</widget>>\r\n"
              "<<widget \"plain\">>No arguments.<</widget>>\r\n"
              ":: Start\r\n"
              "<<greet \"a\" \"b\" \"c\">> <<box 1>>\r\n"
              "<<link \"Go\" \"Hall\">><</link>>\r\n"
              "<<if true>>yes<</if>> <<plain>> <<nosuch 1>>\r\n");
    auto help = [&](int line, int character, Markup markup = Markup::Markdown) {
        return signature_help(story.lock, StoryState::at(kUri, line, character), markup);
    };

    const json greet = help(5, 13);
    // Indexing a null JSON value by key throws, so this assertion stops the test with a clear
    // failure first.
    ASSERT_TRUE(greet.is_object());
    ASSERT_EQ(greet["signatures"].size(), 1u);
    const json& g = greet["signatures"][0];
    // The parameter count follows the highest `_args` index, not the number of uses. The body
    // reads `_args[0]` and `_args[2]`, so there are three parameters, numbered from 1, and the
    // unused middle one is listed too.
    EXPECT_EQ(g["label"], "<<greet arg1, arg2, arg3>>");
    EXPECT_EQ(g["documentation"], json({{"kind", "markdown"}, {"value", "Widget — defined in `:: Widgets`"}}));
    EXPECT_EQ(help(5, 13, Markup::PlainText)["signatures"][0]["documentation"],
              json({{"kind", "plaintext"}, {"value", "Widget — defined in :: Widgets"}}));
    EXPECT_EQ(g["parameters"], json::array({{{"label", "arg1"}}, {{"label", "arg2"}}, {{"label", "arg3"}}}));
    EXPECT_EQ(greet["activeSignature"], 0);
    // Column 13 is the b inside the second string, hence index 1. Columns 8 and 18 below are the
    // opening quote of the first string and the closing quote of the third, so quotes count as
    // part of their argument.
    EXPECT_EQ(greet["activeParameter"], 1);
    EXPECT_EQ(help(5, 8)["activeParameter"], 0);
    EXPECT_EQ(help(5, 18)["activeParameter"], 2);

    // Column 27 is the blank after `<<box`; the `container` keyword in the definition changes the
    // wording.
    EXPECT_EQ(help(5, 27)["signatures"][0]["documentation"]["value"], "Container widget — defined in `:: Widgets`");

    const json link = help(6, 9);
    ASSERT_TRUE(link.is_object());
    // A catalogue macro shows its own parameter names instead of the numbered ones widgets get.
    EXPECT_EQ(link["signatures"][0]["label"], "<<link linkText, passage>>");
    EXPECT_EQ(link["signatures"][0]["parameters"], json::array({{{"label", "linkText"}}, {{"label", "passage"}}}));
    EXPECT_EQ(link["activeParameter"], 0);
    EXPECT_EQ(help(6, 14)["activeParameter"], 1);  // on "Hall"
    EXPECT_FALSE(link["signatures"][0]["documentation"]["value"].get<std::string>().empty());

    // A macro that takes one expression has that one parameter, active.
    const json cond = help(7, 4);
    ASSERT_TRUE(cond.is_object());
    EXPECT_EQ(cond["signatures"][0]["label"], "<<if expression>>");
    EXPECT_EQ(cond["signatures"][0]["parameters"], json::array({{{"label", "expression"}}}));
    EXPECT_EQ(cond["activeParameter"], 0);
    // A closing tag is no call.
    EXPECT_TRUE(help(7, 16).is_null());

    EXPECT_TRUE(help(7, 25).is_null());  // widget without arguments
    EXPECT_TRUE(help(7, 35).is_null());  // unknown macro
    EXPECT_TRUE(help(7, 12).is_null());  // between macros
    EXPECT_TRUE(help(40, 0).is_null());  // past the last line
}

TEST(SignatureHelp, FormatsWithoutACatalogueAnswerNull) {
    // The empty name leaves the configured format unset, so the workspace resolves one by itself.
    for (const char* format : {"harlowe", "chapbook", "snowman", ""}) {
        StoryState story(format);
        story.add(kUri, ":: Start\n(set: $a to 1) <<set $a to 1>> [if true] <% print(1) %>\n");
        // The columns fall inside the four constructs in turn: `(set:`, `<<set`, `[if` and `<%
        // print`. Even the `<<set` call at 18 must give null here.
        for (int character : {3, 18, 33, 45}) {
            EXPECT_TRUE(signature_help(story.lock, StoryState::at(kUri, 1, character), Markup::Markdown).is_null())
                << format;
        }
    }
}

// The real SugarCube answers with custom-macro details a registry can hold
// but the parser does not always fill: argument texts and huge counts.
class ScriptedCustomMacros : public tolm_formats::plugin::FormatPluginMut {
public:
    StoryFormat format() const override { return StoryFormat::SugarCube; }
    std::string display_name() const override { return "SugarCube"; }
    std::span<const tolm_formats::plugin::BuiltinMacro> builtin_macros() const override {
        return real.builtin_macros();
    }
    const tolm_formats::plugin::BuiltinMacro* find_macro(std::string_view name) const override {
        return real.find_macro(name);
    }
    std::optional<tolm_formats::plugin::MacroAtPosition> find_macro_at_position(std::string_view text,
                                                                                std::size_t offset) const override {
        return real.find_macro_at_position(text, offset);
    }
    std::string format_macro_signature_label(std::string_view name, std::string_view args) const override {
        return real.format_macro_signature_label(name, args);
    }
    // The first exact name match wins and is returned as a copy; other names give nullopt.
    std::optional<CustomMacroDetail> find_custom_macro_detail(std::string_view name) const override {
        for (const auto& d : customs) {
            if (d.name == name) return d;
        }
        return std::nullopt;
    }
    // Parsing yields nothing, since the test using this plugin writes its text directly into the
    // document cache.
    tolm_formats::plugin::ParseResult parse_mut(std::string_view, std::string_view) override { return {}; }
    std::optional<tolm_core::passage::Passage> parse_passage_mut(std::string_view,
                                                                 const tolm_formats::plugin::TagList&,
                                                                 std::string_view, std::string_view) override {
        return {};
    }
    void remove_file_from_registries(std::string_view) override {}
    void remove_passage_from_registries(std::string_view) override {}

    // Answers the catalogue, macro lookup and label queries, so only the custom-macro details are
    // scripted.
    tolm_formats::sugarcube::SugarCubePlugin real;
    std::vector<CustomMacroDetail> customs;
};

TEST(SignatureHelp, CustomMacroDetails) {
    tolm_server::state::StateLock lock;
    {
        auto w = lock.write();
        auto fake = std::make_unique<ScriptedCustomMacros>();
        // The rows differ in argument text and count: both given, a count of zero, no count at
        // all, and a count too large to list.
        fake->customs = {
            {"say", "Script", "file:///s.js", std::string("text, speaker"), 2u, CustomMacroKind::Macro, false},
            {"none", "Script", "file:///s.js", std::nullopt, 0u, CustomMacroKind::Macro, false},
            {"unknown", "Script", "file:///s.js", std::nullopt, std::nullopt, CustomMacroKind::Macro, false},
            {"huge", "Widgets", "file:///w.tw", std::nullopt, 4000000000u, CustomMacroKind::Widget, false},
        };
        for (auto& p : w->format_registry.plugins) {
            // Ownership passes to the registry here and leaves `fake` empty, so `customs` has to
            // be filled beforehand.
            if (p->format() == StoryFormat::SugarCube) p = std::move(fake);
        }
        w->workspace.config.format = "sugarcube";
        // The URI is used as the key as it stands, without the normalising StoryState::add does.
        // The enclosing block then ends the write guard before requests use the same lock.
        w->open_documents[kUri] = "<<say \"hi\" \"Ann\">> <<none>> <<unknown 1>> <<huge 1>>";
    }
    auto help = [&](int character) {
        return signature_help(lock, StoryState::at(kUri, 0, character), Markup::Markdown);
    };

    const json say = help(12);
    ASSERT_TRUE(say.is_object());
    // The label is built from the count of 2; the argument text appears only in the documentation.
    EXPECT_EQ(say["signatures"][0]["label"], "<<say arg1, arg2>>");
    EXPECT_EQ(say["signatures"][0]["documentation"]["value"], "Custom macro — text, speaker");
    EXPECT_EQ(say["activeParameter"], 1);
    // Column 23 is in `none` and 33 in `unknown`: a zero count and a missing count both give no
    // help, even though `unknown` is called with an argument.
    EXPECT_TRUE(help(23).is_null());
    EXPECT_TRUE(help(33).is_null());
    const json huge = help(48);
    ASSERT_TRUE(huge.is_object());
    // The list is capped at 100 entries, so a count of 4000000000 does not produce that many
    // parameters.
    EXPECT_EQ(huge["signatures"][0]["parameters"].size(), 100u);
}

}  // namespace
}  // namespace tolm_server::handlers::structure
