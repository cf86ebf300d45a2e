#pragma once
// The workspace-wide memory of story ($) and temporary (_) variables: one node
// per variable and per property path segment, each holding the accesses
// recorded for it. Story variables live under one persistent root, temporary
// variables under one root per passage.
//
// Cost model: child look-ups go through a (parent, name) hash; inherited copies
// and locations are de-duplicated through per-node hash counts; lines come
// from a LineIndex built once per body; removing a file or a passage visits
// only the nodes that file or passage touched (and their ancestors).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/sugarcube/registries/array_shape.hpp"
#include "formats/sugarcube/registries/line_index.hpp"
#include "formats/sugarcube/registries/node_set.hpp"
#include "formats/sugarcube/registries/passage_positions.hpp"
#include "formats/sugarcube/registries/text_pool.hpp"
#include "formats/sugarcube/registries/var_access_kind.hpp"
#include "formats/sugarcube/registries/var_arena.hpp"
#include "formats/types/variables.hpp"

namespace tolm_formats::sugarcube::registries::variable_tree {

using tolm_formats::types::PropertyKind;

// A node found by a look-up.
struct NodeRef {
    NodeId handle = NO_NODE;
    const VarArenaNode* node = nullptr;
};

// Property path segments deeper than this are left out of the nested tree
// view, so that a pathological path cannot exhaust the stack.
inline constexpr std::size_t kMaxReportDepth = 1000;

// Every path node is indexed by its full path text and every inherited copy
// repeats the segment spans, so a path costs memory quadratic in its length.
// Paths are therefore cut to their first segments: at most this many...
inline constexpr std::size_t kMaxPathSegments = 64;
// ...and at most this many bytes.
inline constexpr std::size_t kMaxPathBytes = 4096;

class VariableTree {
public:
    // An empty tree: the persistent root "<persistent>" at handle 0.
    VariableTree();

    // ---- recording and removal ----

    // Records one access. `name` carries its sigil; `path` is the property path
    // without the variable ("stats.hp", empty for none); offsets index into the
    // passage body whose line feeds `body_lines` indexes. `segment_spans` has one
    // span per path segment (the variable name first); `value_spans[i]` is the
    // value span for the path node at depth i (0 = the variable). A write of
    // a passage run before play (`sets_before_play`) marks the variable
    // seeded.
    void record_var(std::string_view name, bool is_temporary, VarAccessKind kind, std::string_view passage,
                    std::string_view file, std::uint64_t span_start, std::uint64_t span_end, std::string_view path,
                    const LineIndex& body_lines, std::span<const Span> segment_spans,
                    std::optional<Span> value_span, std::span<const Span> value_spans,
                    bool sets_before_play = false);
    // The same, indexing `body` for this one call.
    void record_var(std::string_view name, bool is_temporary, VarAccessKind kind, std::string_view passage,
                    std::string_view file, std::uint64_t span_start, std::uint64_t span_end, std::string_view path,
                    std::string_view body, std::span<const Span> segment_spans, std::optional<Span> value_span,
                    std::span<const Span> value_spans, bool sets_before_play = false);

    // Marks a recorded story variable as set before play. Once the variable
    // loses accesses, the mark stays only while it keeps a write recorded as
    // setting it before play: each access knows, whatever other passages
    // of its passage's name come and go.
    void mark_seeded(std::string_view name);
    void remove_file(std::string_view uri);
    // The same for many files at once, in time linear in what they touched.
    void remove_files(const std::vector<std::string>& uris);
    void remove_passage(std::string_view name);
    // Forgets the accesses of the passage of that name in that file only
    // (its temporary scope stays, as it does when its file goes).
    void remove_passage_of_file(std::string_view uri, std::string_view name);
    // Frees every indexed node whose subtree holds no access.
    void prune_dead_nodes();
    bool arena_node_is_alive(NodeId h) const;
    std::set<std::string> collect_file_uris() const;
    // The distinct files of the accesses recorded for one passage.
    std::set<std::string> collect_file_uris_for_passage(std::string_view passage) const;

    // ---- queries ----

    std::optional<NodeRef> get_variable(std::string_view name) const;
    std::optional<NodeRef> get_node_by_path(std::string_view path) const;
    std::optional<NodeRef> get_node_by_path_for_passage(std::string_view path,
                                                        std::optional<std::string_view> passage) const;
    std::set<std::string> known_properties(std::string_view name) const;
    std::vector<std::pair<std::string, NodeId>> iter_temp_for_passage(std::string_view passage) const;

    PropertyKind infer_kind_from_children(NodeId h) const;
    PropertyKind infer_kind_from_arena_node(NodeId h) const;
    std::optional<PropertyKind> kind_at_path(std::string_view path) const;
    std::optional<PropertyKind> kind_at_path_for_passage(std::string_view path,
                                                         std::optional<std::string_view> passage) const;

    std::set<std::string> completion_names() const;
    std::set<std::string> completion_names_for_passage(std::optional<std::string_view> passage) const;
    std::map<std::string, std::set<std::string>> property_map() const;

    // The variable path that a body offset of a passage stands on (or at most
    // 5 bytes behind).
    std::optional<std::string> path_at_offset(std::string_view file, std::string_view passage,
                                              std::uint64_t offset) const;
    std::optional<std::string> build_path_for_segment(NodeId h, std::size_t segment,
                                                      std::span<const Span> segment_spans) const;
    std::optional<std::string> build_path_for_segment_fallback(NodeId h, std::size_t segment,
                                                               std::string_view base) const;

    // ---- tree view ----

    std::vector<types::VariableTreeNode> build_tree(const PassagePositionMap& positions) const;
    std::vector<types::VariablePropertyNode> build_property_nodes(NodeId h, std::string_view full_prefix,
                                                                  std::string_view state_prefix,
                                                                  const PassagePositionMap& positions) const;

    // ---- state ----

    const VarArena& arena() const { return arena_; }
    NodeId root() const { return root_; }
    const std::map<std::string, NodeId, std::less<>>& temp_roots() const { return temp_roots_; }
    const std::unordered_map<std::string, NodeId, TextHash, std::equal_to<>>& path_index() const {
        return path_index_;
    }
    // The text of an interned passage name or file URI.
    const std::string& text(TextId id) const { return texts_.text(id); }
    // Live: the persistent root, a listed temporary root, or a node with a parent.
    bool is_live(NodeId h) const;
    // A listed temporary root or the persistent root.
    bool is_scope_root(NodeId h) const;
    // Names of a node's children in chain order.
    std::vector<std::string> child_names(NodeId h) const;

    // The key of a temporary variable: NUL, passage, ':', name.
    static std::string temp_key(std::string_view passage, std::string_view name);

private:
    void add_access(NodeId h, VarAccess access);
    void add_reference(NodeId h, SourceLocation location);
    void add_definition(NodeId h, SourceLocation location);
    // Builds the node's duplicate-check tables from its lists, once.
    void ensure_keys(NodeId h);
    void index_path(std::string key, NodeId h);
    void unindex(NodeId h);
    // Filters a node's lists by file or passage id; true when anything went.
    bool drop_matching(NodeId h, bool by_file, TextId id);
    // Filters a node's lists by `drop(file, passage)`; true when anything went.
    template <typename Drop>
    bool drop_where(NodeId h, const Drop& drop);
    void prune_candidates(const std::vector<NodeId>& candidates);
    void release_subtree(NodeId h);
    // Live nodes of a touched set, with their ancestors below the roots.
    std::vector<NodeId> with_ancestors(const std::vector<NodeId>& nodes) const;

    VarArena arena_;
    std::map<std::string, NodeId, std::less<>> temp_roots_;
    std::unordered_map<std::string, NodeId, TextHash, std::equal_to<>> path_index_;
    NodeId root_ = 0;

    TextPool texts_;
    // Per file / per passage id: the nodes that got an access or location from it
    // (a superset once slots are freed; filtering a stale node finds nothing).
    std::vector<NodeSet> file_nodes_;
    std::vector<NodeSet> passage_nodes_;
    // Per file id: accesses held by unfreed nodes.
    std::vector<std::uint64_t> file_access_counts_;
};

}  // namespace tolm_formats::sugarcube::registries::variable_tree
