#pragma once
// SugarCube's workspace registry: the variable tree, custom macros and
// widgets, setup functions and templates, filled passage by passage.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/workspace/story_metadata.hpp"
#include "formats/plugin/source_text_provider.hpp"
#include "formats/sugarcube/registries/custom_macros.hpp"
#include "formats/sugarcube/registries/function_registry.hpp"
#include "formats/sugarcube/registries/template_registry.hpp"
#include "formats/sugarcube/registries/variable_tree.hpp"
#include "formats/types/format_registry.hpp"

namespace tolm_formats::sugarcube::registries {

// A call of a macro that is not built in, left without its close tag; it is
// unclosed if the workspace defines that name as a container. Offsets are
// relative to the passage's base, as in its diagnostic group.
struct UnclosedCall {
    std::string passage;
    std::uint64_t base = 0;
    std::string name;
    std::uint64_t start = 0;  // the name
    std::uint64_t end = 0;
    bool operator==(const UnclosedCall&) const = default;
};

// A script passage (or `.js` file) that sets Config.passages.nobr: where
// its header starts in its file, and what its last assignment leaves.
struct NobrSetting {
    std::string file_uri;
    std::string passage;
    std::uint64_t base = 0;
    bool on = false;
    bool operator==(const NobrSetting&) const = default;
};

// A passage that reads otherwise under another version of SugarCube (see
// ast::PassageAst::depends_on_version).
struct VersionedPassage {
    std::string file_uri;
    std::string passage;
    bool operator==(const VersionedPassage&) const = default;
};

class SugarCubeRegistry : public types::FormatRegistry {
public:
    SugarCubeRegistry() = default;

    // Forgets the file's variable accesses and every definition from it.
    void remove_file(std::string_view uri) override;
    // Forgets many files at once, each touched entry filtered once.
    void remove_files(const std::vector<std::string>& uris);
    // Forgets the passage's accesses and temporary scope and every definition
    // made in a passage of that name, whatever its file.
    void remove_passage(std::string_view name) override;
    // Forgets what the passage of that name in that file recorded and
    // defined, its unclosed calls included.
    void remove_passage_of_file(std::string_view uri, std::string_view name);

    // Body positions of every passage of every file the variable tree mentions,
    // read from the provider's current texts.
    variable_tree::PassagePositionMap compute_passage_positions(const plugin::SourceTextProvider& provider) const;
    // The same, reading only the files in which `passage` has accesses: every
    // entry a report about that one passage looks up is there.
    variable_tree::PassagePositionMap compute_passage_positions_for(const plugin::SourceTextProvider& provider,
                                                                    std::string_view passage) const;

    variable_tree::VariableTree variable_tree;
    CustomMacroRegistry custom_macros;
    FunctionRegistry functions;
    TemplateRegistry templates;
    // By file URI, in file order.
    std::unordered_map<std::string, std::vector<UnclosedCall>> unclosed_calls;
    // Files in which a passage processed with or after the story passages
    // defines custom macros: tokens of their story passages depend on the
    // passages around them, so a part of such a file is not parsed alone.
    std::unordered_set<std::string> late_macro_files;
    // Where the story's JavaScript sets Config.passages.nobr. SugarCube runs
    // every script before it renders a passage, in story order (files in the
    // order of their paths, passages in file order): the last one decides
    // whether it joins the lines of every passage it renders.
    std::vector<NobrSetting> nobr_settings;
    // The version of SugarCube the story names, which its parses read;
    // none when it names none (the newest reading).
    std::optional<tolm_core::workspace::FormatVersion> format_version;
    // The passages whose reading depends on that version.
    std::vector<VersionedPassage> versioned_passages;

    bool story_nobr() const;
    // Whether a passage of the file reads otherwise under another version.
    bool file_depends_on_version(std::string_view uri) const;
};

}  // namespace tolm_formats::sugarcube::registries
