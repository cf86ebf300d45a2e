#pragma once
// Reads a JSON value into a parameter record described by a table of fields.
// A record is given either as an object (members matched to keys exactly,
// unknown members skipped unread) or positionally as an array whose elements
// stand for the keys in declared order.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "server/lsp_ext/json_read.hpp"

namespace tolm_server::lsp_ext::json_read {

enum class Presence {
    Required,   // absent: missing-field error; null: invalid type
    Optional,   // absent or null: no value
    Defaulted,  // absent: empty text; null: invalid type
};

template <typename T>
struct FieldSpec {
    std::string_view key;
    Presence presence;
    // Whether the element may be left off the end of the positional form.
    bool tail;
    Status (*read)(T&, const nlohmann::json&);
};

template <typename T, std::size_t N>
struct RecordSpec {
    std::string_view name;
    std::array<FieldSpec<T>, N> fields;

    // "struct TolmGraphParams"
    std::string expecting() const {
        std::string text = "struct ";
        text += name;
        return text;
    }
    // "struct TolmGraphParams with 1 element"
    std::string expecting_length() const {
        return expecting() + " with " + std::to_string(N) + (N == 1 ? " element" : " elements");
    }
};

template <typename T, std::size_t N>
tolm_core::Result<T> read_record(const nlohmann::json& value, const RecordSpec<T, N>& spec) {
    T record{};
    if (value.is_object()) {
        std::array<bool, N> seen{};
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t i = 0; i < N; ++i) {
                if (spec.fields[i].key != key) continue;
                auto status = spec.fields[i].read(record, it.value());
                if (!status) return tolm_core::make_error(status.error());
                seen[i] = true;
                break;
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (!seen[i] && spec.fields[i].presence == Presence::Required) {
                return missing_field(spec.fields[i].key);
            }
        }
        return record;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (i < value.size()) {
                auto status = spec.fields[i].read(record, value[i]);
                if (!status) return tolm_core::make_error(status.error());
            } else if (!spec.fields[i].tail) {
                return invalid_length(i, spec.expecting_length());
            }
        }
        if (value.size() > N) return invalid_length(value.size(), kExpectFewerElements);
        return record;
    }
    return invalid_type(value, spec.expecting());
}

}  // namespace tolm_server::lsp_ext::json_read
