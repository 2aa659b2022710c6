// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program itself in the emulated PC: /kelvaro with its shared libraries and Qt's
// offscreen platform plugin, copied into the initrd by run_guest.sh.

#include <string>
#include <sys/types.h>
#include <vector>

// Starts /kelvaro with the given arguments, on Qt's offscreen platform or with no
// display at all, as the user in group lp or as root; its standard error comes back
// through errorPipe. -1 when it could not be started.
// With outputToo, standard output comes back through the same pipe.
pid_t StartProgram(const std::vector<const char*>& arguments, bool display, int& errorPipe,
                   bool asUserInGroupLp = true, bool outputToo = false);

// Reads what the program writes to standard error until the text holds `until` or the
// program ends; gives up after `seconds`.
std::string ReadUntil(int fd, const std::string& until, int seconds);

// The wait status of the child, or -1 (and the child killed) after `seconds`.
int WaitStatus(pid_t child, int seconds);
