#pragma once
// Helpers for records written straight into a JsonWriter, the counterpart of
// json_write for replies too large to build as a tree. Each record's writer
// gives its keys in ascending byte order and writes values as the trees of
// the other records do (json_write), so that every reply reads alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/jsonrpc/json_writer.hpp"

namespace tolm_server::lsp_ext::json_stream {

using jsonrpc::JsonWriter;

// Values written as trees write them.
inline void value(JsonWriter& out, const std::string& text) { out.value(std::string_view(text)); }
inline void value(JsonWriter& out, bool flag) { out.value(flag); }
inline void value(JsonWriter& out, std::uint32_t number) { out.value(static_cast<std::uint64_t>(number)); }
inline void value(JsonWriter& out, const std::vector<std::string>& texts) {
    out.begin_array();
    for (const auto& text : texts) value(out, text);
    out.end_array();
}
// [start, end]
inline void value(JsonWriter& out, const std::pair<std::uint32_t, std::uint32_t>& span) {
    out.begin_array();
    value(out, span.first);
    value(out, span.second);
    out.end_array();
}
// A list of records, each written by its own `write_json`.
template <typename T>
void value(JsonWriter& out, const std::vector<T>& records) {
    out.begin_array();
    for (const auto& record : records) write_json(out, record);
    out.end_array();
}
// An absent optional is written as null.
template <typename T>
void value(JsonWriter& out, const std::optional<T>& optional) {
    if (optional) {
        value(out, *optional);
    } else {
        out.null();
    }
}

// A member of the object being written.
template <typename T>
void put(JsonWriter& out, std::string_view key, const T& member) {
    out.key(key);
    value(out, member);
}

// An absent optional leaves the key out of the object.
inline void put_omittable(JsonWriter& out, std::string_view key, const std::optional<std::string>& member) {
    if (member) put(out, key, *member);
}
inline void put_omittable(JsonWriter& out, std::string_view key, const std::optional<double>& member) {
    if (!member) return;
    out.key(key);
    out.value(*member);
}

}  // namespace tolm_server::lsp_ext::json_stream
