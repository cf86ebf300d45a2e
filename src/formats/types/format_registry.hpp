#pragma once
#include <string_view>

namespace tolm_formats::types {

// A format's own workspace registry, pruned when files or passages go away.
// Unrelated to tolm_formats::plugin::FormatRegistry, which holds the plugins.
class FormatRegistry {
public:
    virtual ~FormatRegistry() = default;
    // Drops everything learned from that file.
    virtual void remove_file(std::string_view uri) = 0;
    // Drops everything learned from that passage.
    virtual void remove_passage(std::string_view name) = 0;
};

}  // namespace tolm_formats::types
