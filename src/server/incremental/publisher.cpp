/*
 * Works out which documents' diagnostics may have changed since the last run, computes those again
 * and sends the editor the lists that differ from the ones it last got. `publish` reads the change
 * records newer than `seen_` and chooses a full run or a partial one. Marked documents then have
 * passages analysed, findings assembled, and a list built whole or patched by `relist_spliced`.
 * Reverse indexes by passage name, variable read and related document tell which other lists to
 * rebuild, so they must follow `findings` and `sent`. This state is guarded by `mutex_`, which
 * `publish`, `forget` and `seen_generation` take.
 */
#include "server/incremental/publisher.hpp"

#include <algorithm>

#include "core/analysis/analysis_engine.hpp"
#include "server/handlers/helpers/holding_diagnostics.hpp"
#include "server/logging.hpp"
#include "server/state.hpp"

namespace tolm_server::incremental {

namespace {

constexpr std::string_view kTarget = "tolm_server::handlers::sync";

using tolm_core::analysis::AnalysisEngine;
using tolm_core::graph::DiagnosticKind;
using tolm_core::graph::GraphDiagnostic;
using handlers::helpers::position::LineIndex;

// Groups findings by their file and keeps, within a file, the order they came in. That order
// matters: `differing_files` compares the lists element by element, so the same findings in
// another order count as a change.
template <typename Map>
Map by_file(std::vector<GraphDiagnostic> findings) {
    Map out;
    for (auto& d : findings) {
        std::string file = d.file;
        out[file].push_back(std::move(d));
    }
    return out;
}

// Adds to `dirty` every file whose list differs between two groupings.
template <typename Map>
void differing_files(const Map& before, const Map& after, std::set<std::string>& dirty) {
    // This pass catches files that lost their list or whose list differs.
    for (const auto& [file, list] : before) {
        auto it = after.find(file);
        if (it == after.end() || it->second != list) dirty.insert(file);
    }
    // Files in both maps were compared above, so this pass looks just for those that are new in
    // `after`.
    for (const auto& [file, list] : after) {
        if (!before.count(file)) dirty.insert(file);
    }
}

// A digest of a document's plugin diagnostics.
std::uint64_t digest(const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>& groups) {
    std::uint64_t h = 1469598103934665603ULL;
    // Each step works on the result of the one before, so the digest depends on the order of the
    // values as well as on the values.
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ULL; };
    auto mix_text = [&](std::string_view s) {
        // The length goes in first, so that the border between two texts counts: "ab" then "c"
        // mixes 2, a, b, 1, c, while "a" then "bc" mixes 1, a, 2, b, c.
        mix(s.size());
        for (unsigned char c : s) mix(c);
    };
    // What the published list is made of: positions, codes and messages.
    for (const auto& group : groups) {
        // A group without diagnostics puts nothing in the list, so its coming, going or moving
        // must not make the document dirty.
        if (group.diagnostics.empty()) continue;
        mix(group.base_offset);
        mix(group.diagnostics.size());
        for (const auto& d : group.diagnostics) {
            mix_text(d.message);
            mix_text(d.code);
            mix(d.start);
            mix(d.end);
            mix(d.severity);
        }
    }
    return h;
}

template <typename Map>
void append_from(const Map& map, const std::string& file, std::vector<GraphDiagnostic>& out) {
    if (auto it = map.find(file); it != map.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

using diagnostics::PublishedDiagnostic;
using handlers::helpers::position::Position;
using handlers::helpers::position::Range;

// Where a range of an edited document lies against the part parsed again.
enum class Side { Before, Inside, After };

// Compares positions of the old text with the old lines of the splice, so it must run before the
// range is moved. With `first_line` 10 and `after_line` 14, a range ending at 10:0 is Before, one
// starting at 14:0 is After, and one from 9:2 to 14:0 is Inside. Without `after_line` the part
// reaches the end of the text and nothing is After.
Side side_of(const Range& range, const ModelChange::Splice& splice) {
    const auto at = [](const Position& p) { return std::pair(p.line, p.character); };
    if (at(range.end) <= std::pair(splice.first_line, 0u)) return Side::Before;
    if (splice.after_line && at(range.start) >= std::pair(*splice.after_line, 0u)) return Side::After;
    return Side::Inside;
}

void move_lines(Range& range, std::ptrdiff_t shift) {
    range.start.line = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(range.start.line) + shift);
    range.end.line = static_cast<std::uint32_t>(static_cast<std::ptrdiff_t>(range.end.line) + shift);
}

// Whether an entry's related locations may name other places now: its key
// is among those the change touched.
bool keyed(const GraphDiagnostic& d, const ListKeys& keys) {
    // The name test holds for findings of whatever kind, while `reads` below concerns
    // uninitialized variables alone.
    if (keys.names.count(d.passage)) return true;
    // A broken link's related locations are its own passage's links, keyed
    // by its name.
    return d.kind == DiagnosticKind::UninitializedVariable && keys.reads;
}

}  // namespace

// Records how `state.sent` divides: listed findings first, then format diagnostics, then the
// cross-file ones as the rest. It must run after `sent` is replaced, as it measures that list.
// With 4 findings of which one has no severity, 2 format diagnostics and 6 entries sent, it notes
// 3 and 2, which leaves 1 cross-file entry. When the two counts exceed the list, the parts are
// marked unknown and `relist_spliced` declines.
void DiagnosticsPublisher::note_parts(DocumentState& state, const tolm_core::workspace::TolmConfig& config,
                                      const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* groups) {
    std::size_t findings = 0;
    for (const auto& d : state.findings) findings += diagnostics::severity_for(d.kind, config).has_value();
    std::size_t format = 0;
    if (groups) {
        for (const auto& group : *groups) format += group.diagnostics.size();
    }
    state.sent_parts_known = findings + format <= state.sent.size();
    state.sent_findings = findings;
    state.sent_format = format;
}

// Patches the list last sent instead of building it again: entries outside the edited part are
// moved over with shifted lines, the others are made anew. It returns false while `sent` is still
// untouched, and the caller then builds the whole list. Past the last of those checks entries are
// moved out of `sent`, so no later step may give up. `modified` tells whether the result differs
// from what was sent.
bool DiagnosticsPublisher::relist_spliced(DocumentState& state, const ModelChange::Splice& splice,
                                          const ListKeys& keys, const LineIndex& lines,
                                          const tolm_core::workspace::Workspace& ws,
                                          const std::vector<tolm_formats::plugin::PassageDiagnosticGroup>* groups,
                                          const std::vector<char>& sigils,
                                          const tolm_formats::plugin::FormatPlugin* plugin, const std::string& uri,
                                          bool& modified) {
    if (!state.was_sent || !state.sent_parts_known || !groups) return false;
    auto& sent = state.sent;
    const std::size_t n_findings = state.sent_findings;
    const std::size_t n_format = state.sent_format;
    if (n_findings + n_format > sent.size()) return false;
    std::vector<const GraphDiagnostic*> listed;
    for (const auto& d : state.findings) {
        if (diagnostics::severity_for(d.kind, ws.config)) listed.push_back(&d);
    }
    // The loop below pairs the i-th listed finding with the i-th entry sent, so the counts must
    // agree. The caller also makes sure that the findings themselves did not change.
    if (listed.size() != n_findings) return false;
    // The format diagnostics before and after the part.
    std::size_t before = 0, after = 0;
    // The groups are the new ones, but the counts serve as offsets into the old list. This relies
    // on groups outside the part giving as many diagnostics as when the list was sent.
    for (const auto& group : *groups) {
        if (group.base_offset < splice.start) before += group.diagnostics.size();
        if (group.base_offset >= splice.new_end) after += group.diagnostics.size();
    }
    // Keeps the old entries of the part from having a negative count, which would put `old_inside`
    // past `old_after` below.
    if (before + after > n_format) return false;

    modified = false;
    const auto* document = ws.get_document(uri);
    // A range after the part moves by whole lines; one inside it (or a
    // related location inside it) makes its entry anew.
    auto settle = [&](Range& range) {
        // The answer is whether the range lies outside the part. A range after it sets `modified`
        // just when the lines really shift; an edit within a line leaves it as it was.
        const Side side = side_of(range, splice);
        if (side == Side::After && splice.line_shift != 0) {
            move_lines(range, splice.line_shift);
            modified = true;
        }
        return side != Side::Inside;
    };
    std::vector<PublishedDiagnostic> next;
    next.reserve(sent.size());
    for (std::size_t i = 0; i < n_findings; ++i) {
        PublishedDiagnostic& entry = sent[i];
        const GraphDiagnostic& d = *listed[i];
        // An entry not keyed by the change keeps its own passage: the names
        // the change added or removed are among the keys.
        bool keep = !keyed(d, keys) && side_of(entry.range, splice) != Side::Inside;
        // All related locations are tested before one is moved: `side_of` needs old positions, and
        // an entry that is made anew must still be compared in the form it was sent.
        if (keep && entry.related_information) {
            for (const auto& info : *entry.related_information) {
                if (info.uri == uri && side_of(info.range, splice) == Side::Inside) keep = false;
            }
        }
        if (keep) {
            settle(entry.range);
            if (entry.related_information) {
                for (auto& info : *entry.related_information) {
                    if (info.uri == uri) settle(info.range);
                }
            }
            next.push_back(std::move(entry));
            continue;
        }
        // Listed findings have a severity: an entry always comes back.
        const auto* own = diagnostics::own_passage(ws, document, d.passage);
        if (auto fresh = diagnostics::published_finding(lines, document, own, d, ws.config, sigils, related_)) {
            // The old entry was not moved, so an entry that comes out the same does not cause a
            // publication by itself.
            modified = modified || *fresh != entry;
            next.push_back(std::move(*fresh));
        }
    }
    // Taken before the format diagnostics join `next`, as this size is the border between the two
    // parts.
    const std::size_t made_findings = next.size();
    // The format diagnostics: those before the part stay, the part's are
    // made anew, those after it move.
    for (std::size_t i = 0; i < before; ++i) next.push_back(std::move(sent[n_findings + i]));
    // The part is bounded by offsets in the new text, start included and end excluded, which
    // matches the two counts above: a group falls in one of the three.
    std::vector<tolm_formats::plugin::PassageDiagnosticGroup> inside;
    for (const auto& group : *groups) {
        if (group.base_offset >= splice.start && group.base_offset < splice.new_end) inside.push_back(group);
    }
    std::vector<PublishedDiagnostic> made;
    diagnostics::append_published_groups(lines, inside, made);
    // With 3 findings, 7 format diagnostics, 2 before the part and 3 after it, the old entries of
    // the part are [5, 7) of `sent`. The entries moved out so far lie in front of them, so these
    // can still be compared.
    const auto old_inside = sent.begin() + static_cast<std::ptrdiff_t>(n_findings + before);
    const auto old_after = sent.begin() + static_cast<std::ptrdiff_t>(n_findings + n_format - after);
    // This form of `std::equal` takes both ends and so also sees a change in the number of
    // entries.
    modified = modified || !std::equal(made.begin(), made.end(), old_inside, old_after);
    next.insert(next.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    for (auto it = old_after; it != old_after + static_cast<std::ptrdiff_t>(after); ++it) {
        settle(it->range);
        next.push_back(std::move(*it));
    }
    // Findings that depend on other files, decided now.
    std::vector<PublishedDiagnostic> cross;
    // Made anew on each call, because an edit elsewhere can change them. Without a plugin the list
    // is empty, and any old cross-file entries count as a change.
    if (plugin) diagnostics::append_published_groups(lines, plugin->cross_file_diagnostics(uri), cross);
    const auto old_cross = sent.begin() + static_cast<std::ptrdiff_t>(n_findings + n_format);
    modified = modified || !std::equal(cross.begin(), cross.end(), old_cross, sent.end());
    next.insert(next.end(), std::make_move_iterator(cross.begin()), std::make_move_iterator(cross.end()));
    sent = std::move(next);
    // The borders are stored for the next splice, which cuts this new list by them.
    state.sent_findings = made_findings;
    state.sent_format = before + made.size() + after;
    state.sent_parts_known = made_findings == n_findings;
    return true;
}

std::uint64_t DiagnosticsPublisher::seen_generation() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void DiagnosticsPublisher::forget(const std::string& uri) {
    std::lock_guard lock(mutex_);
    erase_document(uri);
}

// Takes no lock: `forget` and `publish` already hold `mutex_`.
void DiagnosticsPublisher::erase_document(const std::string& uri) {
    auto it = documents_.find(uri);
    if (it == documents_.end()) return;
    // The findings are what tells which keys to remove, so the indexes are cleaned before the
    // entry goes. `index_related` looks the document up with `operator[]` and would create it
    // again if called after the erase.
    index_keys(uri, it->second.findings, sigils_, false);
    index_related(uri, {});
    documents_.erase(it);
}

// Keeps two directions in step: `related_into` holds the documents a list points to, and
// `related_from_` the documents whose lists point to a target. If A's targets go from {B, C} to
// {C, D}, A is taken out of B and C, then filed under C and D.
void DiagnosticsPublisher::index_related(const std::string& uri, std::set<std::string> into) {
    auto& state = documents_[uri];
    if (state.related_into == into) return;
    for (const auto& target : state.related_into) {
        if (auto it = related_from_.find(target); it != related_from_.end()) {
            it->second.erase(uri);
            // Empty sets are dropped so that the index does not keep targets nobody points to.
            if (it->second.empty()) related_from_.erase(it);
        }
    }
    for (const auto& target : into) related_from_[target].insert(uri);
    state.related_into = std::move(into);
}

// Files a document under the keys that can move its related locations, or takes it out again.
// Removal needs the very findings that were filed, so callers pass the old list before replacing
// it. Several findings with one name share a single entry; the first removal takes it and the rest
// find nothing.
void DiagnosticsPublisher::index_keys(const std::string& uri, const std::vector<GraphDiagnostic>& findings,
                                      const std::vector<char>&, bool add) {
    auto file = [&](std::unordered_map<std::string, std::set<std::string>>& index, const std::string& key) {
        if (add) {
            index[key].insert(uri);
        } else if (auto it = index.find(key); it != index.end()) {
            it->second.erase(uri);
            if (it->second.empty()) index.erase(it);
        }
    };
    for (const auto& d : findings) {
        switch (d.kind) {
            // A broken link's related locations are its own passage's links:
            // they move only with the documents holding that name.
            case DiagnosticKind::BrokenLink:
            case DiagnosticKind::UnreachablePassage:
            case DiagnosticKind::DuplicatePassageName:
                file(by_passage_name_, d.passage);
                break;
            case DiagnosticKind::UninitializedVariable:
                if (add) {
                    with_variable_reads_.insert(uri);
                } else {
                    with_variable_reads_.erase(uri);
                }
                break;
            default:
                break;
        }
    }
}

void DiagnosticsPublisher::publish(jsonrpc::Client& client, const state::ServerStateInner& inner,
                                   std::uint64_t generation, const PublishOptions& options) {
    // Held for the whole run: `seen_`, the kept findings and the lists sent must advance together,
    // or two runs could mix their results.
    std::lock_guard lock(mutex_);
    const auto& ws = inner.workspace;
    const auto format = ws.resolve_format();
    const auto* plugin = inner.format_registry.get(format);
    std::vector<char> sigils;
    if (plugin) {
        for (const auto& sigil : plugin->variable_sigils()) sigils.push_back(sigil.sigil);
    }
    const std::string start(ws.start_passage_name());
    const auto& severities = ws.config.diagnostics;

    // What changed since the last run.
    bool everything = !started_ || options.force_all || !ws.indexed || start != start_ ||
                      static_cast<int>(format) != format_ || sigils != sigils_ || severities != severities_;
    std::set<std::string> changed;
    std::vector<const ModelChange::Splice*> splices;
    std::set<std::string> names;
    bool reads = false;
    // A set of generations, compared below with the number of write sections since the last run.
    std::set<std::uint64_t> recorded;
    for (const auto& r : inner.changes.records()) {
        if (r.generation <= seen_ || r.generation > generation) continue;
        recorded.insert(r.generation);
        everything = everything || r.everything;
        changed.insert(r.documents.begin(), r.documents.end());
        for (const auto& splice : r.splices) splices.push_back(&splice);
        names.insert(r.names.begin(), r.names.end());
        reads = reads || r.reads;
    }
    // A write section without a record may have changed anything. With `seen_` 5 and `generation`
    // 8, three records are due; if just 6 and 8 are there, 2 differs from 3 and everything is done
    // again.
    if (generation > seen_ && recorded.size() != generation - seen_) everything = true;
    seen_ = std::max(seen_, generation);

    // Findings about the whole story, linear in its passages.
    // Reachability is walked again only when the graph's shape or the start
    // changed since the last run.
    const bool same_reach = started_ && start == start_ && ws.graph.reach_digest() == reach_digest_ &&
                            ws.graph.graph().node_bound() == reachable_.size();
    // When the shape is unchanged the kept reachability is copied, not moved, as `reachable_` is
    // still read below.
    tolm_core::analysis::StoryFacts facts;
    if (same_reach) {
        facts.start = start;
        facts.reachable = reachable_;
    } else {
        facts = AnalysisEngine::story_facts(ws);
    }
    auto story_data =
        by_file<FindingsByFile>(handlers::helpers::diagnostics::story_data_findings(ws, inner.open_documents));
    // The documents of the story, and the root while findings are filed
    // under it.
    const auto root = handlers::helpers::diagnostics::root_findings_uri(ws);
    auto in_story = [&](const std::string& uri) {
        return inner.open_documents.count(uri) != 0 || inner.format_diagnostics.count(uri) != 0 ||
               (root && uri == *root && story_data.count(uri) != 0);
    };
    auto variable_findings =
        by_file<FindingsByFile>(handlers::helpers::diagnostics::format_variable_findings(ws, inner.format_registry));

    std::set<std::string> dirty;     // findings assembled again
    std::set<std::string> full;      // findings of every passage analysed again
    std::set<std::string> relisted;  // list built again
    // Passages analysed again, by document, for documents not in `full`.
    std::map<std::string, std::vector<std::size_t>> stale;
    // These two maps are computed afresh on each run, so comparing them with the kept ones finds
    // changes no record names.
    differing_files(story_data_, story_data, dirty);
    differing_files(variable_findings_, variable_findings, dirty);
    for (const auto& uri : options.forced) dirty.insert(uri);
    for (const auto& uri : options.first) dirty.insert(uri);
    related_.bind(ws, inner.open_documents, &inner.line_indexes);
    if (everything) {
        for (const auto& [uri, text] : inner.open_documents) full.insert(uri);
        for (const auto& [uri, groups] : inner.format_diagnostics) full.insert(uri);
        // Documents that left the story are taken in as well, so that the loop below erases their
        // state.
        for (const auto& [uri, state] : documents_) full.insert(uri);
        related_.clear();
        format_digests_.clear();
        for (const auto& [uri, groups] : inner.format_diagnostics) format_digests_[uri] = digest(groups);
    } else {
        full.insert(changed.begin(), changed.end());
        for (const auto& uri : changed) related_.document_changed(uri);
        // Lists with related locations in a changed or edited document: those
        // after the edit moved.
        auto moved_into = [&](const std::string& uri) {
            if (auto it = related_from_.find(uri); it != related_from_.end()) {
                relisted.insert(it->second.begin(), it->second.end());
            }
        };
        for (const auto& uri : changed) moved_into(uri);
        for (const auto* splice : splices) moved_into(splice->uri);
        // Documents of which some passages were parsed again: the kept
        // findings of the others move to their new places.
        for (const auto* splice : splices) {
            related_.document_changed(splice->uri);
            dirty.insert(splice->uri);
            if (full.count(splice->uri)) continue;
            auto found = documents_.find(splice->uri);
            // Without kept findings that cover the replaced passages there is nothing to patch,
            // and the document is analysed whole.
            if (found == documents_.end() || !found->second.passages_known ||
                found->second.by_passage.size() < splice->first + splice->removed) {
                full.insert(splice->uri);
                continue;
            }
            auto& by_passage = found->second.by_passage;
            const auto first = static_cast<std::ptrdiff_t>(splice->first);
            // The slots follow the edit: removed ones go and empty ones come in, so that index k
            // again means passage k of the new text. The empty ones are filled through `stale`.
            by_passage.erase(by_passage.begin() + first,
                             by_passage.begin() + first + static_cast<std::ptrdiff_t>(splice->removed));
            by_passage.insert(by_passage.begin() + first, splice->added, {});
            auto& indices = stale[splice->uri];
            const auto moved = static_cast<std::ptrdiff_t>(splice->added) - static_cast<std::ptrdiff_t>(splice->removed);
            std::vector<std::size_t> kept;
            // Indices noted for earlier splices are renumbered for this one. With `first` 3, 2
            // removed and 1 added, index 2 stays, 3 and 4 are dropped, 7 becomes 6, and 3 is then
            // added as new.
            for (std::size_t i : indices) {
                if (i < splice->first) {
                    kept.push_back(i);
                } else if (i >= splice->first + splice->removed) {
                    kept.push_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + moved));
                }
            }
            for (std::size_t k = 0; k < splice->added; ++k) kept.push_back(splice->first + k);
            indices = std::move(kept);
        }
        // Passages whose graph facts may have changed, and those whose
        // reachability flipped.
        auto holders = [&](std::string_view name) {
            // These indices are already those of the new text, so this must come after the
            // splices, whose renumbering would shift them a second time.
            ws.for_each_passage_named(name, [&](const auto& document, const auto&, std::size_t index) {
                dirty.insert(document.uri);
                if (!full.count(document.uri)) stale[document.uri].push_back(index);
            });
        };
        for (const auto& name : names) holders(name);
        const auto& g = ws.graph.graph();
        // The vectors may differ in length when nodes were added; a node missing from one counts
        // as not reachable there. With the same reachability the bound is 0 and the loop is
        // skipped.
        const std::size_t bound = same_reach ? 0 : std::max(facts.reachable.size(), reachable_.size());
        for (std::size_t n = 0; n < bound; ++n) {
            const char now = n < facts.reachable.size() ? facts.reachable[n] : 0;
            const char before = n < reachable_.size() ? reachable_[n] : 0;
            if (now != before && g.contains_node(static_cast<tolm_core::graph::NodeIndex>(n))) {
                holders(g.node(static_cast<tolm_core::graph::NodeIndex>(n)).name);
            }
        }
        // Plugin diagnostics that changed, whoever changed them.
        for (const auto& [uri, groups] : inner.format_diagnostics) {
            const std::uint64_t now = digest(groups);
            auto cached = format_digests_.find(uri);
            if (cached == format_digests_.end() || cached->second != now) {
                dirty.insert(uri);
                format_digests_[uri] = now;
            }
        }
        for (auto it = format_digests_.begin(); it != format_digests_.end();) {
            if (inner.format_diagnostics.count(it->first) == 0) {
                dirty.insert(it->first);
                it = format_digests_.erase(it);
            } else {
                ++it;
            }
        }
        // Lists whose related locations may have moved.
        for (const auto& name : names) {
            if (auto it = by_passage_name_.find(name); it != by_passage_name_.end()) {
                relisted.insert(it->second.begin(), it->second.end());
            }
        }
        if (reads) relisted.insert(with_variable_reads_.begin(), with_variable_reads_.end());
    }
    dirty.insert(full.begin(), full.end());

    // The documents whose passages are all analysed again (those without
    // kept findings among them), on several threads when there are.
    std::vector<const tolm_core::document::Document*> analysed;
    // Goes through `dirty` in set order, as the assembling loop below does. That loop takes
    // results with a plain cursor, so `dirty` must not change in between and both must pass over
    // the same documents.
    for (const auto& uri : dirty) {
        if (!in_story(uri)) continue;
        const auto* document = ws.get_document(uri);
        if (!document) continue;
        auto state = documents_.find(uri);
        if (full.count(uri) || state == documents_.end() || !state->second.passages_known ||
            state->second.by_passage.size() != document->passages.size()) {
            analysed.push_back(document);
        }
    }
    // One slot for each document, sized beforehand: parallel calls of `analyse` write to different
    // slots and need no lock among themselves.
    std::vector<std::vector<std::vector<GraphDiagnostic>>> analysed_findings(analysed.size());
    const auto analyse = [&](std::size_t i) {
        const auto& passages = analysed[i]->passages;
        auto& out = analysed_findings[i];
        out.resize(passages.size());
        // `insert` reports true for the first passage of a name in the document, so a later one
        // with the same name is analysed as a repeat. The views point into the passages, which
        // outlive the set.
        std::unordered_set<std::string_view> seen;
        for (std::size_t k = 0; k < passages.size(); ++k) {
            out[k] = AnalysisEngine::passage_diagnostics(ws, *analysed[i], passages[k],
                                                         seen.insert(passages[k].name).second, facts);
        }
    };
    if (options.runner && analysed.size() > 1) {
        options.runner->run(analysed.size(), analyse);
    } else {
        for (std::size_t i = 0; i < analysed.size(); ++i) analyse(i);
    }
    std::size_t next_analysed = 0;
    std::set<std::string> refound;  // documents whose findings changed
    for (const auto& uri : dirty) {
        if (!in_story(uri)) {
            // The root's findings are gone: the editor's list for it is
            // cleared here, as no document event clears it.
            if (auto state = documents_.find(uri); root && uri == *root && state != documents_.end() &&
                                                    state->second.was_sent && !state->second.sent.empty()) {
                // Sent just when the editor still shows something for the root; an empty or unsent
                // list needs no clearing.
                client.send_notification("textDocument/publishDiagnostics", diagnostics::publication_text(uri, {}));
            }
            erase_document(uri);
            continue;
        }
        auto& state = documents_[uri];
        const auto* document = ws.get_document(uri);
        if (next_analysed < analysed.size() && analysed[next_analysed]->uri == uri) {
            state.by_passage = std::move(analysed_findings[next_analysed++]);
            state.passages_known = true;
        } else if (!document) {
            // A document with diagnostics but no parsed form has no passages; story data and
            // variable findings can still give it entries.
            state.by_passage.clear();
            state.passages_known = true;
        } else if (auto indices = stale.find(uri); indices != stale.end()) {
            // Only these passages: each is the first of its name in its
            // document unless an earlier one bears it.
            std::sort(indices->second.begin(), indices->second.end());
            indices->second.erase(std::unique(indices->second.begin(), indices->second.end()), indices->second.end());
            for (std::size_t k : indices->second) {
                // Such an index has no passage to analyse. The others fit `by_passage`, because a
                // document whose sizes differ was analysed whole.
                if (k >= document->passages.size()) continue;
                const auto& passage = document->passages[k];
                // With a name borne by passages 2 and 5, the lookup gives 2, so passage 5 is not
                // the first. When the lookup finds none, the passage counts as the first.
                const bool first = ws.first_passage_named_in(uri, passage.name).value_or(k) == k;
                state.by_passage[k] = AnalysisEngine::passage_diagnostics(ws, *document, passage, first, facts);
            }
        }
        // The document's findings: story data, its passages' check by
        // check, then the format's variable findings; copied only when they
        // differ from those kept.
        std::vector<const GraphDiagnostic*> ordered;
        auto append_refs = [&](const FindingsByFile& map) {
            if (auto it = map.find(uri); it != map.end()) {
                for (const auto& d : it->second) ordered.push_back(&d);
            }
        };
        append_refs(story_data);
        // One bucket for each rank, so `check_rank` must stay below 9; a new check with a higher
        // rank needs a larger array. Within a bucket, findings keep the order of the passages.
        std::vector<const GraphDiagnostic*> checks[9];
        for (const auto& own : state.by_passage) {
            for (const auto& d : own) checks[tolm_core::analysis::check_rank(d.kind)].push_back(&d);
        }
        for (const auto& list : checks) ordered.insert(ordered.end(), list.begin(), list.end());
        append_refs(variable_findings);
        const bool same = ordered.size() == state.findings.size() &&
                          std::equal(ordered.begin(), ordered.end(), state.findings.begin(),
                                     [](const GraphDiagnostic* a, const GraphDiagnostic& b) { return *a == b; });
        if (!same) {
            std::vector<GraphDiagnostic> findings;
            findings.reserve(ordered.size());
            for (const auto* d : ordered) findings.push_back(*d);
            // The old keys go before the new ones are added; the other way round, a key in both
            // lists would be lost.
            index_keys(uri, state.findings, sigils, false);
            state.findings = std::move(findings);
            index_keys(uri, state.findings, sigils, true);
            refound.insert(uri);
        }
        // Listed again even when the findings are equal, since positions in the text may have
        // moved.
        relisted.insert(uri);
    }

    if (!options.summary_for.empty() && log::enabled(log::Level::Trace, kTarget)) {
        // The sum walks all kept documents and is made just when the trace line will be written.
        std::size_t total = 0;
        for (const auto& [uri, state] : documents_) total += state.findings.size();
        log::trace(kTarget,
                   "did_change: analysis complete file={} diagnostic_count={} workspace_total_passages={} "
                   "workspace_total_documents={} graph_nodes={} graph_edges={}",
                   options.summary_for, total, ws.passage_count(), ws.document_count(), ws.graph.node_count(),
                   ws.graph.edge_count());
    }

    // The lists: the forced documents first, then the others an event was
    // about, each in its order.
    std::vector<std::string> order;
    std::set<std::string> forced(options.forced.begin(), options.forced.end());
    std::set<std::string> leading;
    for (const auto* list : {&options.forced, &options.first}) {
        for (const auto& uri : *list) {
            // A document named twice is listed once, at its first place. One outside the story
            // still enters `leading` but gets no list.
            if (leading.insert(uri).second && in_story(uri)) order.push_back(uri);
        }
    }
    for (const auto& uri : relisted) {
        if (!leading.count(uri) && in_story(uri)) order.push_back(uri);
    }
    // A document whose only change is one part parsed again keeps the
    // entries of its list that the part cannot have changed.
    const ModelChange::Splice* only_splice =
        !everything && changed.empty() && splices.size() == 1 ? splices.front() : nullptr;
    const ListKeys keys{names, reads};
    for (const auto& uri : order) {
        auto& state = documents_[uri];
        const LineIndex& lines = related_.lines(uri);
        auto groups = inner.format_diagnostics.find(uri);
        std::vector<tolm_formats::plugin::PassageDiagnosticGroup> holding;
        const auto* format_groups =
            diagnostics::holding_groups(groups == inner.format_diagnostics.end() ? nullptr : &groups->second,
                                        lines.text(), ws.format_version(), holding);
        // The patch is tried when this document holds the run's single splice and its findings are
        // unchanged, as its entries are paired with them by position.
        bool modified = true;
        bool kept = only_splice && only_splice->uri == uri && !options.force_all && !refound.count(uri) &&
                    relist_spliced(state, *only_splice, keys, lines, ws, format_groups, sigils, plugin, uri, modified);
        if (!kept) {
            std::vector<const GraphDiagnostic*> findings;
            findings.reserve(state.findings.size());
            for (const auto& d : state.findings) findings.push_back(&d);
            auto list = diagnostics::build_document_diagnostics(lines, ws.get_document(uri), findings, format_groups,
                                                                ws.config, sigils, related_, plugin, uri, &ws);
            // A document not sent before counts as modified even with an empty list, so the editor
            // gets a first list for it.
            modified = !state.was_sent || list != state.sent;
            if (modified) state.sent = std::move(list);
            note_parts(state, ws.config, format_groups);
        }
        // A full run does not keep the line indexes: each goes once its
        // document is listed (another's related location builds it again).
        if (everything) related_.drop_lines(uri);
        if (modified) {
            // The list has new related locations, so the reverse index is brought up to date; a
            // later edit in one of those documents then finds this list through `moved_into`.
            std::set<std::string> into;
            for (const auto& d : state.sent) {
                if (!d.related_information) continue;
                for (const auto& info : *d.related_information) into.insert(info.uri);
            }
            index_related(uri, std::move(into));
        }
        // Forced documents are sent even when their list is unchanged.
        const bool must = options.force_all || forced.count(uri);
        if (!modified && !must) continue;
        // The text of an unchanged list is sent again as it was.
        if (modified || state.sent_text.empty()) {
            state.sent_text = diagnostics::publication_text(uri, state.sent).text;
        }
        client.send_notification("textDocument/publishDiagnostics", jsonrpc::RawJson{state.sent_text});
        state.was_sent = true;
        // Only the documents sent even when unchanged keep their text.
        if (!forced.count(uri)) std::string().swap(state.sent_text);
    }

    // Line indexes of every text are not worth keeping after a full run.
    if (everything) related_.drop_lines();
    // The values this run worked with become the base for the next one's comparisons. They are
    // stored last, because the steps above still compare against the old ones.
    started_ = true;
    reachable_ = std::move(facts.reachable);
    reach_digest_ = ws.graph.reach_digest();
    story_data_ = std::move(story_data);
    variable_findings_ = std::move(variable_findings);
    start_ = start;
    format_ = static_cast<int>(format);
    sigils_ = sigils;
    severities_ = severities;
}

}  // namespace tolm_server::incremental
