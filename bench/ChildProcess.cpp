// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, copied into the child's with some names overridden.
extern char** environ;

namespace {

// The probe's write end, as the child sees it.
constexpr int PROBE_FD = 3;

// A settings folder of the benchmark's own, empty at its start: every run starts as a
// first start does, at the size the floors are given, whatever the user's own
// settings remember.
const std::string& ConfigHome()
{
    // Created once, on the first call, as a static. mkdtemp rewrites the XXXXXX in place; if it
    // fails, the path is "/nonexistent". The folder and its contents are removed when the static
    // is destroyed at program exit.
    struct Folder {
        std::string path;
        Folder()
        {
            char pattern[] = "/tmp/kelvaro_bench_config-XXXXXX";
            const char* made = mkdtemp(pattern);
            path = made ? made : "/nonexistent";
        }
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The result is the parent's environment minus every variable an override sets, with the overrides
// appended. A parent XDG_CONFIG_HOME is therefore dropped and the benchmark's own folder takes its
// place.
std::vector<std::string> ChildEnvironment(const char* probeDir, bool endAtFirstWindow)
{
    std::vector<std::string> overrides = {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + ConfigHome()};
    if (probeDir) {
        overrides.push_back(std::string("QT_PLUGIN_PATH=") + probeDir);
        // Gives "kelvaroexposeprobe:3", or "kelvaroexposeprobe:3:end" when the program should end
        // at its first window.
        overrides.push_back("QT_QPA_GENERIC_PLUGINS=kelvaroexposeprobe:" + std::to_string(PROBE_FD) +
                            (endAtFirstWindow ? ":end" : ""));
    }
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // The prefix includes '=', so a name only matches exactly: QT_PLUGIN_PATH does not replace
        // QT_PLUGIN_PATH_X. An entry without '=' uses its whole text as the name.
        const std::string prefix = std::string(name) + "=";
        bool replaced = false;
        for (const std::string& o : overrides)
            replaced |= o.starts_with(prefix);
        if (!replaced)
            env.emplace_back(text);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// The pointers point into the strings' own buffers and end with nullptr. They stay usable only
// while those strings live unchanged, which the constructor ensures until posix_spawn returns.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const char* probeDir, const std::vector<std::string>& wrapper, bool endAtFirstWindow)
{
    // The wrapper comes first, so argv.front() is the file actually executed. posix_spawn does not
    // search PATH, so this must be a path.
    std::vector<std::string> argv = wrapper;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = ChildEnvironment(probeDir, endAtFirstWindow);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int pipeFds[2] = {-1, -1};
    if (probeDir) {
        // Both pipe ends are close-on-exec. The dup2 action places the write end at descriptor 3
        // in the child, and the duplicate does not carry the flag, so only that copy survives the
        // exec.
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            std::perror("pipe2");
            std::exit(EXIT_FAILURE);
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], PROBE_FD);
    }

    // Read just before the spawn; WaitForFirstWindow measures from here.
    m_spawnedNs = MonotonicNs();
    const int error = posix_spawn(&m_pid, argv.front().c_str(), &actions, nullptr, argvPointers.data(),
                                  envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (probeDir) {
        // The parent drops its write end so that only the child holds it; read then ends once the
        // child's copy closes.
        close(pipeFds[1]);
        m_probeFd = pipeFds[0];
    }
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv.front().c_str(), std::strerror(error));
        std::exit(EXIT_FAILURE);
    }
}

// SIGKILL and reap, retrying on EINTR. After WaitForExit has reaped the child, m_pid is -1 and
// this step is skipped.
ChildProcess::~ChildProcess()
{
    if (m_probeFd >= 0)
        close(m_probeFd);
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

double ChildProcess::WaitForFirstWindow(int timeoutMs)
{
    pollfd watch{m_probeFd, POLLIN, 0};
    // Returns -1 when there is no probe, when poll times out or when poll fails.
    if (m_probeFd < 0 || poll(&watch, 1, timeoutMs) <= 0)
        return -1;
    char line[32] = {};
    if (read(m_probeFd, line, sizeof line - 1) <= 0)
        return -1;
    // The probe's text is taken as a decimal nanosecond reading on the same scale as m_spawnedNs
    // and turned into milliseconds: a difference of 250,000,000 ns gives 250.0.
    return static_cast<double>(std::strtoll(line, nullptr, 10) - m_spawnedNs) * 1e-6;
}

int ChildProcess::WaitForExit(int timeoutMs)
{
    // Polls with WNOHANG every 10 ms until the child is reaped or the deadline passes; waitpid
    // errors other than EINTR give -1.
    const std::int64_t deadline = MonotonicNs() + std::int64_t(timeoutMs) * 1000000;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(m_pid, &status, WNOHANG);
        if (ended == m_pid)
            break;
        if (ended < 0 && errno != EINTR)
            return -1;
        if (MonotonicNs() > deadline)
            return -1;
        usleep(10000);
    }
    // The child is reaped at this point, so the destructor must not kill it. An end by a signal
    // still returns -1.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Pause()
{
    kill(m_pid, SIGSTOP);
    // WUNTRACED waits until the child has actually stopped, so it is held still when Pause
    // returns.
    while (waitpid(m_pid, nullptr, WUNTRACED) < 0 && errno == EINTR) {
    }
}

void ChildProcess::Resume()
{
    kill(m_pid, SIGCONT);
}

double ChildProcess::CpuSeconds() const
{
    clockid_t clock;
    timespec used{};
    // Reads another process's CPU clock through clock_getcpuclockid; either call failing gives -1.
    if (clock_getcpuclockid(m_pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

long ChildProcess::PeakResidentKiB() const
{
    const std::string path = "/proc/" + std::to_string(m_pid) + "/status";
    std::FILE* status = std::fopen(path.c_str(), "r");
    if (!status)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        // Stops at the first VmHWM line. If there is none, or the file cannot be opened, the
        // result is -1.
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}
