// The graph and variable-flow replies written straight into text: every
// member present and absent, texts that need escaping or replacing, numbers
// at their limits, and a text that reads back as the same JSON it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "server/jsonrpc/message.hpp"
#include "server/lsp_ext/results_graph_write.hpp"
#include "server/lsp_ext/results_variables_write.hpp"

namespace tolm_server::lsp_ext {
namespace {

using nlohmann::json;

// Names that need escaping or replacing: quotes, backslashes, control
// characters, non-ASCII and invalid UTF-8.
const std::string kOdd = "Say \"hi\" \\ \t\x01 caf\xC3\xA9 \xF0\x9F\x98\x80 bad \xFF\xC3";

template <typename Record>
std::string written(const Record& record) {
    jsonrpc::JsonWriter out;
    write_json(out, record);
    return out.take().text;
}

// The text is one JSON value in its canonical form: read back and written
// again it gives the same bytes (keys in ascending order, no blanks, every
// string escaped and replaced as a message's text is).
void expect_canonical(const std::string& text) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(jsonrpc::dump_message(parsed), text);
}

// kOdd as a JSON string: quote and backslash escaped, the control
// characters as escapes, valid UTF-8 kept, each invalid byte U+FFFD.
const std::string kOddJson =
    R"("Say \"hi\" \\ \t\u0001 caf)" "\xC3\xA9 \xF0\x9F\x98\x80 bad \xEF\xBF\xBD\xEF\xBF\xBD\"";

TEST(ResultsWrite, GraphAsItsTree) {
    TolmGraphNode bare;
    bare.id = "Start";
    bare.label = "Start";
    bare.file = "file:///w/a.tw";

    TolmGraphNode full;
    full.id = kOdd;
    full.label = kOdd;
    full.file = "file:///w/%20" + kOdd;
    full.line = 4294967295u;
    full.tags = {"a", kOdd, ""};
    full.out_degree = 3;
    full.in_degree = 7;
    full.is_special = true;
    full.is_metadata = true;
    full.is_unreachable = true;
    full.is_start = true;
    full.position_x = 100.0;
    full.position_y = -20.25;
    full.var_writes = {"$gold", kOdd};
    full.var_reads = {"_t"};
    full.group = kOdd;
    full.color = "";
    full.size_w = std::nan("");
    full.size_h = 0.1;

    TolmGraphNode partial = bare;  // some optionals, not all
    partial.position_x = -0.0;
    partial.size_h = 1e300;
    partial.group = "";

    TolmGraphResponse empty;
    TolmGraphResponse response;
    response.nodes = {bare, full, partial};
    response.edges = {{"Start", kOdd, "navigation", kOdd}, {"Start", "Gone", "broken", std::nullopt}};
    response.game_loops = {{{"Start", kOdd}, kOdd, true}, {{}, std::nullopt, false}};
    response.layout = "dagre";

    EXPECT_EQ(written(empty), R"({"edges":[],"game_loops":[],"layout":null,"nodes":[]})");
    EXPECT_EQ(written(bare),
              R"({"file":"file:///w/a.tw","id":"Start","in_degree":0,"is_metadata":false,"is_special":false,)"
              R"("is_start":false,"is_unreachable":false,"label":"Start","line":0,"out_degree":0,"tags":[],)"
              R"("var_reads":[],"var_writes":[]})");
    EXPECT_EQ(written(full),
              R"({"color":"","file":"file:///w/%20)" + kOddJson.substr(1) + R"(,"group":)" + kOddJson +
                  R"(,"id":)" + kOddJson +
                  R"(,"in_degree":7,"is_metadata":true,"is_special":true,"is_start":true,"is_unreachable":true,)"
                  R"("label":)" + kOddJson +
                  R"(,"line":4294967295,"out_degree":3,"position_x":100.0,"position_y":-20.25,"size_h":0.1,)"
                  R"("size_w":null,"tags":["a",)" + kOddJson + R"(,""],"var_reads":["_t"],"var_writes":["$gold",)" +
                  kOddJson + "]}");
    EXPECT_EQ(written(partial),
              R"({"file":"file:///w/a.tw","group":"","id":"Start","in_degree":0,"is_metadata":false,)"
              R"("is_special":false,"is_start":false,"is_unreachable":false,"label":"Start","line":0,)"
              R"("out_degree":0,"position_x":-0.0,"size_h":1e+300,"tags":[],"var_reads":[],"var_writes":[]})");
    EXPECT_EQ(written(response.edges[0]), R"({"display_text":)" + kOddJson +
                                              R"(,"edge_type":"navigation","source":"Start","target":)" + kOddJson +
                                              "}");
    EXPECT_EQ(written(response.edges[1]),
              R"({"display_text":null,"edge_type":"broken","source":"Start","target":"Gone"})");
    EXPECT_EQ(written(response.game_loops[0]),
              R"({"has_mutation":true,"header":)" + kOddJson + R"(,"members":["Start",)" + kOddJson + "]}");
    EXPECT_EQ(written(response.game_loops[1]), R"({"has_mutation":false,"header":null,"members":[]})");
    for (const auto* r : {&empty, &response}) expect_canonical(written(*r));
}

TEST(ResultsWrite, VariableFlowAsItsTree) {
    const TolmVariableLocation at{kOdd, "file:///w/a.tw", true, 12, std::make_pair(4u, 9u)};
    const TolmVariableLocation nowhere{"Start", "file:///w/b.tw", false, 0, std::nullopt};

    TolmVariableProperty leaf;
    leaf.name = "name";
    leaf.full_name = "$inv[].name";
    leaf.state_path = "inv[].name";
    leaf.kind = "string";
    leaf.read_in = {at, nowhere};
    leaf.coverage = "partial";

    TolmVariableProperty shape;  // an element shape holding a property that has its own shape
    shape.name = "[]";
    shape.kind = "object";
    shape.properties = {leaf};
    shape.properties.front().element_shape = leaf;
    shape.coverage = "";

    TolmVariableProperty items;
    items.name = kOdd;
    items.full_name = "$inv." + kOdd;
    items.state_path = "inv";
    items.kind = "array";
    items.written_in = {at};
    items.element_shape = shape;
    items.properties = {shape, leaf};

    TolmVariableInfo bare;
    bare.name = "_t";
    bare.is_temporary = true;

    TolmVariableInfo full;
    full.name = "$inv";
    full.state_path = "inv";
    full.written_in = {at, at};
    full.read_in = {nowhere};
    full.initialized_at_start = true;
    full.is_unused = true;
    full.properties = {items, leaf};
    full.kind = kOdd;
    full.element_shape = items;

    EXPECT_EQ(written(TolmVariableFlowResponse{}), R"({"variables":[]})");
    const std::string at_json = R"({"file_uri":"file:///w/a.tw","is_write":true,"line":12,"passage_name":)" +
                                kOddJson + R"(,"span":[4,9]})";
    const std::string nowhere_json =
        R"({"file_uri":"file:///w/b.tw","is_write":false,"line":0,"passage_name":"Start","span":null})";
    EXPECT_EQ(written(at), at_json);
    EXPECT_EQ(written(nowhere), nowhere_json);
    const std::string leaf_json = R"({"coverage":"partial","element_shape":null,"full_name":"$inv[].name",)"
                                  R"("kind":"string","name":"name","properties":[],"read_in":[)" +
                                  at_json + "," + nowhere_json + R"(],"state_path":"inv[].name","written_in":[]})";
    EXPECT_EQ(written(leaf), leaf_json);
    EXPECT_EQ(written(bare),
              R"({"element_shape":null,"initialized_at_start":false,"is_temporary":true,"is_unused":false,)"
              R"("kind":"","name":"_t","properties":[],"read_in":[],"state_path":"","written_in":[]})");
    // Shapes nest to any depth: the info's shape is `items`, whose shape is
    // `shape`, whose property has `leaf` for its shape.
    const json info = json::parse(written(full));
    EXPECT_EQ(info["kind"], json::parse(kOddJson));
    EXPECT_EQ(info["element_shape"]["element_shape"]["properties"][0]["element_shape"].dump(),
              json::parse(leaf_json).dump());
    EXPECT_EQ(info["element_shape"]["element_shape"]["coverage"], "");
    EXPECT_FALSE(info["element_shape"].contains("coverage"));
    EXPECT_EQ(info["written_in"].size(), 2u);
    expect_canonical(written(TolmVariableFlowResponse{{bare, full}}));
}

}  // namespace
}  // namespace tolm_server::lsp_ext
