// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"

#include <QBasicTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class CaptureStore;

// The last seconds of the 17 signal pins as traces, one row each, named as on the
// board, drawn from a capture store one pixel column at a time (a column where a pin
// moved shows a stroke from low to high, however often it moved there). Live, the
// right edge is now and the traces scroll; paused, they stand still. Space pauses,
// + and - (or the wheel) zoom, the arrow keys and a drag pan, a click sets cursor A
// and a shift-click cursor B: the line below reads A's time and levels and B - A.
// It repaints only while live and shown; without a store it draws nothing at all.
class TimelineView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 40;

    explicit TimelineView(QWidget* parent = nullptr);

    // The store to draw and its time zero (the capture's start); nullptr for none.
    void setStore(const CaptureStore* store, std::int64_t zeroNs);
    const CaptureStore* store() const { return m_store; }
    void setPinNames(const PinNames& names);
    // For tests: the clock that says what "now" is.
    void setClock(std::function<std::int64_t()> clock) { m_clock = std::move(clock); }

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    std::int64_t spanNs() const { return m_spanNs; }
    std::int64_t endNs() const; // the time at the right edge
    void zoom(double factor, std::optional<int> aroundX = std::nullopt);
    void pan(int pixels);
    std::optional<std::int64_t> cursorA() const { return m_cursorA; }
    std::optional<std::int64_t> cursorB() const { return m_cursorB; }
    void setCursors(std::optional<std::int64_t> a, std::optional<std::int64_t> b)
    {
        m_cursorA = a;
        m_cursorB = b;
        update();
    }
    // The line under the traces: "A 1.234567 s  high: 2 11 15   B-A 5.000 ms".
    QString readout() const;
    // Once the store has let old changes go: from when it holds them all.
    QString heldNote() const;
    // The time under an x of the traces' area.
    std::int64_t timeAt(int x) const;
    int tracesLeft() const { return m_labelWidth; }
    int tracesWidth() const;
    // Repaints so far: what a closed or paused view must not add to.
    int paints() const { return m_paints; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateTimer();
    int rowHeight() const;
    QString formatTime(std::int64_t ns) const;

    const CaptureStore* m_store = nullptr;
    std::int64_t m_zeroNs = 0;
    PinNames m_names;
    std::function<std::int64_t()> m_clock;
    QBasicTimer m_timer;
    bool m_paused = false;
    std::int64_t m_pausedEndNs = 0;
    std::int64_t m_spanNs = 2'000'000'000;
    std::optional<std::int64_t> m_cursorA;
    std::optional<std::int64_t> m_cursorB;
    int m_labelWidth = 120;
    int m_dragX = -1;
    int m_paints = 0;
};
