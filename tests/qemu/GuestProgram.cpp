// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuestProgram.h"

#include "GuestReport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

pid_t StartProgram(const std::vector<const char*>& arguments, bool display, int& errorPipe, bool asUserInGroupLp,
                   bool outputToo)
{
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of the started program; the copies dup2 makes on stderr
    // and stdout do not carry the flag, so they survive execv.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        if (outputToo)
            dup2(fds[1], STDOUT_FILENO);
        const gid_t groups[] = {LP_GROUP};
        // The groups are set first and the user id last, because after setresuid the process could
        // no longer change its groups; any failure exits with 120.
        if (asUserInGroupLp && (setgroups(1, groups) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0))
            _exit(120);
        if (display)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/plugins/platforms", 1);
        setenv("LD_LIBRARY_PATH", "/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu", 1);
        setenv("HOME", "/tmp", 1);
        setenv("XDG_RUNTIME_DIR", "/tmp", 1);
        // argv[0] is the program's path; the casts only fit execv's signature, and the strings are
        // not written to.
        std::vector<char*> argv = {const_cast<char*>("/kelvaro")};
        for (const char* argument : arguments)
            argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        execv("/kelvaro", argv.data());
        // Exit code 121 is reached only when execv returns.
        _exit(121);
    }
    // The parent closes its write end so that the read end reports end of file once the program
    // closes its copies.
    close(fds[1]);
    errorPipe = fds[0];
    return child;
}
std::string ReadUntil(int fd, const std::string& until, int seconds)
{
    std::string text;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    // The limit counts read attempts, 20 per second: seconds 5 gives 100 attempts, with a 50 ms
    // sleep only when nothing was waiting.
    for (int i = 0; i < seconds * 20 && (until.empty() || text.find(until) == std::string::npos); ++i) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A read of 0 means every writer has closed the pipe.
        if (got == 0)
            break;
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else
            usleep(50000);
    }
    return text;
}

int WaitStatus(pid_t child, int seconds)
{
    int status = -1;
    // The same 50 ms polling is used, and WNOHANG keeps waitpid from blocking.
    for (int i = 0; i < seconds * 20; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(50000);
    }
    // On timeout the child is killed and then reaped, so it leaves no zombie.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}
