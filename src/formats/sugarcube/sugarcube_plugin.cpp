/*
 * Answers the format-plugin interface by passing each request to SugarCube's parse pipeline,
 * navigation graph or special-passage tables, with one registry as the shared state. A file is
 * parsed either in one step by parse_mut, or in two: a preparer works from a few parts of the
 * registry, and finish_parse then completes the result against the registry itself. The reading
 * functions pack the story's nobr setting and version into a number, which is narrowed per file.
 * Removals and version changes go straight to the registry.
 */
#include "formats/sugarcube/sugarcube_plugin.hpp"

#include "formats/sugarcube/graph/edge_classify.hpp"
#include "formats/sugarcube/graph/nav_resolve.hpp"
#include "formats/sugarcube/parse_pipeline.hpp"
#include "formats/sugarcube/parse_pipeline_registry.hpp"
#include "formats/sugarcube/parser/line_markup.hpp"
#include "formats/sugarcube/parser/script_language.hpp"
#include "formats/sugarcube/special_passages.hpp"

namespace tolm_formats::sugarcube {

SugarCubePlugin::SugarCubePlugin(registries::SugarCubeRegistry registry) : registry_(std::move(registry)) {}

tolm_core::passage::StoryFormat SugarCubePlugin::format() const { return tolm_core::passage::StoryFormat::SugarCube; }

std::string SugarCubePlugin::display_name() const { return "SugarCube 2"; }

std::vector<tolm_core::passage::SpecialPassageDef> SugarCubePlugin::special_passages() const {
    return special_passages::name_matched_special_passages();
}

std::vector<tolm_core::passage::SpecialPassageDef> SugarCubePlugin::tag_matched_special_passages() const {
    return special_passages::tag_matched_special_passages();
}

// The one-step parse, which is also the fallback of finish_parse.
plugin::ParseResult SugarCubePlugin::parse_mut(std::string_view uri, std::string_view text) {
    return parse_pipeline::parse_full(registry_, uri, text);
}

namespace {
// Carries a prepared file from prepare() to finish_parse(). settle() builds `settled` from the
// object's own result and is given nothing of the plugin or its registry.
struct PreparedSugarCube : plugin::FormatPluginMut::PreparedParse {
    explicit PreparedSugarCube(parse_pipeline::PreparedFile f) : file(std::move(f)) {}
    void settle() override { file.settled.emplace(file.result); }
    parse_pipeline::PreparedFile file;
};
// A parse reads the custom macros and the nobr settings only.
struct SugarCubePreparer : plugin::FormatPluginMut::Preparer {
    // prepare() is const and sees only these inputs, so what it returns has not been through the
    // registry yet; finish_parse does that part.
    explicit SugarCubePreparer(parse_pipeline::ParseInputs i) : inputs(std::move(i)) {}
    std::unique_ptr<plugin::FormatPluginMut::PreparedParse> prepare(std::string_view uri,
                                                                    std::string_view text) const override {
        return std::make_unique<PreparedSugarCube>(parse_pipeline::prepare_full(inputs, uri, text));
    }
    parse_pipeline::ParseInputs inputs;
};
}  // namespace

// Hands over the three parts of the registry that preparing needs instead of the plugin itself, so
// a preparer has no way to call back into it.
std::shared_ptr<const plugin::FormatPluginMut::Preparer> SugarCubePlugin::preparer() const {
    return std::make_shared<SugarCubePreparer>(
        parse_pipeline::ParseInputs{registry_.custom_macros, registry_.nobr_settings, registry_.format_version});
}

plugin::ParseResult SugarCubePlugin::finish_parse(std::string_view uri, std::string_view text,
                                                  PreparedParse& prepared) {
    auto* file = dynamic_cast<PreparedSugarCube*>(&prepared);
    // The cast gives null for a prepared object of another type. The text is then parsed from the
    // start, so the caller still gets a full result.
    if (!file) return parse_mut(uri, text);
    return parse_pipeline::finish_full(registry_, uri, text, file->file);
}

std::optional<plugin::ParseResult> SugarCubePlugin::parse_script_file_mut(std::string_view uri,
                                                                          std::string_view text) {
    return parse_pipeline::parse_script_file(registry_, uri, text);
}

std::optional<plugin::ParseResult> SugarCubePlugin::parse_region_mut(std::string_view uri, std::string_view text,
                                                                     const Region& region) {
    return parse_pipeline::parse_region(registry_, uri, text, region);
}

std::optional<tolm_core::passage::Passage> SugarCubePlugin::parse_passage_mut(std::string_view name,
                                                                              const plugin::TagList& tags,
                                                                              std::string_view body,
                                                                              std::string_view uri) {
    return parse_pipeline::parse_single(*this, registry_, name, tags, body, uri);
}

std::vector<tolm_core::passage::Link> SugarCubePlugin::read_body_links(std::string_view body) const {
    return parse_pipeline::read_story_passage_links(body);
}

// The display text is left unnamed because the answer depends on the passage and the target alone.
std::optional<plugin::EdgeType> SugarCubePlugin::classify_edge(const tolm_core::passage::Passage& passage,
                                                               std::optional<std::string_view>,
                                                               std::string_view target) const {
    return graph::edge_classify::classify_edge_impl(passage, target);
}

types::VarStringMap SugarCubePlugin::build_var_string_map(const plugin::Workspace& workspace) const {
    return graph::nav_resolve::build_var_string_map_impl(workspace);
}

types::VarStringMap SugarCubePlugin::build_document_var_string_map(const tolm_core::document::Document& document) const {
    types::VarStringMap map;
    graph::nav_resolve::add_document_var_strings(document, map);
    return map;
}

// Links through variables come first, then those of widgets, then those of <<display>>. Nothing is
// de-duplicated here, so a target found in two ways can appear twice. The <<display>> test uses
// the version passed in, not the one held in the registry, while the widget links do depend on the
// registry's current macros.
std::vector<types::ResolvedNavLink> SugarCubePlugin::resolve_dynamic_navigation_links(
    const tolm_core::passage::Passage& passage, const types::VarStringMap& var_strings,
    std::optional<tolm_core::workspace::FormatVersion> format_version) const {
    auto out = graph::nav_resolve::resolve_dynamic_navigation_links_impl(passage, var_strings);
    // Takes the list by value so that its links can be moved out rather than copied.
    auto append = [&out](std::vector<types::ResolvedNavLink> more) {
        for (auto& link : more) out.push_back(std::move(link));
    };
    append(graph::nav_resolve::widget_navigation_links(passage, registry_.custom_macros));
    if (graph::nav_resolve::display_includes(format_version)) append(graph::nav_resolve::display_links(passage));
    return out;
}

std::vector<std::string_view> SugarCubePlugin::link_variables(const tolm_core::passage::Passage& passage,
                                                              const std::function<bool(std::string_view)>& given) const {
    std::vector<std::string_view> out;
    for (const auto& found : graph::nav_resolve::link_variables(passage, given)) out.push_back(found.variable);
    return out;
}

std::vector<plugin::PassageDiagnosticGroup> SugarCubePlugin::cross_file_diagnostics(std::string_view uri) const {
    return parse_pipeline::unclosed_custom_calls(registry_, uri);
}

std::uint64_t SugarCubePlugin::cross_file_signature() const { return parse_pipeline::cross_file_signature(registry_); }

namespace {
// Each setting needs a bit of its own, because file_reading clears one and must leave the other as
// it is.
constexpr std::uint64_t kNobr = 1;
// The story names a version before 2.37: <<script>> runs every body as plain
// JavaScript, and blanks after a horizontal rule's dashes make its line text.
constexpr std::uint64_t kBefore237 = 2;
}  // namespace

// A story with nobr set and a version before 2.37 gives 1 | 2 = 3; the same story on 2.37 gives 1.
std::uint64_t SugarCubePlugin::story_reading() const {
    return (registry_.story_nobr() ? kNobr : 0) |
           (parser::script_language::reads_language(registry_.format_version) ? 0 : kBefore237);
}

// For a file that does not depend on the version, 3 becomes 3 & ~2 = 1. That equals its number
// under 2.37, so a change of version alone leaves the file's reading the same.
std::uint64_t SugarCubePlugin::file_reading(std::string_view uri, std::uint64_t reading) const {
    return registry_.file_depends_on_version(uri) ? reading : reading & ~kBefore237;
}

plugin::LineEndReading SugarCubePlugin::line_end_reading() const {
    // The horizontalRule parser matches /^----+$\n?|<[Hh][Rr]\s*\/?>\n?/
    // before 2.37 and /^----+\s*$/ from 2.37 on, where an <hr> is an element
    // like any other.
    const bool before_2_37 = !registry_.format_version || parser::core::rule_ends_at_dashes(*registry_.format_version);
    // The same flag goes in twice because both halves of the older pattern, the dashes and the
    // <hr>, changed together at 2.37.
    return {registry_.story_nobr(), before_2_37, before_2_37};
}

// Only stores the version; nothing is parsed again here. Later calls of story_reading,
// line_end_reading and preparer use the new value, and nullopt clears it.
void SugarCubePlugin::set_format_version(std::optional<tolm_core::workspace::FormatVersion> version) {
    registry_.format_version = version;
}

void SugarCubePlugin::remove_file_from_registries(std::string_view uri) { registry_.remove_file(uri); }

void SugarCubePlugin::remove_files_from_registries(const std::vector<std::string>& uris) {
    registry_.remove_files(uris);
}

// Takes a name without a file, so a caller cannot use it to single out one of two passages that
// share a name.
void SugarCubePlugin::remove_passage_from_registries(std::string_view name) { registry_.remove_passage(name); }

}  // namespace tolm_formats::sugarcube
