#include "formats/sugarcube/parser/tag_pairs.hpp"

#include <string>
#include <vector>

#include "core/text.hpp"
#include "formats/sugarcube/parser/macro_parser.hpp"
#include "formats/sugarcube/parser/macro_tree.hpp"

namespace tolm_formats::sugarcube::parser::core {

using ast::AstNode;

std::optional<std::uint64_t> TagPairs::close_end(std::uint64_t tag_start) {
    if (!built_) build();
    auto it = close_end_.find(tag_start);
    if (it == close_end_.end()) return std::nullopt;
    return it->second;
}

void TagPairs::build() {
    built_ = true;
    // Openers waiting for their close tag, by folded name, innermost last.
    std::unordered_map<std::string, std::vector<std::uint64_t>> open;
    std::size_t i = 0;
    while ((i = text_.find("<<", i)) != std::string_view::npos) {
        std::size_t end = i + 2;
        const AstNode node = macro_parser::parse_macro(text_, end, offset_, i);
        std::optional<std::string> closes;
        if (const auto* m = node.get_if<AstNode::Macro>()) {
            if (auto target = tree_builder::end_tag_target(*m); target && open.count(*target) && !open[*target].empty()) {
                closes = std::move(target);
            } else if (!m->body && !m->name.empty()) {
                open[tolm_core::text::ascii_lowercase(m->name)].push_back(offset_ + i);
            }
        } else if (const auto* close = node.get_if<AstNode::CloseTag>()) {
            closes = tolm_core::text::ascii_lowercase(close->name);
        }
        if (closes) {
            auto it = open.find(*closes);
            if (it != open.end() && !it->second.empty()) {
                close_end_.emplace(it->second.back(), offset_ + end);
                it->second.pop_back();
            }
        }
        i = end > i ? end : i + 2;
    }
}

}  // namespace tolm_formats::sugarcube::parser::core
