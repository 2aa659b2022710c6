// SPDX-License-Identifier: GPL-3.0-or-later
#include "DecodeRate.h"

#include "decode/DecoderLibrary.h"
#include "decode/LiveDecoder.h"
#include "decode/PinStreamDecoder.h"

#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// Changes per second of processor time across all threads, not wall time.
constexpr double GOAL_CHANGES_PER_SECOND = 200'000;

using Changes = std::vector<std::pair<std::int64_t, PinLevels>>;

struct Signal {
    PinLevels initial;
    Changes changes;
    std::int64_t endNs;
};

// SPI mode 0 on pins 2 (clock), 3 (data), 4 (select), a bit every bitNs, bytes that
// count up, select low throughout: some 2.5 changes a bit.
Signal spiSignal(double seconds, std::int64_t bitNs)
{
    // Starts with pin 4 high. The first change, at 10 us, drops every pin, and pin 4 never rises
    // again.
    Signal s{pinBit(4), {}, std::int64_t(seconds * 1e9)};
    PinLevels levels = 0;
    std::int64_t t = 10'000;
    s.changes.emplace_back(t, levels);
    // Bytes are added while 16 bits of room remain before endNs. Only the low 8 bits of byte are
    // sent, so the counter wraps in what it shows.
    for (unsigned byte = 0; t < s.endNs - 16 * bitNs; ++byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const PinLevels data = (byte >> bit) & 1 ? pinBit(3) : 0;
            // Data changes only when the bit differs. It lands at the same time as the previous
            // clock fall, giving two entries with one timestamp. With bitNs 4000, the clock rises
            // at t+2000 and falls at t+4000.
            if ((levels & pinBit(3)) != data) {
                levels = (levels & ~pinBit(3)) | data;
                s.changes.emplace_back(t, levels);
            }
            s.changes.emplace_back(t + bitNs / 2, levels | pinBit(2));
            s.changes.emplace_back(t + bitNs, levels);
            t += bitNs;
        }
    }
    return s;
}

// 8N1 on pin 11, bytes 0x55 back to back: an edge at every bit.
Signal uartSignal(double seconds, int baud)
{
    // The line idles high.
    Signal s{pinBit(11), {}, std::int64_t(seconds * 1e9)};
    const double bitNs = 1e9 / baud;
    double t = 10'000;
    PinLevels levels = pinBit(11);
    while (t < double(s.endNs) - 12 * bitNs) {
        for (int bit = 0; bit < 10; ++bit) {
            // Bit 0 is the start bit (low), bit 9 the stop bit (high), and bits 1..8 are 0x55
            // least significant first: 1,0,1,0,1,0,1,0. A frame therefore alternates 0,1,0,...,1,
            // so 115200 baud gives about 115,200 changes a second.
            const bool high = bit == 0 ? false : bit == 9 ? true : ((0x55 >> (bit - 1)) & 1);
            const PinLevels now = high ? pinBit(11) : 0;
            if (now != levels)
                s.changes.emplace_back(std::int64_t(t + bit * bitNs), levels = now);
        }
        t += 10 * bitNs;
    }
    return s;
}

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Outcome {
    double seconds = 0;    // of processor time, all threads: what the decoding costs
    double wallSeconds = 0; // on this machine as it was, other work included
    std::uint64_t annotations = 0;
    std::uint64_t notDecoded = 0;
    int lines = 0;
};

Outcome decode(DecoderBackend& backend, const char* request, const Signal& signal, std::size_t maxQueued)
{
    DecoderRequest parsed;
    DecoderPlan plan;
    std::string error;
    if (!parseDecoderRequest(request, parsed, error) || !planDecoder(backend, parsed, plan, error)) {
        std::fprintf(stderr, "%s: %s\n", request, error.c_str());
        // After a parse or plan failure the outcome is all zeros, which yields a rate of 0 and a
        // Missed row.
        return {};
    }
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    // Process CPU time includes the decoder's own threads as well as this one.
    const double cpuStart = processCpuSeconds();
    {
        LiveDecoder live(
            backend, {plan}, 1000, [&](const std::vector<Annotation>& some) { outcome.annotations += some.size(); },
            [&](const std::string&, bool) { ++outcome.lines; }, maxQueued);
        live.begin(0, signal.initial);
        for (const auto& [ns, levels] : signal.changes)
            live.change(ns, levels);
        live.end(signal.endNs);
        live.waitUntilDone();
        outcome.notDecoded = live.changesNotDecoded();
    }
    outcome.seconds = processCpuSeconds() - cpuStart;
    outcome.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

} // namespace

std::vector<ReportRow> DecodeRows(const DecodeSettings& settings)
{
    std::string error;
    DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
    DecoderBackend* backend = DecoderLibrary::backend(error);
    if (!backend)
        return {{"decoding", error, "", ReportRow::Missed}};
    std::vector<ReportRow> rows;
    const struct {
        const char* figure;
        const char* request;
        Signal signal;
    } cases[] = {
        {"decoding spi, 4 us bits", "spi:clk=2:mosi=3:cs=4", spiSignal(settings.seconds, 4'000)},
        {"decoding uart, 115200 baud", "uart:rx=11:baudrate=115200", uartSignal(settings.seconds, 115'200)},
        {"decoding uart, 230400 baud", "uart:rx=11:baudrate=230400", uartSignal(settings.seconds, 230'400)},
    };
    for (const auto& c : cases) {
        // A queue of 1<<22, or 4,194,304, changes.
        const Outcome o = decode(*backend, c.request, c.signal, 1u << 22);
        // The rate is changes over CPU seconds: 1,000,000 changes in 2 s of CPU gives 500,000/s.
        const double rate = o.seconds > 0 ? double(c.signal.changes.size()) / o.seconds : 0;
        const bool ok = rate >= GOAL_CHANGES_PER_SECOND && o.notDecoded == 0 && o.annotations > 0;
        rows.push_back({c.figure,
                        Format("%.0f changes/s (%zu in %.2f s CPU, %.2f s)", rate, c.signal.changes.size(), o.seconds,
                               o.wallSeconds),
                        Format(">= %.0f/s", GOAL_CHANGES_PER_SECOND), ok ? ReportRow::Met : ReportRow::Missed});
        // The signal's own rate over its length, compared with the decoding rate to say whether
        // live decoding would keep up.
        const double signalRate = double(c.signal.changes.size()) / settings.seconds;
        rows.push_back({"  its signal, live", Format("%.0f changes/s: %s", signalRate, rate >= signalRate ? "keeps up" : "falls behind"),
                        "", ReportRow::Info});
    }
    // A queue of 1000 changes, handed 100 times as many at once: the decoder cannot
    // keep up, and says so.
    const Signal burst = spiSignal(0.05, 1'000);
    const Outcome o = decode(*backend, "spi:clk=2:mosi=3:cs=4", burst, 1000);
    // Both are needed: changes dropped, and at least one line reported through the callback.
    const bool said = o.notDecoded > 0 && o.lines > 0;
    rows.push_back({"falling behind is said",
                    Format("%llu of %zu not decoded, %d line%s", static_cast<unsigned long long>(o.notDecoded),
                           burst.changes.size(), o.lines, o.lines == 1 ? "" : "s"),
                    "said, never silent", said ? ReportRow::Met : ReportRow::Missed});
    // Edges a minute apart at 1 ns: the steady stretches are passed on shortened.
    for (const char* request : {"parallel:d0=2", "spi:clk=2:mosi=3:cs=4", "uart:rx=2:baudrate=9600"}) {
        DecoderRequest parsed;
        DecoderPlan plan;
        if (!parseDecoderRequest(request, parsed, error) || !planDecoder(*backend, parsed, plan, error)) {
            rows.push_back({"sparse 1 ns recording", error, "", ReportRow::Missed});
            continue;
        }
        constexpr std::int64_t MINUTE = 60'000'000'000;
        const auto start = std::chrono::steady_clock::now();
        PinStreamDecoder decoder(*backend, plan, 1);
        // Begins with pins 2 and 4 high. Odd i leaves only pin 4 high and even i restores both, so
        // pin 2 flips once a minute four times before the end at 5 min.
        bool ok = decoder.begin(0, pinBit(2) | pinBit(4));
        for (int i = 1; i <= 4; ++i)
            ok = ok && decoder.change(i * MINUTE, (i % 2) ? pinBit(4) : pinBit(2) | pinBit(4));
        ok = ok && decoder.end(5 * MINUTE);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Met only when every call succeeded and the whole run took under 1 s of wall time.
        rows.push_back({Format("decoding 5 min at 1 ns, edges a minute apart: %s", request),
                        Format("%.3f s, %llu samples", seconds, static_cast<unsigned long long>(decoder.samplesSent())),
                        "< 1 s", ok && seconds < 1 ? ReportRow::Met : ReportRow::Missed});
    }
    return rows;
}
