// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuestReport.h"


#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Counts the failed checks in this process, from its start or from RunAsChild's reset in a child.
int s_failures = 0;

} // namespace

void check(const std::string& name, bool ok, const std::string& details)
{
    // Each check prints one line, "CHECK name PASS" or "CHECK name FAIL", followed by a space and
    // the details when there are any.
    std::printf("CHECK %s %s%s%s\n", name.c_str(), ok ? "PASS" : "FAIL", details.empty() ? "" : " ",
                details.c_str());
    if (!ok)
        ++s_failures;
}

int FailureCount()
{
    return s_failures;
}

void CheckTraffic(const std::string& name, const Traffic& actual, const Traffic& expected)
{
    const bool same = actual == expected;
    check(name, same, std::to_string(actual.size()) + " accesses");
    // On a mismatch both lists are printed in full, one access per line, so the first line that
    // differs can be found by eye.
    if (same)
        return;
    for (const PortAccess& access : expected)
        std::printf("  expected %s\n", formatAccess(access).c_str());
    for (const PortAccess& access : actual)
        std::printf("  actual   %s\n", formatAccess(access).c_str());
}

std::string hex(unsigned value)
{
    char text[8];
    // The buffer holds "0x" and up to four hex digits, with at least two digits, so 0x5 prints as
    // 0x05 and 0x378 as 0x378.
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string Bases(const std::vector<PortAddress>& bases)
{
    std::string text;
    for (PortAddress base : bases)
        text += hex(base) + " ";
    return text;
}

std::vector<PortAddress> TableOf(const PortSession& session)
{
    std::vector<PortAddress> bases;
    for (int i = 0; i < session.portCount(); ++i)
        bases.push_back(session.portAt(i).base);
    return bases;
}

PortAccess R(PortAddress address, std::uint8_t value)
{
    return {PortAccess::Read, address, value};
}

PortAccess W(PortAddress address, std::uint8_t value)
{
    return {PortAccess::Write, address, value};
}

Traffic At(const Traffic& traffic, PortAddress address)
{
    Traffic only;
    for (const PortAccess& access : traffic)
        if (access.address == address)
            only.push_back(access);
    return only;
}

PortAddress Control(PortAddress base)
{
    return static_cast<PortAddress>(base + CONTROL_REGISTER);
}

std::uint8_t KnownData(PortAddress base)
{
    // The two bytes are bitwise complements, so the chip at 0x378 holds a different pattern from
    // the others.
    return base == 0x378 ? 0x5A : 0xA5;
}

std::map<std::string, std::string> ProcessStatus()
{
    std::map<std::string, std::string> fields;
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // The value is everything after the first colon, trimmed of spaces and tabs at both ends;
        // lines without a colon are skipped, and a repeated key keeps its last value.
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        fields[line.substr(0, colon)] = value;
    }
    return fields;
}

void RunAsChild(const char* name, const std::function<void()>& body)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        s_failures = 0; // count only this case's findings
        body();
        std::fflush(stdout);
        // _exit skips stdio flushing, hence the flush above; the count is capped at 100 because
        // only the low 8 bits of an exit code survive, and 256 failures would otherwise read as 0.
        _exit(std::min(s_failures, 100));
    }
    int status = 0;
    const bool reaped = child > 0 && waitpid(child, &status, 0) == child;
    // The parent records one check for the whole child, which passes only on a normal exit with
    // code 0; the child's own failures stay out of this process's count.
    check(std::string(name) + "-process", reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "wait status " + std::to_string(status));
}
