// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureStore.h"
#include "decode/Annotation.h"
#include "decode/DecoderRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class DecoderBackend;
class PinStreamDecoder;

// The timeline's decoders: each reads the store from its first change on, on a
// thread of its own that takes what the sampler added every 50 ms (never from the
// sampler's thread, never from the window's), up to a moment safely behind the clock,
// so that the store is complete up to there. It reads the store a slice at a time, so
// that neither the sampler's hand-off nor the view waits for a long read, and several
// decoders take turns. Their annotations are kept for the view, and the rows they came
// in. A decoder that fails stops and says so once; changes the store let go before a
// decoder read them are taken as a gap, and said.
class TimelineDecoders {
public:
    using Clock = std::function<std::int64_t()>;
    TimelineDecoders(const CaptureStore* store, Clock clock);
    ~TimelineDecoders();

    // Checked against the library (loaded now); false with one line.
    bool add(const DecoderRequest& request, std::string& error);
    // At once: a decoder being fed is let go by the decoders' thread, after its slice.
    void remove(int index);
    int count() const;
    // "spi", "uart#2", and the request as given.
    std::string label(int index) const;
    std::string requestText(int index) const;

    struct Row {
        int decoder;
        std::string id;    // the annotation row
        std::string label; // "spi: mosi-data"
    };
    // Per decoder in the library's order: the row it shows from the start (the first of
    // its top decoder's rows that names no channel left out: "mosi-bits" for spi without
    // miso), and the rows annotations have come in so far.
    std::vector<Row> rows() const;
    // A row's annotations that overlap [fromNs, toNs), by start; with columnNs, at most
    // two per column of that width (a view's pixel): the first that starts there, and
    // the last if it reaches further. Its cost follows the columns, not the annotations.
    std::vector<Annotation> annotations(int decoder, const std::string& row, std::int64_t fromNs, std::int64_t toNs,
                                        std::int64_t columnNs = 0) const;
    // The start of a row's next annotation after ns (forward) or the last before it.
    std::optional<std::int64_t> nextStart(int decoder, const std::string& row, std::int64_t ns, bool forward) const;
    // Every decoder's plan, in order: what the gap limit of the timeline's sampling follows.
    std::vector<DecoderPlan> plans() const;
    // Annotations said elsewhere, kept as the decoder's own (a test's, by start).
    void addAnnotations(int decoder, std::vector<Annotation> annotations);
    // Lines for the window: a decoder that failed, or fell behind the store.
    std::vector<std::string> takeProblems();
    // Decodes what the store holds up to the clock now, on the caller's thread; for tests.
    void catchUp();

    // How far behind the clock the decoders read: what the sampler holds back
    // before it hands a change on is shorter.
    static constexpr std::int64_t LAG_NS = 100'000'000;
    // At most this many annotations are kept per decoder; the oldest go first.
    static constexpr std::size_t MAX_ANNOTATIONS = 1u << 20;
    // The most changes one read of the store takes.
    static constexpr std::size_t SLICE = 4096;

private:
    struct Entry;
    void work();
    // Feeds at most `slices` slices; true once the decoder has reached the horizon.
    bool feed(Entry& entry, std::int64_t horizon, int slices);
    void feedSlice(Entry& entry, const std::vector<CaptureStore::Change>& changes, std::int64_t upToNs);
    void keep(Entry& entry, std::vector<Annotation> fresh);
    // One pass over every decoder; true when all have reached the horizon.
    bool pass(std::int64_t horizon, int slices);

    const CaptureStore* m_store;
    Clock m_clock;
    DecoderBackend* m_backend = nullptr;
    mutable std::mutex m_lock; // the entries, their annotations and the problems
    std::mutex m_feeding;      // one feed at a time
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::vector<std::shared_ptr<Entry>> m_retired; // removed, let go on the decoders' thread
    std::vector<std::string> m_problems;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
