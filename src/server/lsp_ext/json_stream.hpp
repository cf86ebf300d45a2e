#pragma once
// Helpers for records written straight into a JsonWriter, the counterpart of
// json_write for replies too large to build as a tree. Each record's writer
// gives its keys in ascending byte order and writes every member as its
// `to_json` does, so that both give the same text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/jsonrpc/json_writer.hpp"

namespace tolm_server::lsp_ext::json_stream {

using jsonrpc::JsonWriter;

inline void u32(JsonWriter& out, std::uint32_t value) { out.value(static_cast<std::uint64_t>(value)); }

inline void strings(JsonWriter& out, const std::vector<std::string>& values) {
    out.begin_array();
    for (const auto& value : values) out.value(std::string_view(value));
    out.end_array();
}

// A list of records, each written by its own `write_json`.
template <typename T>
void list(JsonWriter& out, const std::vector<T>& values) {
    out.begin_array();
    for (const auto& value : values) write_json(out, value);
    out.end_array();
}

// An absent optional is written as null.
inline void nullable(JsonWriter& out, const std::optional<std::string>& value) {
    if (value) {
        out.value(std::string_view(*value));
    } else {
        out.null();
    }
}
inline void nullable(JsonWriter& out, const std::optional<std::pair<std::uint32_t, std::uint32_t>>& value) {
    if (!value) {
        out.null();
        return;
    }
    out.begin_array();
    u32(out, value->first);
    u32(out, value->second);
    out.end_array();
}

// An absent optional leaves the key out of the object.
inline void put_omittable(JsonWriter& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    out.key(key);
    out.value(std::string_view(*value));
}
inline void put_omittable(JsonWriter& out, std::string_view key, const std::optional<double>& value) {
    if (!value) return;
    out.key(key);
    out.value(*value);
}

}  // namespace tolm_server::lsp_ext::json_stream
