// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureStore.h"
#include "pins/PinNames.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

// Reads a recording (VCD or CSV, Kelvaro's or another program's VCD by a choice of its
// wires) into a store of its own, on a thread of its own, so that a window opening a
// large file never waits for it: it asks how far the reading has come, may cancel it,
// and takes the store once finished. The store holds what the memory budget allows, a
// change in 16 bytes; a file larger than that is read from its start as far as the
// budget goes, and says up to when.
class RecordingLoader {
public:
    // A change as the store keeps it.
    static constexpr std::size_t BYTES_PER_CHANGE = sizeof(CaptureStore::Change);

    RecordingLoader(std::string path, std::size_t budgetBytes);
    ~RecordingLoader();
    RecordingLoader(const RecordingLoader&) = delete;
    RecordingLoader& operator=(const RecordingLoader&) = delete;

    // A VCD of another program: its wires by id, each to a pin (1-17) or -1 for a gap.
    void setWirePins(std::unordered_map<std::string, int> pins);

    // Reads on a thread of its own; finished() tells when it is done.
    void start();
    // Reads on the caller's thread; false with error().
    bool run();
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool finished() const { return m_finished.load(std::memory_order_acquire); }
    // 0 to 1: the part of the file read so far.
    double progress() const { return m_progress.load(std::memory_order_relaxed); }

    // Once finished:
    bool succeeded() const { return m_succeeded; }
    bool cancelled() const { return m_cancelled; }
    const std::string& error() const { return m_error; }
    // The end of what was read: the file's last time stamp, or the last change the budget held.
    std::int64_t endNs() const { return m_endNs; }
    // The budget ran out: the store holds the file up to endNs() only.
    bool cutShort() const { return m_cutShort; }
    const std::string& date() const { return m_date; }
    std::int64_t changes() const { return m_changes; }
    std::unique_ptr<CaptureStore> takeStore() { return std::move(m_store); }

    // A file whose first bytes hold a NUL or another control character is no recording:
    // false with one line naming the byte.
    static bool looksLikeText(const std::string& path, std::string& error);

    // A budget from the machine's memory: a quarter of it.
    static std::size_t defaultBudget();

private:
    bool load();

    const std::string m_path;
    const std::size_t m_budgetChanges;
    std::unordered_map<std::string, int> m_wirePins;
    bool m_mapped = false;
    std::unique_ptr<CaptureStore> m_store;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::atomic<double> m_progress{0};
    bool m_succeeded = false;
    bool m_cancelled = false;
    bool m_cutShort = false;
    std::string m_error;
    std::string m_date;
    std::int64_t m_endNs = 0;
    std::int64_t m_changes = 0;
};
