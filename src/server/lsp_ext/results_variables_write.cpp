#include "server/lsp_ext/results_variables_write.hpp"

#include "server/lsp_ext/json_stream.hpp"

namespace tolm_server::lsp_ext {

namespace s = json_stream;
using jsonrpc::JsonWriter;

void write_json(JsonWriter& out, const TolmVariableLocation& location) {
    out.begin_object();
    out.key("file_uri");
    out.value(std::string_view(location.file_uri));
    out.key("is_write");
    out.value(location.is_write);
    out.key("line");
    s::u32(out, location.line);
    out.key("passage_name");
    out.value(std::string_view(location.passage_name));
    out.key("span");
    s::nullable(out, location.span);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmVariableProperty& property) {
    out.begin_object();
    s::put_omittable(out, "coverage", property.coverage);
    out.key("element_shape");
    if (property.element_shape) {
        write_json(out, *property.element_shape);
    } else {
        out.null();
    }
    out.key("full_name");
    out.value(std::string_view(property.full_name));
    out.key("kind");
    out.value(std::string_view(property.kind));
    out.key("name");
    out.value(std::string_view(property.name));
    out.key("properties");
    s::list(out, property.properties);
    out.key("read_in");
    s::list(out, property.read_in);
    out.key("state_path");
    out.value(std::string_view(property.state_path));
    out.key("written_in");
    s::list(out, property.written_in);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmVariableInfo& info) {
    out.begin_object();
    out.key("element_shape");
    if (info.element_shape) {
        write_json(out, *info.element_shape);
    } else {
        out.null();
    }
    out.key("initialized_at_start");
    out.value(info.initialized_at_start);
    out.key("is_temporary");
    out.value(info.is_temporary);
    out.key("is_unused");
    out.value(info.is_unused);
    out.key("kind");
    out.value(std::string_view(info.kind));
    out.key("name");
    out.value(std::string_view(info.name));
    out.key("properties");
    s::list(out, info.properties);
    out.key("read_in");
    s::list(out, info.read_in);
    out.key("state_path");
    out.value(std::string_view(info.state_path));
    out.key("written_in");
    s::list(out, info.written_in);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmVariableFlowResponse& response) {
    out.begin_object();
    out.key("variables");
    s::list(out, response.variables);
    out.end_object();
}

}  // namespace tolm_server::lsp_ext
