/*
 * Builds the graph records as JSON trees, one to_json overload per record type, with the response
 * handing its node, edge and loop vectors to w::list. The records' header sends the wire form
 * through the streaming writers, so a member added here reaches the reply only when
 * results_graph_write.cpp gets it too. The order of the assignments has no effect, because the
 * library's default object type keeps its keys sorted.
 */
#include "server/lsp_ext/results_graph.hpp"

#include "server/lsp_ext/json_write.hpp"

namespace tolm_server::lsp_ext {

using nlohmann::json;
namespace w = json_write;

json to_json(const TolmGraphNode& node) {
    json out = json::object();
    out["id"] = node.id;
    out["label"] = node.label;
    out["file"] = node.file;
    out["line"] = w::u32(node.line);
    out["tags"] = w::strings(node.tags);
    out["out_degree"] = w::u32(node.out_degree);
    out["in_degree"] = w::u32(node.in_degree);
    out["is_special"] = node.is_special;
    out["is_metadata"] = node.is_metadata;
    out["is_unreachable"] = node.is_unreachable;
    out["is_start"] = node.is_start;
    // The helper takes the object itself, so an absent position can leave no key behind; assigning
    // through out["position_x"] would create the key in either case.
    w::put_omittable(out, "position_x", node.position_x);
    w::put_omittable(out, "position_y", node.position_y);
    out["var_writes"] = w::strings(node.var_writes);
    out["var_reads"] = w::strings(node.var_reads);
    w::put_omittable(out, "group", node.group);
    w::put_omittable(out, "color", node.color);
    w::put_omittable(out, "size_w", node.size_w);
    w::put_omittable(out, "size_h", node.size_h);
    return out;
}

json to_json(const TolmGraphEdge& edge) {
    json out = json::object();
    out["source"] = edge.source;
    out["target"] = edge.target;
    out["edge_type"] = edge.edge_type;
    out["display_text"] = w::nullable(edge.display_text);
    return out;
}

json to_json(const TolmGameLoop& loop) {
    json out = json::object();
    out["members"] = w::strings(loop.members);
    out["header"] = w::nullable(loop.header);
    out["has_mutation"] = loop.has_mutation;
    return out;
}

json to_json(const TolmGraphResponse& response) {
    json out = json::object();
    out["nodes"] = w::list(response.nodes);
    out["edges"] = w::list(response.edges);
    out["game_loops"] = w::list(response.game_loops);
    out["layout"] = w::nullable(response.layout);
    return out;
}

}  // namespace tolm_server::lsp_ext
