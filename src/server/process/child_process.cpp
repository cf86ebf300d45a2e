/*
 * Runs a child process and collects its output, and looks up executables in a search path.
 * run_process creates two pipes, spawns the child with them as stdout and stderr, closes its own
 * write ends, drains both pipes and only then reaps the child. Pipe ends and spawn actions sit in
 * guards, so an early return releases them. An error result means that starting, reading or
 * waiting failed; a child that ran and exited with a failure is a normal result, and wait_status
 * tells how it ended.
 */
#include "server/process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tolm_server::process {
namespace {

std::string system_error_text(int err) { return std::strerror(err); }

// Closes the descriptors it holds when it goes out of scope.
struct FdGuard {
    int fds[4] = {-1, -1, -1, -1};
    ~FdGuard() {
        for (int& fd : fds) close_one(fd);
    }
    // The -1 makes a second call do nothing. Slots are closed early and visited again by the
    // destructor, when the old number could already belong to another descriptor.
    static void close_one(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    // Set only once init has succeeded, since destroying actions that were never initialised is
    // undefined.
    bool ready = false;
    ~SpawnActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

// Copies the parent's environment without the names that extra_env sets, then appends those. With
// two entries of one name the child could pick up the inherited value.
std::vector<std::string> child_environment(const ProcessSpec& spec) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : spec.extra_env) {
            // The '=' must follow the name directly: for "PATH", "PATH=/bin" is dropped but
            // "PATHEXT=x" is kept. The size test keeps text[name.size()] in range.
            if (text.size() > name.size() && text.compare(0, name.size(), name) == 0 && text[name.size()] == '=') {
                replaced = true;
                break;
            }
        }
        if (!replaced) env.emplace_back(text);
    }
    for (const auto& [name, value] : spec.extra_env) env.push_back(name + "=" + value);
    return env;
}

// Reads both pipes until each reaches its end, whichever the child writes to
// first, so neither can fill up and stall the child.
tolm_core::Status drain(int& out_fd, int& err_fd, std::string& out, std::string& err) {
    char buffer[65536];
    // A finished descriptor becomes -1 in the caller's variable too, as both are references. Only
    // open ones are polled: once stdout is done, stderr takes index 0 in all three arrays.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd polls[2];
        nfds_t count = 0;
        int* owners[2];
        std::string* sinks[2];
        if (out_fd >= 0) {
            polls[count] = {out_fd, POLLIN, 0};
            owners[count] = &out_fd;
            sinks[count++] = &out;
        }
        if (err_fd >= 0) {
            polls[count] = {err_fd, POLLIN, 0};
            owners[count] = &err_fd;
            sinks[count++] = &err;
        }
        int ready = ::poll(polls, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return tolm_core::make_error(system_error_text(errno));
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Reacts to a hang-up as well as to data, because the end of output shows only as a
            // read of 0 bytes.
            if (polls[i].revents == 0) continue;
            ssize_t n = ::read(*owners[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                FdGuard::close_one(*owners[i]);
            }
        }
    }
    return tolm_core::ok_status();
}

}  // namespace

tolm_core::Result<ProcessOutput> run_process(const ProcessSpec& spec) {
    FdGuard guard;  // [0],[1]: stdout pipe read/write; [2],[3]: stderr pipe read/write
    // O_CLOEXEC keeps the original pipe ends from surviving an exec; dup2 clears the flag on the
    // copies, so the child's stdout and stderr stay open.
    if (::pipe2(&guard.fds[0], O_CLOEXEC) != 0) return tolm_core::make_error(system_error_text(errno));
    if (::pipe2(&guard.fds[2], O_CLOEXEC) != 0) return tolm_core::make_error(system_error_text(errno));

    SpawnActions file_actions;
    if (int rc = posix_spawn_file_actions_init(&file_actions.actions); rc != 0)
        return tolm_core::make_error(system_error_text(rc));
    file_actions.ready = true;
    posix_spawn_file_actions_t* fa = &file_actions.actions;
    int rc = posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(fa, guard.fds[1], STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(fa, guard.fds[3], STDERR_FILENO);
    std::string working_dir;
    if (rc == 0 && spec.working_dir) {
        working_dir = spec.working_dir->string();
        rc = posix_spawn_file_actions_addchdir_np(fa, working_dir.c_str());
    }
    if (rc != 0) return tolm_core::make_error(system_error_text(rc));

    // argv and envp hold bare pointers into spec and env_texts, so those strings must stay alive
    // and unchanged until the spawn call returns.
    std::vector<char*> argv;
    argv.reserve(spec.args.size() + 2);
    argv.push_back(const_cast<char*>(spec.program.c_str()));
    for (const std::string& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_texts = child_environment(spec);
    std::vector<char*> envp;
    envp.reserve(env_texts.size() + 1);
    for (std::string& entry : env_texts) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // A name with a slash is used as a path, one without is searched for, and an empty one fails
    // as ENOENT without a spawn.
    if (spec.program.find('/') != std::string::npos) {
        rc = posix_spawn(&pid, spec.program.c_str(), fa, nullptr, argv.data(), envp.data());
    } else if (spec.program.empty()) {
        rc = ENOENT;
    } else {
        rc = posix_spawnp(&pid, spec.program.c_str(), fa, nullptr, argv.data(), envp.data());
    }
    if (rc != 0) return tolm_core::make_error(system_error_text(rc));

    // The child holds its own copies of the write ends; ours must go so the
    // reads see the end of output when the child exits.
    FdGuard::close_one(guard.fds[1]);
    FdGuard::close_one(guard.fds[3]);

    ProcessOutput output;
    tolm_core::Status drained = drain(guard.fds[0], guard.fds[2], output.stdout_bytes, output.stderr_bytes);
    // Has no effect after a full drain. After a failed one, a child still writing gets a write
    // error instead of blocking on a full pipe, so the wait below can end.
    FdGuard::close_one(guard.fds[0]);
    FdGuard::close_one(guard.fds[2]);

    int status = 0;
    // Reaps the child even when draining failed, so no zombie is left; the drain error is returned
    // afterwards.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return tolm_core::make_error(system_error_text(errno));
    }
    if (!drained.ok()) return tolm_core::make_error(drained.error());
    output.wait_status = status;
    return output;
}

std::optional<std::string> find_in_search_path(std::string_view name, std::string_view search_path) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    // "<=" admits a last empty entry, which means the current directory. With "/bin:" (size 5),
    // start is 5 after the first entry, so the loop runs once more with ".".
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string_view::npos) end = search_path.size();
        std::string dir(search_path.substr(start, end - start));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        struct stat info {};
        // The regular-file test is needed because a directory can pass X_OK as well; stat follows
        // links, so a link to a program counts.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// An unset PATH finds nothing, whereas one set to an empty text searches the current directory.
std::optional<std::string> find_in_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    return find_in_search_path(name, path);
}

}  // namespace tolm_server::process
