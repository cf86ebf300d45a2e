/*
 * Hands out spdlog loggers by target, cloning the default logger when the registry has none of
 * that name. A process-wide callback, guarded by a mutex, picks the level at creation.
 */
#include "core/module_logger.hpp"

#include <mutex>

namespace tolm_core {

namespace {
std::mutex g_level_mutex;
std::function<spdlog::level::level_enum(const std::string&)> g_level_of;
}  // namespace

void set_module_log_level(std::function<spdlog::level::level_enum(const std::string&)> level_of) {
    std::lock_guard lock(g_level_mutex);
    g_level_of = std::move(level_of);
}

std::shared_ptr<spdlog::logger> module_logger(const std::string& target) {
    if (auto existing = spdlog::get(target)) return existing;
    auto created = spdlog::default_logger()->clone(target);
    {
        std::lock_guard lock(g_level_mutex);
        // The callback runs with the mutex held, so it must not call set_module_log_level itself.
        if (g_level_of) created->set_level(g_level_of(target));
    }
    try {
        spdlog::register_logger(created);
    } catch (const spdlog::spdlog_ex&) {
        // Another thread registered it first.
        if (auto existing = spdlog::get(target)) return existing;
    }
    return created;
}

}  // namespace tolm_core
