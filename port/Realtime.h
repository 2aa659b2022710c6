// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Asks for the real-time scheduling class (SCHED_FIFO) and keeps the program's memory
// in RAM, so that timed writes are not held up by other programs or by paging. Must
// come before the privileges are dropped: an ordinary user may not ask for it. Returns
// "" when granted, else a line saying what was refused (the run goes on without).
std::string requestRealtimeScheduling();

// The priority of a real-time sampler: above every ordinary process, below the
// kernel's own interrupt threads (50).
constexpr int REALTIME_PRIORITY = 20;

// For --realtime, while the process still holds its privileges: locks every page it
// has (and every later one, where the locked-memory limit can be raised). With
// thisThread, the calling thread (and every thread it starts) takes SCHED_FIFO now;
// without, the real-time priority limit is raised so that a thread started later may
// take it without privileges. False with one line saying what was refused and what
// to do; then nothing is changed.
bool enterRealtime(bool thisThread, std::string& error);

// The calling thread takes SCHED_FIFO, as EnterRealtime allowed. False with the reason.
bool useRealtimePriority(std::string& error);

// Whether the calling thread runs in a real-time scheduling class (FIFO or round robin).
bool runsRealtime();
