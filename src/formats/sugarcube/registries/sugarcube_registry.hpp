#pragma once
// SugarCube's workspace registry of variables, custom macros, functions and
// templates. For now it records nothing; the SugarCube analysis fills it.
#include <string_view>

#include "formats/types/format_registry.hpp"

namespace tolm_formats::sugarcube::registries {

class SugarCubeRegistry : public types::FormatRegistry {
public:
    SugarCubeRegistry() = default;
    void remove_file(std::string_view) override {}
    void remove_passage(std::string_view) override {}
};

}  // namespace tolm_formats::sugarcube::registries
