// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureSession.h"
#include "port/PortSession.h"

#include <QFlags>
#include <QObject>
#include <cstdint>
#include <functional>
#include <thread>

enum class PinKind;

// The window's hold on the port session: the one owner of its register writes, its
// data lines' direction and its current port, which announces every change of them.
// The board, the code panel, the title and the status bar listen to it, so a write
// made anywhere shows everywhere. While the capture's sampler runs, the 50 ms look
// takes the sampler's latest sample instead of reading the port a second time.
// A job that must not run on the window's thread (a pulse, the timing test) runs on
// a worker with the port held; until it is done the port is busy and nothing else
// writes or reads it from here.
class PortController final : public QObject {
    Q_OBJECT
public:
    enum class Register { Data = 1, Status = 2, Control = 4 };
    Q_DECLARE_FLAGS(Registers, Register)
    static constexpr Registers ALL_REGISTERS = Registers(7);

    explicit PortController(PortSession& session, QObject* parent = nullptr);
    ~PortController() override;

    PortSession& session() const { return m_session; }
    CaptureSession& capture() { return m_capture; }
    const RegisterShadows& shadows() const { return m_session.shadows(); }
    const DataDirection& direction() const { return m_session.direction(); }
    static Register registerOf(PinKind kind);

    // Reads the registers named (data, status, control, one read each, in that order)
    // into their shadows and announces them, changed or not.
    void refresh(Registers which);
    // The 50 ms look: status, control and data, one read each, compared with the
    // shadows under the bits some pin shows (while sampling: the sampler's latest
    // sample, no read); a register that changed is taken in and announced.
    void poll();

    // An output line flipped: the register composed from its shadow, never read
    // back, and written once. False, and nothing written, for a data line while
    // the data lines are inputs, for a pin that is no output, or while busy.
    bool toggleOutputPin(int pin);
    // The data register in one write. False while the data lines are inputs or busy.
    bool writeData(std::uint8_t value);
    // The data lines turned, as the direction's mode says, with the sampler held off.
    void setDataInput(bool input);
    // The way found to turn the data lines (after the bidirectional test), as outputs.
    void setBidirMode(int mode);
    // A port's direction as the register shows it, once the current port changed.
    void adoptDirectionOfCurrentPort();
    // Another port: the old one's ECR given back, interrupts off, the new one read.
    void switchPort(PortAddress base);
    // For a sequence of accesses from this thread that belongs together.
    std::unique_lock<std::recursive_mutex> holdPort() { return m_capture.holdPort(); }

    // Runs job on a worker with the port held; done comes back on this thread. False,
    // and nothing run, while another job runs.
    bool runOnWorker(std::function<void()> job, std::function<void()> done);
    bool isBusy() const { return m_busy; }
    // Waits for the worker, if there is one; for a window that closes.
    void waitForWorker();

    // A program's pulse has put code on the data lines and will put the rest value
    // back from a thread of its own: until dataLinesReturned() with the number given
    // here, nothing here writes the data lines, turns them or changes the port.
    std::uint64_t lendDataLines(std::uint8_t code);
    // The pulse numbered lent is over and rest is back on the lines; a later pulse's
    // lending is left alone.
    void dataLinesReturned(std::uint64_t lent, std::uint8_t rest);
    bool dataLinesLent() const { return m_lent; }
    // Registers written by somebody else through this session (a program's set, which
    // never touches the direction bits): read afresh and announced.
    void takeOutsideWrite();

signals:
    void registersChanged(PortController::Registers which);
    void directionChanged();
    void portChanged();
    void busyChanged(bool busy);

private:
    void adopt(std::uint8_t data, std::uint8_t status, std::uint8_t control);
    void workerFinished();

    PortSession& m_session;
    CaptureSession m_capture;
    // A thread the sanitizers see joined: what the job wrote is read only after it.
    std::thread m_worker;
    std::function<void()> m_done;
    bool m_busy = false;
    bool m_lent = false;
    std::uint64_t m_lendings = 0;
    std::uint64_t m_samplesAtWrite = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(PortController::Registers)
