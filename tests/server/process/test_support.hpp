/*
 * Gives a test files and environment values that are undone when its scope ends. The write
 * functions fill a directory that a TempDir owns and later removes, while ScopedEnv puts back the
 * value it found. Nested overrides of one variable must end in reverse order, as local objects do.
 */
#pragma once
// Scratch directories, executable scripts and environment overrides for the
// tests that start child processes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

namespace tolm_test {

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // The process id keeps parallel test programs apart, and the random number separates
        // directories within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("tolm-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing; an exception leaving the
        // destructor would end the test program.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the directory while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline void write_script(const std::filesystem::path& path, const std::string& body) {
    // The stream inside write_file is closed on return; running a script still open for writing
    // can fail as busy.
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// Sets (or, with nothing, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The value is copied before setenv can invalidate the pointer. An empty old_ means the
        // variable was unset.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace tolm_test
