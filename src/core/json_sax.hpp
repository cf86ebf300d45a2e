#pragma once
// A reader of JSON events that builds nothing and takes every value: the
// base of the checks that only watch where a text's JSON stops or how deep
// it nests, each overriding the events it minds.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace tolm_core::json_sax {

struct AcceptingSax : nlohmann::json_sax<nlohmann::json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace tolm_core::json_sax
