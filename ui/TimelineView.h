// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "port/PortAccess.h"
#include "ui/TimelineLanes.h"

#include <QBasicTimer>
#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CaptureStore;
class TimelineDecoders;
struct Annotation;

// The last seconds of the 17 signal pins as traces, one row each, named as on the
// board, drawn from a capture store one pixel column at a time (a column where a pin
// moved shows a stroke from low to high, however often it moved there). Live, the
// right edge is now and the traces scroll; paused, they stand still. Space pauses,
// + and - (or the wheel) zoom, the arrow keys and a drag pan, a click sets cursor A
// and a shift-click cursor B: the line below reads A's time and levels and B - A.
// Above the traces a ruler gives the time since the capture began, the cursors' times
// and, live, "now". Byte lanes show the data lines, status and control bits as
// values; decoder rows show what protocol decoders read from the pins. Hovering an
// edge tells the pulse's width and the signal's period there; a click near an edge of
// its row puts the cursor on it.
// It repaints only while live and shown; without a store it draws nothing at all.
class TimelineView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int REFRESH_MS = 40;

    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    // The store to draw and its time zero (the capture's start); nullptr for none.
    void setStore(const CaptureStore* store, std::int64_t zeroNs);
    const CaptureStore* store() const { return m_store; }
    std::int64_t zeroNs() const { return m_zeroNs; }
    void setPinNames(const PinNames& names);
    // The port the store comes from, named in a saved timeline.
    void setPortBase(PortAddress base) { m_portBase = base; }
    // For tests: the clock that says what "now" is.
    void setClock(std::function<std::int64_t()> clock);

    // A finished recording (an opened file) that ends at endNs: the view stands still,
    // never runs live, zooms out as far as the whole file, and its decoders read all of it.
    void showFinished(std::int64_t endNs);
    bool isFinished() const { return m_finished; }
    // The whole of what the store holds across the view.
    void zoomToFit();
    // When the recording began by the wall clock, if known: the readout tells cursor A's time of day.
    void setWallClockStart(const QDateTime& start) { m_wallStart = start; }

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    std::int64_t spanNs() const { return m_spanNs; }
    std::int64_t endNs() const; // the time at the right edge
    void zoom(double factor, std::optional<int> aroundX = std::nullopt);
    void pan(int pixels);
    std::optional<std::int64_t> cursorA() const { return m_cursorA; }
    std::optional<std::int64_t> cursorB() const { return m_cursorB; }
    void setCursors(std::optional<std::int64_t> a, std::optional<std::int64_t> b);
    // The line under the traces: "A 1.234567 s  high: 2 11 15   B-A 5.000 ms", and what
    // the decoders read at A.
    QString readout() const;
    // Once the store has let old changes go: from when it holds them all.
    QString heldNote() const;
    // What a screen reader is told: the readout, the lane chosen and the annotations
    // under cursor A.
    QString accessibleSummary() const;
    // The time under an x of the traces' area.
    std::int64_t timeAt(int x) const;
    int tracesLeft() const { return m_labelWidth; }
    int tracesWidth() const;
    // Repaints so far: what a closed or paused view must not add to.
    int paints() const { return m_paints; }

    // The rows below the ruler, and the one the keyboard works on.
    ByteLanes byteLanes() const { return m_byteLanes; }
    void setByteLanes(ByteLanes lanes);
    const std::vector<TimelineLane>& lanes() const { return m_lanes; }
    int selectedLane() const { return m_selected; }
    void selectLane(int index);
    int laneAt(int y) const; // -1 above or below the lanes
    int laneTop(int index) const;

    // The next (forward) or previous edge of a lane's pins after or before ns.
    std::optional<std::int64_t> edgeFrom(const TimelineLane& lane, std::int64_t ns, bool forward) const;
    // What hovering shows at a point: the pulse, period and frequency at an edge, a
    // byte lane's value, an annotation's text; empty where there is nothing to say.
    QString hoverText(const QPoint& at) const;

    // Decoders on the timeline; created on first use.
    bool addDecoder(const QString& request, QString& error);
    void removeDecoder(int index);
    TimelineDecoders* decoders() const { return m_decoders.get(); }
    // The annotations under a time, one per decoder row: "spi mosi-data: AC", and
    // "spi mosi-data: AC (cut by a gap)" for one a gap cut short or lies within.
    QStringList annotationsAt(std::int64_t ns) const;

    // Writes what the store holds (all of it, or from cursor A to B) as a recording in
    // watch's formats, by the name's ending; false with the reason.
    bool saveTimeline(const QString& path, bool betweenCursors, QString& error);

    QSize sizeHint() const override;

signals:
    // A decoder failed or fell behind: one line for the window to show.
    void problem(const QString& line);
    // A decoder was added or removed (TimelineDecoders::plans() says which are there).
    void decodersChanged();
    // Rows came or went: the height it asks for changed by pixels (less than 0: shrank).
    void heightHintChanged(int pixels);

public slots:
    // The dialog that adds a decoder; the window shows what went wrong.
    void chooseDecoder();

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateTimer();
    void rebuildLanes();
    void cursorsChanged();
    static QString cutNote(const Annotation& annotation);
    int rowHeight() const;
    int rulerHeight() const;
    std::int64_t columnNs() const;
    std::int64_t maxSpanNs() const;
    int xOf(std::int64_t ns) const;
    std::optional<std::int64_t> snapped(int laneIndex, int x) const;
    void moveCursorToEdge(bool cursorB, bool forward);
    void paintRuler(QPainter& painter, std::int64_t from);
    void paintDecoderRow(QPainter& painter, const TimelineLane& lane, int top, int bottom, std::int64_t from);

    const CaptureStore* m_store = nullptr;
    std::int64_t m_zeroNs = 0;
    PinNames m_names;
    PortAddress m_portBase = 0;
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
    ByteLanes m_byteLanes = ByteLanes::Off;
    std::vector<TimelineLane> m_lanes;
    std::size_t m_decoderRows = 0; // rows known when the lanes were built
    int m_selected = 0;
    std::unique_ptr<TimelineDecoders> m_decoders;
    QString m_lastSummary;
    bool m_finished = false;
    std::int64_t m_finishedEndNs = 0;
    QDateTime m_wallStart;
};
