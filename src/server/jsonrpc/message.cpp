#include "server/jsonrpc/message.hpp"

namespace tolm_server::jsonrpc {

json ResponseError::to_json() const {
    json out = {{"code", code}, {"message", message}};
    if (data) out["data"] = *data;
    return out;
}

ResponseError ResponseError::from_json(const json& value) {
    ResponseError error;
    if (!value.is_object()) return ResponseError::internal_error("Malformed error object");
    auto code = value.find("code");
    if (code != value.end() && code->is_number_integer()) error.code = code->get<int>();
    auto message = value.find("message");
    if (message != value.end() && message->is_string()) error.message = message->get<std::string>();
    auto data = value.find("data");
    if (data != value.end()) error.data = *data;
    return error;
}

ParsedMessage parse_message(std::string_view text) {
    ParsedMessage out;
    // The callback parser keeps its stacks on the heap; returning false for
    // a container start drops that container and everything inside it.
    const json::parser_callback_t limit = [&out](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxNestingDepth) {
            out.too_deep = true;
            return false;
        }
        return true;
    };
    out.value = json::parse(text.begin(), text.end(), limit, false);
    return out;
}

std::string dump_message(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

json make_response(const RequestId& id, const Reply& reply) {
    json out = {{"jsonrpc", "2.0"}, {"id", id}};
    if (reply.ok()) {
        out["result"] = reply.result();
    } else {
        out["error"] = reply.error().to_json();
    }
    return out;
}

std::string response_text(const RequestId& id, const Reply& reply) {
    if (!reply.is_raw()) return dump_message(make_response(id, reply));
    // Keys in ascending order, as the tree writer puts them.
    std::string out = "{\"id\":";
    out += dump_message(id);
    out += ",\"jsonrpc\":\"2.0\",\"result\":";
    out += reply.raw();
    out += '}';
    return out;
}

json make_notification(const std::string& method, const std::optional<json>& params) {
    json out = {{"jsonrpc", "2.0"}, {"method", method}};
    if (params) out["params"] = *params;
    return out;
}

json make_request(const RequestId& id, const std::string& method, const std::optional<json>& params) {
    json out = make_notification(method, params);
    out["id"] = id;
    return out;
}

}  // namespace tolm_server::jsonrpc
