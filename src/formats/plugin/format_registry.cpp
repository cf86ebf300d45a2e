/*
 * Builds the list of the server's format plugins and finds one by walking that list and asking
 * each plugin for its own `format()`. No index is kept beside `plugins`, so a plugin added to the
 * vector later is found at once. The pointers handed out are borrowed: the registry's unique_ptrs
 * keep ownership, so a pointer outlives growth of the vector but not the removal of its plugin.
 */
#include "formats/plugin/format_registry.hpp"

#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/snowman/snowman_plugin.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"
#include "formats/twine_core.hpp"

namespace tolm_formats::plugin {

FormatRegistry FormatRegistry::with_defaults() {
    FormatRegistry registry;
    registry.plugins.push_back(std::make_unique<twine_core::TwineCorePlugin>());
    registry.plugins.push_back(
        std::make_unique<sugarcube::SugarCubePlugin>(sugarcube::registries::SugarCubeRegistry()));
    registry.plugins.push_back(std::make_unique<harlowe::HarlowePlugin>());
    registry.plugins.push_back(std::make_unique<chapbook::ChapbookPlugin>());
    registry.plugins.push_back(std::make_unique<snowman::SnowmanPlugin>());
    return registry;
}

const FormatPlugin* FormatRegistry::get(StoryFormat format) const {
    for (const auto& plugin : plugins) {
        if (plugin->format() == format) return plugin.get();
    }
    return nullptr;
}

FormatPluginMut* FormatRegistry::get_mut(StoryFormat format) {
    for (const auto& plugin : plugins) {
        if (plugin->format() == format) return plugin.get();
    }
    return nullptr;
}

}  // namespace tolm_formats::plugin
