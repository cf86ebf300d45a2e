/*
 * Streams the graph records into a JsonWriter member by member, with no tree in between. Each
 * overload opens an object, puts its members and closes it, so one call yields one complete JSON
 * value that can stand inside a list or another record. No later step sorts the members, so the
 * order of the calls is the order in the text.
 */
#include "server/lsp_ext/results_graph_write.hpp"

#include "server/lsp_ext/json_stream.hpp"

namespace tolm_server::lsp_ext {

using json_stream::put;
using json_stream::put_omittable;
using jsonrpc::JsonWriter;

void write_json(JsonWriter& out, const TolmGraphNode& node) {
    out.begin_object();
    put_omittable(out, "color", node.color);
    put(out, "file", node.file);
    put_omittable(out, "group", node.group);
    put(out, "id", node.id);
    put(out, "in_degree", node.in_degree);
    put(out, "is_metadata", node.is_metadata);
    put(out, "is_special", node.is_special);
    put(out, "is_start", node.is_start);
    put(out, "is_unreachable", node.is_unreachable);
    put(out, "label", node.label);
    put(out, "line", node.line);
    put(out, "out_degree", node.out_degree);
    put_omittable(out, "position_x", node.position_x);
    put_omittable(out, "position_y", node.position_y);
    // The height comes before the width, unlike in the struct, because "size_h" sorts before
    // "size_w"; a new key likewise belongs at its sorted place and not at the end.
    put_omittable(out, "size_h", node.size_h);
    put_omittable(out, "size_w", node.size_w);
    put(out, "tags", node.tags);
    put(out, "var_reads", node.var_reads);
    put(out, "var_writes", node.var_writes);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmGraphEdge& edge) {
    out.begin_object();
    // put rather than put_omittable: an edge without a text still carries this key.
    put(out, "display_text", edge.display_text);
    put(out, "edge_type", edge.edge_type);
    put(out, "source", edge.source);
    put(out, "target", edge.target);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmGameLoop& loop) {
    out.begin_object();
    put(out, "has_mutation", loop.has_mutation);
    put(out, "header", loop.header);
    put(out, "members", loop.members);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmGraphResponse& response) {
    out.begin_object();
    put(out, "edges", response.edges);
    put(out, "game_loops", response.game_loops);
    put(out, "layout", response.layout);
    put(out, "nodes", response.nodes);
    out.end_object();
}

}  // namespace tolm_server::lsp_ext
