// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProcessCost.h"

// Instructions a program runs from its start to its first drawn window, counted by
// valgrind's callgrind: the same on every run, where start-up times on a shared
// machine wander. Negative when valgrind is not installed or the count failed.
double StartupInstructions(const Contender& contender, const char* probeDir);

// Where valgrind is, or empty.
std::string ValgrindProgram();
