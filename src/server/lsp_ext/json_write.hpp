#pragma once
// Writing helpers shared by the result and notification records. Objects are
// nlohmann::json, whose keys are kept sorted, so every written object has its
// members in ascending byte order of their keys.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tolm_server::lsp_ext::json_write {

// A float that is not finite is written as null.
inline nlohmann::json f64(double value) {
    return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

inline nlohmann::json u32(std::uint32_t value) { return nlohmann::json(value); }

inline nlohmann::json u64(std::uint64_t value) { return nlohmann::json(value); }

inline nlohmann::json span(const std::pair<std::uint32_t, std::uint32_t>& value) {
    return nlohmann::json::array({value.first, value.second});
}

inline nlohmann::json strings(const std::vector<std::string>& values) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& value : values) array.push_back(value);
    return array;
}

// A list of records, each written by its own `to_json`.
template <typename T>
nlohmann::json list(const std::vector<T>& values) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& value : values) array.push_back(to_json(value));
    return array;
}

// An absent optional is written as null.
inline nlohmann::json nullable(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}
inline nlohmann::json nullable(const std::optional<bool>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}
inline nlohmann::json nullable(const std::optional<std::uint32_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}
inline nlohmann::json nullable(const std::optional<std::pair<std::uint32_t, std::uint32_t>>& value) {
    return value ? span(*value) : nlohmann::json(nullptr);
}

// An absent optional leaves the key out of the object.
inline void put_omittable(nlohmann::json& object, std::string_view key, const std::optional<std::string>& value) {
    if (value) object[std::string(key)] = *value;
}
inline void put_omittable(nlohmann::json& object, std::string_view key, const std::optional<double>& value) {
    if (value) object[std::string(key)] = f64(*value);
}

}  // namespace tolm_server::lsp_ext::json_write
