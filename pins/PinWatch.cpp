/*
 * Watches a port's status, control and data registers for changes of pin levels, with every time
 * supplied by the caller. Begin takes the baseline reads and starts the recorder. Poll and
 * PollBurst read the three registers until a bit that carries a pin differs from the stored bytes,
 * and store the new bytes. Note works only from those stored bytes: it turns them into levels,
 * appends a timestamped line for each flipped pin, counts edges and passes the levels to the
 * recorder. End finishes the recorder, and Summary reports edge counts and the sampling rate.
 */
#include "pins/PinWatch.h"

#include "pins/PinMap.h"

#include <cstdio>

namespace {

// Bits that carry no pin never count as a change.
constexpr std::uint8_t STATUS_PIN_BITS = 0xF8;
// Status bits 3-7 and control bits 0-3 are compared; data is compared whole.
constexpr std::uint8_t CONTROL_PIN_BITS = 0x0F;

} // namespace

PinWatch::PinWatch(PortSession& session, PortAddress base, const PinNames& names, PinRecorder* recorder)
    : m_session(session)
    , m_base(base)
    , m_names(names)
    , m_recorder(recorder)
{
}

bool PinWatch::Begin(std::int64_t ns)
{
    m_start = ns;
    m_status = m_session.read(m_base + STATUS_REGISTER);
    m_control = m_session.read(m_base + CONTROL_REGISTER);
    m_data = m_session.read(m_base + DATA_REGISTER);
    m_levels = SignalLevels(m_data, m_status, m_control);
    // The baseline read counts as the first sample.
    m_samples = 1;
    // Without a recorder Begin always succeeds; otherwise its result is the recorder's.
    return !m_recorder || m_recorder->Begin(ns, m_levels, m_base);
}

bool PinWatch::Poll()
{
    return PollBurst(1);
}

bool PinWatch::PollBurst(unsigned count)
{
    // Locals, not members: the reads are calls the compiler cannot see through, and
    // members would be fetched again after each of them.
    const PortAddress statusAddress = m_base + STATUS_REGISTER;
    const PortAddress controlAddress = m_base + CONTROL_REGISTER;
    const PortAddress dataAddress = m_base + DATA_REGISTER;
    // The stored bytes are masked once, so each read of the burst needs only XORs against them.
    const std::uint8_t lastStatus = m_status & STATUS_PIN_BITS;
    const std::uint8_t lastControl = m_control & CONTROL_PIN_BITS;
    const std::uint8_t lastData = m_data;
    for (unsigned taken = 1; taken <= count; ++taken) {
        const std::uint8_t status = m_session.read(statusAddress);
        const std::uint8_t control = m_session.read(controlAddress);
        const std::uint8_t data = m_session.read(dataAddress);
        if ((((status & STATUS_PIN_BITS) ^ lastStatus) | ((control & CONTROL_PIN_BITS) ^ lastControl)
             | (data ^ lastData))
            != 0) {
            // taken counts this burst's reads up to and including the one that changed. A change
            // on the 3rd of 10 reads adds 3, not 10, so the sample count stays exact.
            m_samples += taken;
            m_status = status;
            m_control = control;
            m_data = data;
            return true;
        }
    }
    // No change: every read counts, and the stored bytes stay as they were.
    m_samples += count;
    return false;
}

bool PinWatch::Note(std::int64_t ns)
{
    const PinLevels levels = SignalLevels(m_data, m_status, m_control);
    // XOR with the last noted levels leaves exactly the pins that flipped since the previous Note
    // or Begin.
    const PinLevels changed = levels ^ m_levels;
    const std::int64_t since = ns - m_start;
    char stamp[32];
    // Example: since = 1,153,271,900 ns prints "1.153271"; the part below a microsecond is
    // dropped, not rounded.
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(since / 1'000'000'000),
                  static_cast<long long>(since % 1'000'000'000 / 1000));
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        if (!(changed & PinBit(pin)))
            continue;
        const bool high = levels & PinBit(pin);
        // Indexed directly by pin number.
        ++m_edges[static_cast<std::size_t>(pin)];
        m_output.append(stamp).append(" pin ").append(std::to_string(pin)).append(high ? " 0->1 " : " 1->0 ");
        m_output.append(m_names.Name(pin)).append(1, '\n');
    }
    m_levels = levels;
    // The recorder gets the levels of every Note, even one where no signal pin flipped.
    return !m_recorder || m_recorder->Sample(ns, m_levels);
}

bool PinWatch::End(std::int64_t ns)
{
    return !m_recorder || m_recorder->End(ns);
}

std::string PinWatch::Summary(std::int64_t ns) const
{
    std::string text;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        const std::uint64_t edges = m_edges[static_cast<std::size_t>(pin)];
        if (edges != 0)
            text += "pin " + std::to_string(pin) + " " + m_names.Name(pin) + ": " + std::to_string(edges)
                    + (edges == 1 ? " edge\n" : " edges\n");
    }
    if (text.empty())
        text = "no pin changed\n";
    char line[96];
    // Elapsed time runs from Begin's timestamp. Example: 2,000,000 samples over 1.5e9 ns print
    // "2000000 samples in 1.500 s".
    std::snprintf(line, sizeof line, "%llu samples in %.3f s\n", static_cast<unsigned long long>(m_samples),
                  static_cast<double>(ns - m_start) / 1e9);
    return text + line;
}
