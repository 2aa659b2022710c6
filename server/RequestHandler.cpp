// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/RequestHandler.h"

#include "pins/PinMap.h"
#include "port/SteadyClock.h"
#include "text/ValueText.h"
#include "server/AnswerLine.h"

#include <algorithm>
#include <cstdio>

namespace {

// Changes held for the requests' thread at most; a line that flips faster than it
// sends them is counted and told as dropped.
constexpr std::size_t MAX_QUEUED_EVENTS = 1u << 16;

// The member pointer picks one register out of RegisterValues, so sendEvent compares all three in
// one loop.
struct WatchedRegister {
    const char* name;
    std::uint8_t RegisterValues::*value;
    std::uint8_t pinBits; // a change of other bits is no change of the port
};
// In the order the lines come: the data lines first, where the codes are.
constexpr WatchedRegister REGISTERS[] = {
    {"data", &RegisterValues::data, 0xFF},
    {"status", &RegisterValues::status, STATUS_PIN_BITS},
    {"control", &RegisterValues::control, CONTROL_PIN_BITS},
};

// Eight bytes hold "0x", up to five hex digits and the terminator; snprintf cuts anything longer.
std::string hexAddress(PortAddress base)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", base);
    return text;
}

// True when the request writes the whole data register or any single data pin.
bool touchesData(const PinRequest& request)
{
    return request.bytes.data
           || std::any_of(request.pins.begin(), request.pins.end(), [](const PinSetting& s) { return isDataPin(s.pin); });
}

// Every offset other than data and status is named control.
const char* registerName(PortAddress offset)
{
    return offset == DATA_REGISTER ? "data" : offset == STATUS_REGISTER ? "status" : "control";
}

} // namespace

// Starting the pulse thread here keeps its creation out of the first pulse's timing.
RequestHandler::RequestHandler(PortTarget& target, std::string version)
    : m_target(target)
    , m_version(std::move(version))
{
    m_pulseThread.start();
}

RequestHandler::~RequestHandler()
{
    // Both hold this handler in their callbacks.
    m_pulseThread.stop();
    m_target.unwatch();
}

void RequestHandler::log(const std::string& line) const
{
    if (m_log)
        m_log(line);
}

// Answers go nowhere until a channel is set; event lines are sent with event true instead.
void RequestHandler::reply(ClientId client, std::string line)
{
    if (m_channel)
        m_channel->send(client, std::move(line), false);
}

void RequestHandler::refuseLongLine(ClientId client)
{
    reply(client, errorLine("request longer than " + std::to_string(MAX_REQUEST_BYTES)
                            + " bytes; refused, nothing done"));
}

// Called on the requests' thread for each line a client sent. Blank and comment lines get no
// answer; a refused or failed request gets its error at once, while a started pulse is answered
// later through deliver() and finishPulse().
void RequestHandler::handle(ClientId client, std::string_view line)
{
    if (isBlankRequest(line))
        return;
    const Result<Request> parsed = parseRequest(line);
    if (!parsed) {
        reply(client, errorLine(parsed.error()));
        return;
    }
    const Request& request = parsed.value();
    switch (request.kind) {
    case Request::Kind::Hello:
        answerHello(client, request);
        break;
    case Request::Kind::Ping:
        reply(client, AnswerLine("ok ping").addTimes({}, steadyNowNs(), wallNowNs()).text());
        break;
    case Request::Kind::Get:
        answerGet(client);
        break;
    case Request::Kind::Set:
        answerSet(client, request);
        break;
    case Request::Kind::Pulse:
        startPulse(client, request);
        break;
    case Request::Kind::Watch:
        answerWatch(client, request);
        break;
    case Request::Kind::Unwatch:
        // Unwatch answers ok whether or not the client was watching.
        answerUnwatch(client);
        reply(client, "ok unwatch");
        break;
    case Request::Kind::Help:
        reply(client, "ok help protocol=" + std::to_string(PROTOCOL_VERSION) + " requests=hello,ping,get,set,pulse,"
                      "watch,unwatch,help");
        break;
    }
}

void RequestHandler::answerHello(ClientId client, const Request& request)
{
    // Version 0 is a hello without a number and is accepted; any other number must equal
    // PROTOCOL_VERSION.
    if (request.version != 0 && request.version != PROTOCOL_VERSION) {
        reply(client, errorLine("hello: this server speaks protocol " + std::to_string(PROTOCOL_VERSION) + ", not "
                                + std::to_string(request.version)));
        return;
    }
    reply(client, AnswerLine("ok hello")
                      .add("protocol", std::int64_t{PROTOCOL_VERSION})
                      .add("program", "kelvaro")
                      .add("version", m_version)
                      .add("port", hexAddress(m_target.base()))
                      .add("access", m_target.access())
                      .text());
}

void RequestHandler::answerGet(ClientId client)
{
    const PortReading reading = m_target.read();
    if (!reading.error.empty()) {
        reply(client, errorLine("get: " + reading.error));
        return;
    }
    const RegisterValues& r = reading.registers;
    const PinLevels levels = signalLevels(r.data, r.status, r.control);
    // One character per pin from 1 to LAST_SIGNAL_PIN, in pin order, '1' where the pin's level bit
    // is set.
    std::string pins;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
        pins += (levels & pinBit(pin)) ? '1' : '0';
    reply(client, AnswerLine("ok get")
                      .addByte("data", r.data)
                      .addByte("status", r.status)
                      .addByte("control", r.control)
                      .add("direction", reading.dataLinesIn ? "in" : "out")
                      .add("pins", pins)
                      .addTimes({}, reading.monoNs, reading.wallNs)
                      .text());
}

void RequestHandler::answerSet(ClientId client, const Request& request)
{
    // While a pulse runs, a set that touches the data lines is refused whichever client asks;
    // status and control writes go through.
    if (m_pulse && touchesData(request.pins)) {
        reply(client, errorLine("set: busy: a pulse of " + byteHex(m_pulse->code)
                                + " from another client holds the data lines; nothing written"));
        return;
    }
    const TargetWrite written = m_target.set(request.pins);
    if (!written.error.empty()) {
        reply(client, errorLine("set: " + written.error));
        return;
    }
    AnswerLine line("ok set");
    for (const RegisterWrite& write : written.writes) {
        // Writes carry absolute addresses; subtracting the base gives the register offset, so each
        // write appears as its register's value plus times under that register's name.
        const char* name = registerName(static_cast<PortAddress>(write.address - m_target.base()));
        line.addByte(name, write.value).addTimes(name, write.monoNs, write.wallNs);
    }
    reply(client, line.text());
}

void RequestHandler::startPulse(ClientId client, const Request& request)
{
    // Once shutdown() has set m_stopping, no new pulse starts.
    if (!m_stopping.empty()) {
        reply(client, errorLine("pulse: the server is stopping; nothing written"));
        return;
    }
    // One pulse at a time across all clients, since the pulse thread runs one job at a time.
    if (m_pulse) {
        reply(client, errorLine("pulse: busy: a pulse of " + byteHex(m_pulse->code) + " ("
                                + durationText(m_pulse->widthNs)
                                + ") from another client holds the data lines; refused, nothing written"));
        return;
    }
    // The first half runs here, so the code is on the lines before any other request is read; a
    // refusal leaves m_pulse empty and nothing queued.
    TargetPulse started = m_target.startPulse(request.code);
    if (!started.error.empty()) {
        reply(client, errorLine("pulse: " + started.error));
        return;
    }
    // m_pulse is set before the job is queued, so a set or pulse handled meanwhile finds the data
    // lines busy.
    m_pulse = RunningPulse{client, request.code, request.widthNs};
    const std::int64_t width = request.widthNs;
    // On the pulse thread the outcome is only stored under m_mutex and the channel woken; the
    // answer is built later by deliver() on the requests' thread.
    m_pulseThread.run([this, outcome = std::move(started), width](const PulseControl& control) mutable {
        m_target.finishPulse(outcome, width, control);
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = FinishedPulse{std::move(outcome)};
        }
        if (m_channel)
            m_channel->wake();
    });
}

void RequestHandler::finishPulse(const TargetPulse& outcome)
{
    // Copied before the reset: the answer still needs the client, code and asked width.
    const RunningPulse pulse = *m_pulse;
    m_pulse.reset();
    const PulseResult& result = outcome.result;
    // The end's monotonic time is start plus measured width, while its wall time is the one the
    // target measured.
    if (result.complete) {
        reply(pulse.client, AnswerLine("ok pulse")
                                .addByte("code", pulse.code)
                                .addByte("rest", outcome.rest)
                                .add("width_ns", result.widthNs)
                                .add("asked_ns", pulse.widthNs)
                                .addTimes("start", result.startNs, result.startWallNs)
                                .addTimes("end", result.startNs + result.widthNs, result.endWallNs)
                                .text());
        return;
    }
    // Not started means nothing was written; started but not complete means the rest value went
    // back after result.widthNs.
    const std::string what = !result.started
                                 ? "not sent, nothing written"
                                 : "cut short after " + millisecondsText(result.widthNs) + " ms; rest value "
                                       + byteHex(outcome.rest) + " written back";
    // A client that left gets no answer; its outcome goes only to the log.
    if (pulse.clientGone) {
        log("a client went away during its pulse of " + byteHex(pulse.code) + ": " + what);
        return;
    }
    // While stopping, the reason is the shutdown's; otherwise "stopped".
    reply(pulse.client, errorLine("pulse: " + what + " (" + (m_stopping.empty() ? "stopped" : m_stopping) + ")"));
}

// The finest interval any watcher asked, capped at MAX_WATCH_INTERVAL_NS, and the cap itself with
// no watchers: watchers at 1 ms and 100 us give 100 us.
std::int64_t RequestHandler::finestInterval() const
{
    std::int64_t finest = MAX_WATCH_INTERVAL_NS;
    for (const auto& [client, watcher] : m_watchers)
        finest = std::min(finest, watcher.intervalNs);
    return finest;
}

void RequestHandler::answerWatch(ClientId client, const Request& request)
{
    const bool joined = !m_watchers.contains(client);
    m_watchers[client].intervalNs = request.intervalNs;
    const std::int64_t finest = finestInterval();
    // The sampler restarts only when not running (-1) or when a finer interval is asked; a coarser
    // request joins the running one, so asking 5 ms while sampling at 1 ms answers
    // interval_ns=1000000.
    if (m_watchInterval < 0 || finest < m_watchInterval) {
        // Runs on the sampler's thread and only queues under m_mutex, holding at most
        // MAX_QUEUED_EVENTS and counting the rest as dropped.
        const std::string error = m_target.watch(finest, [this](const PortEvent& event) {
            bool first = false;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                first = m_events.empty();
                if (m_events.size() < MAX_QUEUED_EVENTS)
                    m_events.push_back(event);
                else
                    ++m_eventsDropped;
            }
            // One wake-up for a run of events: the queue is emptied whole.
            if (first && m_channel)
                m_channel->wake();
        });
        if (!error.empty()) {
            // When the sampler cannot start, the asking client is no watcher.
            m_watchers.erase(client);
            reply(client, errorLine("watch: " + error));
            return;
        }
        m_watchInterval = finest;
    }
    reply(client, AnswerLine("ok watch").add("interval_ns", m_watchInterval).text());
    // Joining a sampler that runs already: its registers as last seen are the start.
    Watcher& watcher = m_watchers[client];
    // A newcomer joining a sampler that has already been read gets the last registers as its start
    // at once; otherwise it waits for the sampler's Start event in sendEvent(). Only started
    // watchers are sent events.
    if (joined && m_lastRegisters && !watcher.started && m_channel) {
        watcher.started = true;
        const std::int64_t mono = steadyNowNs();
        m_channel->send(client,
                        AnswerLine("event start")
                            .addByte("data", m_lastRegisters->data)
                            .addByte("status", m_lastRegisters->status)
                            .addByte("control", m_lastRegisters->control)
                            .addTimes({}, mono, wallNowNs())
                            .text(),
                        true);
    }
}

void RequestHandler::answerUnwatch(ClientId client)
{
    m_watchers.erase(client);
    // The sampler ends only with the last watcher; its queue and drop count are cleared so a later
    // watch begins without old events.
    if (!m_watchers.empty() || m_watchInterval < 0)
        return;
    m_target.unwatch();
    m_watchInterval = -1;
    m_lastRegisters.reset();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
    m_eventsDropped = 0;
}

void RequestHandler::sendEvent(const PortEvent& event, std::int64_t wallOffsetNs)
{
    // Event times are monotonic; one wall offset per deliver() run turns them into wall times.
    const std::int64_t wall = event.monoNs + wallOffsetNs;
    const auto toStarted = [this](const std::string& line) {
        for (const auto& [client, watcher] : m_watchers) {
            if (watcher.started)
                m_channel->send(client, line, true);
        }
    };
    // A gap carries no registers, so m_lastRegisters stays as it was.
    if (event.kind == PortEvent::Kind::Gap) {
        toStarted(AnswerLine("event gap")
                      .add("from_mono_ns", event.fromNs)
                      .add("to_mono_ns", event.monoNs)
                      .add("from_wall_ns", event.fromNs + wallOffsetNs)
                      .text());
        return;
    }
    // Only pin bits count: a change outside pinBits gives no line, though m_lastRegisters still
    // takes the new value. Data going from 0x00 to 0x2A gives "event data 0x00->0x2A".
    if (m_lastRegisters) {
        for (const WatchedRegister& reg : REGISTERS) {
            const std::uint8_t before = (*m_lastRegisters).*(reg.value);
            const std::uint8_t now = event.registers.*(reg.value);
            if (((before ^ now) & reg.pinBits) == 0)
                continue;
            char change[16];
            std::snprintf(change, sizeof change, "0x%02X->0x%02X", before, now);
            toStarted(AnswerLine(std::string("event ") + reg.name).word(change).addTimes({}, event.monoNs, wall).text());
        }
    }
    m_lastRegisters = event.registers;
    // A Start, the sampler's first reading after watch() began or restarted it, also gives its
    // start line to every watcher not yet started.
    if (event.kind != PortEvent::Kind::Start)
        return;
    const std::string start = AnswerLine("event start")
                                  .addByte("data", event.registers.data)
                                  .addByte("status", event.registers.status)
                                  .addByte("control", event.registers.control)
                                  .addTimes({}, event.monoNs, wall)
                                  .text();
    for (auto& [client, watcher] : m_watchers) {
        if (!watcher.started) {
            watcher.started = true;
            m_channel->send(client, start, true);
        }
    }
}

// Called on the requests' thread after a wake-up: everything the pulse and sampler threads left is
// swapped out under the lock, so they can go on queueing while lines are sent.
void RequestHandler::deliver()
{
    std::optional<FinishedPulse> finished;
    std::deque<PortEvent> events;
    std::uint64_t dropped = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        finished.swap(m_finished);
        events.swap(m_events);
        std::swap(dropped, m_eventsDropped);
    }
    if (finished && m_pulse)
        finishPulse(finished->outcome);
    // Without a channel or watchers, the events taken are discarded.
    if (!m_channel || m_watchers.empty())
        return;
    const std::int64_t wallOffset = wallNowNs() - steadyNowNs();
    for (const PortEvent& event : events)
        sendEvent(event, wallOffset);
    // One dropped line per run, carrying the count lost since the previous run.
    if (dropped > 0) {
        for (const auto& [client, watcher] : m_watchers) {
            if (watcher.started)
                m_channel->send(client, AnswerLine("event dropped").add("count", std::int64_t(dropped)).text(), true);
        }
    }
}

void RequestHandler::clientGone(ClientId client)
{
    // The pulse is marked so finishPulse() logs instead of answering, and cancelled so the rest
    // value goes back at once.
    if (waiting(client)) {
        m_pulse->clientGone = true;
        m_pulseThread.cancel();
    }
    if (m_watchers.contains(client))
        answerUnwatch(client);
}

void RequestHandler::shutdown(const std::string& why)
{
    // m_stopping refuses later pulses and gives the reason in the cut-short answer.
    m_stopping = why.empty() ? "the server is stopping" : why;
    // The pulse ends at once with the rest value back, and hands on how it ended.
    m_pulseThread.stop();
    m_target.unwatch();
    m_watchInterval = -1;
    deliver();
    m_watchers.clear();
}
