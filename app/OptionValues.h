// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/ValueText.h"

#include <QString>
#include <cstdint>

// The grammar of text/ValueText for the command line's values: each returns the one
// line that names the option and says why its value is refused, or nothing.
QString readTimeOption(const QString& option, const QString& text, const TimeRule& rule, std::int64_t& ns);
QString readByteOption(const QString& option, const QString& text, std::uint8_t& value, const char* noun = "a byte");
