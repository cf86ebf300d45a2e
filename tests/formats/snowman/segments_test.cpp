// Snowman body segmentation and the blocks made from it.
#include <gtest/gtest.h>

#include "formats/snowman/compiled_template.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {
namespace {

using tolm_core::passage::Block;
using tolm_core::passage::ErrorBlock;
using tolm_core::passage::InsertBlock;
using tolm_core::passage::MacroBlock;
using tolm_core::passage::TextBlock;
using K = TemplateSegmentKind;

TEST(SnowmanSegments, Table) {
    struct Case {
        std::string body;
        std::vector<TemplateSegment> expected;  // base 10
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"x", {{K::Text, 10, 11, "x"}}},
        {"Hi [[A]] there", {{K::Text, 10, 13, "Hi "}, {K::Text, 13, 18, "[[A]]"}, {K::Text, 18, 24, " there"}}},
        {"<%= s.x %>", {{K::Expr, 10, 20, " s.x "}}},
        {"<%- s.x %>", {{K::DashExpr, 10, 20, " s.x "}}},
        {"<% %>", {{K::Code, 10, 15, " "}}},
        {"<%%>", {{K::Code, 10, 14, ""}}},
        {"<%=%>", {{K::Expr, 10, 15, ""}}},
        {"a <% b", {{K::Text, 10, 12, "a "}, {K::Unclosed, 12, 16, "<% b"}}},
        // An opener with too little after it, even a "%" right after "<".
        {"a<%", {{K::Text, 10, 11, "a"}, {K::Unclosed, 11, 13, "<%"}}},
        {"<%=", {{K::Unclosed, 10, 13, "<%="}}},
        {"<%>", {{K::Unclosed, 10, 13, "<%>"}}},
        {"[[]", {{K::Unclosed, 10, 13, "[[]"}}},
        {"[[]]", {{K::Text, 10, 14, "[[]]"}}},
        // An unclosed link swallows a later closed tag.
        {"[[a <%= b %>", {{K::Unclosed, 10, 22, "[[a <%= b %>"}}},
        // Tags inside links and links inside tags open nothing.
        {"[[<%]]<% [[ %>", {{K::Text, 10, 16, "[[<%]]"}, {K::Code, 16, 24, " [[ "}}},
    };
    for (const Case& c : cases) EXPECT_EQ(SnowmanPlugin::parse_template_segments(c.body, 10), c.expected) << c.body;
}

TEST(SnowmanSegments, ManyUnclosedOpenersStayLinear) {
    const std::string body(400000, '<');
    EXPECT_EQ(SnowmanPlugin::parse_template_segments(body, 0).size(), 1u);
    std::string tags;
    for (int i = 0; i < 20000; ++i) tags += "<%=x%>[[y]]";
    EXPECT_EQ(SnowmanPlugin::parse_template_segments(tags, 0).size(), 40000u);
}

// The tags the template engine runs: its pattern "<%-(.+?)%>|<%=(.+?)%>|
// <%(.+?)%>" over the whole body, links and all.
TEST(SnowmanTemplateTags, AsTheEngineFindsThem) {
    using tolm_core::ByteRange;
    const std::vector<std::pair<std::string, std::vector<TemplateTag>>> cases = {
        {"a <% b %> <%= c %><%- d %>", {{{2, 9}, {4, 7}}, {{10, 18}, {13, 16}}, {{18, 26}, {21, 24}}}},
        {"[[Go-><%= s.x %>]]", {{{6, 16}, {9, 14}}}},
        // At least one character of code: "<%%>" closes nothing, and "<%=%>"
        // is a "<%" tag holding "=" unless a later "%>" closes the "<%=".
        {"<%%>", {}},
        {"<%%> x %>", {{{0, 9}, {2, 7}}}},
        {"<%=%>", {{{0, 5}, {2, 3}}}},
        {"<%=%> b %>", {{{0, 10}, {3, 8}}}},
        // A "<%" that no "%>" closes is text.
        {"<% a %> <% b", {{{0, 7}, {2, 5}}}},
        {"<% a <% b %>", {{{0, 12}, {2, 10}}}},
    };
    for (const auto& [body, tags] : cases) EXPECT_EQ(SnowmanPlugin::template_tags(body), tags) << body;
}

// The source the template function compiles, as the engine writes it (the
// part inside its `with` block), and the way back to the body: escaped text
// maps to the character it stands for, the engine's own text nowhere.
TEST(SnowmanCompiledTemplate, AsTheEngineWritesIt) {
    const std::string body = "it's \\ <% x %>\r\n<%= y %><%- z %>\xE2\x80\xA8<%=%>";
    const CompiledTemplate compiled(body, SnowmanPlugin::template_tags(body));
    EXPECT_EQ(compiled.source(),
              "__p+='it\\'s \\\\ ';\n x \n__p+='\\r\\n'+\n((__t=( y ))==null?'':__t)+\n''+\n"
              "((__t=( z ))==null?'':_.escape(__t))+\n'\\u2028';\n=\n__p+='';\n");
    const std::string_view source = compiled.source();
    // A piece of the source, where in it to look, and the body position.
    struct Case {
        std::string_view piece;
        std::size_t skip;
        std::optional<std::size_t> position;
    };
    const std::vector<Case> cases = {
        {"__p", 0, std::nullopt}, {"it", 0, 0},  {"\\'", 1, 2}, {"\\\\", 1, 5}, {" x ", 1, 10},
        {"\\r", 0, 14},          {"\\n", 1, 15}, {" y ", 1, 20}, {" z ", 1, 28},     {"\\u2028", 5, 32},
        {"\n=\n", 1, 37},        {"((__t", 0, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(compiled.body_position(source.find(c.piece) + c.skip), c.position) << c.piece;
    }
    EXPECT_EQ(compiled.body_position(source.size()), std::nullopt);
}

TEST(SnowmanBlocks, OnePerSegment) {
    const auto segments = SnowmanPlugin::parse_template_segments("a<% go() %><%= b %><%- c %><% d", 5);
    EXPECT_EQ(SnowmanPlugin::segment_blocks(segments),
              (std::vector<Block>{TextBlock{"a", {5, 6}}, MacroBlock{"script", " go() ", {6, 16}},
                                  InsertBlock{" b ", {16, 24}}, InsertBlock{"- c ", {24, 32}},
                                  ErrorBlock{"<% d", {32, 36}}}));
}

}  // namespace
}  // namespace tolm_formats::snowman
