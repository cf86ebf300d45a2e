#pragma once
// JSON-RPC 2.0 message pieces shared by the transport, the dispatcher and the
// client handle.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tolm_server::jsonrpc {

using json = nlohmann::json;  // objects keep their keys sorted

namespace error_code {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
inline constexpr int server_not_initialized = -32002;
inline constexpr int request_cancelled = -32800;
// A valid request the server could not carry out.
inline constexpr int request_failed = -32803;
}  // namespace error_code

struct ResponseError {
    int code = error_code::internal_error;
    std::string message;
    std::optional<json> data;

    static ResponseError parse_error() { return {error_code::parse_error, "Parse error", {}}; }
    static ResponseError invalid_request(std::string message = "Invalid request") {
        return {error_code::invalid_request, std::move(message), {}};
    }
    static ResponseError method_not_found() { return {error_code::method_not_found, "Method not found", {}}; }
    static ResponseError invalid_params(std::string message) {
        return {error_code::invalid_params, std::move(message), {}};
    }
    static ResponseError internal_error(std::string message = "Internal error") {
        return {error_code::internal_error, std::move(message), {}};
    }
    static ResponseError server_not_initialized() {
        return {error_code::server_not_initialized, "Server not initialized", {}};
    }
    static ResponseError request_failed(std::string message) {
        return {error_code::request_failed, std::move(message), {}};
    }
    static ResponseError request_cancelled() { return {error_code::request_cancelled, "Request cancelled", {}}; }

    json to_json() const;
    // Reads an error object; anything malformed becomes an internal error.
    static ResponseError from_json(const json& value);
};

// A result already written as JSON text (see JsonWriter): large replies go
// out without a tree of values in between. The text must be one valid JSON
// value whose objects list their keys in ascending order.
struct RawJson {
    std::string text;
};

// The outcome of a request: a result value or an error. Handlers return it;
// requests sent to the client resolve to it.
class Reply {
public:
    Reply() : data_(json(nullptr)) {}
    Reply(json result) : data_(std::move(result)) {}
    Reply(ResponseError error) : data_(std::move(error)) {}
    Reply(RawJson result) : data_(std::move(result)) {}

    bool ok() const { return data_.index() != 1; }
    bool is_raw() const { return data_.index() == 2; }
    // The result value; a raw result is read back into a value.
    const json& result() const {
        if (is_raw()) {
            parsed_ = json::parse(std::get<2>(data_).text);
            return parsed_;
        }
        return std::get<0>(data_);
    }
    json& result() { return std::get<0>(data_); }
    const std::string& raw() const { return std::get<2>(data_).text; }
    const ResponseError& error() const { return std::get<1>(data_); }

private:
    std::variant<json, ResponseError, RawJson> data_;
    mutable json parsed_;
};

// A request id is an integer or a string; null stands for "no id" in error
// responses to messages whose id could not be read.
using RequestId = json;

// How deeply arrays and objects may nest in an incoming message. The
// protocol needs a few dozen levels; anything deeper is refused whole, so no
// later copy, walk or print of the value can exhaust the stack.
inline constexpr int kMaxNestingDepth = 256;

struct ParsedMessage {
    json value;              // discarded when the text is not JSON
    bool too_deep = false;   // nesting beyond kMaxNestingDepth was dropped from `value`
};

// Parses one message body without recursion; deeper parts are left out of
// the value and flagged.
ParsedMessage parse_message(std::string_view text);

// Compact text of a message; invalid UTF-8 in strings is replaced, never thrown.
std::string dump_message(const json& message);

json make_response(const RequestId& id, const Reply& reply);
// The compact text of a response; a raw result is copied in as it is.
std::string response_text(const RequestId& id, const Reply& reply);
json make_notification(const std::string& method, const std::optional<json>& params);
json make_request(const RequestId& id, const std::string& method, const std::optional<json>& params);

}  // namespace tolm_server::jsonrpc
