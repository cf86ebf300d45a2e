#include "server/lsp_ext/results_graph_write.hpp"

#include "server/lsp_ext/json_stream.hpp"

namespace tolm_server::lsp_ext {

namespace s = json_stream;
using jsonrpc::JsonWriter;

void write_json(JsonWriter& out, const TolmGraphNode& node) {
    out.begin_object();
    s::put_omittable(out, "color", node.color);
    out.key("file");
    out.value(std::string_view(node.file));
    s::put_omittable(out, "group", node.group);
    out.key("id");
    out.value(std::string_view(node.id));
    out.key("in_degree");
    s::u32(out, node.in_degree);
    out.key("is_metadata");
    out.value(node.is_metadata);
    out.key("is_special");
    out.value(node.is_special);
    out.key("is_start");
    out.value(node.is_start);
    out.key("is_unreachable");
    out.value(node.is_unreachable);
    out.key("label");
    out.value(std::string_view(node.label));
    out.key("line");
    s::u32(out, node.line);
    out.key("out_degree");
    s::u32(out, node.out_degree);
    s::put_omittable(out, "position_x", node.position_x);
    s::put_omittable(out, "position_y", node.position_y);
    s::put_omittable(out, "size_h", node.size_h);
    s::put_omittable(out, "size_w", node.size_w);
    out.key("tags");
    s::strings(out, node.tags);
    out.key("var_reads");
    s::strings(out, node.var_reads);
    out.key("var_writes");
    s::strings(out, node.var_writes);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmGraphEdge& edge) {
    out.begin_object();
    out.key("display_text");
    s::nullable(out, edge.display_text);
    out.key("edge_type");
    out.value(std::string_view(edge.edge_type));
    out.key("source");
    out.value(std::string_view(edge.source));
    out.key("target");
    out.value(std::string_view(edge.target));
    out.end_object();
}

void write_json(JsonWriter& out, const TolmGameLoop& loop) {
    out.begin_object();
    out.key("has_mutation");
    out.value(loop.has_mutation);
    out.key("header");
    s::nullable(out, loop.header);
    out.key("members");
    s::strings(out, loop.members);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmGraphResponse& response) {
    out.begin_object();
    out.key("edges");
    s::list(out, response.edges);
    out.key("game_loops");
    s::list(out, response.game_loops);
    out.key("layout");
    s::nullable(out, response.layout);
    out.key("nodes");
    s::list(out, response.nodes);
    out.end_object();
}

}  // namespace tolm_server::lsp_ext
