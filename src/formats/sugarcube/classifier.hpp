#pragma once
// Classifying split passages against the special-passage tables (Twine core,
// legacy core, SugarCube's own), with the processing order of each passage.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/passage.hpp"
#include "formats/sugarcube/lexer.hpp"

namespace tolm_formats::sugarcube::classifier {

enum class PassageMatchKind : std::uint8_t {
    CoreMetadata = 0,  // StoryTitle, StoryData
    CoreName = 1,      // Start
    CoreTag = 2,       // a Twine core or legacy core definition matched by tag
    LegacyName = 3,
    FormatTag = 4,
    FormatName = 5,
    Unmatched = 6,
};

struct ClassifiedPassage {
    header::TweeHeader header;
    std::string body;
    std::string file_uri;
    std::optional<tolm_core::passage::SpecialPassageDef> special;
    PassageMatchKind match_kind = PassageMatchKind::Unmatched;
    // Processing order within the file: 10, 20, 30, 40 or 50, lower first.
    std::uint8_t order = 40;
    bool operator==(const ClassifiedPassage&) const = default;
};

// One record per split passage, in the same order; everything is copied.
std::vector<ClassifiedPassage> classify_all(const std::vector<lexer::SplitPassage>& pairs,
                                            std::string_view file_uri);

// The processing order `classify_all` gives a passage of this name and these tags.
std::uint8_t processing_order(std::string_view name, const std::vector<std::string>& tags);

// Whether the text of a passage named Story JavaScript without the script
// tag is story markup (SugarCube renders such a passage like any other; its
// code runs only inside <<script>>): it is no valid JavaScript and holds a
// macro outside the strings and comments the JavaScript parser finds in it.
// A passage of plain code, which may quote macros in its strings, is read
// as the script its name suggests.
bool reads_as_markup(std::string_view body);

// A passage tagged script, or named Story JavaScript and not read as markup.
bool is_script_passage(const ClassifiedPassage& passage);
bool is_stylesheet_passage(const ClassifiedPassage& passage);
bool is_widget_passage(const ClassifiedPassage& passage);

}  // namespace tolm_formats::sugarcube::classifier
