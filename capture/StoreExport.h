// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortAccess.h"

#include <cstdint>
#include <string>

class CaptureStore;
class PinRecorder;

// Writes what a store holds from fromNs to toNs through a recorder, as if it had been
// recording then: the levels at fromNs, every change and gap in between (a gap only
// partly inside is cut at the span's ends), times counted from fromNs. False with the
// recorder's reason when the file failed, or when the store holds nothing there.
bool exportStore(const CaptureStore& store, std::int64_t fromNs, std::int64_t toNs, PinRecorder& recorder,
                 PortAddress base, std::string& error);
