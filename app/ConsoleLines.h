// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>

// A line of the program's own about how a command goes, after "kelvaro: ", so that
// it stands apart from the command's output: standard error unless told otherwise.
inline void tellLine(const std::string& line, std::FILE* stream = stderr)
{
    std::fprintf(stream, "kelvaro: %s\n", line.c_str());
}
