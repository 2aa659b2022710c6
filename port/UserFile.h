// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Result.h"

#include <cstddef>
#include <string>
#include <string_view>

// Reads a small file the user named (names, plug): only a regular file, never more
// than maxBytes. The open does not wait (a FIFO without a writer, a device), so a
// wrong name can never hang the program. Fails with why ("not a regular file",
// "larger than 64 KiB", the system's reason) when it cannot be used.
Result<std::string> readUserFile(const std::string& path, std::size_t maxBytes);

// Text without a UTF-8 byte order mark at its start.
std::string_view withoutByteOrderMark(std::string_view text);
