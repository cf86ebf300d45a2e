#pragma once
// A spdlog logger named after the module that logs (its target), created
// once from the default logger and shared from then on.
#include <functional>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tolm_core {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target);

// How verbose a logger made from now on is, by its target (unset: as
// verbose as the default logger).
void set_module_log_level(std::function<spdlog::level::level_enum(const std::string&)> level_of);

}  // namespace tolm_core
