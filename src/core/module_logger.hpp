#pragma once
// A spdlog logger named after the module that logs (its target), created
// once from the default logger and shared from then on.
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace tolm_core {

std::shared_ptr<spdlog::logger> module_logger(const std::string& target);

}  // namespace tolm_core
