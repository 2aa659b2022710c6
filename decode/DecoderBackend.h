// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecoderInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The seam between the program and the decoder library: implemented by a small
// module that links the library (and with it Python), loaded on first use only.
// The module is built with the program, so C++ types may cross it.

// One decoder of a stack, as the library is to run it.
struct DecoderSetup {
    std::string decoder;                      // "spi"
    std::map<std::string, int> channels;      // channel id -> bit in a sample
    std::map<std::string, std::string> options; // option id -> value, checked against its kind
};

struct RawAnnotation {
    std::uint64_t startSample = 0;
    std::uint64_t endSample = 0;
    int decoder = 0;         // its index in the stack
    int annotationClass = 0; // index into DecoderInfo::classes
    std::string text;        // the longest of its texts
};

// One stack of decoders fed with samples. Not for two threads at a time.
class DecoderRun {
public:
    virtual ~DecoderRun() = default;
    // count samples from startSample on, unitSize bytes each, following the last
    // sent without a hole. False with a reason when a decoder failed; the run is of
    // no further use then.
    virtual bool send(std::uint64_t startSample, const std::uint8_t* samples, std::size_t count,
                      std::string& error) = 0;
};

class DecoderBackend {
public:
    using AnnotationHandler = std::function<void(const RawAnnotation&)>;

    virtual ~DecoderBackend() = default;
    // The installed decoders' ids, sorted, without loading any.
    virtual std::vector<std::string> decoderIds() = 0;
    // Loads a decoder and says what it takes; false with a reason.
    virtual bool describe(const std::string& id, DecoderInfo& info, std::string& error) = 0;
    // A stack: the first decoder reads the samples, each further one what the one
    // before it puts out. onAnnotation is called during send(), but on a thread of the
    // library's own (it runs each stack on one) while send() waits: the handler takes
    // no lock that send()'s caller holds, and what it stores is the caller's to read
    // once send() returns. PinStreamDecoder collects them so; they are handed on from
    // the thread that feeds it (LiveDecoder's, TimelineDecoders', or decode's main one).
    virtual std::unique_ptr<DecoderRun> start(const std::vector<DecoderSetup>& stack, std::uint64_t samplerate,
                                              unsigned unitSize, AnnotationHandler onAnnotation,
                                              std::string& error) = 0;
    // The library's own report of what went wrong since the last start or call, in
    // full (a Python traceback); the reasons given above are its one-line forms.
    virtual std::string takeDetails() { return {}; }
};

// What the module exports: the one backend of the process, or nullptr with a reason.
extern "C" {
using KelvaroDecoderBackendEntry = DecoderBackend* (*)(std::string* error);
}
#define KELVARO_DECODER_BACKEND_ENTRY "kelvaroDecoderBackend"
