// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimelineView.h"

#include "decode/DecoderLibrary.h"
#include "capture/CaptureStore.h"
#include "pins/PinMap.h"
#include "recording/PinRecorder.h"
#include "capture/StoreExport.h"
#include "port/SteadyClock.h"
#include "text/ValueText.h"
#include "ui/DecoderDialog.h"
#include "ui/TimeAxis.h"
#include "ui/TimelineAccessible.h"
#include "ui/TimelineDecoders.h"

#include <QAccessible>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::int64_t MIN_SPAN_NS = 10'000;            // 10 us across
constexpr std::int64_t MAX_SPAN_NS = 600'000'000'000;   // 10 minutes across
// One text line under the lanes holds the readout; sizeHint counts it as a row.
constexpr int READOUT_LINES = 1;
// A click or hover within this many columns of an edge snaps to it; snapped turns it into time
// with columnNs.
constexpr int SNAP_PIXELS = 4;
constexpr int LABEL_SPACING = 90; // pixels between the ruler's labels, at least

// A colour that stands out from the background: moved away from the background's
// lightness (lighter on a dark theme, darker on a light one) until the two differ enough.
QColor standingOut(QColor colour, const QColor& background)
{
    const bool darkBackground = background.lightness() < 128;
    // At most eight steps of 30% each; a colour already 100 or more in lightness away from the
    // background comes back unchanged.
    for (int i = 0; i < 8 && std::abs(colour.lightness() - background.lightness()) < 100; ++i)
        colour = darkBackground ? colour.lighter(130) : colour.darker(130);
    return colour;
}

// The band behind a gap: the background tinted red, so that the traces' colour keeps
// its contrast on it in a light theme as in a dark one ((255, 200, 200) on white).
QColor gapTint(const QColor& background)
{
    constexpr int RED = 55; // of 255
    // Each channel moves RED/255 of the way toward pure red, rounded: on white, red stays
    // (255*255+127)/255 = 255, green and blue become (255*200+127)/255 = 200.
    auto mix = [](int from, int to) { return (from * (255 - RED) + to * RED + 127) / 255; };
    return QColor(mix(background.red(), 255), mix(background.green(), 0), mix(background.blue(), 0));
}

// The edges of a lane's pins in [from, to), by time.
std::vector<std::int64_t> edgesBetween(const CaptureStore& store, PinLevels mask, std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> edges;
    PinLevels before = 0;
    // The levels just before from, when the store holds them, are what the first change in the
    // range is compared with.
    const bool known = store.levelsAt(from - 1, before);
    for (const CaptureStore::Change& change : store.changesBetween(from, to)) {
        // With those levels unknown, the store's own first change is not counted as an edge, since
        // nothing came before it to compare with.
        if (known || !edges.empty() || change.ns > store.firstNs()) {
            if ((change.levels ^ before) & mask)
                edges.push_back(change.ns);
        }
        // Every change becomes the reference for the next, edge or not, so a change on other pins
        // does not hide a later one on the mask.
        before = change.levels;
    }
    return edges;
}

// A bus drawn as a band that crosses over where its value changes, with the value in
// hex where there is room for it.
void paintBus(QPainter& painter, const QFontMetrics& metrics, int bus, int left, int top, int bottom,
              const std::vector<CaptureStore::Column>& columns, const QColor& colour)
{
    const PinLevels mask = busMask(bus);
    const int middle = (top + bottom) / 2;
    painter.setPen(colour);
    // Draws a band over columns [from, to): top and bottom lines, and the value centred only when
    // its text plus 4 pixels fits. A span of no columns draws nothing.
    const auto segment = [&](int from, int to, PinLevels levels) {
        if (to <= from)
            return;
        painter.drawLine(left + from, top, left + to - 1, top);
        painter.drawLine(left + from, bottom, left + to - 1, bottom);
        const QString text = busText(bus, busValue(bus, levels));
        if (metrics.horizontalAdvance(text) + 4 <= to - from)
            painter.drawText(QRect(left + from, top, to - from, bottom - top), Qt::AlignCenter, text);
    };
    int start = -1;
    PinLevels value = 0;
    for (int c = 0; c < int(columns.size()); ++c) {
        const CaptureStore::Column& column = columns[std::size_t(c)];
        // An unknown column closes the band; the next known column opens a new one.
        if (!column.known) {
            segment(start, c, value);
            start = -1;
            continue;
        }
        // Where a bus pin moved, the band closes, an X is drawn over the column, and the next band
        // starts one column on, with the next column's levels as its value when there is a next
        // column.
        if (column.moved & mask) {
            segment(start, c, value);
            painter.drawLine(left + c - 1, top, left + c + 1, bottom);
            painter.drawLine(left + c - 1, bottom, left + c + 1, top);
            start = c + 1;
            value = c + 1 < int(columns.size()) ? columns[std::size_t(c) + 1].levels : column.levels;
            continue;
        }
        // The first known column after a break opens a band with its own levels.
        if (start < 0) {
            start = c;
            value = column.levels;
        }
    }
    // The last open band runs to the right edge of the traces.
    segment(start, int(columns.size()), value);
    (void)middle;
}

} // namespace

TimelineView::TimelineView(QWidget* parent)
    : QWidget(parent)
    , m_clock(steadyNowNs)
{
    installTimelineAccessibility();
    setObjectName(QStringLiteral("timeline"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(tr("Timeline"));
    // The height is fixed to sizeHint, which grows with the lanes; rebuildLanes emits
    // heightHintChanged with the difference so the window can resize.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Lanes are built at once so that sizeHint counts them before any store is set.
    rebuildLanes();
}

TimelineView::~TimelineView() = default;

QSize TimelineView::sizeHint() const
{
    // Ruler, one row per lane, the readout line and 8 pixels: with 20 lanes and a 16-pixel font,
    // 24 + 18 * 21 + 8 = 410.
    return {600, rulerHeight() + rowHeight() * (int(m_lanes.size()) + READOUT_LINES) + 8};
}

int TimelineView::rowHeight() const
{
    return fontMetrics().height() + 2;
}

int TimelineView::rulerHeight() const
{
    return fontMetrics().height() + 8;
}

int TimelineView::tracesWidth() const
{
    // At least 1, since columnNs divides by it on a widget narrower than its labels.
    return std::max(1, width() - m_labelWidth - 4);
}

std::int64_t TimelineView::columnNs() const
{
    // Nanoseconds per pixel column, at least 1: a 10 ms span over 500 columns gives 20000 ns.
    return std::max<std::int64_t>(m_spanNs / tracesWidth(), 1);
}

int TimelineView::xOf(std::int64_t ns) const
{
    // The right edge of the traces is endNs and each column to the left is columnNs earlier; times
    // outside the view give x outside the traces, which callers clip.
    return m_labelWidth + tracesWidth() - int((endNs() - ns) / columnNs());
}

int TimelineView::laneTop(int index) const
{
    return rulerHeight() + index * rowHeight();
}

int TimelineView::laneAt(int y) const
{
    // The y check comes first: integer division rounds toward zero, so a y just above the ruler
    // would otherwise give lane 0. Below the last lane gives -1 too.
    const int index = (y - rulerHeight()) / rowHeight();
    return y >= rulerHeight() && index < int(m_lanes.size()) ? index : -1;
}

void TimelineView::setClock(std::function<std::int64_t()> clock)
{
    m_clock = std::move(clock);
}

void TimelineView::setStore(const CaptureStore* store, std::int64_t zeroNs)
{
    if (store != m_store)
        m_decoders.reset(); // they read the store they were given
    m_store = store;
    m_zeroNs = zeroNs;
    m_cursorA.reset();
    m_cursorB.reset();
    // The decoders are gone by now when the store changed, so the rebuilt lanes drop their rows.
    rebuildLanes();
    updateTimer();
    cursorsChanged();
}

void TimelineView::setPinNames(const PinNames& names)
{
    m_names = names;
    rebuildLanes();
    update();
}

void TimelineView::setByteLanes(ByteLanes lanes)
{
    m_byteLanes = lanes;
    rebuildLanes();
}

void TimelineView::rebuildLanes()
{
    std::vector<DecoderRowName> rows;
    if (m_decoders) {
        for (const TimelineDecoders::Row& row : m_decoders->rows())
            rows.push_back({row.decoder, row.id, QString::fromStdString(row.label)});
    }
    // The count of decoder rows built; timerEvent compares it with the decoders' rows to see when
    // new ones came.
    m_decoderRows = rows.size();
    const std::size_t before = m_lanes.size();
    // Taken before the lanes change so that the signal carries the difference: one more decoder
    // row with an 18-pixel row height gives +18.
    const int heightBefore = sizeHint().height();
    m_lanes = buildLanes(m_byteLanes, m_names, rows);
    // The selection stays in range when lanes go: with 10 lanes left, 12 becomes 9, and with none,
    // 0.
    m_selected = std::clamp(m_selected, 0, std::max(0, int(m_lanes.size()) - 1));
    // Only a change in the number of lanes changes the height; a renamed lane just redraws.
    if (before != m_lanes.size()) {
        updateGeometry();
        emit heightHintChanged(sizeHint().height() - heightBefore);
    }
    update();
}

void TimelineView::selectLane(int index)
{
    if (m_lanes.empty())
        return;
    // Clamped like the keys' Up and Down at either end; cursorsChanged then speaks the new row's
    // name.
    m_selected = std::clamp(index, 0, int(m_lanes.size()) - 1);
    cursorsChanged();
}

std::int64_t TimelineView::endNs() const
{
    // Live, the right edge follows the clock at each paint; paused, it stays at m_pausedEndNs,
    // which panning, zooming and cursor keys move.
    return m_paused ? m_pausedEndNs : m_clock();
}

void TimelineView::showFinished(std::int64_t endNs)
{
    // Set before zoomToFit, which reads the finished end and maxSpanNs.
    m_finished = true;
    m_finishedEndNs = endNs;
    // The decoders read up to a moment behind the clock: past the end, all of it.
    m_clock = [endNs] { return endNs + TimelineDecoders::LAG_NS + 1; };
    m_paused = true;
    m_pausedEndNs = endNs;
    zoomToFit();
    updateTimer();
}

std::int64_t TimelineView::maxSpanNs() const
{
    // A finished recording may run longer than 10 minutes: the cap becomes its end time plus 2%,
    // so an end at 1200 s allows 1224 s across.
    return m_finished ? std::max(MAX_SPAN_NS, m_finishedEndNs + m_finishedEndNs / 50) : MAX_SPAN_NS;
}

void TimelineView::zoomToFit()
{
    if (!m_store)
        return;
    const std::int64_t first = m_store->firstNs();
    // A finished recording's end may come later than its last change; the quiet tail is shown too.
    const std::int64_t last = m_finished ? std::max(m_finishedEndNs, m_store->lastNs()) : m_store->lastNs();
    // A little room on either side, so that the first and last edges stand clear of the borders.
    const std::int64_t span = std::clamp<std::int64_t>((last - first) + (last - first) / 50, MIN_SPAN_NS, maxSpanNs());
    m_spanNs = span;
    m_paused = true;
    // The picture centres on the middle of the data: first at 0 and last at 1 s, with a span of
    // 1.02 s, ends at 0.5 + 0.51 = 1.01 s.
    m_pausedEndNs = first + (last - first) / 2 + span / 2;
    updateTimer();
    update();
}

void TimelineView::setPaused(bool paused)
{
    if (m_finished)
        paused = true; // nothing comes after the file's end
    // Pausing freezes the right edge at the clock's present reading; unpausing lets endNs follow
    // the clock again.
    if (paused && !m_paused)
        m_pausedEndNs = m_clock();
    m_paused = paused;
    updateTimer();
    update();
}

void TimelineView::setCursors(std::optional<std::int64_t> a, std::optional<std::int64_t> b)
{
    m_cursorA = a;
    m_cursorB = b;
    cursorsChanged();
}

// The screen reader hears the new line at once.
void TimelineView::cursorsChanged()
{
    update();
    const QString summary = accessibleSummary();
    // Only a changed summary goes on, so that a timer tick with nothing new does not make the
    // screen reader speak again.
    if (summary == m_lastSummary)
        return;
    m_lastSummary = summary;
    setAccessibleDescription(summary);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void TimelineView::updateTimer()
{
    // Live: a redraw every REFRESH_MS. Paused with decoders: a tenth as often. Hidden, without a
    // store, or paused without decoders: no timer at all.
    if (m_store && !m_paused && isVisible())
        m_timer.start(REFRESH_MS, this);
    else if (m_decoders && m_store && isVisible())
        m_timer.start(10 * REFRESH_MS, this); // paused: only the decoders' new rows and problems
    else
        m_timer.stop();
}

void TimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void TimelineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void TimelineView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TimelineView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TimelineView::timerEvent(QTimerEvent* event)
{
    // Other timers on the widget are not this view's refresh.
    if (event->timerId() != m_timer.timerId())
        return;
    if (m_decoders) {
        // takeProblems hands each line over once, so each is emitted once.
        for (const std::string& line : m_decoders->takeProblems())
            emit problem(QString::fromStdString(line));
        // Decoders add rows as annotations arrive; a changed count rebuilds the lanes, which also
        // sends any change of height.
        if (m_decoders->rows().size() != m_decoderRows)
            rebuildLanes();
        if (m_paused)
            cursorsChanged(); // an annotation may have come under the cursor
    }
    // Live, each tick redraws so the traces move with the clock.
    if (!m_paused)
        update();
}

std::int64_t TimelineView::timeAt(int x) const
{
    // The inverse of xOf: x at the right edge of the traces gives endNs, and each column to the
    // left is columnNs earlier.
    return endNs() - columnNs() * (tracesWidth() - (x - m_labelWidth));
}

void TimelineView::zoom(double factor, std::optional<int> aroundX)
{
    // Without a pointer the right edge is the anchor, so live the view keeps ending at now.
    const int x = aroundX.value_or(m_labelWidth + tracesWidth());
    const std::int64_t pinned = timeAt(x);
    // Factor 0.5 halves the span, 2.0 doubles it, always kept between 10 us and maxSpanNs.
    m_spanNs = std::clamp<std::int64_t>(std::int64_t(double(m_spanNs) * factor), MIN_SPAN_NS, maxSpanNs());
    // Live, endNs follows the clock and only the span changes; the time under the pointer is kept
    // only when paused.
    if (m_paused && aroundX) {
        // The time under the pointer stays under it.
        m_pausedEndNs = pinned + columnNs() * (tracesWidth() - (x - m_labelWidth));
    }
    update();
}

void TimelineView::pan(int pixels)
{
    // Pausing first fixes m_pausedEndNs at the clock's reading, which the pan then moves; positive
    // pixels move toward later times.
    setPaused(true);
    m_pausedEndNs += columnNs() * pixels;
    update();
}

QString TimelineView::cutNote(const Annotation& annotation)
{
    return annotation.cutByGap ? tr(" (cut by a gap)") : QString();
}

QStringList TimelineView::annotationsAt(std::int64_t ns) const
{
    QStringList out;
    if (!m_decoders)
        return out;
    for (const TimelineLane& lane : m_lanes) {
        if (lane.kind != TimelineLane::Kind::Decoder)
            continue;
        // A window of one nanosecond at ns; the first annotation that covers ns, ends included, is
        // the row's entry, so a decoder row adds at most one line.
        for (const Annotation& a : m_decoders->annotations(lane.decoder, lane.row, ns, ns + 1)) {
            if (a.startNs <= ns && ns <= a.endNs) {
                out << QStringLiteral("%1 %2: %3%4").arg(QString::fromStdString(a.decoder), QString::fromStdString(a.annotationClass),
                                                         QString::fromStdString(a.text), cutNote(a));
                break;
            }
        }
    }
    return out;
}

QString TimelineView::readout() const
{
    // Without cursor A the readout is the keys' help; a finished recording cannot resume, so Space
    // is left out.
    if (!m_cursorA)
        return m_finished ? tr("+/-: zoom  arrows: pan  click: cursor A  shift-click: cursor B")
                          : tr("Space: pause  +/-: zoom  arrows: pan  click: cursor A  shift-click: cursor B");
    QString text = tr("A %1").arg(formatTimelineTime(*m_cursorA - m_zeroNs));
    // The wall-clock time when a start is known: nanoseconds since zero become milliseconds added
    // to it.
    if (m_wallStart.isValid())
        text += QStringLiteral(" (%1)").arg(
            m_wallStart.addMSecs((*m_cursorA - m_zeroNs) / 1'000'000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    PinLevels levels = 0;
    // When the store reports no levels at cursor A, the pins and data parts are left out.
    if (m_store && m_store->levelsAt(*m_cursorA, levels)) {
        QStringList high;
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            if (levels & pinBit(pin))
                high << QString::number(pin);
        }
        text += tr("  high: %1").arg(high.isEmpty() ? tr("none") : high.join(QLatin1Char(' ')));
        // The data byte, bus 0, shows only while byte lanes are on.
        if (m_byteLanes != ByteLanes::Off)
            text += tr("  data %1").arg(busText(0, busValue(0, levels)));
    }
    if (m_cursorB)
        text += tr("   B-A %1").arg(formatTimelineTime(*m_cursorB - *m_cursorA));
    const QStringList decoded = annotationsAt(*m_cursorA);
    if (!decoded.isEmpty())
        text += QStringLiteral("   ") + decoded.join(QStringLiteral("; "));
    return text;
}

QString TimelineView::accessibleSummary() const
{
    // What cursorsChanged sends as the accessible description: the readout, the selected row's
    // name and the keys.
    QString text = readout();
    if (m_selected >= 0 && m_selected < int(m_lanes.size()))
        text += tr(". Row: %1").arg(m_lanes[std::size_t(m_selected)].label);
    text += tr(". A and B set the cursors at the middle, Control with the arrows moves cursor A to the row's "
               "next or previous edge (with Shift, cursor B), Up and Down choose the row, the menu key adds a decoder.");
    return text;
}

std::optional<std::int64_t> TimelineView::edgeFrom(const TimelineLane& lane, std::int64_t ns, bool forward) const
{
    // laneMask returns 0 for a decoder row, which picks the annotation search below.
    const PinLevels mask = laneMask(lane);
    // An empty store has no edges in either direction.
    if (!m_store || m_store->size() == 0)
        return std::nullopt;
    if (mask == 0) {
        // A decoder row: the starts of its annotations.
        if (!m_decoders)
            return std::nullopt;
        return m_decoders->nextStart(lane.decoder, lane.row, ns, forward);
    }
    // Windows that double, so that a near edge costs little and a far one is found.
    const std::int64_t first = m_store->firstNs();
    const std::int64_t last = m_store->lastNs();
    for (std::int64_t window = 1'000'000;; window *= 2) {
        // Forward looks after ns up to the last change, backward before ns down to the first;
        // windows of 1, 2, 4 ms and on, so an edge 1 s away is found in the eleventh window (1024
        // ms).
        const std::int64_t from = forward ? ns + 1 : std::max(first, ns - window);
        const std::int64_t to = forward ? std::min(last + 1, ns + 1 + window) : ns;
        const std::vector<std::int64_t> edges = edgesBetween(*m_store, mask, from, to);
        // Forward the nearest edge is the earliest found; backward the latest.
        if (!edges.empty())
            return forward ? edges.front() : edges.back();
        // The search ends once a window has reached the store's end in that direction without an
        // edge.
        if ((forward && to > last) || (!forward && from <= first))
            return std::nullopt;
    }
}

std::optional<std::int64_t> TimelineView::snapped(int laneIndex, int x) const
{
    if (laneIndex < 0 || laneIndex >= int(m_lanes.size()))
        return std::nullopt;
    const std::int64_t at = timeAt(x);
    // With 1000 ns columns, the reach is 4000 ns either side of the time under x.
    const std::int64_t reach = SNAP_PIXELS * columnNs();
    const TimelineLane& lane = m_lanes[std::size_t(laneIndex)];
    std::optional<std::int64_t> best;
    for (bool forward : {true, false}) {
        // Forward from just before at - reach finds the first edge in reach from the left,
        // backward from just after at + reach the last from the right; the closer of the two to at
        // wins, the forward one on a tie.
        const std::optional<std::int64_t> edge = edgeFrom(lane, forward ? at - reach - 1 : at + reach + 1, forward);
        if (edge && std::abs(*edge - at) <= reach && (!best || std::abs(*edge - at) < std::abs(*best - at)))
            best = edge;
    }
    return best;
}

QString TimelineView::hoverText(const QPoint& at) const
{
    const int index = laneAt(at.y());
    // No tooltip over the label column, above the lanes or below them.
    if (!m_store || index < 0 || at.x() < m_labelWidth)
        return {};
    const TimelineLane& lane = m_lanes[std::size_t(index)];
    const std::int64_t t = timeAt(at.x());
    switch (lane.kind) {
    case TimelineLane::Kind::Decoder: {
        if (!m_decoders)
            return {};
        // Two columns of slack either side, so that an annotation a pixel wide can still be
        // hovered.
        const std::int64_t slack = 2 * columnNs();
        for (const Annotation& a : m_decoders->annotations(lane.decoder, lane.row, t - slack, t + slack)) {
            if (a.startNs - slack <= t && t <= a.endNs + slack)
                return tr("%1 %2: %3%6 (%4 to %5)")
                    .arg(QString::fromStdString(a.decoder), QString::fromStdString(a.annotationClass),
                         QString::fromStdString(a.text), formatTimelineTime(a.startNs - m_zeroNs),
                         formatTimelineTime(a.endNs - m_zeroNs), cutNote(a));
        }
        return {};
    }
    case TimelineLane::Kind::Bus: {
        PinLevels levels = 0;
        // No levels at t, no text.
        if (!m_store->levelsAt(t, levels))
            return {};
        const unsigned value = busValue(lane.bus, levels);
        return tr("%1 %2 = %3 at %4").arg(lane.label, busText(lane.bus, value)).arg(value).arg(formatTimelineTime(t - m_zeroNs));
    }
    case TimelineLane::Kind::Pin:
        break;
    }
    // A pin's tooltip speaks of an edge only when the pointer is within snapping reach of one.
    const std::optional<std::int64_t> edge = snapped(index, at.x());
    if (!edge)
        return {};
    // The pulse that starts at the edge, and the period to the next edge the same way.
    PinLevels after = 0;
    // The levels at the edge are those after the change, so the pin's bit there tells a rise from
    // a fall.
    m_store->levelsAt(*edge, after);
    const bool rising = after & pinBit(lane.pin);
    QString text = tr("pin %1 %2 at %3").arg(lane.pin).arg(rising ? tr("rises") : tr("falls")).arg(formatTimelineTime(*edge - m_zeroNs));
    // The pulse runs to the next edge; the period to the edge after it, which goes the same way as
    // the first. Edges at 0, 300 and 1000 us give high for 300 us, period 1000 us, 1000 Hz.
    const std::optional<std::int64_t> next = edgeFrom(lane, *edge, true);
    if (!next)
        return text;
    text += tr("; %1 for %2").arg(rising ? tr("high") : tr("low"), formatTimelineTime(*next - *edge));
    const std::optional<std::int64_t> again = edgeFrom(lane, *next, true);
    if (again) {
        const std::int64_t period = *again - *edge;
        text += tr(", period %1 (%2 Hz)").arg(formatTimelineTime(period)).arg(1e9 / double(period), 0, 'g', 6);
    }
    return text;
}

bool TimelineView::addDecoder(const QString& request, QString& error)
{
    // Decoders read the store, so without one there is nothing to add to.
    if (!m_store) {
        error = tr("The timeline has nothing to decode yet.");
        return false;
    }
    DecoderRequest parsed;
    std::string why;
    if (!parseDecoderRequest(request.toStdString(), parsed, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    // Made on the first decoder; their clock calls m_clock through the view, so a clock set later,
    // as showFinished's, reaches them too.
    if (!m_decoders)
        m_decoders = std::make_unique<TimelineDecoders>(m_store, [this] { return m_clock(); });
    if (!m_decoders->add(parsed, why)) {
        // The text "--decode: " is taken out of the message before it is shown.
        error = QString::fromStdString(why).remove(QStringLiteral("--decode: "));
        return false;
    }
    rebuildLanes(); // its first row shows at once
    updateTimer();
    cursorsChanged();
    emit decodersChanged();
    return true;
}

void TimelineView::removeDecoder(int index)
{
    if (!m_decoders)
        return;
    // The view's lanes lose its rows at once; the decoder itself is let go on the decoders'
    // thread.
    m_decoders->remove(index);
    rebuildLanes();
    cursorsChanged();
    emit decodersChanged();
}

void TimelineView::chooseDecoder()
{
    std::string error;
    DecoderBackend* backend = DecoderLibrary::backend(error);
    // Without a decoder library the error goes out as a problem line and no dialog opens.
    if (!backend) {
        emit problem(QString::fromStdString(error));
        return;
    }
    DecoderDialog dialog(*backend, m_names, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString why;
    // The dialog's request goes through the same parsing as a typed one; a failure becomes a
    // problem line.
    if (!addDecoder(QString::fromStdString(dialog.request().text), why))
        emit problem(why);
}

bool TimelineView::saveTimeline(const QString& path, bool betweenCursors, QString& error)
{
    if (!m_store || m_store->size() == 0) {
        error = tr("The timeline holds nothing to save.");
        return false;
    }
    // Nothing before the timeline began is the timeline's (the sampler may have run
    // before it, for a recording or a program's watch).
    std::int64_t from = std::max(m_store->firstNs(), m_zeroNs);
    // The end is the later of just past the last change and the shown right edge (the finished
    // end, the paused end or now), so a quiet stretch up to that edge is saved too.
    std::int64_t to = m_finished ? std::max(m_store->lastNs() + 1, m_finishedEndNs)
                                 : std::max(m_store->lastNs() + 1, m_paused ? m_pausedEndNs : m_clock());
    if (betweenCursors) {
        if (!m_cursorA || !m_cursorB) {
            error = tr("Set cursors A and B first: a click and a shift-click.");
            return false;
        }
        // The cursors may be in either order; the span is always from the earlier to the later.
        from = std::min(*m_cursorA, *m_cursorB);
        to = std::max(*m_cursorA, *m_cursorB);
    }
    const std::string file = path.toStdString();
    // PinRecorder::formatFor picks the format from the path; creation can fail, and its message is
    // shown as given.
    auto created = PinRecorder::create(file, PinRecorder::formatFor(file), m_names, true);
    if (!created) {
        error = QString::fromStdString(created.error());
        return false;
    }
    std::unique_ptr<PinRecorder> recorder = std::move(created).value();
    // A point whatever the locale: the file is read by other programs.
    recorder->setNote("saved from the timeline: " + secondsText(from - m_zeroNs) + " to " + secondsText(to - m_zeroNs)
                      + " after the timeline began; times count from "
                      + secondsText(std::max(from, m_store->firstNs()) - m_zeroNs));
    std::string why;
    if (!exportStore(*m_store, from, to, *recorder, m_portBase, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    return true;
}

void TimelineView::paintRuler(QPainter& painter, std::int64_t from)
{
    const int height = rulerHeight();
    const int right = m_labelWidth + tracesWidth();
    const QColor text = palette().text().color();
    painter.fillRect(QRect(m_labelWidth, 0, tracesWidth(), height), palette().alternateBase());
    painter.setPen(text);
    painter.drawLine(m_labelWidth, height - 1, right, height - 1);
    // "(paused)" only for a live timeline; a finished one is always paused.
    painter.drawText(QRect(4, 0, m_labelWidth - 6, height), Qt::AlignLeft | Qt::AlignVCenter,
                     m_paused && !m_finished ? tr("Time (paused)") : tr("Time"));

    // The tags over the ruler: live, the right edge is now; then the cursors' times.
    struct Tag {
        int x;
        QRect box;
        QString label;
        QColor colour;
        QColor textColour;
    };
    std::vector<Tag> tags;
    const auto addTag = [&](int x, const QString& label, const QColor& colour, const QColor& textColour) {
        const int w = fontMetrics().horizontalAdvance(label) + 6;
        // A tag that would cross the right edge is pushed left to stay whole: a 40-pixel tag at x
        // = right starts at right - 40.
        tags.push_back({x, QRect(std::min(x, right - w), 0, w, height - 2), label, colour, textColour});
    };
    if (!m_paused)
        addTag(right, tr("now"), palette().highlight().color(), palette().highlightedText().color());
    const struct {
        const std::optional<std::int64_t>& at;
        const char* name;
        QColor colour;
    } cursors[] = {{m_cursorA, "A", QColor(0, 120, 215)}, {m_cursorB, "B", QColor(200, 120, 0)}};
    const std::size_t firstCursor = tags.size();
    for (const auto& cursor : cursors) {
        const int x = cursor.at ? xOf(*cursor.at) : -1;
        // A cursor outside the traces gets no tag.
        if (x >= m_labelWidth && x < right)
            addTag(x, QStringLiteral("%1 %2").arg(QLatin1String(cursor.name), formatTimelineTime(*cursor.at - m_zeroNs)),
                   cursor.colour, Qt::white);
    }
    // Two cursors close together: the left one's time ends at its line, so neither hides the other.
    if (tags.size() == firstCursor + 2 && tags[firstCursor].box.intersects(tags[firstCursor + 1].box)) {
        Tag& left = tags[firstCursor].x <= tags[firstCursor + 1].x ? tags[firstCursor] : tags[firstCursor + 1];
        left.box.moveLeft(std::max(m_labelWidth, left.x - left.box.width() + 1));
    }

    // A tick's label that a tag would cover, or the right edge cut, is left out: "30 ms"
    // peeking out from under a tag reads as another time.
    const TimeAxis axis(from - m_zeroNs, columnNs() * tracesWidth(), tracesWidth(), LABEL_SPACING);
    painter.setPen(text);
    for (const TimeTick& tick : axis.ticks()) {
        const int x = xOf(tick.ns + m_zeroNs);
        painter.drawLine(x, height - (tick.major ? 7 : 3), x, height - 1);
        if (!tick.major)
            continue;
        const QString label = axis.label(tick.ns);
        const QRect box(x + 2, 0, fontMetrics().horizontalAdvance(label), height - 4);
        // A label is left out when any tag box overlaps its box, not only the tag at its own x.
        const bool covered = std::any_of(tags.begin(), tags.end(), [&](const Tag& tag) { return tag.box.intersects(box); });
        if (!covered && box.right() < right)
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    for (const Tag& tag : tags) {
        painter.fillRect(tag.box, tag.colour);
        painter.setPen(tag.textColour);
        painter.drawText(tag.box, Qt::AlignCenter, tag.label);
    }
}

void TimelineView::paintDecoderRow(QPainter& painter, const TimelineLane& lane, int top, int bottom, std::int64_t from)
{
    if (!m_decoders)
        return;
    // The time at the right edge of the traces, as seen from the left edge from.
    const std::int64_t to = from + columnNs() * tracesWidth();
    static const QColor FILLS[] = {QColor(0xcf, 0xe8, 0xfc), QColor(0xd6, 0xf5, 0xd6), QColor(0xfd, 0xe6, 0xc8),
                                   QColor(0xe8, 0xdc, 0xfa)};
    // Four fills by decoder index, repeating: decoder 5 gets the second.
    const QColor fill = FILLS[lane.decoder % 4];
    const QColor border = fill.darker(160);
    // Cut by a gap: hatched, with a dashed edge, so that it never reads as a whole item.
    QPen cutPen(border, 1, Qt::DashLine);
    const QBrush cutHatch(border, Qt::BDiagPattern);
    int lastRight = -1;
    for (const Annotation& a : m_decoders->annotations(lane.decoder, lane.row, from, to, columnNs())) {
        // Clipped to the traces; an annotation shorter than a column still gets one pixel.
        const int left = std::max(xOf(a.startNs), m_labelWidth);
        const int right = std::min(std::max(xOf(a.endNs), left + 1), m_labelWidth + tracesWidth());
        // Annotations come by start, so a narrow one ending no further right than the last drawn
        // would only redraw that column.
        if (right <= lastRight && right - left < 2)
            continue; // many in one column: one mark is enough
        lastRight = right;
        const QRect box(left, top + 1, right - left, bottom - top - 2);
        painter.fillRect(box, fill);
        if (a.cutByGap) {
            painter.fillRect(box, cutHatch);
            painter.setPen(cutPen);
        } else {
            painter.setPen(border);
        }
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        const QString text = fontMetrics().elidedText(QString::fromStdString(a.text), Qt::ElideRight, box.width() - 4);
        // A box of 8 pixels or less carries no text, nor does one where eliding left nothing.
        if (box.width() > 8 && !text.isEmpty()) {
            painter.setPen(Qt::black);
            painter.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
}

QString TimelineView::heldNote() const
{
    // At its limit the store lets the oldest changes go; say so rather than draw nothing there.
    const std::int64_t heldFrom = m_store ? m_store->heldFromNs() : 0;
    // A zero held start means the store has let nothing go, and the note is empty.
    return heldFrom > 0 ? tr("   (holds data from %1 on)").arg(formatTimelineTime(heldFrom - m_zeroNs)) : QString();
}

void TimelineView::paintEvent(QPaintEvent*)
{
    ++m_paints;
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const int row = rowHeight();
    const QColor trace = palette().text().color();
    // The names as the board shows them.
    // The ruler's label heads the column: it is not cut short when paused.
    m_labelWidth = fontMetrics().horizontalAdvance(tr("Time (paused)")) + 10;
    // The label column is measured here, at each paint, and xOf, timeAt and the mouse handlers
    // read it between paints.
    for (const TimelineLane& lane : m_lanes)
        m_labelWidth = std::max(m_labelWidth, fontMetrics().horizontalAdvance(lane.label) + 8);
    // At most a third of the widget, but that third is never under 80: at 600 pixels wide, labels
    // get up to 200.
    m_labelWidth = std::min(m_labelWidth, std::max(80, width() / 3));
    const int width = tracesWidth();
    const int lanesBottom = laneTop(int(m_lanes.size()));
    // The row the keyboard works on.
    if (hasFocus() && m_selected < int(m_lanes.size()))
        painter.fillRect(QRect(0, laneTop(m_selected), this->width(), row), palette().alternateBase());
    painter.setPen(trace);
    for (int i = 0; i < int(m_lanes.size()); ++i)
        painter.drawText(QRect(4, laneTop(i), m_labelWidth - 4, row), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_lanes[std::size_t(i)].label, Qt::ElideRight, m_labelWidth - 6));
    const std::int64_t column = columnNs();
    // The time at the left edge of the traces.
    const std::int64_t from = endNs() - column * width;
    paintRuler(painter, from);
    if (m_store) {
        // One column per pixel, read from the store once and shared by every lane.
        const std::vector<CaptureStore::Column> columns = m_store->columns(from, column, width);
        const QColor gapColour = gapTint(palette().base().color());
        for (int c = 0; c < width; ++c) {
            // A gap column is tinted over the full height of all lanes, behind their traces.
            if (columns[std::size_t(c)].gap)
                painter.fillRect(m_labelWidth + c, rulerHeight(), 1, lanesBottom - rulerHeight(), gapColour);
        }
        for (int i = 0; i < int(m_lanes.size()); ++i) {
            const TimelineLane& lane = m_lanes[std::size_t(i)];
            const int top = laneTop(i) + 3;
            const int bottom = laneTop(i + 1) - 3;
            if (lane.kind == TimelineLane::Kind::Bus) {
                paintBus(painter, fontMetrics(), lane.bus, m_labelWidth, top, bottom, columns, trace);
                continue;
            }
            if (lane.kind == TimelineLane::Kind::Decoder) {
                // A decoder row takes more of its row than a trace: 2 pixels more above and below.
                paintDecoderRow(painter, lane, top - 2, bottom + 2, from);
                continue;
            }
            // One polyline a pin: runs of equal level are one segment.
            painter.setPen(trace);
            const PinLevels bit = pinBit(lane.pin);
            int runStart = -1;
            int runY = 0;
            auto flush = [&](int end) {
                if (runStart >= 0 && end > runStart)
                    painter.drawLine(m_labelWidth + runStart, runY, m_labelWidth + end - 1, runY);
                runStart = -1;
            };
            for (int c = 0; c < width; ++c) {
                const CaptureStore::Column& col = columns[std::size_t(c)];
                // An unknown column ends the run and draws nothing there.
                if (!col.known) {
                    flush(c);
                    continue;
                }
                const int x = m_labelWidth + c;
                // A column where the pin moved is drawn as a vertical line the full trace height,
                // ending the run.
                if (col.moved & bit) {
                    flush(c);
                    painter.drawLine(x, top, x, bottom);
                    continue;
                }
                // High is drawn at the top of the row, low at the bottom.
                const int y = (col.levels & bit) ? top : bottom;
                if (runStart >= 0 && y != runY)
                    flush(c);
                if (runStart < 0) {
                    runStart = c;
                    runY = y;
                }
            }
            flush(width);
        }
        // A recording's trigger: a dashed line where it fired.
        painter.setPen(QPen(standingOut(palette().highlight().color(), palette().base().color()), 1, Qt::DashLine));
        for (std::int64_t at : m_store->triggersBetween(from, from + column * width)) {
            // Trigger times are placed by their column offset from the left edge.
            const int x = m_labelWidth + int((at - from) / column);
            painter.drawLine(x, rulerHeight(), x, lanesBottom);
        }
    }
    // Cursors, and what they read.
    const struct {
        const std::optional<std::int64_t>& at;
        QColor colour;
    } cursors[] = {{m_cursorA, QColor(0, 120, 215)}, {m_cursorB, QColor(200, 120, 0)}};
    for (const auto& cursor : cursors) {
        if (!cursor.at)
            continue;
        const int x = xOf(*cursor.at);
        // A cursor outside the traces draws no line.
        if (x >= m_labelWidth && x < m_labelWidth + width) {
            painter.setPen(cursor.colour);
            painter.drawLine(x, rulerHeight(), x, lanesBottom);
        }
    }
    painter.setPen(trace);
    // A long readout (decoded text) gives way: the span, the pause and what is held stay whole.
    const QString status = (m_paused && !m_finished ? tr("   (paused)") : QString()) + tr("   %1 across").arg(formatTimelineTime(m_spanNs))
                           + heldNote();
    const QFontMetrics metrics = painter.fontMetrics();
    // The status is measured first and always fits; the readout is elided into what is left, never
    // below zero.
    const int room = std::max(0, this->width() - 8 - metrics.horizontalAdvance(status));
    painter.drawText(QRect(4, lanesBottom, this->width() - 8, row), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(readout(), Qt::ElideRight, room) + status);
    // Where the keyboard is.
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void TimelineView::moveCursorToEdge(bool cursorB, bool forward)
{
    if (m_selected < 0 || m_selected >= int(m_lanes.size()))
        return;
    setPaused(true);
    std::optional<std::int64_t>& cursor = cursorB ? m_cursorB : m_cursorA;
    // Without that cursor the search starts at the middle of the view.
    const std::int64_t from = cursor.value_or(timeAt(m_labelWidth + tracesWidth() / 2));
    const std::optional<std::int64_t> edge = edgeFrom(m_lanes[std::size_t(m_selected)], from, forward);
    if (!edge)
        return;
    cursor = *edge;
    // Keep it in sight.
    const int x = xOf(*edge);
    // An edge off screen becomes the view's middle: the paused end is set half the traces' width
    // after it.
    if (x < m_labelWidth || x >= m_labelWidth + tracesWidth())
        m_pausedEndNs = *edge + columnNs() * (tracesWidth() / 2);
    cursorsChanged();
}

void TimelineView::keyPressEvent(QKeyEvent* event)
{
    // Arrow panning moves a tenth of the traces, at least one column.
    const int step = std::max(1, tracesWidth() / 10);
    const bool control = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Space:
        setPaused(!m_paused);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // Plus and equals (the key plus shares) halve the span; minus doubles it.
        zoom(0.5);
        break;
    case Qt::Key_Minus:
        zoom(2.0);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (control)
            moveCursorToEdge(shift, event->key() == Qt::Key_Right);
        else
            pan(event->key() == Qt::Key_Left ? -step : step);
        break;
    case Qt::Key_BracketLeft:
    case Qt::Key_BracketRight:
        moveCursorToEdge(false, event->key() == Qt::Key_BracketRight);
        break;
    case Qt::Key_BraceLeft:
    case Qt::Key_BraceRight:
        moveCursorToEdge(true, event->key() == Qt::Key_BraceRight);
        break;
    case Qt::Key_A:
    case Qt::Key_B:
        // At the middle of the view, which stands still from now on.
        setPaused(true);
        (event->key() == Qt::Key_A ? m_cursorA : m_cursorB) = timeAt(m_labelWidth + tracesWidth() / 2);
        cursorsChanged();
        break;
    case Qt::Key_Up:
        selectLane(m_selected - 1);
        break;
    case Qt::Key_Down:
        selectLane(m_selected + 1);
        break;
    case Qt::Key_Delete:
        // Delete on a decoder row removes the whole decoder that row belongs to.
        if (m_selected < int(m_lanes.size()) && m_lanes[std::size_t(m_selected)].kind == TimelineLane::Kind::Decoder)
            removeDecoder(m_lanes[std::size_t(m_selected)].decoder);
        break;
    case Qt::Key_Escape:
        m_cursorA.reset();
        m_cursorB.reset();
        cursorsChanged();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    const int y = int(event->position().y());
    // A click in the traces sets a cursor; a click in the label column only selects the row.
    if (event->button() == Qt::LeftButton && x >= m_labelWidth) {
        // A cursor is a moment of a paused picture; near an edge of its row, the edge.
        setPaused(true);
        const int lane = laneAt(y);
        // Outside the lanes the selection is kept; snapped gives nothing for lane -1, so the
        // click's own time is used.
        if (lane >= 0)
            m_selected = lane;
        (event->modifiers() & Qt::ShiftModifier ? m_cursorB : m_cursorA) = snapped(lane, x).value_or(timeAt(x));
        cursorsChanged();
    } else if (event->button() == Qt::LeftButton && laneAt(y) >= 0) {
        selectLane(laneAt(y));
    }
    if (event->button() == Qt::LeftButton)
        m_dragX = x; // a drag pans
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    m_dragX = -1;
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    if (m_dragX >= 0 && (event->buttons() & Qt::LeftButton)) {
        // Dragging right makes the difference negative, so the view moves toward earlier times,
        // following the pointer.
        pan(m_dragX - x);
        m_dragX = x;
        return;
    }
    const QString text = hoverText(event->position().toPoint());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    // One step per 120 units, a usual wheel notch; smaller deltas give 0 steps and no zoom.
    const int steps = event->angleDelta().y() / 120;
    // Any number of notches zooms by a single factor, anchored at the pointer's x.
    if (steps != 0)
        zoom(steps > 0 ? 0.5 : 2.0, int(event->position().x()));
    event->accept();
}

void TimelineView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* add = menu.addAction(tr("Add &decoder..."), this, &TimelineView::chooseDecoder);
    add->setEnabled(m_store != nullptr);
    if (m_decoders) {
        for (int i = 0; i < m_decoders->count(); ++i) {
            // One removal per decoder, each lambda holding its index at the time the menu is
            // built.
            menu.addAction(tr("&Remove decoder %1").arg(QString::fromStdString(m_decoders->label(i))), this,
                           [this, i] { removeDecoder(i); });
        }
    }
    menu.addSeparator();
    QMenu* lanes = menu.addMenu(tr("&Byte lanes"));
    // The group, owned by the submenu, makes the three choices exclusive.
    auto* group = new QActionGroup(lanes);
    const struct {
        const char* text;
        ByteLanes mode;
    } choices[] = {{QT_TR_NOOP("&Off"), ByteLanes::Off},
                   {QT_TR_NOOP("&Beside the pins"), ByteLanes::Beside},
                   {QT_TR_NOOP("&In place of the pins"), ByteLanes::InPlace}};
    for (const auto& choice : choices) {
        QAction* action = lanes->addAction(tr(choice.text), this, [this, mode = choice.mode] { setByteLanes(mode); });
        action->setCheckable(true);
        action->setChecked(m_byteLanes == choice.mode);
        group->addAction(action);
    }
    menu.exec(event->globalPos());
}
