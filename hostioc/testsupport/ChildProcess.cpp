// Child processes for tests of executables: output into memory files, no shell involved.
#include "ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "MemoryFile.h"

// Starts a program with posix_spawn, its output sent into two memory files, then waits for it to
// end before reading them. What the child wrote is thus complete, and no pipe can fill up and
// block it.
extern char **environ;

ChildResult runChild(const std::vector<std::string> &argv)
{
    MemoryFile out("runChild.stdout");
    MemoryFile err("runChild.stderr");
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The memory files are close-on-exec, but a descriptor made by dup2 is not, so the child keeps
    // just the copies at 1 and 2.
    posix_spawn_file_actions_adddup2(&actions, out.fd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd(), STDERR_FILENO);
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the executable.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("runChild: cannot start " + argv[0]);

    int status = 0;
    // A signal handled in the test process can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("runChild: waitpid failed");
    }
    ChildResult result;
    // A child killed by signal 9 gives exitCode -1 and termSignal 9; one that returns 3 gives 3
    // and 0.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.termSignal = WTERMSIG(status);
    result.out = out.text();
    result.err = err.text();
    return result;
}
