#pragma once
// Included once by each fuzz target: the libraries' log lines would only
// slow the fuzzer down and bury its own report.
#include <spdlog/spdlog.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    spdlog::set_level(spdlog::level::off);
    return 0;
}
