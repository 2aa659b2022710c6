// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordDecode.h"

#include "GuestProgram.h"
#include "GuestReport.h"
#include "KernelDriverChecks.h"

#include "port/AccessChoice.h"
#include "port/IoPortBackend.h"
#include "sim/PatternPlayer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char RECORDING[] = "/tmp/record.vcd";

// Pins 2-9 are data bits 0-7.
std::uint8_t DataOf(PinLevels levels)
{
    return static_cast<std::uint8_t>(levels >> 2);
}

void SleepNs(std::int64_t ns)
{
    timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool Granted(const std::string& name, PortAddress base)
{
    const PortPermissionResult granted = requestPortPermission(std::vector<IoWindow>{{base, 3}});
    check(name + "-granted", granted.outcome == PortPermission::Granted, granted.message);
    return granted.outcome == PortPermission::Granted;
}

// Waits until the recorder has printed the data register's change from one value to
// the next (watch --bytes: "... data 0x04->0x05"); false after seconds without a line.
bool Seen(int pipe, std::string& text, std::uint8_t from, std::uint8_t to, int seconds)
{
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, " data 0x%02X->0x%02X\n", from, to);
    for (;;) {
        if (const std::size_t at = text.find(wanted); at != std::string::npos) {
            text.erase(0, at + std::strlen(wanted));
            return true;
        }
        pollfd ready{pipe, POLLIN, 0};
        char buffer[4096];
        const ssize_t got = poll(&ready, 1, seconds * 1000) > 0 ? read(pipe, buffer, sizeof buffer) : 0;
        if (got == 0)
            return false;
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The simulated SPI device's waveform, stepped a half bit at a time. Each new level
// waits until the recorder has printed it: however slow the emulation, or the host
// under it, no change can be lost, so what the decoder reads is decided by the bytes
// alone. The half bit only keeps the changes apart in the recording's time.
void PlayFrames(PortAddress base, std::int64_t halfNs, const std::vector<std::vector<std::uint8_t>>& frames,
                int recorder)
{
    if (!Granted("record-player", base))
        return;
    IoPortBackend io;
    const auto atZero = [] { return std::int64_t{0}; }; // levelsAt() then takes time from the cycle's start
    std::uint8_t last = io.in(base);
    std::string text;
    int changes = 0;
    for (const std::vector<std::uint8_t>& frame : frames) {
        const PatternPlayer player = PatternPlayer::spi(frame, 2 * halfNs, RECORDED_SPI_CLK_PIN, RECORDED_SPI_MOSI_PIN,
                                                        RECORDED_SPI_CS_PIN, atZero);
        // Its cycle: four bit times with chip select high, nine a byte, eight after.
        const std::int64_t halves = 2 * (4 + 9 * static_cast<std::int64_t>(frame.size()) + 8);
        for (std::int64_t half = 0; half < halves; ++half) {
            const std::uint8_t data = DataOf(player.levelsAt(half * halfNs));
            if (data != last) {
                io.out(base, data);
                if (!Seen(recorder, text, last, data, 10)) {
                    check("record-change-seen", false,
                          "the recorder printed no change from " + hex(last) + " to " + hex(data) + " within 10 s");
                    return;
                }
                last = data;
                ++changes;
            }
            SleepNs(halfNs);
        }
    }
    std::printf("PLAYED %zu frames, %d changes of the data register, each seen by the recorder\n", frames.size(),
                changes);
}

// Chip select high, clock low, before the recorder starts: nothing to decode yet.
void Idle(PortAddress base)
{
    if (!Granted("record-idle", base))
        return;
    IoPortBackend io;
    io.out(base, DataOf(pinBit(RECORDED_SPI_CS_PIN)));
}

// The console carries the recording to the host, a line at a time.
bool PrintRecording()
{
    std::ifstream file(RECORDING);
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        std::printf("VCD %s\n", line.c_str());
        ++lines;
    }
    return lines > 0;
}

} // namespace

void RecordSpiThroughPpdev(PortAddress base, double halfBitMs, const std::vector<std::vector<std::uint8_t>>& frames)
{
    std::vector<KernelPort> listed;
    if (!KernelListsChips({base}, listed) || !LoadPpdev(listed))
        return;
    mkdir("/tmp", 01777);
    RunAsChild("record-idle", [base] { Idle(base); });

    // Every level is held until the recorder has seen it (see PlayFrames), so no stretch
    // without a sample can hide a change: the gap limit is put out of reach, and the
    // decoders on the host read the recording whole.
    const std::int64_t halfNs = std::llround(halfBitMs * 1e6);
    const std::string port = "--port=" + hex(base).substr(2);
    const std::string vcd = std::string("--vcd=") + RECORDING;
    int pipe = -1;
    const pid_t watch = StartProgram({"watch", port.c_str(), "--access=ppdev", "--interval=0", "--max-gap=10s",
                                      "--bytes", vcd.c_str()},
                                     false, pipe, false, true);
    if (watch < 0) {
        check("record-watch-started", false);
        return;
    }
    std::string text = ReadUntil(pipe, "port " + hex(base) + "\n", 60);
    const bool started = text.find("port " + hex(base) + "\n") != std::string::npos;
    check("record-watch-started", started, text.substr(0, 400));
    // Through ppdev: the kernel names the command's claim as the port's holder.
    std::string holders;
    for (const KernelPort& listedPort : listed)
        if (listedPort.base == base)
            for (const std::string& holder : portHolders("/proc/sys/dev/parport", listedPort.index))
                holders += holder + " ";
    check("record-through-ppdev", holders.starts_with("ppdev"), holders.empty() ? "nobody holds the port" : holders);
    // Played by a child: it takes the direct I/O grant, which the recorder must not inherit.
    if (started)
        RunAsChild("record-player", [&] { PlayFrames(base, halfNs, frames, pipe); });
    kill(watch, SIGTERM); // as Ctrl-C: the recording is closed, the summary printed
    text += ReadUntil(pipe, "", 30);
    close(pipe);
    const int status = WaitStatus(watch, 30);
    const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find(" samples in ") != std::string::npos;
    // Its summary (edges, gaps, the longest stretch) goes to the console for the log.
    check("record-watch-ended", ended,
          "status " + std::to_string(status) + ": " + text.substr(text.size() - std::min<std::size_t>(text.size(), 600)));
    check("record-printed", PrintRecording(), RECORDING);
}
