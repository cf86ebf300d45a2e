/*
 * Turns a flat run of nodes into a nested tree with a stack of open macros, then settles which
 * text is prose. Each node goes to the innermost open macro, or to the top level when none is
 * open. A macro that can hold a body is pushed; a close tag finds its opener through a per-name
 * index of stack positions, and the finished entry is handed to the level below. The index and the
 * stack must change together, since every position in the index refers to a live stack slot. Prose
 * flags are cleared last, once bodies have their final place.
 */
#include "formats/sugarcube/parser/macro_tree.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "formats/sugarcube/macros/lookup.hpp"

namespace tolm_formats::sugarcube::parser::tree_builder {

using ast::AstNode;
using ast::ByteSpan;
using ast::NodeList;
using macros::MacroBodyKind;

namespace {

MacroBodyKind body_kind_of(const std::string& name) {
    const auto* builtin = macros::lookup::find_macro(name);
    // A name that is not built in counts as able to hold a body, so it is opened and waits for a
    // close tag; if none comes, it still takes the nodes after it.
    return builtin ? builtin->body : MacroBodyKind::Clause;
}

bool is_non_prose_macro(const std::string& name) {
    const std::string lower = tolm_core::text::ascii_lowercase(name);
    return lower == "done" || lower == "silent" || lower == "script" || lower == "silently";
}

// Walks the macro bodies below `nodes` without recursion; `non_prose` tells
// whether a list lies inside a non-printing macro.
void prose_pass(NodeList& nodes, bool non_prose) {
    // The explicit work list keeps deep nesting off the call stack. The list pointers stay valid
    // because the pass only changes flags and never adds or moves nodes.
    std::vector<std::pair<NodeList*, bool>> work{{&nodes, non_prose}};
    while (!work.empty()) {
        auto [list, inside] = work.back();
        work.pop_back();
        for (auto& n : *list) {
            if (auto* text = n.get_if<AstNode::Text>()) {
                if (inside) text->is_prose = 0;
            } else if (auto* m = n.get_if<AstNode::Macro>()) {
                // The flag is inherited: once a list lies inside a non-printing macro, everything
                // below it does too, whatever the inner macros are called.
                if (m->body) work.emplace_back(&*m->body, inside || is_non_prose_macro(m->name));
            }
        }
    }
}

class Builder {
public:
    NodeList run(NodeList nodes) {
        for (auto& n : nodes) {
            if (auto* m = n.get_if<AstNode::Macro>()) {
                macro(std::move(*m));
            } else if (auto* close = n.get_if<AstNode::CloseTag>()) {
                close_tag(*close);
            } else {
                append(std::move(n));
            }
        }
        nodes.clear();
        // Macros still open at the end become siblings at the top level, outermost first, each
        // keeping the children it gathered before the next one opened.
        for (auto& entry : stack_) out_.push_back(StackEntry::into_node_with_catalog(std::move(entry)));
        stack_.clear();
        propagate_prose_context(out_);
        // `out_` is a member, so without the move it would be copied; the builder is spent after
        // one run.
        return std::move(out_);
    }

private:
    std::vector<StackEntry> stack_;
    NodeList out_;
    // Folded name to the stack positions of the open entries of that name,
    // innermost last, so that a close tag finds its entry without a search.
    std::unordered_map<std::string, std::vector<std::size_t>> open_;
    // Openers beyond the nesting limit, by folded name, still waiting for a
    // close tag; the limit is reported once, however many lie beyond it.
    std::unordered_map<std::string, std::size_t> beyond_limit_;
    bool limit_reported_ = false;

    void append(AstNode node) {
        if (stack_.empty()) {
            out_.push_back(std::move(node));
        } else {
            stack_.back().children.push_back(std::move(node));
        }
    }

    void macro(AstNode::Macro m) {
        if (auto target = end_tag_target(m)) {
            auto it = open_.find(*target);
            // Only an open macro of that name turns the tag into a close tag; otherwise it goes on
            // as an ordinary macro. For "endif" the close tag is named "if", while its name span
            // still covers the whole name.
            if (it != open_.end() && !it->second.empty()) {
                AstNode::CloseTag close;
                close.name = m.name.substr(3);
                close.name_span = m.name_span;
                close.span = m.span;
                close_tag(close);
                return;
            }
        }
        // A macro that arrives with its body already read is a finished leaf and must not wait for
        // a close tag.
        const bool opener = !m.body && body_kind_of(m.name) != MacroBodyKind::None;
        if (!opener) {
            append(AstNode(std::move(m)));
            return;
        }
        if (stack_.size() >= ast::kMaxNestingDepth) {
            // Counted so that its close tag is used up by it and does not close an outer macro of
            // the same name.
            ++beyond_limit_[tolm_core::text::ascii_lowercase(m.name)];
            if (!limit_reported_) {
                limit_reported_ = true;
                AstNode::ParseError error;
                error.message = "Macros nested more than " + std::to_string(ast::kMaxNestingDepth) +
                                " levels deep are not checked";
                error.span = m.span;
                append(std::move(error));
            }
            m.beyond_nesting_limit = 1;
            append(AstNode(std::move(m)));
            return;
        }
        // The size before the push is the position the new entry will get.
        open_[tolm_core::text::ascii_lowercase(m.name)].push_back(stack_.size());
        StackEntry entry;
        entry.node = std::move(m);
        stack_.push_back(std::move(entry));
    }

    void forget(std::size_t index) {
        auto it = open_.find(tolm_core::text::ascii_lowercase(stack_[index].node.name));
        if (it == open_.end() || it->second.empty() || it->second.back() != index) {
            // Entries must be forgotten from the top of the stack down, while their names are
            // still in place; any other order leaves a different position last and throws.
            throw std::logic_error("macro tree builder: open-macro index out of step with the stack");
        }
        it->second.pop_back();
    }

    void close_tag(const AstNode::CloseTag& close) {
        const std::string folded = tolm_core::text::ascii_lowercase(close.name);
        // The innermost opener of this name lies beyond the limit.
        if (auto deep = beyond_limit_.find(folded); deep != beyond_limit_.end() && deep->second > 0) {
            --deep->second;
            return;
        }
        auto it = open_.find(folded);
        if (it == open_.end() || it->second.empty() || !closed_by_tag(folded)) {
            AstNode::ParseError error;
            error.message = "Unexpected close tag: <</" + close.name + ">>";
            error.span = close.span;
            out_.push_back(std::move(error));
            return;
        }
        const std::size_t i = it->second.back();
        // Runs from the top down to and including the match: with three open entries and i = 1 it
        // forgets 2, then 1.
        for (std::size_t k = stack_.size(); k-- > i;) forget(k);
        // Entries opened after the matched one end inside its body, as siblings.
        for (std::size_t k = i + 1; k < stack_.size(); ++k) {
            // For an "if" holding "a", then an "else" holding "b", closing "if" gives it the
            // children "a" and the "else" node, whose own body is "b".
            AstNode inner = StackEntry::into_node_with_catalog(std::move(stack_[k]));
            stack_[i].children.push_back(std::move(inner));
        }
        stack_.resize(i + 1);
        StackEntry entry = std::move(stack_.back());
        stack_.pop_back();
        entry.closed_body = std::move(entry.children);
        entry.children.clear();
        entry.closed = 1;
        entry.close_span = close.span;
        entry.close_name_span = close.name_span;
        entry.extends_to_close = 1;
        entry.full_end = std::max<std::uint64_t>(entry.node.span.end, close.span.end);
        append(StackEntry::into_node_with_catalog(std::move(entry)));
    }
};

}  // namespace

AstNode StackEntry::into_node_with_catalog(StackEntry entry) {
    AstNode::Macro node = std::move(entry.node);
    if (entry.closed) {
        node.close_span = entry.close_span;
        node.close_name_span = entry.close_name_span;
        // A closed macro gets a body even when nothing lies in it, whereas an unclosed one without
        // children keeps none.
        node.body = entry.closed_body ? std::move(*entry.closed_body) : NodeList{};
        node.span.end = entry.full_end;
    } else if (body_kind_of(node.name) != MacroBodyKind::None) {
        if (!entry.children.empty()) node.body = std::move(entry.children);
    }
    return AstNode(std::move(node));
}

bool closed_by_tag(std::string_view folded_name) {
    const auto* builtin = macros::lookup::find_macro(folded_name);
    // Looked up directly, because `body_kind_of` reports unknown names as Clause and they would
    // then be refused their close tag.
    return !builtin || builtin->body != MacroBodyKind::Clause;
}

std::optional<std::string> end_tag_target(const AstNode::Macro& macro) {
    // The prefix is matched in lower case only, the rest in any case; a bare "end" names nothing.
    if (macro.name.size() <= 3 || macro.name.compare(0, 3, "end") != 0 || !tolm_core::text::trim(macro.args).empty()) {
        return std::nullopt;
    }
    std::string target = tolm_core::text::ascii_lowercase(std::string_view(macro.name).substr(3));
    if (!closed_by_tag(target)) return std::nullopt;
    return target;
}

NodeList build_tree(NodeList nodes) { return Builder().run(std::move(nodes)); }

void propagate_prose_context(NodeList& nodes) { prose_pass(nodes, false); }

void mark_non_prose(NodeList& nodes) { prose_pass(nodes, true); }

}  // namespace tolm_formats::sugarcube::parser::tree_builder
