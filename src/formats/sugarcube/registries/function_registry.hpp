/*
 * Keeps the latest definition of each function in one hash map under its exact name: a second
 * registration of a name replaces the first, whatever passage or file it came from. Lookups hand
 * out pointers into that map, and entries leave it through a predicate on their stored record, for
 * example one that matches a file.
 */
#pragma once
// Functions assigned to properties of `setup`, by exact name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolm_formats::sugarcube::registries {

struct FunctionEntry {
    std::string name;
    std::string passage;
    std::string file_uri;
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> param_count;
    bool operator==(const FunctionEntry&) const = default;
};

class FunctionRegistry {
public:
    void register_function(std::string_view name, std::string_view passage, std::string_view file_uri,
                           std::uint64_t offset, std::optional<std::uint32_t> param_count) {
        functions_.insert_or_assign(std::string(name), FunctionEntry{std::string(name), std::string(passage),
                                                                     std::string(file_uri), offset, param_count});
    }
    // The pointer holds until its entry is erased; registering the name again overwrites the entry
    // it points to.
    const FunctionEntry* find(std::string_view name) const {
        auto it = functions_.find(std::string(name));
        return it == functions_.end() ? nullptr : &it->second;
    }
    const std::unordered_map<std::string, FunctionEntry>& entries() const { return functions_; }
    template <typename Pred>
    void erase_if(Pred pred) {
        std::erase_if(functions_, [&](const auto& kv) { return pred(kv.second); });
    }

private:
    std::unordered_map<std::string, FunctionEntry> functions_;
};

}  // namespace tolm_formats::sugarcube::registries
