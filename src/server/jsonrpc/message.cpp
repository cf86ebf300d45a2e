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

namespace {

// The value of four hexadecimal digits at `at`, or -1.
int hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every escaped UTF-16 surrogate that is not half of a pair
// ("\ud83d" alone, as an editor sends it while an emoji is half typed)
// written as "\ufffd"; none when there is no such escape. U+FFFD is one
// UTF-16 unit like the surrogate it stands for, so columns stay as the
// editor counts them.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
    if (text.find("\\ud") == std::string_view::npos && text.find("\\uD") == std::string_view::npos) {
        return std::nullopt;
    }
    std::optional<std::string> out;
    std::size_t copied = 0;  // text before this is in `out`
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            in_string = c == '"';
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) continue;
        if (text[i + 1] != 'u') {
            ++i;  // a two-character escape
            continue;
        }
        const int unit = hex4(text, i + 2);
        if (is_high_surrogate(unit) && i + 8 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
            is_low_surrogate(hex4(text, i + 8))) {
            i += 11;  // a whole pair
            continue;
        }
        if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            if (!out) out.emplace();
            out->append(text.substr(copied, i - copied));
            out->append("\\ufffd");
            copied = i + 6;
        }
        if (unit >= 0) i += 5;
    }
    if (!out) return std::nullopt;
    out->append(text.substr(copied));
    return out;
}

}  // namespace

ParsedMessage parse_message(std::string_view text) {
    std::optional<std::string> repaired = replace_lone_surrogates(text);
    if (repaired) text = *repaired;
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
