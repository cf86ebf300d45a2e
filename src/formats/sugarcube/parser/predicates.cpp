/*
 * Answers from the catalogue's assignment macro names, which are fetched on the first call and
 * kept for later ones.
 */
#include "formats/sugarcube/parser/predicates.hpp"

#include <string>

#include "formats/sugarcube/parser/catalogue_access.hpp"

namespace tolm_formats::sugarcube::parser::predicates {

bool is_assignment_macro(std::string_view name) {
    static const auto names = catalogue_access::variable_assignment_macros();
    return names.count(std::string(name)) > 0;
}

}  // namespace tolm_formats::sugarcube::parser::predicates
