// SPDX-License-Identifier: GPL-3.0-or-later
// What Kelvaro costs while it runs: the poll tick in process, then the whole
// program against a bare Qt dialog (the floor) and one with its menu bar. Prints one
// line per figure with its goal; exits with 1 if any goal is missed. See README.md.

#include "CaptureCost.h"
#include "CaptureGaps.h"
#include "CaptureTruth.h"
#include "DecodeRate.h"
#include "EmulatedWatch.h"
#include "ProcessCost.h"
#include "PulseWidth.h"
#include "Report.h"
#include "ServeLatency.h"
#include "OpenCost.h"
#include "StartupInstructions.h"
#include "TickCost.h"
#include "WatchCost.h"
#include "WindowDecoders.h"

#include <QApplication>
#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Which figure groups run, and the settings each one gets. Every flag starts true, so a run with
// no arguments measures everything. Each --X-only switch below clears the other groups' flags.
struct Options {
    int ticks = 20000;
    bool processes = true;
    bool watch = true;
    // Only --emulated-only clears this flag. main runs the simulated watch figures only when both
    // this and watch are set, but runs the emulated ones on watch alone.
    bool simulatedWatch = true;
    bool tickFigures = true;
    bool pulses = true;
    // main skips the pulse figures when this is zero or negative, so "--pulses 0" turns them off
    // without an -only switch.
    int pulseCount = 1000;
    bool capture = true;
    bool captureGaps = true;
    CaptureGapSettings gapSettings;
    bool decoding = true;
    bool truth = true;
    CaptureTruthSettings truthSettings;
    bool serve = true;
    bool open = true;
    OpenSettings openSettings;
    ServeSettings serveSettings;
    ProcessSettings process;
    DecodeSettings decodeSettings;
    WatchSettings watchSettings;
    EmulatedWatchSettings emulated;
    CaptureSettings captureSettings;
};

// Prints the usage text and never returns. With status 0, which comes from --help, the text goes
// to stdout. With the default 2, used for bad or missing arguments, it goes to stderr.
[[noreturn]] void Usage(int status = 2)
{
    std::fputs("usage: kelvaro_bench [--ticks N] [--rounds N] [--seconds S] [--starts N] [--ticks-only | --process-only | --watch-only | --emulated-only | --pulse-only | --capture-only | --gaps-only | --decode-only | --truth-only | --serve-only]\n"
               "                     [--watch-seconds S] [--memory-seconds S] [--emulated-rounds N]\n"
               "  --ticks N     poll ticks per tick figure (at least 10000; default 20000)\n"
               "  --rounds N    idle rounds, each starting the programs afresh (default 6)\n"
               "  --seconds S   measured idle seconds per program and round (default 5)\n"
               "  --starts N    start-up runs per program (default 9)\n"
               "  --ticks-only  skip the runs of the whole program and of the watch command\n"
               "  --process-only  only the whole program against the floors: idle CPU, start-up, memory\n"
               "  --watch-only  only the figures of the watch command\n"
               "  --emulated-only  only the watch figures inside the emulated PC (QEMU, direct I/O and ppdev)\n"
               "  --capture-only   only the window's sampler with the timeline open, and sigrok-cli on a 60 s VCD\n"
               "  --gaps-only      only the capture's gaps: store adds, the window's recording against watch's, watch --realtime\n"
               "  --gap-seconds S  seconds of each recording of the gap figures (default 20)\n"
               "  --realtime-seconds S  seconds of watch --realtime (default 60; 0 skips; needs root)\n"
               "  --watch-seconds S   seconds per side and round of the watch figure (default 3)\n"
               "  --memory-seconds S  length of the recordings whose memory is watched (watch, window; default 600; 0 skips)\n"
               "  --emulated-rounds N rounds of the watch figure inside the emulated PC (default 5)\n"
               "  --pulse-only  only the pulse width figures;  --pulses N  pulses per figure (default 1000)\n"
               "  --decode-only only the rates the SPI and UART decoders follow, that falling behind is said, and the window's\n"
               "                click answer with two decoders on the timeline\n"
               "  --truth-only  only whether decoded bytes are true: the sampler's worst hand-off, wrong bytes under load\n"
               "  --serve-only  only the codes from Python: kelvaro serve, ppdev, a process per code;\n"
               "                --serve-codes N  codes through the socket and ppdev (default 1000)\n"
               "  --open-only   only opening recordings: Kelvaro against PulseView on three files;\n"
               "                --open-timeout S  seconds a program may take to open one (default 60)\n",
               status == 0 ? stdout : stderr);
    std::exit(status);
}

// Reads the arguments left to right and sets the fields one at a time. The -only switches only
// ever clear flags, so two of them together leave just the groups that neither clears. For
// example, --watch-only followed by --pulse-only runs neither watch nor pulse figures.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Takes the next argument as this switch's value and steps i past it. A switch at the end
        // with no value goes to Usage. atof gives 0 for text that is not a number, so "--ticks
        // abc" sets 0 and fails the 10000 floor checked at the end.
        auto number = [&] {
            if (!value)
                Usage();
            ++i;
            return std::atof(value);
        };
        // Another figure alone leaves out opening files too.
        const std::size_t length = std::strlen(arg);
        // Any argument ending in "-only", other than --open-only, clears the opening figure,
        // because none of the -only branches below list open. For example, "--watch-only" has
        // length 12, and its last five characters are "-only". The length must be above 5, so a
        // bare "-only" skips this test and falls through to Usage.
        if (length > 5 && !std::strcmp(arg + length - 5, "-only") && std::strcmp(arg, "--open-only") != 0)
            options.open = false;
        if (!std::strcmp(arg, "--open-only"))
            options.tickFigures = options.processes = options.watch = options.pulses = options.capture =
                options.captureGaps = options.decoding = options.serve = false;
        else if (!std::strcmp(arg, "--open-timeout"))
            options.openSettings.timeoutSeconds = number();
        else if (!std::strcmp(arg, "--ticks"))
            options.ticks = static_cast<int>(number());
        else if (!std::strcmp(arg, "--rounds"))
            options.process.idleRounds = static_cast<int>(number());
        else if (!std::strcmp(arg, "--seconds"))
            options.process.idleSeconds = number();
        else if (!std::strcmp(arg, "--starts"))
            options.process.startRuns = static_cast<int>(number());
        else if (!std::strcmp(arg, "--ticks-only"))
            options.processes = options.watch = options.pulses = options.capture = options.captureGaps = options.decoding = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--process-only"))
            options.tickFigures = options.watch = options.pulses = options.capture = options.captureGaps = options.decoding = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--watch-only"))
            options.tickFigures = options.processes = options.pulses = options.capture = options.captureGaps = options.decoding = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--emulated-only"))
            options.tickFigures = options.processes = options.pulses = options.capture = options.captureGaps = options.decoding = options.simulatedWatch = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--pulse-only"))
            options.tickFigures = options.processes = options.watch = options.capture = options.captureGaps = options.decoding = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--decode-only"))
            options.tickFigures = options.processes = options.watch = options.pulses = options.capture = options.captureGaps = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--truth-only"))
            options.tickFigures = options.processes = options.watch = options.pulses = options.capture =
                options.captureGaps = options.decoding = options.serve = false;
        else if (!std::strcmp(arg, "--pulses"))
            options.pulseCount = static_cast<int>(number());
        else if (!std::strcmp(arg, "--capture-only"))
            options.tickFigures = options.processes = options.watch = options.pulses = options.captureGaps = options.decoding = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--gaps-only"))
            options.tickFigures = options.processes = options.watch = options.pulses = options.capture = options.decoding = options.serve = options.truth = false;
        else if (!std::strcmp(arg, "--gap-seconds"))
            options.gapSettings.seconds = number();
        else if (!std::strcmp(arg, "--realtime-seconds"))
            options.gapSettings.realtimeSeconds = number();
        else if (!std::strcmp(arg, "--serve-only"))
            options.tickFigures = options.processes = options.watch = options.pulses = options.capture =
                options.captureGaps = options.decoding = options.truth = false;
        else if (!std::strcmp(arg, "--serve-codes"))
            options.serveSettings.codes = static_cast<int>(number());
        else if (!std::strcmp(arg, "--watch-seconds"))
            options.watchSettings.seconds = options.emulated.seconds = number();
        else if (!std::strcmp(arg, "--emulated-rounds"))
            options.emulated.rounds = static_cast<int>(number());
        else if (!std::strcmp(arg, "--memory-seconds"))
            options.watchSettings.memorySeconds = options.captureSettings.memorySeconds = number();
        else if (!std::strcmp(arg, "--help"))
            Usage(0);
        else
            Usage();
    }
    // Checked once, after every switch is read, so the order of switches does not matter. Ticks
    // must be at least 10000. Rounds, starts and emulated rounds must be at least 1. Idle seconds
    // and watch seconds must be positive. Memory seconds may be 0, which skips those recordings.
    // Values such as --pulses, --gap-seconds and --serve-codes are not checked here.
    if (options.ticks < 10000 || options.process.idleRounds < 1 || options.process.idleSeconds <= 0
        || options.process.startRuns < 1 || options.watchSettings.seconds <= 0 || options.emulated.rounds < 1
        || options.watchSettings.memorySeconds < 0)
        Usage();
    return options;
}

// "AMD EPYC, 2 processors, Qt 6.4.2": what the figures came from.
void PrintMachine()
{
    // Kept when /proc/cpuinfo cannot be opened or has no "model name" line.
    std::string model = "unknown processor";
    if (std::FILE* info = std::fopen("/proc/cpuinfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, info)) {
            // Takes the first "model name" line and stops reading. The text starts two characters
            // past the colon, which skips the colon and the space after it.
            if (const char* colon = std::strchr(line, ':'); colon && !std::strncmp(line, "model name", 10)) {
                model = colon + 2;
                // Drops the newline that fgets keeps. If the value is only a newline,
                // find_last_not_of returns npos, npos + 1 wraps to 0, and the whole string is
                // erased.
                model.erase(model.find_last_not_of("\n") + 1);
                break;
            }
        }
        std::fclose(info);
    }
    // sysconf returns a long, hence %ld. It counts the processors that are online, not all that
    // are installed.
    std::printf("# %s, %ld processors, Qt %s\n", model.c_str(), sysconf(_SC_NPROCESSORS_ONLN), qVersion());
}

} // namespace

int main(int argc, char** argv)
{
    // Parsed before QApplication is built, so --help and bad arguments exit without starting Qt.
    const Options options = ParseOptions(argc, argv);
    // Must be set before QApplication is constructed, because Qt chooses its platform then. The
    // windows the figures show then need no display, and any value already in the environment is
    // replaced.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    PrintMachine();
    std::vector<ReportRow> rows;
    // The header is printed even when every figure group is turned off.
    std::printf("%-38s %-34s %-16s\n", "figure", "measured", "goal");
    // Quiet first, then DataChanged. With tickFigures cleared, the loop stops before measuring
    // either one.
    for (TickKind kind : {TickKind::Quiet, TickKind::DataChanged}) {
        if (!options.tickFigures)
            break;
        // Each row is printed as soon as it is made and also kept, so the exit status can be
        // decided after all figures have run.
        for (const ReportRow& row : TickRows(kind, MeasureTicks(kind, options.ticks))) {
            PrintRow(row);
            rows.push_back(row);
        }
    }

    if (options.processes) {
        // A copy, because options is const and the probe directory, a compile-time constant, is
        // added here.
        ProcessSettings settings = options.process;
        settings.probeDir = KELVARO_PROBE_DIR;
        // The floors as large as the window's first start, which fills most of the screen.
        const QSize size = FirstWindowSize();
        const std::string sizeArgument = "--size=" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        // The order is relied on below: f[0] is Kelvaro, f[1] is the bare floor and f[2] is the
        // floor with its menu bar. contenders[0] and contenders[2] are reused for the instruction
        // counts.
        const std::vector<Contender> contenders = {
            {KELVARO_PROGRAM, {"--simulate"}, true},
            {KELVARO_FLOOR, {sizeArgument}, true},
            {KELVARO_FLOOR, {"--menu-bar", sizeArgument}, true},
        };
        const std::vector<ProcessFigures> f = MeasureProcesses(contenders, settings);
        for (const ReportRow& row : ProcessRows(f[0], f[1], f[2])) {
            PrintRow(row);
            rows.push_back(row);
        }
        // Counted rather than timed, the same on every run: what the start-up times
        // measure, without the machine's wandering.
        const double ours = StartupInstructions(contenders[0], settings.probeDir);
        const double menuFloor = StartupInstructions(contenders[2], settings.probeDir);
        // This ratio is printed but never added to rows, so it cannot change the exit status.
        if (ours > 0 && menuFloor > 0)
            PrintRow(Ratio("  start-up, instructions (callgrind)", ours * 1e-6, menuFloor * 1e-6, "M"));
        else
            std::printf("# start-up instructions not counted: %s\n",
                        ValgrindProgram().empty() ? "valgrind is not installed (Debian package valgrind)"
                                                  : "callgrind did not finish");
    }

    // --emulated-only clears simulatedWatch but keeps watch, so in that mode only the emulated
    // rows below run.
    if (options.watch && options.simulatedWatch) {
        for (const ReportRow& row : WatchRows(KELVARO_PROGRAM, options.watchSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }
    if (options.watch) {
        for (const ReportRow& row : EmulatedWatchRows(options.emulated)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }

    if (options.pulses && options.pulseCount > 0) {
        for (const ReportRow& row : PulseRows(options.pulseCount)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }
    if (options.capture) {
        for (const ReportRow& row : CaptureRows(options.captureSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }
    if (options.captureGaps) {
        for (const ReportRow& row : CaptureGapRows(KELVARO_PROGRAM, options.gapSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }

    if (options.decoding) {
        for (const ReportRow& row : DecodeRows(options.decodeSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
        // Its argument is fixed here and cannot be set from the command line.
        for (const ReportRow& row : WindowDecoderRows(5)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }
    if (options.truth) {
        for (const ReportRow& row : CaptureTruthRows(KELVARO_PROGRAM, options.truthSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }
    if (options.serve) {
        for (const ReportRow& row : ServeRows(KELVARO_PROGRAM, options.serveSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }
    // Cleared by every -only switch except --open-only, through the suffix test in ParseOptions.
    if (options.open) {
        for (const ReportRow& row : OpenRows(KELVARO_PROGRAM, options.openSettings)) {
            PrintRow(row);
            rows.push_back(row);
        }
    }

    // Only Missed rows fail the run, and Info rows never do. Every group has already printed its
    // rows, so the first Missed found here returns 1 without hiding any output.
    for (const ReportRow& row : rows) {
        if (row.verdict == ReportRow::Missed)
            return 1;
    }
    return 0;
}
