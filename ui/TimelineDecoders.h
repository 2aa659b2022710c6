// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/Annotation.h"
#include "decode/DecoderRequest.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CaptureStore;
class DecoderBackend;
class PinStreamDecoder;

// The timeline's decoders: each reads the store from its first change on, on a
// thread of its own that takes what the sampler added every 50 ms (never from the
// sampler's thread), up to a moment safely behind the clock, so that the store is
// complete up to there. Their annotations are kept for the view, and the rows they
// came in. A decoder that fails stops and says so once; changes the store let go
// before a decoder read them are taken as a gap, and said.
class TimelineDecoders {
public:
    using Clock = std::function<std::int64_t()>;
    TimelineDecoders(const CaptureStore* store, Clock clock);
    ~TimelineDecoders();

    // Checked against the library (loaded now); false with one line.
    bool add(const DecoderRequest& request, std::string& error);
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
    // The rows annotations have come in so far, per decoder in the library's order.
    std::vector<Row> rows() const;
    // A row's annotations that overlap [fromNs, toNs), by start; with columnNs, at most
    // one that starts and ends within the same column of that width (a view's pixel).
    std::vector<Annotation> annotations(int decoder, const std::string& row, std::int64_t fromNs, std::int64_t toNs,
                                        std::int64_t columnNs = 0) const;
    // Lines for the window: a decoder that failed, or fell behind the store.
    std::vector<std::string> takeProblems();
    // Decodes what the store holds up to the clock now, on the caller's thread; for tests.
    void catchUp();

    // How far behind the clock the decoders read: what the sampler holds back
    // before it hands a change on is shorter.
    static constexpr std::int64_t LAG_NS = 100'000'000;
    // At most this many annotations are kept per decoder; the oldest go first.
    static constexpr std::size_t MAX_ANNOTATIONS = 1u << 20;

private:
    struct Entry;
    void work();
    void feed(Entry& entry, std::int64_t horizon);
    void keep(Entry& entry, std::vector<Annotation> fresh);

    const CaptureStore* m_store;
    Clock m_clock;
    DecoderBackend* m_backend = nullptr;
    mutable std::mutex m_lock; // the entries, their annotations and the problems
    std::mutex m_feeding;      // one feed at a time
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::vector<std::string> m_problems;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
