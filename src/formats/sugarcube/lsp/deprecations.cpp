#include "formats/sugarcube/lsp/deprecations.hpp"

#include <algorithm>
#include <utility>

#include "formats/sugarcube/macros/lookup.hpp"

namespace tolm_formats::sugarcube::lsp {

namespace {

using tolm_core::workspace::FormatVersion;

// The deprecations SugarCube 2.37.0 made: it deprecated <<silently>> (for
// its new <<silent>>), <<actions>> and <<choice>>, and removed
// <<setplaylist>> and <<stopallaudio>>. The catalogue's other deprecations
// hold in every version of SugarCube 2.
constexpr FormatVersion k237{2, 37, 0};
constexpr std::pair<std::string_view, FormatVersion> kMadeIn[] = {
    {"silently", k237}, {"actions", k237}, {"choice", k237}, {"setplaylist", k237}, {"stopallaudio", k237},
};

}  // namespace

bool deprecated_for(const macros::BuiltinMacro& macro, std::optional<FormatVersion> version) {
    if (!macro.deprecated) return false;
    if (!version) return true;
    const auto made = std::find_if(std::begin(kMadeIn), std::end(kMadeIn),
                                   [&](const auto& entry) { return entry.first == macro.name; });
    return made == std::end(kMadeIn) || *version >= made->second;
}

bool holds_for_version(const plugin::FormatDiagnostic& d, std::string_view covered,
                       std::optional<FormatVersion> version) {
    if (!version || d.code != "sc-deprecated") return true;
    const auto* macro = macros::lookup::find_macro(covered);
    return !macro || deprecated_for(*macro, version);
}

}  // namespace tolm_formats::sugarcube::lsp
