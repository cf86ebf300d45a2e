#pragma once
// "textDocument/foldingRange": one region per passage, then one per block
// macro pair that the story format's plugin reports line by line.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/plugin/macro_records.hpp"
#include "server/state.hpp"

namespace tolm_server::handlers::structure {

using json = nlohmann::json;

struct FoldRegion {
    std::uint32_t start_line = 0;
    std::uint32_t end_line = 0;
    // The passage name for passage regions; none for macro regions.
    std::optional<std::string> collapsed_text;
    bool operator==(const FoldRegion&) const = default;
};

// Pairs each closing event with the innermost open event of the same name
// (later open events stay open); a pair folds when at least one line lies
// between its two tags. Unmatched events fold nothing.
std::vector<FoldRegion> pair_macro_events(const std::vector<tolm_formats::plugin::MacroBlockEvent>& events);

json folding_range(state::StateLock& inner, const json& params);

}  // namespace tolm_server::handlers::structure
