/*
 * Pairs each macro opening tag in a text with its close tag and records where the tags between
 * them split the body into clauses. One forward pass, run by the first query that needs it, keeps
 * a stack of waiting openers per name and files a finished body under its opener's start. The
 * close query is then a plain look-up. The clause query depends on order: openers are entered
 * first, then asked about at positions that do not go back, because bodies left behind are
 * dropped.
 */
#include "formats/sugarcube/parser/tag_pairs.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "core/text.hpp"
#include "formats/sugarcube/parser/macro_parser.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"

namespace tolm_formats::sugarcube::parser::core {

using ast::AstNode;

namespace {

// The tags that part a built-in macro's body into clauses, as SugarCube's
// macro definitions list them: (macro, tag).
constexpr std::pair<std::string_view, std::string_view> kBodyTags[] = {
    {"if", "elseif"},       {"if", "else"},          {"switch", "case"},
    {"switch", "default"},  {"cycle", "option"},     {"cycle", "optionsfrom"},
    {"listbox", "option"},  {"listbox", "optionsfrom"},
    {"timed", "next"},      {"createaudiogroup", "track"}, {"createplaylist", "track"},
};

}  // namespace

bool is_body_tag(std::string_view tag) {
    return std::any_of(std::begin(kBodyTags), std::end(kBodyTags), [&](const auto& p) { return p.second == tag; });
}

// The tag alone does not settle this: "option" parts both "cycle" and "listbox", so the pair is
// compared, exactly as spelled in the table.
bool parts_body_of(std::string_view opener, std::string_view tag) {
    return std::any_of(std::begin(kBodyTags), std::end(kBodyTags),
                       [&](const auto& p) { return p.first == opener && p.second == tag; });
}

std::optional<std::uint64_t> TagPairs::close_end(std::uint64_t tag_start) {
    if (!built_) build();
    auto it = bodies_.find(tag_start);
    if (it == bodies_.end()) return std::nullopt;
    return it->second.close_end;
}

void TagPairs::enter(std::uint64_t tag_start) { pending_.push_back(tag_start); }

// With nothing entered the index is not even built. Pending starts become pointers into `bodies_`,
// which stay valid because the map is filled once, before any is taken; an opener that was never
// closed has no body and drops out here.
std::optional<std::uint64_t> TagPairs::clause_end(std::uint64_t at) {
    if (pending_.empty() && entered_.empty()) return std::nullopt;
    if (!built_) build();
    for (const std::uint64_t start : pending_) {
        if (auto it = bodies_.find(start); it != bodies_.end()) entered_.push_back(&it->second);
    }
    pending_.clear();
    // A body whose close tag the scan has passed holds nothing more.
    std::erase_if(entered_, [at](const Body* b) { return b->close_start <= at; });
    std::optional<std::uint64_t> end;
    for (const Body* b : entered_) {
        // A position still inside the opening tag is not in the body yet.
        if (at < b->open_end) continue;
        // The search cannot run off the end: `parts` is sorted, ends with `close_start`, and
        // bodies with `close_start` at or before `at` are gone by now. In "<<if
        // $a>>x<<else>>y<</if>>" the parts are 10 and 19, so position 9 gives 10 and position 18
        // gives 19.
        const std::uint64_t part = *std::lower_bound(b->parts.begin(), b->parts.end(), at);
        // Of nested bodies, the clause that ends soonest limits the scan.
        if (!end || part < *end) end = part;
    }
    return end;
}

void TagPairs::build() {
    built_ = true;
    // Openers waiting for their close tag, by folded name, innermost last,
    // with the starts of the tags that part their bodies so far.
    struct Open {
        std::uint64_t start;
        std::uint64_t open_end;
        std::vector<std::uint64_t> parts;
    };
    std::unordered_map<std::string, std::vector<Open>> open;
    macro_parser::TagEnds ends(text_, offset_);
    std::size_t i = 0;
    while ((i = text_.find("<<", i)) != std::string_view::npos) {
        std::size_t end = i + 2;
        if (macro_parser::tag_name_end(text_, i) == std::string_view::npos) {
            i = end;
            continue;
        }
        const AstNode node = macro_parser::parse_macro(text_, end, offset_, i, ends);
        std::optional<std::string> closes;
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            // A tag parsed as a macro may still close an opener, but only if one of that name is
            // waiting; otherwise it is treated as an opener itself.
            if (auto target = tree_builder::end_tag_target(*m); target && open.count(*target) && !open[*target].empty()) {
                closes = std::move(target);
            } else if (!m->body && !m->name.empty()) {
                // The tag parts the body of the innermost opener of each
                // name it belongs to, where no later opener of that name is open.
                if (is_body_tag(m->name)) {
                    for (auto& [name, stack] : open) {
                        if (!stack.empty() && parts_body_of(name, m->name)) stack.back().parts.push_back(offset_ + i);
                    }
                }
                open[tolm_core::text::ascii_lowercase(m->name)].push_back(Open{offset_ + i, offset_ + end, {}});
            }
        } else if (const auto* close = node.get_if<AstNode::CloseTag>()) {
            closes = tolm_core::text::ascii_lowercase(close->name);
            if (!tree_builder::closed_by_tag(*closes)) closes.reset();
        }
        if (closes) {
            auto it = open.find(*closes);
            if (it != open.end() && !it->second.empty()) {
                Open& opener = it->second.back();
                Body body{opener.open_end, offset_ + i, offset_ + end, std::move(opener.parts)};
                // Added last, the close tag's start ends the final clause and keeps `parts` from
                // being empty.
                body.parts.push_back(offset_ + i);
                bodies_.emplace(opener.start, std::move(body));
                it->second.pop_back();
            }
        }
        // Moves on by at least two bytes, so the loop ends even if parsing did not advance `end`.
        i = end > i ? end : i + 2;
    }
}

}  // namespace tolm_formats::sugarcube::parser::core
