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

bool is_script_passage(const ClassifiedPassage& passage);
bool is_stylesheet_passage(const ClassifiedPassage& passage);
bool is_widget_passage(const ClassifiedPassage& passage);

}  // namespace tolm_formats::sugarcube::classifier
