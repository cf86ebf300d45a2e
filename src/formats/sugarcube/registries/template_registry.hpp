/*
 * Keeps one definition per template name in a hash map, where a later registration replaces the
 * earlier one and removal filters by what the entries say of their origin.
 */
#pragma once
// Templates defined with Template.add, by exact name.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolm_formats::sugarcube::registries {

struct TemplateEntry {
    std::string name;
    std::string passage;
    std::string file_uri;
    std::uint64_t offset = 0;
    bool operator==(const TemplateEntry&) const = default;
};

class TemplateRegistry {
public:
    // The replaced definition is not kept, so erasing the newer one leaves the name undefined
    // until it is registered again.
    void register_template(std::string_view name, std::string_view passage, std::string_view file_uri,
                           std::uint64_t offset) {
        templates_.insert_or_assign(std::string(name), TemplateEntry{std::string(name), std::string(passage),
                                                                     std::string(file_uri), offset});
    }
    // The pointer survives later insertions, as map nodes do not move, but not the erasure of its
    // entry. Registering the same name again changes the entry it points to.
    const TemplateEntry* find(std::string_view name) const {
        auto it = templates_.find(std::string(name));
        return it == templates_.end() ? nullptr : &it->second;
    }
    const std::unordered_map<std::string, TemplateEntry>& entries() const { return templates_; }
    // `pred` sees the entry without its key, so callers can filter on file or passage; erasing
    // invalidates no pointers to the entries that stay.
    template <typename Pred>
    void erase_if(Pred pred) {
        std::erase_if(templates_, [&](const auto& kv) { return pred(kv.second); });
    }

private:
    std::unordered_map<std::string, TemplateEntry> templates_;
};

}  // namespace tolm_formats::sugarcube::registries
