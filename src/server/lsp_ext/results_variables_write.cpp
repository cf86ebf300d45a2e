/*
 * Streams the variable-flow records into a JsonWriter, from the response down through variables
 * and properties to locations. Properties contain further properties, both in their own list and
 * as an element shape, so the property writer reaches itself again and its call depth follows the
 * depth of the data. A branch ends at an empty list and an absent shape. Each overload writes one
 * whole object, its keys in the order of the calls.
 */
#include "server/lsp_ext/results_variables_write.hpp"

#include "server/lsp_ext/json_stream.hpp"

namespace tolm_server::lsp_ext {

using json_stream::put;
using json_stream::put_omittable;
using jsonrpc::JsonWriter;

namespace {

// A property's element shape: the property's writer, or null.
void put_shape(JsonWriter& out, const TolmVariableProperty* shape) {
    // The key is written before the shape is tested, so both branches must supply exactly one
    // value; a branch that wrote none would break the JSON text.
    out.key("element_shape");
    if (shape) {
        write_json(out, *shape);
    } else {
        out.null();
    }
}

}  // namespace

void write_json(JsonWriter& out, const TolmVariableLocation& location) {
    out.begin_object();
    put(out, "file_uri", location.file_uri);
    put(out, "is_write", location.is_write);
    put(out, "line", location.line);
    put(out, "passage_name", location.passage_name);
    put(out, "span", location.span);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmVariableProperty& property) {
    out.begin_object();
    put_omittable(out, "coverage", property.coverage);
    // The shape sits in an OptionalBox here but in a std::optional in TolmVariableInfo; a plain
    // pointer lets one helper serve both. It borrows from the property and is used only during the
    // call.
    put_shape(out, property.element_shape ? &*property.element_shape : nullptr);
    put(out, "full_name", property.full_name);
    put(out, "kind", property.kind);
    put(out, "name", property.name);
    put(out, "properties", property.properties);
    put(out, "read_in", property.read_in);
    put(out, "state_path", property.state_path);
    put(out, "written_in", property.written_in);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmVariableInfo& info) {
    out.begin_object();
    put_shape(out, info.element_shape ? &*info.element_shape : nullptr);
    put(out, "initialized_at_start", info.initialized_at_start);
    put(out, "is_temporary", info.is_temporary);
    put(out, "is_unused", info.is_unused);
    put(out, "kind", info.kind);
    put(out, "name", info.name);
    put(out, "properties", info.properties);
    put(out, "read_in", info.read_in);
    put(out, "state_path", info.state_path);
    put(out, "written_in", info.written_in);
    out.end_object();
}

void write_json(JsonWriter& out, const TolmVariableFlowResponse& response) {
    out.begin_object();
    put(out, "variables", response.variables);
    out.end_object();
}

}  // namespace tolm_server::lsp_ext
