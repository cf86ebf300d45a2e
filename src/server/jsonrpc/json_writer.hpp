#pragma once
// Writes JSON text straight into a string, for replies too large to build as
// a tree of values first (token data, graphs, variable flows). The caller
// gives object keys in ascending byte order, as the tree writer sorts them;
// strings are escaped as the tree writer escapes them. The result goes out
// as a RawJson reply.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/jsonrpc/json_string.hpp"
#include "server/jsonrpc/message.hpp"

namespace tolm_server::jsonrpc {

class JsonWriter {
public:
    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void key(std::string_view name) {
        separate();
        string(name);
        out_ += ':';
        after_key_ = true;
    }
    void value(std::uint64_t number) {
        separate();
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
        out_.append(buffer, end);
    }
    // Several numbers in a row of the current array.
    void values(const std::uint32_t* numbers, std::size_t count) {
        if (count == 0) return;
        separate();
        char buffer[12 * 8];
        for (std::size_t i = 0; i < count;) {
            // Up to eight numbers per append.
            char* at = buffer;
            for (std::size_t k = 0; k < 8 && i < count; ++k, ++i) {
                if (i > 0) *at++ = ',';
                at = std::to_chars(at, at + 11, numbers[i]).ptr;
            }
            out_.append(buffer, at);
        }
    }
    void value(std::string_view text) {
        separate();
        string(text);
    }
    void value(bool flag) {
        separate();
        out_ += flag ? "true" : "false";
    }
    // A float as the tree writes it; one that is not finite is null.
    void value(double number) {
        separate();
        if (std::isfinite(number)) {
            out_ += json(number).dump();
        } else {
            out_ += "null";
        }
    }
    void null() {
        separate();
        out_ += "null";
    }
    // A value given as a tree (small parts of a large reply).
    void value(const json& tree) {
        separate();
        out_ += dump_message(tree);
    }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }
    RawJson take() { return RawJson{std::move(out_)}; }

private:
    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (!first_.empty()) {
            if (!first_.back()) out_ += ',';
            first_.back() = false;
        }
    }
    void open(char bracket) {
        separate();
        out_ += bracket;
        first_.push_back(true);
    }
    void close(char bracket) {
        out_ += bracket;
        first_.pop_back();
    }
    void string(std::string_view text) { append_json_string(out_, text); }

    std::string out_;
    std::vector<bool> first_;
    bool after_key_ = false;
};

}  // namespace tolm_server::jsonrpc
