// One story format's parser on arbitrary text, as the server runs it on a
// file: parse, then turn every token and diagnostic span into protocol
// positions the way publication and semantic tokens do. The plugin is chosen
// at build time (TOLM_FUZZ_FORMAT).
#include "fuzz_support.hpp"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "formats/chapbook/chapbook_plugin.hpp"
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/snowman/snowman_plugin.hpp"
#include "formats/sugarcube/sugarcube_plugin.hpp"
#include "formats/twine_core.hpp"
#include "server/handlers/helpers/position.hpp"
#include "server/handlers/semantic.hpp"

namespace {

std::unique_ptr<tolm_formats::plugin::FormatPluginMut> make_plugin() {
    using namespace tolm_formats;
#if TOLM_FUZZ_FORMAT == 1
    return std::make_unique<sugarcube::SugarCubePlugin>();
#elif TOLM_FUZZ_FORMAT == 2
    return std::make_unique<harlowe::HarlowePlugin>();
#elif TOLM_FUZZ_FORMAT == 3
    return std::make_unique<chapbook::ChapbookPlugin>();
#elif TOLM_FUZZ_FORMAT == 4
    return std::make_unique<snowman::SnowmanPlugin>();
#else
    return std::make_unique<twine_core::TwineCorePlugin>();
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto plugin = make_plugin();
    const auto result = plugin->parse_mut("file:///fuzz/story.twee", text);
    (void)tolm_server::handlers::semantic::convert_semantic_tokens(text, result.token_groups);
    const tolm_server::handlers::helpers::position::LineIndex lines(text);
    for (const auto& group : result.diagnostic_groups) {
        for (const auto& d : group.diagnostics) {
            (void)lines.range(d.start, d.end);
        }
    }
    return 0;
}
