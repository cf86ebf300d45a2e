/*
 * Maps each macro category to the constant text shown for it, as a view of a string literal that
 * stays valid for the whole run.
 */
#include "formats/sugarcube/macros/records.hpp"

namespace tolm_formats::sugarcube::macros {

std::string_view category_label(MacroCategory category) {
    switch (category) {
        case MacroCategory::Control: return "control";
        case MacroCategory::Variables: return "variables";
        case MacroCategory::Output: return "output";
        case MacroCategory::Dom: return "dom";
        case MacroCategory::Links: return "links";
        case MacroCategory::Forms: return "forms";
        case MacroCategory::Navigation: return "navigation";
        case MacroCategory::Timing: return "timing";
        case MacroCategory::Widgets: return "widgets";
        case MacroCategory::Audio: return "audio";
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return "";
}

}  // namespace tolm_formats::sugarcube::macros
