// Variable operations of Snowman passages.
#include <string>

#include "formats/pattern/regex.hpp"
#include "formats/pattern/span_index.hpp"
#include "formats/snowman/patterns.hpp"
#include "formats/snowman/snowman_plugin.hpp"

namespace tolm_formats::snowman {

using tolm_core::ByteRange;
using tolm_core::passage::VarOp;

namespace {

constexpr std::string_view kShortPrefix = "s.";
constexpr std::string_view kStatePrefix = "window.story.state.";

}  // namespace

std::vector<VarOp> SnowmanPlugin::extract_vars(std::string_view body, std::size_t base) {
    std::vector<VarOp> ops;
    std::vector<ByteRange> writes;
    const auto add_writes = [&](const std::vector<pattern::Match>& matches, std::string_view prefix) {
        for (const pattern::Match& m : matches) {
            const std::size_t length = prefix.size() + m.group(1).size();
            writes.push_back({m.start(), m.start() + length});
            ops.push_back(VarOp{std::string(m.group(1)), {base + m.start(), base + m.start() + length}, true, false});
        }
    };
    add_writes(pattern::find_all_at_word_start(patterns::re_var_write(), body), kShortPrefix);
    add_writes(pattern::find_all(patterns::re_wss_var_write(), body), kStatePrefix);
    const pattern::SpanIndex write_index(std::move(writes));
    const auto add_reads = [&](const std::vector<pattern::Match>& matches) {
        for (const pattern::Match& m : matches) {
            if (write_index.holds(m.span())) continue;
            ops.push_back(VarOp{std::string(m.group(1)), {base + m.start(), base + m.end()}, false, false});
        }
    };
    add_reads(pattern::find_all_at_word_start(patterns::re_var_read(), body));
    add_reads(pattern::find_all(patterns::re_wss_var_read(), body));
    return ops;
}

}  // namespace tolm_formats::snowman
