// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimelineDecoders.h"

#include "decode/ChannelGroups.h"
#include "decode/DecoderLibrary.h"
#include "decode/PinStreamDecoder.h"
#include "text/ValueText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

// The decoders see one sample a microsecond, as watch's recordings do.
constexpr std::int64_t UNIT_NS = 1000;
// A quiet stretch longer than this is not filled sample by sample: the decoders are
// started afresh after it, as after a gap.
constexpr std::int64_t LONGEST_QUIET_NS = 60'000'000'000;

// Slices a decoder takes before the next one has its turn.
constexpr int TURN = 8;


// The row a decoder shows before it has said anything: the first of its top decoder's
// rows that names no channel the request leaves out.
std::string firstRow(const DecoderPlan& plan)
{
    // The top decoder is the last in the stack; optional channels left out are collected only for
    // a single decoder, so a stacked plan takes the first row.
    const DecoderInfo& top = plan.infos.back();
    std::vector<std::string> leftOut;
    if (plan.infos.size() == 1) {
        for (const DecoderChannel& channel : top.optionalChannels) {
            if (!plan.setups.front().channels.count(channel.id))
                leftOut.push_back(channel.id);
        }
    }
    for (const DecoderRow& row : top.rows) {
        // A row id names a channel when the channel stands as a whole '-'-separated part of it:
        // with channel "cs", "cs-low" and "x-cs" match but "csn" does not.
        const auto names = [&](const std::string& channel) {
            const std::size_t at = row.id.find(channel);
            const auto bounded = [&](std::size_t i) { return i >= row.id.size() || row.id[i] == '-'; };
            return at != std::string::npos && (at == 0 || row.id[at - 1] == '-') && bounded(at + channel.size());
        };
        if (std::none_of(leftOut.begin(), leftOut.end(), names))
            return row.id;
    }
    // When every row names a left-out channel, the first row is used anyway; no rows give an empty
    // string, and add() then starts with no row.
    return top.rows.empty() ? std::string() : top.rows.front().id;
}

} // namespace

// One decoder's state, shared between the window thread and the worker; byRow, rows and kept are
// changed only under m_lock, while feeding state is touched only while m_feeding is held.
struct TimelineDecoders::Entry {
    DecoderPlan plan;
    std::string request;
    std::unique_ptr<PinStreamDecoder> decoder;
    bool begun = false;
    bool stopped = false;
    // Atomic because feed() reads it without m_lock, so a remove() stops a decoder mid-pass.
    std::atomic<bool> removed{false};
    std::int64_t fedNs = 0;    // every change before it has been fed
    std::int64_t gapsDone = 0; // gaps ending before it have been fed
    std::map<std::string, std::deque<Annotation>> byRow; // each by start
    // The total count of annotations held over all rows, checked against MAX_ANNOTATIONS.
    std::size_t kept = 0;
    std::vector<std::string> rows; // in the order they first came
};

// The clock gives the current end of the timeline; each pass decodes up to it less LAG_NS.
TimelineDecoders::TimelineDecoders(const CaptureStore* store, Clock clock)
    : m_store(store)
    , m_clock(std::move(clock))
{
}

TimelineDecoders::~TimelineDecoders()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock so the worker's wait predicate cannot miss it.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool TimelineDecoders::add(const DecoderRequest& request, std::string& error)
{
    // The backend is loaded on the first add and kept; if it cannot be loaded, error says why and
    // nothing is added.
    if (!m_backend && !(m_backend = DecoderLibrary::backend(error)))
        return false;
    auto entry = std::make_shared<Entry>();
    if (!planDecoder(*m_backend, request, entry->plan, error))
        return false;
    entry->request = request.text;
    std::vector<std::string> given;
    for (const auto& [channel, bit] : entry->plan.setups.front().channels)
        given.push_back(channel);
    if (!checkChannelGroups(entry->plan.infos.front().id, given, error))
        return false;
    // The first row is listed at once, so the decoder shows a row before it has produced anything.
    if (std::string row = firstRow(entry->plan); !row.empty())
        entry->rows.push_back(std::move(row));
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<DecoderPlan> plans;
    for (const auto& e : m_entries)
        plans.push_back(e->plan);
    plans.push_back(entry->plan);
    // Labels are worked out over all plans with the new one last, so it can be told apart from the
    // others; only the new entry takes its label from the result, the existing ones keep theirs.
    labelPlans(plans);
    entry->plan.label = plans.back().label;
    entry->decoder = std::make_unique<PinStreamDecoder>(*m_backend, entry->plan, UNIT_NS);
    m_entries.push_back(entry);
    // The worker thread starts with the first decoder added and runs until destruction.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { work(); });
    m_wake.notify_all();
    return true;
}

void TimelineDecoders::remove(int index)
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (index < 0 || index >= int(m_entries.size()))
            return;
        // Marked removed for a feed already running with it, and moved to m_retired so it is freed
        // in pass() on the feeding side; later indexes shift down by one.
        m_entries[std::size_t(index)]->removed = true;
        m_retired.push_back(m_entries[std::size_t(index)]);
        m_entries.erase(m_entries.begin() + index);
    }
    m_wake.notify_all();
}

int TimelineDecoders::count() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return int(m_entries.size());
}

std::string TimelineDecoders::label(int index) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return index >= 0 && index < int(m_entries.size()) ? m_entries[std::size_t(index)]->plan.label : std::string();
}

std::string TimelineDecoders::requestText(int index) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return index >= 0 && index < int(m_entries.size()) ? m_entries[std::size_t(index)]->request : std::string();
}

std::vector<TimelineDecoders::Row> TimelineDecoders::rows() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Row> out;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // In the order the decoders list their rows, whatever order they came in.
        std::vector<std::string> order;
        for (const DecoderInfo& info : m_entries[i]->plan.infos) {
            for (const DecoderRow& row : info.rows)
                order.push_back(row.id);
        }
        std::vector<std::string> rows = m_entries[i]->rows;
        // A row the decoders do not list ranks after all listed ones, so such rows come last, in
        // the order they first came.
        const auto rank = [&](const std::string& id) {
            return std::size_t(std::find(order.begin(), order.end(), id) - order.begin());
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
        for (const std::string& row : rows)
            out.push_back({int(i), row, m_entries[i]->plan.label + ": " + row});
    }
    return out;
}

std::vector<Annotation> TimelineDecoders::annotations(int decoder, const std::string& row, std::int64_t fromNs,
                                                      std::int64_t toNs, std::int64_t columnNs) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<Annotation> out;
    if (decoder < 0 || decoder >= int(m_entries.size()))
        return out;
    const auto found = m_entries[std::size_t(decoder)]->byRow.find(row);
    if (found == m_entries[std::size_t(decoder)]->byRow.end())
        return out;
    const std::deque<Annotation>& all = found->second;
    const auto startingFrom = [&](auto from, std::int64_t t) {
        return std::lower_bound(from, all.end(), t, [](const Annotation& a, std::int64_t ns) { return a.startNs < ns; });
    };
    // Annotations are short next to what a view shows: look back a little from the start.
    auto it = startingFrom(all.begin(), fromNs);
    // Steps back up to 64 annotations so that one starting before fromNs but still running into
    // the view is found.
    for (int back = 0; it != all.begin() && back < 64; ++back)
        --it;
    for (; it != all.end() && it->startNs < fromNs; ++it) {
        if (it->endNs >= fromNs)
            out.push_back(*it);
    }
    while (it != all.end() && it->startNs < toNs) {
        if (columnNs <= 0) {
            out.push_back(*it++);
            continue;
        }
        // Many in one pixel column: the first stands for them, and the last too when it
        // reaches past the column (in a row they follow each other, so no other can).
        const std::int64_t columnEnd = fromNs + ((it->startNs - fromNs) / columnNs + 1) * columnNs;
        // next is the first annotation starting at or after the column end (or toNs), so
        // everything from it up to next falls in this column.
        const auto next = startingFrom(it, std::min(columnEnd, toNs));
        out.push_back(*it);
        const auto last = std::prev(next);
        if (last != it && last->endNs >= columnEnd)
            out.push_back(*last);
        it = next;
    }
    return out;
}

std::optional<std::int64_t> TimelineDecoders::nextStart(int decoder, const std::string& row, std::int64_t ns,
                                                        bool forward) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    if (decoder < 0 || decoder >= int(m_entries.size()))
        return std::nullopt;
    const auto found = m_entries[std::size_t(decoder)]->byRow.find(row);
    if (found == m_entries[std::size_t(decoder)]->byRow.end())
        return std::nullopt;
    const std::deque<Annotation>& all = found->second;
    const auto byStart = [](const Annotation& a, std::int64_t t) { return a.startNs < t; };
    if (forward) {
        // Forward finds the first start after ns, so a start exactly at ns is skipped; backward
        // finds the last start before ns.
        const auto it = std::lower_bound(all.begin(), all.end(), ns + 1, byStart);
        return it == all.end() ? std::nullopt : std::optional<std::int64_t>(it->startNs);
    }
    const auto it = std::lower_bound(all.begin(), all.end(), ns, byStart);
    return it == all.begin() ? std::nullopt : std::optional<std::int64_t>(std::prev(it)->startNs);
}

std::vector<DecoderPlan> TimelineDecoders::plans() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<DecoderPlan> out;
    for (const auto& entry : m_entries)
        out.push_back(entry->plan);
    return out;
}

void TimelineDecoders::addAnnotations(int decoder, std::vector<Annotation> annotations)
{
    std::shared_ptr<Entry> entry;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (decoder < 0 || decoder >= int(m_entries.size()))
            return;
        // The entry is copied out under the lock and kept alive by the shared pointer; keep()
        // takes m_lock itself, so it must be called with the lock released.
        entry = m_entries[std::size_t(decoder)];
    }
    keep(*entry, std::move(annotations));
}

std::vector<std::string> TimelineDecoders::takeProblems()
{
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    // Swapping empties the list, so each problem is handed out once.
    out.swap(m_problems);
    return out;
}

void TimelineDecoders::keep(Entry& entry, std::vector<Annotation> fresh)
{
    if (fresh.empty())
        return;
    const auto byStart = [](const Annotation& a, const Annotation& b) { return a.startNs < b.startNs; };
    // Sorting is done before the lock is taken; a stable sort keeps equal starts in the order the
    // decoder gave them.
    std::stable_sort(fresh.begin(), fresh.end(), byStart);
    const std::lock_guard<std::mutex> hold(m_lock);
    for (Annotation& a : fresh) {
        if (std::find(entry.rows.begin(), entry.rows.end(), a.row) == entry.rows.end())
            entry.rows.push_back(a.row);
        std::deque<Annotation>& row = entry.byRow[a.row];
        // Mostly in order: only a late one is inserted in its place.
        if (row.empty() || row.back().startNs <= a.startNs)
            row.push_back(std::move(a));
        else
            row.insert(std::upper_bound(row.begin(), row.end(), a, byStart), std::move(a));
        ++entry.kept;
    }
    // Halving each row rounds the erased count down: a row of 7 loses 3 and keeps 4; kept is then
    // counted afresh.
    if (entry.kept > MAX_ANNOTATIONS) {
        // The oldest half of each row goes.
        entry.kept = 0;
        for (auto& [id, row] : entry.byRow) {
            row.erase(row.begin(), row.begin() + std::ptrdiff_t(row.size() / 2));
            entry.kept += row.size();
        }
    }
}

bool TimelineDecoders::feed(Entry& entry, std::int64_t horizon, int slices)
{
    // Returns true, meaning nothing left to do for this horizon, for a stopped, removed or empty
    // decoder.
    if (entry.stopped || entry.removed || m_store->size() == 0)
        return true;
    PinStreamDecoder& decoder = *entry.decoder;
    const auto problem = [&](const std::string& line) {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_problems.push_back(line);
    };
    if (!entry.begun) {
        const std::int64_t first = m_store->firstNs();
        PinLevels levels = 0;
        m_store->levelsAt(first, levels);
        decoder.begin(first, levels);
        entry.begun = true;
        // The decoder starts from the levels at the first change, so feeding goes on just after
        // it.
        entry.fedNs = entry.gapsDone = first + 1;
    }
    for (int slice = 0; slice < slices; ++slice) {
        if (horizon <= entry.fedNs || entry.removed)
            return true;
        // What the store let go before it was read.
        if (const std::int64_t first = m_store->firstNs(); first > entry.fedNs) {
            problem(entry.plan.label + ": the timeline let go of " + secondsText(first - entry.fedNs)
                    + " of changes before they were decoded; taken as a gap");
            PinLevels levels = 0;
            m_store->levelsAt(first, levels);
            decoder.gap(entry.fedNs, first);
            decoder.change(first, levels);
            entry.fedNs = entry.gapsDone = first + 1;
        }
        // At most SLICE changes are taken from fedNs up to the horizon, so one decoder takes a
        // bounded share of a turn.
        const std::vector<CaptureStore::Change> changes = m_store->changesBetween(entry.fedNs, horizon, SLICE);
        // A full slice ends after its last change: the rest waits for the next.
        feedSlice(entry, changes, changes.size() == SLICE ? changes.back().ns + 1 : horizon);
        // A decoder that fails is stopped for good; its error is reported once through
        // takeProblems().
        if (decoder.failed()) {
            entry.stopped = true;
            problem(decoder.error());
            return true;
        }
    }
    // False tells the caller that this decoder needs more slices to reach the horizon.
    return horizon <= entry.fedNs;
}

void TimelineDecoders::feedSlice(Entry& entry, const std::vector<CaptureStore::Change>& changes, std::int64_t upToNs)
{
    PinStreamDecoder& decoder = *entry.decoder;
    // Gaps from the last one fed up to the end of this slice; each is fed at most once, with
    // gapsDone moved past it.
    const auto gaps = m_store->gapsBetween(entry.gapsDone, upToNs);
    std::size_t g = 0;
    std::int64_t last = decoder.fedUpToNs();
    // With LONGEST_QUIET_NS of 60 s, last at 0 and ns at 90 s, the stretch from 60 s to 90 s is
    // fed as a gap.
    const auto quietUpTo = [&](std::int64_t ns) {
        // A long quiet stretch restarts the decoders rather than fill it sample by sample.
        if (ns - last > LONGEST_QUIET_NS)
            decoder.gap(last + LONGEST_QUIET_NS, ns);
        last = std::max(last, ns);
    };
    const auto gapsUpTo = [&](std::int64_t ns, bool beginning) {
        // Before a change, gaps starting at or before it are fed; at the slice's end only gaps
        // that have already ended by upToNs, so a gap still open waits for a later slice.
        for (; g < gaps.size() && (beginning ? gaps[g].first <= ns : gaps[g].second <= ns); ++g) {
            if (gaps[g].second <= entry.gapsDone)
                continue;
            quietUpTo(gaps[g].first);
            decoder.gap(gaps[g].first, gaps[g].second);
            entry.gapsDone = gaps[g].second;
            last = std::max(last, gaps[g].second);
        }
    };
    for (const CaptureStore::Change& change : changes) {
        gapsUpTo(change.ns, true);
        quietUpTo(change.ns);
        decoder.change(change.ns, change.levels);
    }
    gapsUpTo(upToNs, false);
    quietUpTo(upToNs);
    decoder.advance(upToNs);
    entry.fedNs = upToNs;
    // The annotations the decoder made in this slice are stored right away.
    keep(entry, decoder.takeAnnotations());
}

bool TimelineDecoders::pass(std::int64_t horizon, int slices)
{
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<std::shared_ptr<Entry>> retired;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        // Entries are copied out so feeding runs without m_lock, and add(), remove() and the
        // readers are not held up by decoding.
        entries = m_entries;
        retired.swap(m_retired);
    }
    retired.clear(); // let go here, never while the window waits
    bool done = true;
    for (const auto& entry : entries)
        done = feed(*entry, horizon, slices) && done;
    return done;
}

void TimelineDecoders::catchUp()
{
    // m_feeding keeps this from feeding at the same time as the worker's pass.
    const std::lock_guard<std::mutex> feeding(m_feeding);
    const std::int64_t horizon = m_clock() - LAG_NS;
    // Passes are repeated until every decoder has reached the horizon taken at the start.
    while (!pass(horizon, TURN)) {
    }
}

void TimelineDecoders::work()
{
    bool behind = false;
    while (true) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Behind: straight on with the next turn; else every 50 ms.
            if (!behind)
                m_wake.wait_for(hold, std::chrono::milliseconds(50), [this] { return m_stop; });
            if (m_stop)
                return;
        }
        const std::lock_guard<std::mutex> feeding(m_feeding);
        // A pass that leaves any decoder short of the horizon makes the next round start at once,
        // without the 50 ms wait.
        behind = !pass(m_clock() - LAG_NS, TURN);
    }
}
