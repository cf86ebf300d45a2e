// Story-variable reads and writes of a Harlowe passage body.
#include <algorithm>
#include <string>

#include "formats/harlowe/assignments.hpp"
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
    // either equal or apart.
    std::vector<std::size_t> written;
    for (const VariableTarget& target : variable_targets(body)) {
        written.push_back(target.span.start);
        const ByteRange span{base + target.span.start, base + target.span.end};
        std::string name(body.substr(target.span.start, target.span.length()));
        if (target.also_read) ops.push_back(VarOp{name, span, false, false, {}});
        ops.push_back(VarOp{std::move(name), span, true, false, {}});
    }
    std::sort(written.begin(), written.end());
    for (const pattern::Match& m : pattern::find_all(patterns::re_var(), body)) {
        if (std::binary_search(written.begin(), written.end(), m.start())) continue;
        ops.push_back(VarOp{std::string(m.str()), {base + m.start(), base + m.end()}, false, false, {}});
    }
    return ops;
}

}  // namespace tolm_formats::harlowe
