#include "core/module_logger.hpp"

namespace tolm_core {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target) {
    if (auto existing = spdlog::get(target)) return existing;
    auto created = spdlog::default_logger()->clone(target);
    try {
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
        // Another thread registered it first.
        if (auto existing = spdlog::get(target)) return existing;
    }
    return created;
}

}  // namespace tolm_core
