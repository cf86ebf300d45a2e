// The strings of Harlowe's code: the string literals of macro calls, which
// Harlowe reads as JavaScript reads its strings.
#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/plugin/code_strings.hpp"

namespace tolm_formats::harlowe {

std::vector<plugin::CodeString> HarlowePlugin::code_strings(std::string_view text, plugin::CodeSource source) const {
    if (source == plugin::CodeSource::Script) return FormatPlugin::code_strings(text, source);
    std::vector<plugin::CodeString> out;
    for (const auto& literal : scan_markup(text).strings) {
        if (auto found = plugin::literal_string(text, literal)) out.push_back(std::move(*found));
    }
    return out;
}

}  // namespace tolm_formats::harlowe
