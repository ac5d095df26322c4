/*
 * Starts child programs with posix_spawnp and, in RunCapture, gathers their joined output through
 * a pipe. Spawn sets up the child's descriptors and leaves reaping to its caller; RunCapture
 * closes its write end, drains the pipe and only then waits for the exit status.
 */
#include "support/TestText.h"

#ifndef _WIN32

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace quarvel::testing {

pid_t Spawn(const std::vector<std::string>& argv, int outputFd, const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // File actions run in the order they were added, so descriptor 1 must already be in place
    // here.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

Captured RunCapture(const std::vector<std::string>& argv, const std::string& outputFile) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t pid = Spawn(argv, fds[1], outputFile);
    // While the parent held this end open, the read loop below would never reach end of file.
    close(fds[1]);
    Captured result;
    if (pid == 0) {
        close(fds[0]);
        return result;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by signal 9 reports 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace quarvel::testing

#endif
