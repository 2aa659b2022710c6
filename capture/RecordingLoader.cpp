// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RecordingLoader.h"

#include "recording/RecordingReader.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// How often the reader says how far it has come: every so many changes.
constexpr std::int64_t PROGRESS_EVERY = 16384;
// The start of a file looked at for bytes no recording holds.
constexpr std::size_t SNIFF_BYTES = 65536;

// A NUL, or a control character other than tab, CR and LF, in the file's first bytes:
// not a text file, and so no recording. The place, or -1 for none.
long binaryAt(const std::string& path)
{
    // A file that cannot be opened counts as text here; load() has already reported a file the
    // reader cannot open. Only the first SNIFF_BYTES bytes are looked at.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    char buffer[SNIFF_BYTES];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    for (std::size_t i = 0; i < got; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return long(i);
    }
    return -1;
}

} // namespace

// The budget in changes, never below one chunk: a tiny budget still allows 4096 changes.
RecordingLoader::RecordingLoader(std::string path, std::size_t budgetBytes)
    : m_path(std::move(path))
    , m_budgetChanges(std::max<std::size_t>(budgetBytes / BYTES_PER_CHANGE, CaptureStore::DEFAULT_CHUNK))
{
}

RecordingLoader::~RecordingLoader()
{
    // Cancelling first makes a running load() stop at its next step, so the join does not wait for
    // the whole file.
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void RecordingLoader::setWirePins(std::unordered_map<std::string, int> pins)
{
    m_wirePins = std::move(pins);
    m_mapped = true;
}

std::size_t RecordingLoader::defaultBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Without a reading from sysconf, the budget falls back to 1 GiB.
    if (pages <= 0 || pageSize <= 0)
        return std::size_t{1} << 30;
    return std::size_t(pages) * std::size_t(pageSize) / 4;
}

bool RecordingLoader::looksLikeText(const std::string& path, std::string& error)
{
    const long at = binaryAt(path);
    if (at < 0)
        return true;
    // The byte is given counting from 1.
    error = QuotedText(path, 200) + ": byte " + std::to_string(at + 1)
            + " is a control character: not a text file, so no recording (VCD or CSV)";
    return false;
}

void RecordingLoader::start()
{
    m_thread = std::thread([this] { load(); });
}

bool RecordingLoader::run()
{
    return load();
}

bool RecordingLoader::load()
{
    // The results are written before the release store of m_finished, so a thread that sees
    // finished() true through its acquire load also sees them.
    const auto finish = [this](bool ok) {
        m_succeeded = ok;
        m_progress.store(1.0, std::memory_order_relaxed);
        m_finished.store(true, std::memory_order_release);
        return ok;
    };
    RecordingReader reader;
    if (!reader.open(m_path)) {
        m_error = reader.error();
        return finish(false);
    }
    // open() is checked first, so a missing file reports the reader's error rather than passing
    // this check.
    if (!looksLikeText(m_path, m_error))
        return finish(false);
    if (m_mapped)
        reader.setWirePins(m_wirePins);
    // Room for the budget and one chunk more: the store never lets a change go.
    m_store = std::make_unique<CaptureStore>(m_budgetChanges + CaptureStore::DEFAULT_CHUNK);
    CaptureStore& store = *m_store;
    // At least 1, so an empty file cannot divide by zero.
    const double size = double(std::max<std::int64_t>(reader.fileSize(), 1));
    const auto step = [&]() {
        // m_changes also counts the starting levels; progress is published only every
        // PROGRESS_EVERY changes, to keep the atomic store off the per-change path.
        if (++m_changes % PROGRESS_EVERY == 0)
            m_progress.store(std::min(double(reader.position()) / size, 1.0), std::memory_order_relaxed);
        return !m_cancel.load(std::memory_order_relaxed);
    };
    std::int64_t lastNs = 0;
    RecordingReader::Visitor visitor;
    visitor.started = [&](PinLevels levels) {
        store.add(0, levels);
        return step();
    };
    visitor.changed = [&](std::int64_t ns, PinLevels levels) {
        // Since m_changes already counts the starting levels, the store ends up with exactly
        // m_budgetChanges entries. Returning false makes read() stop.
        if (std::size_t(m_changes) >= m_budgetChanges) {
            m_cutShort = true;
            return false;
        }
        store.add(ns, levels);
        lastNs = ns;
        return step();
    };
    // Gaps count toward neither the budget nor the progress.
    visitor.gap = [&](std::int64_t fromNs, std::int64_t toNs) {
        store.addGap(fromNs, toNs);
        return !m_cancel.load(std::memory_order_relaxed);
    };
    visitor.ended = [&](std::int64_t ns) {
        m_endNs = ns;
        return true;
    };
    const bool read = reader.read(visitor);
    // Entries may still wait in the store's pending buffer. Nothing adds any more, so waiting for
    // the lock is fine, and the store is complete before anyone takes it.
    store.flush(true);
    m_date = reader.date();
    // A budget stop ends read() with false, yet the load counts as a success that ends at the last
    // change kept.
    if (m_cutShort) {
        m_endNs = lastNs;
        return finish(true);
    }
    if (!read) {
        // It counts as cancelled only when the flag is set and the reader gave no error of its
        // own. On failure the store is dropped, so takeStore() returns null.
        m_cancelled = m_cancel.load(std::memory_order_relaxed) && reader.error().empty();
        m_error = m_cancelled ? std::string("cancelled") : reader.error();
        m_store.reset();
        return finish(false);
    }
    return finish(true);
}
