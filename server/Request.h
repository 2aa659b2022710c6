// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinSettings.h"
#include "port/Result.h"
#include "server/Protocol.h"

#include <cstdint>
#include <string_view>

// One request of the line protocol, as read from its line.
struct Request {
    enum class Kind { Hello, Ping, Get, Set, Pulse, Watch, Unwatch, Help };
    Kind kind = Kind::Ping;
    int version = 0;                                   // hello: the version the client speaks; 0: not said
    PinRequest pins;                                   // set
    std::uint8_t code = 0;                             // pulse
    std::int64_t widthNs = DEFAULT_PULSE_WIDTH_NS;     // pulse
    std::int64_t intervalNs = DEFAULT_WATCH_INTERVAL_NS; // watch; 0: as fast as the port allows
};

// True for a line that asks nothing and gets no answer: blank, or a comment ("#...").
bool isBlankRequest(std::string_view line);

// Reads one request line (without its line end). A bad one gives one line saying
// what is wrong, naming the request ("pulse: ..."), with what was typed escaped.
Result<Request> parseRequest(std::string_view line);

// "hello, ping, get, set, pulse, watch, unwatch, help"
const char* requestNames();
