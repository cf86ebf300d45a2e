// The graph and variable-flow replies written straight into text give the
// very bytes their trees give, for every member present and absent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "server/jsonrpc/message.hpp"
#include "server/lsp_ext/results_graph_write.hpp"
#include "server/lsp_ext/results_variables_write.hpp"

namespace tolm_server::lsp_ext {
namespace {

// Names that need escaping or replacing: quotes, backslashes, control
// characters, non-ASCII and invalid UTF-8.
const std::string kOdd = "Say \"hi\" \\ \t\x01 caf\xC3\xA9 \xF0\x9F\x98\x80 bad \xFF\xC3";

template <typename Record>
std::string written(const Record& record) {
    jsonrpc::JsonWriter out;
    write_json(out, record);
    return out.take().text;
}

template <typename Record>
std::string tree(const Record& record) {
    return jsonrpc::dump_message(to_json(record));
}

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

    for (const auto* r : {&empty, &response}) EXPECT_EQ(written(*r), tree(*r));
    EXPECT_EQ(written(full), tree(full));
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

    for (const auto& r : {TolmVariableFlowResponse{}, TolmVariableFlowResponse{{bare, full}}}) {
        EXPECT_EQ(written(r), tree(r));
    }
}

}  // namespace
}  // namespace tolm_server::lsp_ext
