#pragma once
// Interned texts (passage names, file URIs) so that each access carries two
// small ids instead of two strings, and filters compare integers.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tolm_formats::sugarcube::registries::variable_tree {

using TextId = std::uint32_t;

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class TextPool {
public:
    TextId intern(std::string_view text) {
        if (auto it = ids_.find(text); it != ids_.end()) return it->second;
        const auto id = static_cast<TextId>(texts_.size());
        texts_.emplace_back(text);
        ids_.emplace(texts_.back(), id);
        return id;
    }
    std::optional<TextId> find(std::string_view text) const {
        if (auto it = ids_.find(text); it != ids_.end()) return it->second;
        return std::nullopt;
    }
    const std::string& text(TextId id) const { return texts_.at(id); }
    std::size_t size() const { return texts_.size(); }

private:
    std::deque<std::string> texts_;  // stable addresses
    std::unordered_map<std::string, TextId, TextHash, std::equal_to<>> ids_;
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
