// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PortController.h"

#include "pins/PinMap.h"
#include "port/Bidirectional.h"
#include "port/PortSwitch.h"

#include <QMetaObject>

PortController::PortController(PortSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_capture(session)
{
}

PortController::~PortController()
{
    // Nobody is told any more: the listeners may be on their way out too.
    if (m_worker.joinable())
        m_worker.join();
}

// Any kind other than Data or Status maps to Control.
PortController::Register PortController::registerOf(PinKind kind)
{
    return kind == PinKind::Data ? Register::Data : kind == PinKind::Status ? Register::Status : Register::Control;
}

void PortController::refresh(Registers which)
{
    // While a worker job holds the port nothing is read here: the shadows keep their values and
    // nothing is announced.
    if (isBusy())
        return;
    RegisterShadows& shadows = m_session.shadows();
    if (which & Register::Data)
        shadows.data = m_session.readRegister(DATA_REGISTER);
    if (which & Register::Status)
        shadows.status = m_session.readRegister(STATUS_REGISTER);
    if (which & Register::Control)
        shadows.control = m_session.readRegister(CONTROL_REGISTER);
    emit registersChanged(which);
}

void PortController::poll()
{
    if (isBusy())
        return;
    if (m_capture.isSampling()) {
        // Only a sample taken after our own last write: an older one would undo it on screen.
        if (m_capture.samplesTaken() <= m_samplesAtWrite)
            return;
        // With no sample yet there is nothing to adopt, and the shadows stay as they are.
        if (const std::optional<Trigger::Registers> latest = m_capture.latestRegisters())
            adopt(latest->data, latest->status, latest->control);
        return;
    }
    const std::uint8_t status = m_session.readRegister(STATUS_REGISTER);
    const std::uint8_t control = m_session.readRegister(CONTROL_REGISTER);
    const std::uint8_t data = m_session.readRegister(DATA_REGISTER);
    adopt(data, status, control);
}

void PortController::adopt(std::uint8_t data, std::uint8_t status, std::uint8_t control)
{
    RegisterShadows& shadows = m_session.shadows();
    Registers changed;
    // Status and control are compared only under the bits some pin shows, so a change elsewhere
    // neither enters the shadow nor is announced. Data is compared whole. Example: shadow 0x78 and
    // a read of 0x79 give XOR 0x01; if bit 0 is outside STATUS_PIN_BITS, the mask gives zero and
    // nothing changes.
    if ((status ^ shadows.status) & STATUS_PIN_BITS) {
        shadows.status = status;
        changed |= Register::Status;
    }
    if ((control ^ shadows.control) & CONTROL_PIN_BITS) {
        shadows.control = control;
        changed |= Register::Control;
    }
    if (data != shadows.data) {
        shadows.data = data;
        changed |= Register::Data;
    }
    // One signal names every register that changed, and none is sent when nothing did.
    if (changed)
        emit registersChanged(changed);
}

bool PortController::toggleOutputPin(int pin)
{
    const PinInfo& info = pinAt(pin);
    if (isBusy() || (info.kind == PinKind::Data && (m_session.direction().input || m_lent)))
        return false;
    // Any other kind, status included, has no output to flip.
    if (info.kind != PinKind::Data && info.kind != PinKind::Control)
        return false;
    RegisterShadows& shadows = m_session.shadows();
    std::uint8_t& shadow = info.kind == PinKind::Data ? shadows.data : shadows.control;
    // XOR flips just this bit: bit 3 turns 0x05 into 0x0D, and a second click turns it back into
    // 0x05.
    shadow ^= static_cast<std::uint8_t>(1u << info.bit);
    m_session.writeRegister(pinRegister(info), shadow);
    // Samples counted up to here were taken before this write, so poll skips them rather than
    // showing the old level again.
    m_samplesAtWrite = m_capture.samplesTaken();
    emit registersChanged(registerOf(info.kind));
    return true;
}

bool PortController::writeData(std::uint8_t value)
{
    if (isBusy() || m_lent || m_session.direction().input)
        return false;
    m_session.shadows().data = value;
    m_session.writeRegister(DATA_REGISTER, value);
    m_samplesAtWrite = m_capture.samplesTaken();
    emit registersChanged(Register::Data);
    return true;
}

void PortController::setDataInput(bool input)
{
    if (isBusy() || m_lent)
        return;
    // The direction is stored and announced before the port is turned, so listeners already see
    // inputs while the sequence runs.
    m_session.direction().input = input;
    emit directionChanged();
    // The sampler waits for the whole sequence.
    const auto hold = holdPort();
    setInputDirection(m_session, input);
    m_samplesAtWrite = m_capture.samplesTaken();
    refresh(Register::Data);
}

void PortController::setBidirMode(int mode)
{
    // A new mode always starts with the data lines as outputs.
    m_session.direction() = {mode, false};
    emit directionChanged();
}

void PortController::adoptDirectionOfCurrentPort()
{
    // The signal goes out only when the port's register showed an input direction that was taken
    // on.
    if (::adoptDirectionOfCurrentPort(m_session))
        emit directionChanged();
}

void PortController::switchPort(PortAddress base)
{
    if (isBusy() || m_lent)
        return;
    ::switchPort(m_session, base);
    emit portChanged();
    emit directionChanged();
    m_session.disableInterrupt(m_session.currentPort());
    refresh(ALL_REGISTERS);
    adoptDirectionOfCurrentPort();
}

bool PortController::runOnWorker(std::function<void()> job, std::function<void()> done)
{
    if (isBusy() || m_lent)
        return false;
    m_done = std::move(done);
    // Busy is set before the thread starts, so every other entry point refuses from this moment
    // on.
    m_busy = true;
    // The job's accesses go through the shared backend, which stays in place until
    // the job is over: a recording that ends meanwhile swaps nothing under it.
    m_capture.keepBackendShared(true);
    emit busyChanged(true);
    // The worker never touches the widgets; it queues workerFinished back onto this object's
    // thread.
    m_worker = std::thread([this, job = std::move(job)] {
        job();
        QMetaObject::invokeMethod(this, &PortController::workerFinished, Qt::QueuedConnection);
    });
    return true;
}

void PortController::workerFinished()
{
    if (m_worker.joinable())
        m_worker.join();
    // Both the queued call and waitForWorker arrive here; whichever comes second finds m_busy
    // already false and returns, so done runs at most once.
    if (!std::exchange(m_busy, false))
        return;
    m_capture.keepBackendShared(false);
    emit busyChanged(false);
    // m_done is emptied before done runs, so a done that starts another job stores its own
    // callback without it being lost.
    if (const std::function<void()> done = std::exchange(m_done, {}))
        done();
}

void PortController::waitForWorker()
{
    workerFinished();
}

std::uint64_t PortController::lendDataLines(std::uint8_t code)
{
    m_lent = true;
    m_session.shadows().data = code;
    m_samplesAtWrite = m_capture.samplesTaken();
    emit registersChanged(Register::Data);
    // Each lending gets a new number, the first being 1; only a return carrying the latest number
    // ends it.
    return ++m_lendings;
}

void PortController::dataLinesReturned(std::uint64_t lent, std::uint8_t rest)
{
    // A late return from an older pulse (number 2 arriving after lending 3 began), or one with
    // nothing lent, changes nothing.
    if (lent != m_lendings || !m_lent)
        return;
    m_lent = false;
    m_session.shadows().data = rest;
    m_samplesAtWrite = m_capture.samplesTaken();
    emit registersChanged(Register::Data);
}

void PortController::takeOutsideWrite()
{
    // While busy, refresh reads nothing, yet the sample count still moves past this write.
    refresh(Register::Data | Register::Control);
    m_samplesAtWrite = m_capture.samplesTaken();
}
