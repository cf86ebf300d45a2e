// Story-variable reads and writes of a Harlowe passage body.
#include <string>
#include <unordered_set>

#include "formats/harlowe/harlowe_plugin.hpp"
#include "formats/harlowe/markup_scan.hpp"
#include "formats/harlowe/patterns.hpp"
#include "formats/pattern/regex.hpp"

namespace tolm_formats::harlowe {

using tolm_core::ByteRange;
using tolm_core::passage::VarOp;

std::vector<VarOp> HarlowePlugin::extract_vars(std::string_view body, std::size_t base) {
    // Verbatim markup and raw elements hold no variables.
    std::string storage;
    body = mask_literal_text(body, storage);
    std::vector<VarOp> ops;
    // Every span here is a "$" with the whole name after it, so two spans are
    // either equal or apart, and one lies inside another exactly when both
    // start at the same "$".
    std::unordered_set<std::size_t> covered;
    // Each write is the "$" right before the named group and that name.
    const auto add_writes = [&](const std::vector<pattern::Match>& matches, std::size_t group) {
        for (const pattern::Match& m : matches) {
            const std::size_t dollar = m.group_start(group) - 1;
            const ByteRange span{base + dollar, base + m.group_end(group)};
            if (!covered.insert(span.start).second) continue;
            ops.push_back(VarOp{"$" + std::string(m.group(group)), span, true, false});
        }
    };
    add_writes(pattern::find_all(patterns::re_set_var(), body, patterns::kSetVarLookahead), 1);
    add_writes(pattern::find_all(patterns::re_put_var(), body), 1);
    add_writes(pattern::find_all(patterns::re_move_var(), body), 2);
    add_writes(pattern::find_all(patterns::re_unpack_var(), body), 1);

    for (const pattern::Match& m : pattern::find_all(patterns::re_var(), body)) {
        const ByteRange span{base + m.start(), base + m.end()};
        if (covered.count(span.start) != 0) continue;
        ops.push_back(VarOp{std::string(m.str()), span, false, false});
    }
    return ops;
}

}  // namespace tolm_formats::harlowe
