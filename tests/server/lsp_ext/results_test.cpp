/*
 * Checks the JSON the server sends out, for results and notifications, mostly as exact text. There
 * are two writing paths: graph and variable-flow records go through write_json into a JsonWriter,
 * and the text is compared directly or parsed back into a tree, while the other records go through
 * to_json and are compared by their dump. Both are held to ascending key order, which a json
 * object gives by itself and the direct writer has to produce. Absent optionals are left out for
 * some fields and written as null for others, and the tests fix which is which.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "server/lsp_ext/notifications.hpp"
#include "server/lsp_ext/results.hpp"
#include "server/lsp_ext/results_graph_write.hpp"
#include "server/lsp_ext/results_variables_write.hpp"

namespace tolm_server::lsp_ext {
namespace {

using nlohmann::json;

// The graph and variable-flow records as the server writes them, as text
// and read back.
template <typename Record>
std::string written(const Record& record) {
    // Each call has its own writer, so the text holds this record and nothing from an earlier one.
    jsonrpc::JsonWriter out;
    // The overload is picked by the record's type, so the helper serves a single node as well as a
    // whole response.
    write_json(out, record);
    return out.take().text;
}
// json::parse throws on malformed text, so a test that uses the tree also requires the writer's
// output to be valid JSON.
template <typename Record>
json written_tree(const Record& record) {
    return json::parse(written(record));
}

// A json object iterates in sorted order whatever order its text had. The result therefore tells
// which keys exist; the order in which they were written is pinned by the exact-text comparisons.
std::string keys_of(const json& object) {
    std::string out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The comma goes in front of each key but the first, so there is none at the end and an
        // empty object gives "".
        if (!out.empty()) out += ',';
        out += it.key();
    }
    return out;
}

// Position, size, group and color vanish when unset, while lists, flags and counts are written
// even at their defaults.
TEST(GraphResult, NodeWithoutOptionalsLeavesThemOut) {
    TolmGraphNode node;
    node.id = "Start";
    node.label = "Start";
    node.file = "file:///w/a.tw";
    node.line = 3;
    // Four fields were set, so the zeros, the false flags and the empty lists in this text come
    // from the record's own defaults.
    EXPECT_EQ(written(node),
              R"({"file":"file:///w/a.tw","id":"Start","in_degree":0,"is_metadata":false,"is_special":false,)"
              R"("is_start":false,"is_unreachable":false,"label":"Start","line":3,"out_degree":0,"tags":[],)"
              R"("var_reads":[],"var_writes":[]})");
}

// Setting all six optionals brings the node from 13 keys to its full 19.
TEST(GraphResult, NodeMembersInAscendingKeyOrder) {
    TolmGraphNode node;
    node.position_x = 100.5;
    node.position_y = -20;
    node.size_w = 100;
    node.size_h = 50;
    node.group = "chapter";
    node.color = "red";
    node.tags = {"b", "a"};
    EXPECT_EQ(keys_of(written_tree(node)),
              "color,file,group,id,in_degree,is_metadata,is_special,is_start,is_unreachable,label,line,"
              "out_degree,position_x,position_y,size_h,size_w,tags,var_reads,var_writes");
    EXPECT_EQ(written_tree(node)["tags"], json::parse(R"(["b","a"])"));  // lists keep their order
}

// Presence decides, not the value: 0.0 and "" are written because the optional holds something.
TEST(GraphResult, PresentButEmptyOrPartialOptionals) {
    TolmGraphNode node;
    node.position_x = 0.0;
    node.group = "";
    const json out = written_tree(node);
    EXPECT_EQ(out.at("position_x"), 0.0);
    // The two coordinates are independent, so a node may be sent with an x and no y.
    EXPECT_FALSE(out.contains("position_y"));
    EXPECT_EQ(out.at("group"), "");
    EXPECT_FALSE(out.contains("color"));
    // A position that is not finite is written as null, not left out.
    node.size_w = std::numeric_limits<double>::infinity();
    // JSON has no infinity. The key stays, and at() would throw if it had been dropped.
    EXPECT_TRUE(written_tree(node).at("size_w").is_null());
}

// Unlike a node's optionals, the layout and an edge's display_text are written as null when
// absent.
TEST(GraphResult, ResponseWritesEmptyListsAndNullLayout) {
    EXPECT_EQ(written(TolmGraphResponse{}), R"({"edges":[],"game_loops":[],"layout":null,"nodes":[]})");
    TolmGraphResponse response;
    response.edges.push_back({"A", "B", "broken", std::nullopt});
    // The initializer follows the field order of members, header, has_mutation, while the text is
    // sorted by key.
    response.game_loops.push_back({{"A", "B"}, "A", true});
    response.layout = "dagre";
    EXPECT_EQ(written(response),
              R"({"edges":[{"display_text":null,"edge_type":"broken","source":"A","target":"B"}],)"
              R"("game_loops":[{"has_mutation":true,"header":"A","members":["A","B"]}],"layout":"dagre","nodes":[]})");
}

// In these records an absent optional keeps its key with a null value; a default play response is
// two nulls.
TEST(BuildResults, AbsentOptionalsAreNull) {
    EXPECT_EQ(to_json(TolmBuildResponse{true, "/out/story.html", {}}).dump(),
              R"({"errors":[],"output_path":"/out/story.html","success":true})");
    EXPECT_EQ(to_json(TolmPlayResponse{}).dump(), R"({"error":null,"html_path":null})");
    EXPECT_EQ(to_json(TolmCompilerDetectResponse{true, "tweego", std::nullopt, "/bin/tweego"}).dump(),
              R"({"compiler_found":true,"compiler_name":"tweego","compiler_path":"/bin/tweego",)"
              R"("compiler_version":null})");
}

// Two absent optionals of one record are treated differently: coverage loses its key,
// element_shape stays as null.
TEST(VariableResults, CoverageLeftOutElementShapeNull) {
    TolmVariableProperty property;
    property.name = "hp";
    property.full_name = "$player.hp";
    property.state_path = "player.hp";
    property.kind = "number";
    EXPECT_EQ(written(property),
              R"({"element_shape":null,"full_name":"$player.hp","kind":"number","name":"hp","properties":[],)"
              R"("read_in":[],"state_path":"player.hp","written_in":[]})");
    // An empty coverage still counts as present and must be written.
    property.coverage = "";
    EXPECT_EQ(written_tree(property).at("coverage"), "");
}

// A property can hold another property as its element shape, so copying one has to duplicate the
// whole nested tree.
TEST(VariableResults, PropertyTreesNestAndCopyDeeply) {
    TolmVariableProperty leaf;
    leaf.name = "name";
    TolmVariableProperty shape;
    shape.name = "[]";
    shape.properties.push_back(leaf);
    TolmVariableProperty items;
    items.name = "items";
    items.element_shape = shape;

    TolmVariableProperty copy = items;
    // If the copy shared its shape with the source, this change would show up in items.
    copy.element_shape->name = "changed";
    EXPECT_EQ(items.element_shape->name, "[]");

    const json out = written_tree(items);
    EXPECT_EQ(out["element_shape"]["name"], "[]");
    EXPECT_EQ(out["element_shape"]["properties"][0]["name"], "name");
    // The leaf has no shape of its own, and this null is where the recursion ends.
    EXPECT_TRUE(out["element_shape"]["properties"][0]["element_shape"].is_null());

    TolmVariableInfo info;
    info.name = "$inv";
    info.element_shape = items;
    info.written_in.push_back({"Start", "file:///w/a.tw", true, 4, std::nullopt});
    const json info_out = written_tree(info);
    EXPECT_EQ(keys_of(info_out),
              "element_shape,initialized_at_start,is_temporary,is_unused,kind,name,properties,read_in,state_path,"
              "written_in");
    // Two levels down: the info's shape is items, and the shape of items is the one named "[]".
    EXPECT_EQ(info_out["element_shape"]["element_shape"]["name"], "[]");
    EXPECT_EQ(written_tree(TolmVariableFlowResponse{{info}})["variables"][0]["name"], "$inv");
}

TEST(VariableResults, LocationSpanIsPairOrNull) {
    TolmVariableLocation location{"Start", "file:///w/a.tw", false, 2, std::nullopt};
    EXPECT_EQ(written(location),
              R"({"file_uri":"file:///w/a.tw","is_write":false,"line":2,"passage_name":"Start","span":null})");
    // The span is one optional pair, written as a two-element array, start first.
    location.span = std::make_pair(4u, 9u);
    EXPECT_EQ(written_tree(location).at("span").dump(), "[4,9]");
}

TEST(VariableResults, WatchVariables) {
    TolmWatchVariablesResponse response;
    response.at_passage = "Shop";
    response.read_in_passage.push_back({"$gold", false, "file:///w/a.tw", std::nullopt});
    EXPECT_EQ(to_json(response).dump(),
              R"({"at_passage":"Shop","initialized_at_entry":[],"potentially_uninitialized":[],)"
              R"("read_in_passage":[{"file_uri":"file:///w/a.tw","is_temporary":false,"last_written_in":null,)"
              R"("name":"$gold"}],"written_in_passage":[]})");
}

// In a variable reference the span is two separate optionals, so span_start can be 5 while
// span_end is null, unlike the single pair in a location.
TEST(PassageResult, NestedRecordsAndNullSpans) {
    TolmPassageDiagnosticsResponse response;
    response.passage_name = "Start";
    response.outgoing_links.push_back({"Missing", std::nullopt, false});
    response.diagnostics.push_back({"BrokenLink", "Broken link to \"Missing\""});
    TolmVariableReference reference{"_i", true, 1, "file:///w/a.tw", "Start", 5u, std::nullopt};
    // The write count comes before the read count in the initializer, so 1, 0 must give
    // write_count 1 and read_count 0.
    response.temporary_variables.push_back({"_i", 1, 0, {reference}});
    const json out = to_json(response);
    EXPECT_EQ(keys_of(out),
              "diagnostics,file_uri,incoming_links,is_metadata,is_reachable,is_special,outgoing_links,passage_name,"
              "temporary_variables,variable_references");
    EXPECT_EQ(out["outgoing_links"].dump(), R"([{"display_text":null,"passage_name":"Missing","target_exists":false}])");
    EXPECT_EQ(out["diagnostics"][0].dump(), R"({"kind":"BrokenLink","message":"Broken link to \"Missing\""})");
    EXPECT_EQ(out["temporary_variables"][0].dump(),
              R"({"name":"_i","read_count":0,"references":[{"file_uri":"file:///w/a.tw","is_write":true,"line":1,)"
              R"("passage_name":"Start","span_end":null,"span_start":5,"variable_name":"_i"}],"write_count":1})");
}

// Averages may be NaN or infinite, and the rule of writing null has to hold at the top level,
// inside list elements and in nested records.
TEST(ProfileResult, NonFiniteFloatsAreNull) {
    TolmProfileResponse profile;
    profile.avg_out_degree = 1.5;
    profile.avg_in_degree = std::nan("");
    profile.format = "SugarCube";
    profile.tag_stats.push_back({"widget", 2, std::numeric_limits<double>::infinity(), 10, -std::numeric_limits<double>::infinity()});
    profile.structural_balance.avg_clustering = std::nan("");
    const json out = to_json(profile);
    EXPECT_EQ(out.at("avg_out_degree"), 1.5);
    // A NaN stored as a float would not count as null here, so the conversion must put a real null
    // into the tree.
    EXPECT_TRUE(out.at("avg_in_degree").is_null());
    EXPECT_TRUE(out.at("story_name").is_null());
    EXPECT_TRUE(out.at("format_version").is_null());
    EXPECT_TRUE(out.at("ifid").is_null());
    EXPECT_EQ(out.at("tag_stats").dump(),
              R"([{"avg_out_links":null,"avg_word_count":null,"passage_count":2,"tag":"widget","total_word_count":10}])");
    EXPECT_TRUE(out.at("structural_balance").at("avg_clustering").is_null());
    EXPECT_EQ(out.at("link_distribution").dump(),
              R"({"few_links":0,"many_links":0,"moderate_links":0,"zero_links":0})");
    EXPECT_EQ(keys_of(out.at("complexity_metrics")),
              "avg_out_links,avg_word_count,complex_passage_count,max_word_count,median_word_count,min_word_count,"
              "out_links_stddev");
    // Counts the top-level members, so a member added to or dropped from the profile fails here
    // until the number is updated.
    EXPECT_EQ(out.size(), 24u);
    EXPECT_NE(out.dump().find(R"("avg_in_degree":null)"), std::string::npos);
}

TEST(WorkspaceResults, Records) {
    EXPECT_EQ(to_json(TolmClientReadyResponse{true}).dump(), R"({"acknowledged":true})");
    EXPECT_EQ(to_json(TolmFormatSwitchCompleteResponse{true}).dump(), R"({"acknowledged":true})");
    EXPECT_EQ(to_json(TolmGenerateIfidResponse{"A1B2"}).dump(), R"({"ifid":"A1B2"})");
    // A failed reindex still sends its count, so the keys are the same as for a successful one.
    EXPECT_EQ(to_json(TolmReindexResponse{false, 0, "Workspace root is not a file:// URI"}).dump(),
              R"({"error":"Workspace root is not a file:// URI","files_indexed":0,"success":false})");
    EXPECT_EQ(to_json(TolmReindexResponse{true, 12, std::nullopt}).dump(),
              R"({"error":null,"files_indexed":12,"success":true})");
    EXPECT_EQ(to_json(TolmUpdatePositionsResponse{true, 2, {}}).dump(),
              R"({"errors":[],"success":true,"updated_count":2})");
}

TEST(FormatResults, CatalogueAndRefresh) {
    TolmFormatsListResponse list;
    EXPECT_EQ(to_json(list).dump(),
              R"({"configured_path":null,"formats":[],"project_format":null,"project_format_cached":null,)"
              R"("project_format_version":null,"resolved_dir":null})");
    // This flag has three states: it is null until set, and a present false must be written as
    // false.
    list.project_format_cached = false;
    list.formats.push_back({"SugarCube", "2.37.3", "d", "a", "BSD", "format.js", "https://x", "/f/sc", "sc"});
    const json out = to_json(list);
    EXPECT_EQ(out.at("project_format_cached"), false);
    EXPECT_EQ(out.at("formats")[0].dump(),
              R"({"author":"a","description":"d","dir":"/f/sc","dir_name":"sc","license":"BSD",)"
              R"("name":"SugarCube","source":"format.js","url":"https://x","version":"2.37.3"})");
    // Five billion is above 2^32, so the count has to be held and written as a 64-bit number.
    EXPECT_EQ(to_json(TolmFormatsRefreshResponse{true, "/f", 5000000000ull, std::nullopt}).dump(),
              R"({"error":null,"format_count":5000000000,"resolved_dir":"/f","success":true})");
}

TEST(Notifications, AllKeysWrittenInAscendingOrder) {
    EXPECT_EQ(TolmIndexProgressNotification::method, "tolm/indexProgress");
    // The initializer gives the total first, 3 and then 0, while sorting puts parsed_files ahead
    // of total_files.
    EXPECT_EQ(to_json(TolmIndexProgress{3, 0}).dump(), R"({"parsed_files":0,"total_files":3})");
    EXPECT_EQ(TolmNoTweeFilesNotification::method, "tolm/noTweeFiles");
    EXPECT_EQ(to_json(TolmNoTweeFiles{"file:///w"}).dump(), R"({"workspace_uri":"file:///w"})");
    EXPECT_EQ(FormatDetectedNotification::method, "tolm/formatDetected");
    // An empty list of documents is written as [] and neither left out nor null.
    EXPECT_EQ(to_json(FormatDetectedParams{"SugarCube", {}, "file:///w"}).dump(),
              R"({"document_uris":[],"format":"SugarCube","workspace_uri":"file:///w"})");
    EXPECT_EQ(TolmBuildOutputNotification::method, "tolm/buildOutput");
    EXPECT_EQ(to_json(TolmBuildOutput{"WARNING: x", true}).dump(), R"({"is_error":true,"line":"WARNING: x"})");
    EXPECT_EQ(WorkspaceSemanticTokensRefreshRequest::method, "workspace/semanticTokens/refresh");
}

}  // namespace
}  // namespace tolm_server::lsp_ext
