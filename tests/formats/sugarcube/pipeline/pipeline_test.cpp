// The SugarCube parse pipeline over a small story: workspace passages, edge
// kinds, dynamic navigation, semantic tokens and format diagnostics.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/js/node.hpp"
#include "core/uri/url.hpp"
#include "core/workspace/workspace.hpp"
#include "formats/sugarcube/graph/edge_classify.hpp"
#include "formats/sugarcube/graph/nav_resolve.hpp"
#include "formats/sugarcube/lsp/token_builder.hpp"
#include "formats/sugarcube/parse_pipeline.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"

namespace tolm_formats::sugarcube {
namespace {

using plugin::FormatToken;
using plugin::SemanticTokenModifier;
using plugin::SemanticTokenType;
using tolm_core::graph::EdgeType;
using Mod = std::optional<SemanticTokenModifier>;

const std::string kStory =
    ":: StoryInit\n"
    "<<set $dest to \"Hall\">>\n"
    ":: Start [intro]\n"
    "Hi $name, [[Go->Hall]]\n"
    "<<goto \"Hall\">><<include \"Side\">><<goto $dest>>\n"
    ":: Hall\n"
    "<<click \"x\">>\n"
    "<</if>>\n"
    "<<if $x>>";

plugin::ParseResult parse(const std::string& text) {
    SugarCubePlugin plugin;
    return plugin.parse_mut("file:///s/story.tw", text);
}

std::string slice(const std::string& text, std::size_t base, std::size_t start, std::size_t end) {
    return text.substr(base + start, end - start);
}

struct Tok {
    std::string type;
    std::string text;
    Mod mod;
    bool operator==(const Tok&) const = default;
};

std::vector<Tok> tokens_of(const plugin::PassageTokenGroup& g, const std::string& text) {
    std::vector<Tok> out;
    for (const auto& t : g.tokens) {
        out.push_back({std::string(plugin::legend_name(t.token_type)), slice(text, g.base_offset, t.start, t.start + t.length),
                       t.modifier});
    }
    return out;
}

const tolm_core::passage::Passage& passage_named(const plugin::ParseResult& r, const std::string& name) {
    auto it = std::find_if(r.passages.begin(), r.passages.end(), [&](const auto& p) { return p.name == name; });
    if (it == r.passages.end()) throw std::runtime_error("no passage " + name);
    return *it;
}

TEST(SugarCubePipeline, PassagesCarryLinksInvocationsAndVariableOps) {
    const auto r = parse(kStory);
    ASSERT_EQ(r.passages.size(), 3u);
    EXPECT_EQ(r.passages[0].name, "StoryInit");
    EXPECT_EQ(r.passages[1].name, "Start");
    EXPECT_EQ(r.passages[2].name, "Hall");

    const auto& init = r.passages[0];
    ASSERT_EQ(init.var_ops.size(), 1u);
    EXPECT_EQ(init.var_ops[0].name, "$dest");
    EXPECT_TRUE(init.var_ops[0].is_write);

    const auto& start = r.passages[1];
    EXPECT_EQ(start.base_offset, kStory.find(":: Start"));
    EXPECT_EQ(start.span.start, 0u);
    EXPECT_EQ(start.base_offset + start.span.end, kStory.find(":: Hall"));
    ASSERT_TRUE(start.name_span);
    EXPECT_EQ(slice(kStory, start.base_offset, start.name_span->start, start.name_span->end), "Start");

    struct L { std::string target, covered; EdgeType hint; };
    const std::vector<L> want = {{"Hall", "[[Go->Hall]]", EdgeType::Navigation},
                                 {"Hall", "\"Hall\"", EdgeType::Navigation},  // narrowed to the argument
                                 {"Side", "\"Side\"", EdgeType::Include},
                                 {"$dest", "<<goto $dest>>", EdgeType::Navigation}};
    ASSERT_EQ(start.links.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& l = start.links[i];
        EXPECT_EQ(l.target, want[i].target);
        EXPECT_EQ(slice(kStory, start.base_offset, l.span.start, l.span.end), want[i].covered) << i;
        EXPECT_EQ(l.type_hint, want[i].hint) << i;
    }
    std::vector<std::string> invocations;
    for (const auto& m : start.macro_invocations) invocations.push_back(m.name);
    EXPECT_EQ(invocations, (std::vector<std::string>{"goto", "include", "goto"}));
    ASSERT_EQ(start.macro_arg_refs.size(), 2u);
    EXPECT_EQ(start.macro_arg_refs[1].passage, "Side");
    EXPECT_EQ(start.macro_arg_refs[1].macro_name, "include");
    ASSERT_EQ(start.var_ops.size(), 2u);
    EXPECT_EQ(start.var_ops[0].name, "$name");
    EXPECT_FALSE(start.var_ops[0].is_write);
    EXPECT_EQ(slice(kStory, start.base_offset, start.var_ops[0].span.start, start.var_ops[0].span.end), "$name");
}

TEST(SugarCubePipeline, EdgeKindsAndDynamicNavigation) {
    const auto r = parse(kStory);
    const auto& start = passage_named(r, "Start");
    EXPECT_EQ(graph::edge_classify::classify_edge_impl(start, "Side"), EdgeType::Include);
    EXPECT_EQ(graph::edge_classify::classify_edge_impl(start, "Hall"), EdgeType::Navigation);
    EXPECT_EQ(graph::edge_classify::classify_edge_impl(start, "Nowhere"), std::nullopt);

    // Edge cases of the classification, each on a one-passage file.
    struct Case { std::string body, target; std::optional<EdgeType> want; };
    const std::vector<Case> cases = {
        {"<<if true>><<include \"X\">><</if>>", "X", std::nullopt},           // nested: not a block
        {"<<back \"X\">><<include \"X\">>", "X", std::nullopt},                 // one quoted arg stops the search
        {"<<return \"Back\" \"X\">>", "X", EdgeType::Navigation},
        {"<<Include \"X\">>", "X", std::nullopt},                               // names compare exactly
        {"<<include X>>", "X", EdgeType::Include},                              // bare name
        {"<<link \"Go\" X>>", "X", EdgeType::Navigation},                       // bare after quoted
    };
    for (const auto& c : cases) {
        const auto cr = parse(":: P\n" + c.body + "\n");
        ASSERT_EQ(cr.passages.size(), 1u);
        EXPECT_EQ(graph::edge_classify::classify_edge_impl(cr.passages[0], c.target), c.want) << c.body;
    }

    tolm_core::workspace::Workspace ws(tolm_core::uri::Url::parse("file:///s").value());
    const auto other = parse(":: Other\n<<set $dest = \"Cellar\">><<set _t to \"Z\">>\n");
    tolm_core::document::Document a;
    a.uri = "file:///s/a.tw";
    a.passages = r.passages;
    tolm_core::document::Document b;
    b.uri = "file:///s/b.tw";
    b.passages = other.passages;
    ws.insert_document(a);
    ws.insert_document(b);
    const auto map = graph::nav_resolve::build_var_string_map_impl(ws);
    ASSERT_EQ(map.count("$dest"), 1u);
    EXPECT_EQ(map.at("$dest").texts, (std::vector<std::string>{"Hall", "Cellar"}));
    EXPECT_EQ(map.at("_t").texts, (std::vector<std::string>{"Z"}));

    SugarCubePlugin plugin;
    const auto resolved = plugin.resolve_dynamic_navigation_links(start, map, std::nullopt);
    ASSERT_EQ(resolved.size(), 2u);
    EXPECT_EQ(resolved[0].target, "Hall");
    EXPECT_EQ(resolved[1].target, "Cellar");
    EXPECT_EQ(resolved[0].label, "via $dest");
    EXPECT_EQ(resolved[0].edge_type, EdgeType::Navigation);
    EXPECT_TRUE(plugin.resolve_dynamic_navigation_links(start, {}, std::nullopt).empty());
}

TEST(SugarCubePipeline, SetValuesReadAsJavaScript) {
    using graph::nav_resolve::extract_set_values;
    using V = graph::nav_resolve::SetValue;
    const std::optional<std::string> computed;
    struct Case {
        std::string args;
        std::vector<V> want;
    };
    const std::vector<Case> cases = {
        {"$dest to 'Hall'", {{"$dest", "Hall"}}},
        {"  $dest = \"Hall\" ", {{"$dest", "Hall"}}},
        {"$dest to\"Hall\"", {{"$dest", "Hall"}}},
        {"$dest to (\"Hall\")", {{"$dest", "Hall"}}},
        // Escapes are decoded as JavaScript decodes them.
        {"$dest to 'Bob\\'s \\\"Den\\\" \\u0041'", {{"$dest", "Bob's \"Den\" A"}}},
        // A list gives each variable its own value.
        {"$a to \"x\", $b to \"y\"", {{"$a", "x"}, {"$b", "y"}}},
        {"$a to \"x\"; _b = 'y'", {{"$a", "x"}, {"_b", "y"}}},
        {"$room.exit to \"Hall\"", {{"$room.exit", "Hall"}}},
        // The first and last quote of an expression are no one string.
        {"$bad to \"Act 2 \" + $cls.toUpperFirst() + \" Bad 1\"", {{"$bad", computed}}},
        // Each result of a conditional is a value of its own.
        {"$d to $x ? \"A\" : \"B\"", {{"$d", "A"}, {"$d", "B"}}},
        {"$d to _g ? 'A' : (_h ? \"B\" : $c + 'C')", {{"$d", "A"}, {"$d", "B"}, {"$d", computed}}},
        {"$d to (_g ? 'A' : 'B') + 'x'", {{"$d", computed}}},
        {"$d to `Hall`", {{"$d", computed}}},
        {"$d to $other", {{"$d", computed}}},
        {"$d to either(\"A\", \"B\")", {{"$d", computed}}},
        {"$d += \"Hall\"", {{"$d", computed}}},
        // A logical assignment may keep the value the variable had.
        {"$d ?\?= \"Hall\"", {{"$d", computed}}},
        {"$d ||= {to: \"Hall\"}", {{"$d", computed}}},
        {"$n++", {{"$n", computed}}},
        {"$a to $b to \"X\"", {{"$a", computed}, {"$b", "X"}}},
        {"$a to \"x\", $b to \"y\" + $z", {{"$a", "x"}, {"$b", computed}}},
        // A value given to a pattern is an element of a value computed while the story runs.
        {"[$a, {k: $b}] to ['Hall', {k: 'Den'}]", {{"$a", computed}, {"$b", computed}}},
        {"$dest to \"Hall", {}},  // unterminated: no assignment to read
        {"$dest to Hall", {{"$dest", computed}}},
        {"dest to \"Hall\"", {}},  // no variable
        {"", {}},
    };
    for (const auto& c : cases) {
        auto got = extract_set_values(c.args);
        for (auto& value : got) {
            // A literal value is placed where it is written, quotes and all.
            if (value.text) {
                EXPECT_EQ(tolm_core::js::decode_string_literal(
                              std::string_view(c.args).substr(value.literal.start, value.literal.length())),
                          *value.text)
                    << c.args;
            }
            value.literal = {};
        }
        EXPECT_EQ(got, c.want) << c.args;
    }
}

TEST(SugarCubePipeline, TokensOfNestedMacrosAndTaggedHeader) {
    const std::string text =
        ":: Intro [widget notes]\n"
        "<<if $x>><<if $y>>a<<else>>b<</if>><</if>>";
    const auto r = parse(text);
    ASSERT_EQ(r.token_groups.size(), 1u);
    const Mod d1 = SemanticTokenModifier::BlockDepth1;
    const std::vector<Tok> want = {
        {"specialPassageHeader", "::", std::nullopt},
        {"specialPassage", "Intro", std::nullopt},
        {"tag", "widget", SemanticTokenModifier::Async},
        {"tag", "notes", std::nullopt},
        {"macro", "if", std::nullopt},
        {"macroDelimiter", "<<", std::nullopt},
        {"macroDelimiter", ">>", std::nullopt},
        {"macroDelimiter", "<</", std::nullopt},
        {"macroDelimiter", ">>", std::nullopt},
        {"macro", "if", std::nullopt},
        {"variable", "$x", std::nullopt},
        {"macro", "if", std::nullopt},
        {"macroDelimiter", "<<", d1},
        {"macroDelimiter", ">>", d1},
        {"macroDelimiter", "<</", d1},
        {"macroDelimiter", ">>", d1},
        {"macro", "if", std::nullopt},
        {"variable", "$y", std::nullopt},
        {"prose", "a", std::nullopt},
        {"macro", "else", std::nullopt},
        {"macroDelimiter", "<<", d1},  // a clause at depth 2 sits at depth 1
        {"macroDelimiter", ">>", d1},
        {"prose", "b", std::nullopt},
    };
    EXPECT_EQ(tokens_of(r.token_groups[0], text), want);
}

TEST(SugarCubePipeline, TokensInsideTextFormats) {
    // A format holding only text is one token; links inside one keep theirs.
    const std::string text = ":: P\n''bold'' //go [[Hall]]//";
    const auto r = parse(text);
    const auto tokens = tokens_of(r.token_groups[0], text);
    const std::vector<Tok> body(tokens.begin() + 2, tokens.end());
    const std::vector<Tok> want = {
        {"heading", "''", std::nullopt}, {"textFormat", "bold", std::nullopt}, {"heading", "''", std::nullopt},
        {"prose", " ", std::nullopt},    {"heading", "//", std::nullopt},      {"textFormat", "go ", std::nullopt},
        {"link", "Hall", std::nullopt},  {"heading", "//", std::nullopt},
    };
    EXPECT_EQ(body, want);
}

// The Definition modifier marks the variable an input macro call writes:
// not one whose call SugarCube refuses, nor one it cannot assign.
TEST(SugarCubePipeline, OnlyAReceiverTheCallWritesIsADefinition) {
    const std::string text = ":: P\n<<textbox \"$a\" \"\">><<textbox \"$b\">><<checkbox \"$c + 1\" 0 1>>";
    const auto r = parse(text);
    std::vector<Tok> variables;
    for (const Tok& t : tokens_of(r.token_groups[0], text)) {
        if (t.type == "variable" && t.text.front() == '$') variables.push_back(t);
    }
    const std::vector<Tok> want = {
        {"variable", "$a", SemanticTokenModifier::Definition},
        {"variable", "$b", std::nullopt},
        {"variable", "$c", std::nullopt},
    };
    EXPECT_EQ(variables, want);
}

TEST(SugarCubePipeline, BlockDepthWrapsAfterSix) {
    using lsp::token_builder::block_depth_modifier;
    EXPECT_EQ(block_depth_modifier(0), std::nullopt);
    EXPECT_EQ(block_depth_modifier(1), SemanticTokenModifier::BlockDepth1);
    EXPECT_EQ(block_depth_modifier(6), SemanticTokenModifier::BlockDepth6);
    EXPECT_EQ(block_depth_modifier(7), SemanticTokenModifier::BlockDepth1);
}

TEST(SugarCubePipeline, HeaderTagsAndStoryData) {
    const std::string text =
        ":: A [scripts script]\nvar x = 1;\n"
        ":: StoryData\n{\"ifid\": \"X\", \"size\": 1.5, \"tags\": null, \"ok\": true}\n";
    const auto r = parse(text);
    ASSERT_EQ(r.token_groups.size(), 2u);
    // Script passages come first in processing order.
    const auto script = tokens_of(r.token_groups[0], text);
    ASSERT_GE(script.size(), 4u);
    EXPECT_EQ(script[2], (Tok{"tag", "scripts", std::nullopt}));
    // "script" is found as a whole word only, not inside "scripts".
    EXPECT_EQ(script[3], (Tok{"tag", "script", SemanticTokenModifier::Static}));
    EXPECT_EQ(r.token_groups[0].tokens[3].start, text.find("script]"));
    const auto data = tokens_of(r.token_groups[1], text);
    const std::vector<Tok> want = {
        {"specialPassageHeader", "::", std::nullopt}, {"specialPassage", "StoryData", std::nullopt},
        {"property", "ifid", SemanticTokenModifier::Static}, {"string", "X", std::nullopt},
        {"property", "size", SemanticTokenModifier::Static}, {"number", "1.5", std::nullopt},
        {"property", "tags", SemanticTokenModifier::Static}, {"keyword", "null", std::nullopt},
        {"property", "ok", SemanticTokenModifier::Static}, {"boolean", "true", std::nullopt}};
    EXPECT_EQ(data, want);
    EXPECT_TRUE(r.diagnostic_groups[1].diagnostics.empty());
}

TEST(SugarCubePipeline, FormatDiagnostics) {
    const std::string text =
        ":: Hall\n"
        "<<click \"x\">>go<</click>>\n"
        "<</if>>\n"
        "<<set $a to>>\n"
        "<<if $x>>";
    const auto r = parse(text);
    ASSERT_EQ(r.diagnostic_groups.size(), 1u);
    const auto& g = r.diagnostic_groups[0];
    struct D { std::string code, message, covered; std::uint8_t severity; };
    std::vector<D> got;
    for (const auto& d : g.diagnostics) got.push_back({d.code, d.message, slice(text, g.base_offset, d.start, d.end), d.severity});
    auto find = [&](const std::string& code) {
        return std::find_if(got.begin(), got.end(), [&](const D& d) { return d.code == code; });
    };
    auto dep = find("sc-deprecated");
    ASSERT_NE(dep, got.end());
    EXPECT_EQ(dep->covered, "click");
    EXPECT_EQ(dep->severity, 3);
    EXPECT_NE(dep->message.find("click"), std::string::npos);
    auto parse_err = find("sc-parse");
    ASSERT_NE(parse_err, got.end());
    EXPECT_EQ(parse_err->covered, "<</if>>");
    EXPECT_EQ(parse_err->severity, 0);
    // An opener as the last thing in the passage is unclosed too.
    auto unclosed = find("sc-unclosed");
    ASSERT_NE(unclosed, got.end());
    EXPECT_EQ(unclosed->message, "Unclosed block macro: <<if>>");
    EXPECT_EQ(unclosed->covered, "if");
    EXPECT_EQ(unclosed->severity, 0);
    auto js = find("sc-js");
    ASSERT_NE(js, got.end());
    EXPECT_EQ(js->severity, 0);
}

TEST(SugarCubePipeline, UnclosedOnlyForContainers) {
    for (const std::string body : {"<<set $a to 1>>", "<<if $x>>x<</if>>", "<<link \"a\">>x<</link>>"}) {
        const auto r = parse(":: P\n" + body);
        for (const auto& d : r.diagnostic_groups[0].diagnostics) EXPECT_NE(d.code, "sc-unclosed") << body;
    }
    for (const std::string body : {"<<if $x>>", "<<if $x>>tail", "<<for _i to 0; _i lt 2; _i++>>"}) {
        const auto r = parse(":: P\n" + body);
        const auto& ds = r.diagnostic_groups[0].diagnostics;
        EXPECT_TRUE(std::any_of(ds.begin(), ds.end(), [](const auto& d) { return d.code == "sc-unclosed"; })) << body;
    }
}

TEST(SugarCubePipeline, NestingBeyondTheLimitGivesOneFinding) {
    std::string open;
    for (int i = 0; i < 20000; ++i) open += "<<if 1>>";
    std::string closed = open;
    for (int i = 0; i < 20000; ++i) closed += "<</if>>";
    const auto count = [](const plugin::ParseResult& r, const std::string& code) {
        const auto& ds = r.diagnostic_groups[0].diagnostics;
        return std::count_if(ds.begin(), ds.end(), [&](const auto& d) { return d.code == code; });
    };
    // Well formed: only the note about the limit.
    const auto nested = parse(":: P\n" + closed);
    EXPECT_EQ(count(nested, "sc-parse"), 1);
    EXPECT_EQ(count(nested, "sc-unclosed"), 0);
    // Unclosed: one finding per opener within the limit, one for the rest.
    const auto unclosed = parse(":: P\n" + open);
    EXPECT_EQ(count(unclosed, "sc-parse"), 1);
    EXPECT_EQ(count(unclosed, "sc-unclosed"), static_cast<long>(ast::kMaxNestingDepth));
}

TEST(SugarCubePipeline, AnExpressionCutOffMidListIsReportedNotLooped) {
    // An expression cut off while the author types: the JavaScript error
    // regions of the unfinished list once sent the error description into an
    // endless walk over the tree. (A tag without its ">>" is text, as in
    // SugarCube, so the tag is closed here.)
    std::string body = ":: P\n<<set $inventory = new Inventory([\n";
    for (int i = 0; i < 10; ++i) body += "\tnew Item(\"Thing " + std::to_string(i) + "\",1),\n";
    body += "\tnew >>";
    const auto r = parse(body);
    ASSERT_EQ(r.diagnostic_groups.size(), 1u);
    EXPECT_FALSE(r.diagnostic_groups[0].diagnostics.empty());
}

TEST(SugarCubePipeline, ProcessingOrderAndFileOrder) {
    const std::string text = ":: A\n<<print 1>>\n:: StoryInit\n<<set $a to 1>>\n";
    const auto r = parse(text);
    ASSERT_EQ(r.passages.size(), 2u);
    EXPECT_EQ(r.passages[0].name, "A");
    EXPECT_EQ(r.token_groups[0].passage_name, "StoryInit");
    EXPECT_EQ(r.diagnostic_groups[0].passage_name, "StoryInit");
    EXPECT_EQ(r.token_groups[0].base_offset, text.find(":: StoryInit"));
    EXPECT_TRUE(parse("").passages.empty());
}

TEST(SugarCubePipeline, ScriptFilesAndSinglePassages) {
    SugarCubePlugin plugin;
    const std::string js = "window.x = 1;\nfunction f( {";
    const auto r = plugin.parse_script_file_mut("file:///s/lib/util.min.js", js);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->passages.size(), 1u);
    const auto& p = r->passages[0];
    EXPECT_EQ(p.name, "util.min.js");
    EXPECT_EQ(p.tags, (std::vector<std::string>{"script"}));
    ASSERT_TRUE(p.special_def);
    EXPECT_EQ(p.special_def->name, "script");
    EXPECT_FALSE(p.name_span);
    EXPECT_EQ(p.span, (tolm_core::ByteRange{0, js.size()}));
    EXPECT_TRUE(p.var_ops.empty());
    ASSERT_EQ(r->diagnostic_groups.size(), 1u);
    ASSERT_FALSE(r->diagnostic_groups[0].diagnostics.empty());
    EXPECT_EQ(r->diagnostic_groups[0].diagnostics[0].code, "sc-js");
    EXPECT_EQ(parse_pipeline::script_passage_name("file:///s/.js"), ".js");
    EXPECT_EQ(parse_pipeline::script_passage_name("file:///s/my%20lib.JS"), "my lib.JS");
    EXPECT_EQ(parse_pipeline::script_passage_name("file:///s/noext"), "noext");
    EXPECT_EQ(parse_pipeline::script_passage_name("data:,x"), "script");

    const auto parsed = plugin.parse_passage_mut("Room", {}, "Hi $who [[Exit]]", "file:///s/a.tw");
    ASSERT_TRUE(parsed);
    const auto& single = *parsed;
    EXPECT_EQ(single.name, "Room");
    EXPECT_EQ(single.name_span, (tolm_core::ByteRange{0, 4}));
    EXPECT_EQ(single.span, (tolm_core::ByteRange{0, 16}));
    ASSERT_EQ(single.links.size(), 1u);
    EXPECT_EQ(single.links[0].target, "Exit");
    ASSERT_EQ(single.var_ops.size(), 1u);
    EXPECT_EQ(single.var_ops[0].span, (tolm_core::ByteRange{3, 7}));
    // Special tags are exact ("Script" is the author's own tag, and the
    // passage is a widget passage of markup); names of definitions play no
    // part.
    auto& registry = const_cast<registries::SugarCubeRegistry&>(plugin.registry());
    const auto script = parse_pipeline::parse_single(plugin, registry, "Lib", {"script", "widget"}, "var a = $b;", "u");
    ASSERT_TRUE(script);
    EXPECT_TRUE(script->blocks.empty());
    const auto markup = parse_pipeline::parse_single(plugin, registry, "Lib", {"Script", "widget"}, "var a = $b;", "u");
    ASSERT_TRUE(markup);
    EXPECT_FALSE(markup->blocks.empty());
}

}  // namespace
}  // namespace tolm_formats::sugarcube

namespace tolm_formats::sugarcube {
namespace {

// The texts of a passage's "sc-js" findings.
std::vector<std::string> js_findings(const plugin::ParseResult& r, const std::string& text, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& g : r.diagnostic_groups) {
        if (g.passage_name != name) continue;
        for (const auto& d : g.diagnostics) {
            if (d.code == "sc-js") out.push_back(slice(text, g.base_offset, d.start, d.end));
        }
    }
    return out;
}

// A string literal that runs over lines is JavaScript only where SugarCube
// joins the lines first.
const std::string kOverLines =
    "<<set $steps to { 1: { text: \"Face the vending machines <br/>\nDon't turn around.\", coords: \"one\" } }>>\n";

TEST(SugarCubePipeline, NobrJoinsLinesBeforeTheCodeIsRead) {
    const std::string text = ":: Map [nobr]\n" + kOverLines + "[[Go\nthere]]\n" +
                             ":: Plain\n" + kOverLines +
                             ":: Wrapped\n<<nobr>>\n" + kOverLines + "<</nobr>>\n" +
                             ":: StoryInit [nobr]\n" + kOverLines +
                             ":: Broken [nobr]\nfirst\n<<set $a to (1 +)>>\n" +
                             ":: Broken2\nfirst\n<<set $a to (1 +)>>\n" +
                             // A member access whose dot ended the line.
                             ":: Archer [nobr]\n<<set _a = $list.\n\tfind(function (p) { return p; })>>\n";
    const auto r = parse(text);
    EXPECT_TRUE(js_findings(r, text, "Map").empty());
    EXPECT_TRUE(js_findings(r, text, "Wrapped").empty());
    EXPECT_TRUE(js_findings(r, text, "Archer").empty());
    EXPECT_FALSE(js_findings(r, text, "Plain").empty());
    // SugarCube runs StoryInit as written.
    EXPECT_FALSE(js_findings(r, text, "StoryInit").empty());
    // A finding in a joined passage covers the text as written.
    const auto joined = js_findings(r, text, "Broken");
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined, js_findings(r, text, "Broken2"));
    // The joined link markup names the passage as SugarCube reads it.
    const auto& links = passage_named(r, "Map").links;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].target, "Go there");
    // Ranges cover the text as written: the property the set writes runs
    // over the line.
    const auto& map = passage_named(r, "Map");
    std::vector<std::string> written;
    for (const auto& op : map.var_ops) written.push_back(slice(text, map.base_offset, op.span.start, op.span.end));
    EXPECT_NE(std::find(written.begin(), written.end(), "text: \"Face the vending machines <br/>\nDon't turn around.\""),
              written.end());
}

TEST(SugarCubePipelineRegistry, ConfigPassagesNobrJoinsEveryRenderedPassage) {
    const std::string story = ":: Plain\n" + kOverLines + ":: StoryInit\n" + kOverLines;
    const std::string story_uri = "file:///s/story.tw";
    const std::string js_uri = "file:///s/config.js";
    SugarCubePlugin plugin;
    EXPECT_EQ(plugin.story_reading(), 0u);
    EXPECT_FALSE(js_findings(plugin.parse_mut(story_uri, story), story, "Plain").empty());

    // Set in a script file; the forms SugarCube takes for true.
    for (const std::string code : {"Config.passages.nobr = true;", "SugarCube.Config.passages.nobr = !0;",
                                   "if (x) { Config.passages.nobr = 1; }"}) {
        plugin.parse_script_file_mut(js_uri, code);
        EXPECT_EQ(plugin.story_reading(), 1u) << code;
        const auto r = plugin.parse_mut(story_uri, story);
        EXPECT_TRUE(js_findings(r, story, "Plain").empty()) << code;
        EXPECT_FALSE(js_findings(r, story, "StoryInit").empty()) << code;
    }
    for (const std::string code : {"Config.passages.nobr = false;", "Config.passages.nobrx = true;",
                                   "Config.passages.nobr == true;", "Config.nobr = true;", ""}) {
        plugin.parse_script_file_mut(js_uri, code);
        EXPECT_EQ(plugin.story_reading(), 0u) << code;
    }

    // Set in a script passage of the story's own file, before its story
    // passages are read; gone with the file's next parse without it.
    const std::string with_script = ":: Setup [script]\nConfig.passages.nobr = true;\n" + story;
    EXPECT_TRUE(js_findings(plugin.parse_mut(story_uri, with_script), with_script, "Plain").empty());
    EXPECT_EQ(plugin.story_reading(), 1u);
    EXPECT_FALSE(js_findings(plugin.parse_mut(story_uri, story), story, "Plain").empty());
    EXPECT_EQ(plugin.story_reading(), 0u);

    // A parse prepared before the setting came is made again when finished.
    auto prepared = plugin.preparer()->prepare(story_uri, story);
    plugin.parse_script_file_mut(js_uri, "Config.passages.nobr = true;");
    EXPECT_TRUE(js_findings(plugin.finish_parse(story_uri, story, *prepared), story, "Plain").empty());
}

// The accesses of a passage: "w:$a" or "r:$a", in order.
std::string var_ops_of(const plugin::ParseResult& r, const std::string& name) {
    std::string out;
    for (const auto& op : passage_named(r, name).var_ops) {
        out += (out.empty() ? "" : " ") + std::string(op.is_write ? "w:" : "r:") + std::string(op.name);
    }
    return out;
}

TEST(SugarCubePipelineRegistry, ScriptLanguageFollowsTheVersionTheStoryNames) {
    // `to` assigns in TwineScript only: plain JavaScript fails on it.
    const std::string story =
        ":: Start\n<<script \"twinescript\">>$gold to 5; $seen<</script>>\n"
        ":: Other\n<<script 'lua'>>$never to 1<</script>><<script>>var $el = 1;<</script>>\n";
    const std::string story_uri = "file:///s/story.tw";
    const std::string other_uri = "file:///s/other.tw";
    SugarCubePlugin plugin;
    plugin.parse_mut(other_uri, ":: Elsewhere\n<<script javascript>>var $el = 1;<</script>>\n");

    // No version named: the newest reading.
    auto r = plugin.parse_mut(story_uri, story);
    EXPECT_EQ(plugin.story_reading(), 0u);
    EXPECT_EQ(var_ops_of(r, "Start"), "w:$gold r:$seen");
    EXPECT_TRUE(js_findings(r, story, "Start").empty());
    EXPECT_EQ(var_ops_of(r, "Other"), "");
    EXPECT_TRUE(js_findings(r, story, "Other").empty());
    const auto& start_tokens = r.token_groups[0];
    ASSERT_EQ(start_tokens.passage_name, "Start");
    const auto tokens = tokens_of(start_tokens, story);
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), Tok{"variable", "$gold", SemanticTokenModifier::Definition}),
              tokens.end());
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), Tok{"operator", "to", std::nullopt}), tokens.end());

    // 2.36: every body is plain JavaScript. Only the file whose <<script>>
    // names a language reads otherwise.
    plugin.set_format_version(tolm_core::workspace::FormatVersion{2, 36, 1});
    const std::uint64_t before_2_37 = plugin.story_reading();
    EXPECT_NE(before_2_37, 0u);
    EXPECT_EQ(plugin.file_reading(story_uri, before_2_37), before_2_37);
    EXPECT_EQ(plugin.file_reading(other_uri, before_2_37), 0u);
    EXPECT_EQ(plugin.file_reading(story_uri, 0), 0u);
    r = plugin.parse_mut(story_uri, story);
    EXPECT_EQ(var_ops_of(r, "Start"), "");
    EXPECT_FALSE(js_findings(r, story, "Start").empty());
    EXPECT_FALSE(js_findings(r, story, "Other").empty());

    // 2.37 names the newest reading again.
    plugin.set_format_version(tolm_core::workspace::FormatVersion{2, 37, 3});
    EXPECT_EQ(plugin.story_reading(), 0u);
    EXPECT_EQ(var_ops_of(plugin.parse_mut(story_uri, story), "Start"), "w:$gold r:$seen");

    // A parse prepared under another version is made again when finished.
    auto prepared = plugin.preparer()->prepare(story_uri, story);
    plugin.set_format_version(tolm_core::workspace::FormatVersion{2, 36, 1});
    EXPECT_EQ(var_ops_of(plugin.finish_parse(story_uri, story, *prepared), "Start"), "");

    // A file without such a <<script>> no longer depends on the version.
    plugin.parse_mut(story_uri, ":: Start\n<<script>>1<</script>>\n");
    EXPECT_EQ(plugin.file_reading(story_uri, before_2_37), 0u);
}

// Blanks after a rule's dashes make its line text before SugarCube 2.37 (see
// the parse's own cases): the file holding such a line is parsed again when
// the story's version crosses 2.37, and its tokens follow the version.
TEST(SugarCubePipelineRegistry, RuleLinesEndingInBlanksDependOnTheVersion) {
    const std::string uri = "file:///s/story.tw";
    const std::string story = ":: Start\nA\n---- \nB\n";
    const auto rules = [&](const plugin::ParseResult& r) {
        std::size_t n = 0;
        for (const Tok& t : tokens_of(r.token_groups.at(0), story)) n += t.type == "horizontalRule" ? 1 : 0;
        return n;
    };
    SugarCubePlugin plugin;
    EXPECT_EQ(rules(plugin.parse_mut(uri, story)), 1u);
    plugin.set_format_version(tolm_core::workspace::FormatVersion{2, 36, 1});
    const std::uint64_t before_2_37 = plugin.story_reading();
    EXPECT_NE(before_2_37, 0u);
    // The file read under the newest reading depends on the version.
    EXPECT_NE(plugin.file_reading(uri, before_2_37), plugin.file_reading(uri, 0));
    EXPECT_EQ(rules(plugin.parse_mut(uri, story)), 0u);
    EXPECT_EQ(plugin.file_reading(uri, before_2_37), before_2_37);
    plugin.set_format_version(tolm_core::workspace::FormatVersion{2, 37, 3});
    EXPECT_EQ(rules(plugin.parse_mut(uri, story)), 1u);

    // A rule whose line ends at its dashes reads the same under any version.
    plugin.parse_mut(uri, ":: Start\nA\n----\nB\n");
    EXPECT_EQ(plugin.file_reading(uri, before_2_37), 0u);
}

TEST(SugarCubePipelineRegistry, WidgetsDefinedLaterInTheFileAreKnown) {
    const std::string text =
        ":: Room\n<<hello>>\n"
        ":: Widgets [widget]\n<<widget \"hello\">>hi<</widget>>\n";
    SugarCubePlugin plugin;
    const auto r = plugin.parse_mut("file:///s/w.tw", text);
    ASSERT_EQ(r.token_groups.size(), 2u);
    EXPECT_EQ(r.token_groups[1].passage_name, "Room");
    const auto& tokens = r.token_groups[1].tokens;
    const auto call = std::find_if(tokens.begin(), tokens.end(), [&](const FormatToken& t) {
        return slice(text, r.token_groups[1].base_offset, t.start, t.start + t.length) == "hello";
    });
    ASSERT_NE(call, tokens.end());
    EXPECT_EQ(call->token_type, SemanticTokenType::Function);
    EXPECT_NE(plugin.registry().custom_macros.find("hello"), nullptr);

    // A new parse of the file without the widget forgets it.
    plugin.parse_mut("file:///s/w.tw", ":: Room\n<<hello>>\n");
    EXPECT_EQ(plugin.registry().custom_macros.find("hello"), nullptr);
    plugin.parse_mut("file:///s/w.tw", text);
    plugin.parse_mut("file:///s/w.tw", "");
    EXPECT_EQ(plugin.registry().custom_macros.find("hello"), nullptr);
}

}  // namespace
}  // namespace tolm_formats::sugarcube
