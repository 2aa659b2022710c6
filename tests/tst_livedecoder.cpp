// SPDX-License-Identifier: GPL-3.0-or-later
// The decoders' feed without the decoder library: a stand-in backend that can be held
// still shows that the sampler's hand-off never waits nor allocates, that a full ring
// is told in one line and counted with its gaps kept, and that a steady stretch costs
// no more than a short one.
#include "decode/LiveDecoder.h"
#include "decode/PinStreamDecoder.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// Allocations made by the calling thread.
thread_local std::uint64_t t_allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A decoder that says "level N" from each change of its input to the next, as the
// parallel decoder without a clock does; its send() waits while the gate is shut.
class StandInBackend final : public DecoderBackend {
public:
    class Run final : public DecoderRun {
    public:
        Run(StandInBackend& owner, AnnotationHandler handler)
            : m_owner(owner)
            , m_handler(std::move(handler))
        {
        }
        bool send(std::uint64_t start, const std::uint8_t* samples, std::size_t count, std::string&) override
        {
            {
                std::unique_lock<std::mutex> hold(m_owner.m_lock);
                m_owner.m_inSend = true;
                m_owner.m_gateMoved.wait(hold, [this] { return m_owner.m_open; });
                m_owner.m_inSend = false;
            }
            m_owner.m_samples += count;
            for (std::size_t i = 0; i < count; ++i, ++start) {
                if (m_begun && samples[i] != m_level)
                    m_handler({m_since, start, 0, 0, "level " + std::to_string(m_level)});
                if (!m_begun || samples[i] != m_level)
                    m_since = start;
                m_level = samples[i];
                m_begun = true;
            }
            return true;
        }

    private:
        StandInBackend& m_owner;
        AnnotationHandler m_handler;
        bool m_begun = false;
        std::uint8_t m_level = 0;
        std::uint64_t m_since = 0;
    };

    std::vector<std::string> decoderIds() override { return {}; }
    bool describe(const std::string&, DecoderInfo&, std::string&) override { return false; }
    std::unique_ptr<DecoderRun> start(const std::vector<DecoderSetup>&, std::uint64_t, unsigned, AnnotationHandler handler,
                                      std::string&) override
    {
        ++m_runs;
        return std::make_unique<Run>(*this, std::move(handler));
    }

    void setOpen(bool open)
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_open = open;
        }
        m_gateMoved.notify_all();
    }
    bool inSend()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return m_inSend;
    }

    std::atomic<int> m_runs{0};
    std::atomic<std::uint64_t> m_samples{0};

private:
    std::mutex m_lock;
    std::condition_variable m_gateMoved;
    bool m_open = true;
    bool m_inSend = false;
};

// One decoder on pin 2, named as a decoder of the library's (its rules follow the name).
DecoderPlan planFor(const std::string& decoder, const std::string& channel)
{
    DecoderPlan plan;
    plan.label = decoder;
    DecoderInfo info;
    info.id = decoder;
    info.inputs = {"logic"};
    info.classes = {"items"};
    plan.infos = {info};
    plan.setups = {DecoderSetup{decoder, {{channel, 2}}, {}}};
    plan.pins = {2};
    return plan;
}

struct Heard {
    std::mutex lock;
    std::vector<Annotation> annotations;
    std::vector<std::string> problems;
};

std::unique_ptr<LiveDecoder> liveDecoder(StandInBackend& backend, Heard& heard, std::size_t ring)
{
    std::vector<DecoderPlan> plans{planFor("timing", "data")};
    return std::make_unique<LiveDecoder>(
        backend, std::move(plans), 1000,
        [&heard](const std::vector<Annotation>& some) {
            const std::lock_guard<std::mutex> hold(heard.lock);
            heard.annotations.insert(heard.annotations.end(), some.begin(), some.end());
        },
        [&heard](const std::string& line, bool) {
            const std::lock_guard<std::mutex> hold(heard.lock);
            heard.problems.push_back(line);
        },
        ring);
}

constexpr std::int64_t US = 1000;

} // namespace

class TestLiveDecoder : public QObject {
    Q_OBJECT
private slots:
    // The decoders held still inside the library: the sampler's hand-off neither waits
    // nor allocates, what waits takes no more than the ring, and the stretch left out
    // is told in one line and counted.
    void pushNeverWaitsNorAllocates()
    {
        StandInBackend backend;
        Heard heard;
        const std::unique_ptr<LiveDecoder> live = liveDecoder(backend, heard, 64);
        QVERIFY(live->queueBytes() <= 64 * 32);
        backend.setOpen(false);
        live->begin(0, 0);
        live->change(10 * US, pinBit(2));
        live->gap(20 * US, 30 * US); // the decoders are fed up to it: send() now waits
        QTRY_VERIFY_WITH_TIMEOUT(backend.inSend(), 10000);

        constexpr int CHANGES = 100000;
        const std::uint64_t before = t_allocations;
        for (int i = 0; i < CHANGES; ++i) {
            live->change(40 * US + i * US, (i % 2) ? pinBit(2) : 0);
            if (i % 1000 == 500)
                live->quietUntil(40 * US + i * US);
        }
        const std::uint64_t allocated = t_allocations - before;
        QCOMPARE(allocated, std::uint64_t(0));
        QVERIFY(live->queued() <= 64);
        const std::uint64_t left = live->changesNotDecoded();
        QVERIFY2(left >= CHANGES - 64 && left < CHANGES, qPrintable(QString::number(left)));

        // Ended twice, as a tap and by its owner: the stretch still waiting is told once.
        live->end(40 * US + CHANGES * US);
        live->end(40 * US + CHANGES * US);
        backend.setOpen(true);
        live->waitUntilDone();
        const std::lock_guard<std::mutex> hold(heard.lock);
        QCOMPARE(heard.problems.size(), std::size_t(1));
        QVERIFY2(heard.problems[0].starts_with("decoding fell behind the port: " + std::to_string(left) + " changes were not decoded"),
                 heard.problems[0].c_str());
        QVERIFY(!heard.annotations.empty());
    }

    // A gap that meets a full ring is not lost: it joins the stretch left out, which the
    // decoders take as a gap (they start afresh after it), and the line covers it.
    void fullRingKeepsTheGap()
    {
        StandInBackend backend;
        Heard heard;
        const std::unique_ptr<LiveDecoder> live = liveDecoder(backend, heard, 4);
        backend.setOpen(false);
        live->begin(0, 0);
        live->gap(10 * US, 20 * US);
        QTRY_VERIFY_WITH_TIMEOUT(backend.inSend(), 10000);
        for (int i = 0; live->queued() < 4; ++i)
            live->change(30 * US + i * US, (i % 2) ? 0 : pinBit(2));
        live->gap(100 * US, 2'000 * US);
        live->change(2'500 * US, pinBit(2));
        QCOMPARE(live->changesNotDecoded(), std::uint64_t(1));
        backend.setOpen(true);
        live->end(3'000 * US);
        live->waitUntilDone();
        const std::lock_guard<std::mutex> hold(heard.lock);
        QCOMPARE(heard.problems.size(), std::size_t(1));
        QVERIFY2(heard.problems[0].find("1 change was not decoded, from 0.000100 s to 0.002500 s") != std::string::npos,
                 heard.problems[0].c_str());
        QCOMPARE(backend.m_runs.load(), 3); // before, between and after the two gaps
        for (const Annotation& a : heard.annotations)
            QVERIFY(a.endNs <= 100 * US || a.startNs >= 2'500 * US);
    }

    // Two edges a minute apart at 1 ns: the steady stretch is passed on shortened,
    // the items keep their exact times.
    void steadyStretchCostsLittle()
    {
        StandInBackend backend;
        PinStreamDecoder decoder(backend, planFor("parallel", "d0"), 1);
        constexpr std::int64_t MINUTE = 60'000'000'000;
        QVERIFY(decoder.begin(0, 0));
        QVERIFY(decoder.change(1'000, pinBit(2)));
        QVERIFY(decoder.change(1'000 + MINUTE, 0));
        QVERIFY(decoder.change(1'500 + MINUTE, pinBit(2)));
        QVERIFY(decoder.end(2 * MINUTE));
        QVERIFY2(decoder.samplesSent() < 1'000'000, qPrintable(QString::number(decoder.samplesSent())));
        const std::vector<Annotation> items = decoder.takeAnnotations();
        QCOMPARE(items.size(), std::size_t(3));
        QCOMPARE(items[1].startNs, std::int64_t(1'000));
        QCOMPARE(items[1].endNs, 1'000 + MINUTE);
        QCOMPARE(items[2].startNs, 1'000 + MINUTE);
        QCOMPARE(items[2].endNs, 1'500 + MINUTE);
    }
};

QTEST_GUILESS_MAIN(TestLiveDecoder)
#include "tst_livedecoder.moc"
