// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every check of the guest program shares: the report lines the host reads
// ("CHECK <name> PASS|FAIL ...", "FIGURE <name> <value>"), the traffic helpers and the
// values the checks leave on the chips.

#include "port/PortSession.h"
#include "port/RecordingPort.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

constexpr uid_t NOBODY = 65534;
constexpr gid_t LP_GROUP = 7; // Debian's group lp, which owns /dev/parport*
constexpr std::uint8_t CONTROL_IDLE = 0x0C; // init high, select-in set, nothing else
constexpr std::uint8_t BIT5 = 0x20;

using Traffic = std::vector<PortAccess>;

void check(const std::string& name, bool ok, const std::string& details = {});
// The failed checks of this process so far.
int FailureCount();
// On a mismatch both sequences go to the console: that is the whole diagnosis.
void CheckTraffic(const std::string& name, const Traffic& actual, const Traffic& expected);

std::string hex(unsigned value);
std::string Bases(const std::vector<PortAddress>& bases);
// The bases of the session's port table, in table order.
std::vector<PortAddress> TableOf(const PortSession& session);
PortAccess R(PortAddress address, std::uint8_t value);
PortAccess W(PortAddress address, std::uint8_t value);
// The accesses to one address, in order.
Traffic At(const Traffic& traffic, PortAddress address);
PortAddress Control(PortAddress base);
// A different value per chip, so that a mixed-up address cannot pass.
std::uint8_t KnownData(PortAddress base);

// The fields of /proc/self/status, values trimmed.
std::map<std::string, std::string> ProcessStatus();

// Runs body in a child of init and checks that it ended with no failed check. Each case
// runs so, forked before anyone holds a grant (fork would pass it on), while init keeps
// the root it needs to power off.
void RunAsChild(const char* name, const std::function<void()>& body);
