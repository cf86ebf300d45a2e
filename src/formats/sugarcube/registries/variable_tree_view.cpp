// The variable tree view: persistent variables with their properties, write
// and read locations in file positions, and inferred kinds.
#include <algorithm>
#include <string_view>
#include <tuple>

#include "formats/sugarcube/registries/position_conversion.hpp"
#include "formats/sugarcube/registries/variable_tree.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

namespace {

// Wider than the is_unused test in build_tree, which looks for plain Read alone: a variable
// touched only by a CompoundAssign is listed in read_in and still reported as unused.
bool counts_as_tree_read(VarAccessKind kind) {
    return kind == VarAccessKind::Read || kind == VarAccessKind::CompoundAssign || kind == VarAccessKind::Update ||
           kind == VarAccessKind::Capture;
}

// Where a location lies: its file, then its place in the file (a location
// whose passage has no known position by its line in the body).
bool located_before(const types::VariableUsageLocation& a, const types::VariableUsageLocation& b) {
    // The key compares field by field. false sorts before true, so on one line the locations
    // without a span come ahead of those with one, and the zeros only stand in for the missing
    // offsets. The passage name settles what is still equal.
    auto key = [](const types::VariableUsageLocation& l) {
        return std::tuple(std::string_view(l.file_uri), l.line, l.span.has_value(),
                          l.span ? l.span->start : std::size_t{0}, l.span ? l.span->end : std::size_t{0},
                          std::string_view(l.passage_name));
    };
    return key(a) < key(b);
}

// The accesses are kept in the order they were recorded, which follows the
// history of edits; the locations go in file order.
void fill_usage(const VariableTree& tree, const PassagePositionMap& positions, const VarArenaNode& node,
                std::vector<types::VariableUsageLocation>& written, std::vector<types::VariableUsageLocation>& read) {
    // The two tests are independent: an access whose kind passes both goes into both lists, and
    // one that passes neither goes into none.
    for (const VarAccess& a : node.meta.accesses) {
        if (is_write_kind(a.kind)) written.push_back(usage_location(tree, positions, a));
        if (counts_as_tree_read(a.kind)) read.push_back(usage_location(tree, positions, a));
    }
    // Locations with equal keys keep the order in which they were recorded, which is why the sort
    // has to be stable.
    std::stable_sort(written.begin(), written.end(), located_before);
    std::stable_sort(read.begin(), read.end(), located_before);
}

// Only the leading run of dollars goes: "$$a$b" gives "a$b". A name of dollars alone, or an empty
// one, gives an empty string.
std::string strip_all_dollars(std::string_view name) {
    const std::size_t first = name.find_first_not_of('$');
    return first == std::string_view::npos ? std::string{} : std::string(name.substr(first));
}

// Builds one level of the property view and calls itself for each child, passing the child's
// finished paths down as the next prefixes. `depth` counts levels below the node the public entry
// was given.
std::vector<types::VariablePropertyNode> property_nodes(const VariableTree& tree, NodeId h,
                                                        std::string_view full_prefix, std::string_view state_prefix,
                                                        const PassagePositionMap& positions, std::size_t depth) {
    std::vector<types::VariablePropertyNode> out;
    // The children of the starting node are built at depth 0, so levels 0 to 999 are listed and a
    // node on the last of them gets an empty property list.
    if (depth >= kMaxReportDepth) return out;
    const VarArena& arena = tree.arena();
    // The names are views into the arena's nodes, so the tree must not change while this list is
    // in use.
    std::vector<std::pair<std::string_view, NodeId>> children;
    arena.for_each_child(h, [&](NodeId c) { children.emplace_back(arena.get(c).name, c); });
    // Children come in chain order; sorting by name makes the view independent of it.
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, c] : children) {
        const VarArenaNode& node = arena.get(c);
        types::VariablePropertyNode prop;
        prop.name = std::string(name);
        // With the prefixes "$stats" and "State.variables.stats", a child "hp" becomes "$stats.hp"
        // and "State.variables.stats.hp".
        prop.full_name = std::string(full_prefix) + "." + prop.name;
        prop.state_path = std::string(state_prefix) + "." + prop.name;
        fill_usage(tree, positions, node, prop.written_in, prop.read_in);
        prop.properties = property_nodes(tree, c, prop.full_name, prop.state_path, positions, depth + 1);
        prop.kind = tree.infer_kind_from_arena_node(c);
        // The first direct write, else the first access, shifted by the body
        // line of that same access's passage.
        const auto& accesses = node.meta.accesses;
        auto chosen = std::find_if(accesses.begin(), accesses.end(),
                                   [](const VarAccess& a) { return is_write_kind(a.kind) && !a.inherited; });
        // When the only writes are inherited copies, the first access of whatever kind is taken. A
        // node without accesses keeps the default line.
        if (chosen == accesses.end()) chosen = accesses.begin();
        if (chosen != accesses.end()) {
            prop.definition_line = chosen->line;
            if (const PassagePosition* p = find_position(tree, positions, chosen->file, chosen->passage)) {
                prop.definition_line += p->body_line;
            }
        }
        out.push_back(std::move(prop));
    }
    return out;
}

}  // namespace

// The depth starts at 0 here, so the limit counts from `h`, not from the variable that `h` belongs
// to.
std::vector<types::VariablePropertyNode> VariableTree::build_property_nodes(
    NodeId h, std::string_view full_prefix, std::string_view state_prefix,
    const PassagePositionMap& positions) const {
    return property_nodes(*this, h, full_prefix, state_prefix, positions, 0);
}

// Walks the children of the persistent root only, so temporary variables never appear here.
std::vector<types::VariableTreeNode> VariableTree::build_tree(const PassagePositionMap& positions) const {
    std::vector<types::VariableTreeNode> out;
    arena_.for_each_child(root_, [&](NodeId v) {
        const VarArenaNode& node = arena_.get(v);
        types::VariableTreeNode entry;
        entry.name = node.name;
        entry.state_path = "State.variables." + strip_all_dollars(node.name);
        fill_usage(*this, positions, node, entry.written_in, entry.read_in);
        entry.properties = build_property_nodes(v, entry.name, entry.state_path, positions);
        entry.kind = infer_kind_from_arena_node(v);
        entry.is_temporary = false;
        entry.initialized_at_start = node.seeded;
        // An empty access list also counts as unused, since none_of is true for it.
        entry.is_unused = std::none_of(node.meta.accesses.begin(), node.meta.accesses.end(),
                                       [](const VarAccess& a) { return a.kind == VarAccessKind::Read; });
        out.push_back(std::move(entry));
    });
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace tolm_formats::sugarcube::registries::variable_tree
