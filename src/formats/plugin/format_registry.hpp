#pragma once
// Owns one plugin per story format and finds the plugin of a format.
// Unrelated to tolm_formats::types::FormatRegistry (a format's own registry).
#include <memory>
#include <vector>

#include "core/passage.hpp"
#include "formats/plugin/format_plugin.hpp"

namespace tolm_formats::plugin {

class FormatRegistry {
public:
    // Core, SugarCube, Harlowe, Chapbook, Snowman, in this order.
    static FormatRegistry with_defaults();

    // The first plugin whose format() equals `format`; null when none does.
    const FormatPlugin* get(StoryFormat format) const;
    FormatPluginMut* get_mut(StoryFormat format);

    std::vector<std::unique_ptr<FormatPluginMut>> plugins;
};

}  // namespace tolm_formats::plugin
