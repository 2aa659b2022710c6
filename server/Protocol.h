// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// The line protocol of kelvaro serve. Its version goes up whenever an answer a client
// may rely on changes; new requests or new keys at the end of a line do not change it.
constexpr int PROTOCOL_VERSION = 1;

// A longer request line is refused whole: nothing the protocol asks needs more.
constexpr std::size_t MAX_REQUEST_BYTES = 512;

constexpr std::int64_t DEFAULT_PULSE_WIDTH_NS = 8'000'000;
constexpr std::int64_t DEFAULT_WATCH_INTERVAL_NS = 1'000'000;
// A watch takes a second at most to notice it is no longer wanted.
constexpr std::int64_t MAX_WATCH_INTERVAL_NS = 1'000'000'000;
