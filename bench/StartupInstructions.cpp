// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupInstructions.h"

#include "ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

// Under valgrind the program runs some fifty times slower.
constexpr int COUNT_TIMEOUT_MS = 180000;

// callgrind's "totals: N" line, or -1.
double TotalsOf(const std::string& path)
{
    // Returns -1 when the file cannot be opened, so a missing callgrind output reads the same as a
    // failed count.
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return -1;
    double totals = -1;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        long long count = 0;
        // Only a line that starts with the literal "totals: " followed by an integer matches. When
        // several lines match, the last one wins.
        if (std::sscanf(line, "totals: %lld", &count) == 1)
            totals = static_cast<double>(count);
    }
    std::fclose(file);
    return totals;
}

} // namespace

std::string ValgrindProgram()
{
    const char* path = std::getenv("PATH");
    // With PATH unset, only /usr/bin is searched. Otherwise folders are tried in PATH order and
    // the first executable valgrind is returned.
    std::stringstream folders(path ? path : "/usr/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/valgrind";
        // An empty PATH entry, as in "a::b", is skipped rather than tried as "/valgrind".
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

double StartupInstructions(const Contender& contender, const char* probeDir)
{
    const std::string valgrind = ValgrindProgram();
    if (valgrind.empty())
        return -1;
    // mkstemp replaces the six X's with a unique suffix and creates the file. Only its name is
    // needed, for callgrind to write to, so the descriptor is closed at once.
    char pattern[] = "/tmp/kelvaro_bench_count-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0)
        return -1;
    close(fd);
    const std::string out = pattern;
    double totals = -1;
    {
        ChildProcess child(contender.program, contender.arguments, probeDir,
                           {valgrind, "--tool=callgrind", "--callgrind-out-file=" + out}, true);
        // The count is read only when the wait returns 0. Any other result leaves -1.
        if (child.WaitForExit(COUNT_TIMEOUT_MS) == 0)
            totals = TotalsOf(out);
    }
    std::filesystem::remove(out);
    return totals;
}
