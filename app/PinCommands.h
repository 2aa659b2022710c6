// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecoderRequest.h"
#include "pins/PinNames.h"
#include "recording/PinRecorder.h"
#include "pins/PinSettings.h"
#include "port/PortDiscovery.h"
#include "capture/Trigger.h"
#include "port/PortSession.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// get, set and watch: the pins from a shell, without a window or a display.
enum class PinCommandKind { None, Get, Set, Watch };

struct PinCommand {
    PinCommandKind kind = PinCommandKind::None;
    bool json = false;
    std::vector<PinSetting> settings; // in the order given
    ByteSettings bytes;               // set data=, control=
    bool bytesWatch = false;          // watch --bytes: a line per register, not per pin
    bool input = false;               // watch --input: the data lines turned to input first
    std::int64_t intervalNs = 1'000'000;
    std::int64_t durationNs = 0; // 0: until stopped; with a trigger, from the trigger
    std::int64_t maxGapNs = 1'000'000;
    bool maxGapGiven = false; // else the decoders' own limit, when shorter
    std::int64_t timeUnitNs = 1000; // of a VCD
    std::optional<Trigger> trigger;
    std::optional<Trigger> stopTrigger;
    std::int64_t preNs = 0;
    std::vector<DecoderRequest> decoders; // watch --decode: annotations instead of pin lines
    std::string recordPath;      // empty: no recording
    RecordFormat recordFormat = RecordFormat::Vcd;
    bool force = false;
};

// The parts of the command line that concern the commands, as given.
struct PinCommandArguments {
    QStringList positional;
    bool json = false;
    std::optional<QString> interval;
    std::optional<QString> duration;
    std::optional<QString> vcd;
    std::optional<QString> csv;
    bool force = false;
    bool bytes = false;
    bool input = false;
    bool verbose = false;
    std::optional<QString> maxGap;
    std::optional<QString> timescale;
    std::optional<QString> trigger;
    std::optional<QString> stopTrigger;
    std::optional<QString> pre;
    QStringList decode; // every --decode, in order
};

// Fills command; returns one line saying what is wrong, or nothing. Touches no port.
// A first word that is not get, set or watch leaves the kind None.
QString parsePinCommand(const PinCommandArguments& arguments, PinCommand& command);

// "1us", "100ns", "10ns", "1ns" (any case): the time unit of a VCD or of decoding.
bool parseVcdTimescale(const QString& text, std::int64_t& ns);

// Runs a command on the session's backend and returns the exit status. Only the
// registers the command needs are touched: get and watch only read, set reads and
// writes the registers of the pins it is given, once each.
int runPinCommand(PortSession& session, const PinCommand& command, const PinNames& names);

// The port a command (and the self-test) uses: the one named with --port, else the
// kernel's list, else the first classic address that answers. Reads only: a command
// must never write a pin it was not told to.
ReadOnlyPortChoice chooseCommandPort(PortSession& session);
// Whether the choice found a port; if not, says so on standard error, with what that
// means for the run after a semicolon when given ("nothing tested").
bool commandPortFound(const ReadOnlyPortChoice& choice, const char* consequence = nullptr);
