// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecoderRequest.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class DecoderBackend;

// kelvaro decode FILE --decode=DECODER:CHANNEL=PIN...: a recording Kelvaro wrote (VCD
// or CSV), read through protocol decoders, one line per annotation. --decode=list
// lists the decoders installed, with their channels and options.
struct DecodeCommand {
    bool requested = false;
    bool list = false;
    std::string file;
    std::vector<DecoderRequest> requests;
    std::int64_t unitNs = 0; // 0: the file's own
    bool verbose = false;    // a decoder's failure in full after its line
    // Started as root and run as the invoking user (uid) from before the file is opened.
    std::optional<uid_t> readsAs;
};

// The --decode values: decoders in their form (not yet checked against the library),
// or "list". One line saying what is wrong, or nothing.
QString parseDecodeOptions(const QStringList& values, std::vector<DecoderRequest>& requests, bool& list);

// positional holds the command word and what follows it; touches no file.
QString parseDecodeCommand(const QStringList& positional, const QStringList& decodeValues,
                           const std::optional<std::int64_t>& unitNs, DecodeCommand& command);

// The requests checked against the decoder library (loaded now), labelled; false with
// one line. backend is the library's.
bool planDecoders(const std::vector<DecoderRequest>& requests, std::vector<DecoderPlan>& plans,
                  DecoderBackend*& backend, std::string& error);

// Runs it; returns the exit status: 0 done, 1 a file that cannot be read, 2 a decoder
// that does not exist, does not fit its channels and options, or failed.
int runDecodeCommand(const DecodeCommand& command);
