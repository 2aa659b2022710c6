// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RecordingWindow.h"

#include "ui/TimelineSaving.h"

#include "board/KelvaroSettings.h"
#include "capture/CaptureStore.h"
#include "capture/RecordingLoader.h"
#include "ui/TimeAxis.h"
#include "ui/TimelineView.h"
#include "ui/WireMapDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

// The timer that checks the loader's progress while the file is read; each tick may also end the
// loading through finish().
constexpr int POLL_MS = 50;
// The progress bar runs from 0 to this, so the loader's progress is multiplied by it in poll().
constexpr int PROGRESS_STEPS = 1000;

// A file's key among the remembered wire choices: its absolute path, as hex (a '/' would make groups).
QString wireKey(const QString& path)
{
    // QSettings reads '/' in a key as a group separator, so the path is hex-encoded to keep each
    // file's choice under one flat key; the same file reached by another relative path still maps
    // to the same key.
    return QStringLiteral("recordingWires/") + QString::fromLatin1(QFileInfo(path).absoluteFilePath().toUtf8().toHex());
}

// Kelvaro's $date, "2026-12-13 20:27:13 +0100"; another program's is not read.
QDateTime parseDate(const std::string& text)
{
    // Only the first 19 characters are read as local date and time; anything unreadable there
    // gives an invalid QDateTime, which the caller passes on as the wall-clock start.
    const QString date = QString::fromStdString(text).trimmed();
    const QDateTime local = QDateTime::fromString(date.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid())
        return {};
    // The zone starts after the space at index 19; without a five-character signed zone the time
    // stays local, with no offset.
    const QString zone = date.mid(20);
    if (zone.size() != 5 || (zone[0] != QLatin1Char('+') && zone[0] != QLatin1Char('-')))
        return local;
    bool ok = false;
    const int hhmm = zone.mid(1).toInt(&ok);
    if (!ok)
        return local;
    // The zone is read as hours and minutes: "+0100" gives hhmm 100, so 3600 s; "-0530" gives 530,
    // so -(5*3600 + 30*60) = -19800 s.
    const int offset = (zone[0] == QLatin1Char('-') ? -1 : 1) * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset);
}

// Shows the wire map dialog and, when accepted, writes its choice back into wires; a wire the
// dialog left out of its map gets pin 0, so it is not mapped.
bool askWires(QWidget* parent, const PinNames& names, const QString& path, std::vector<RecordingReader::Wire>& wires)
{
    WireMapDialog dialog(path, wires, names, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const std::unordered_map<std::string, int> pins = dialog.pins();
    for (RecordingReader::Wire& wire : wires) {
        const auto found = pins.find(wire.id);
        wire.pin = found == pins.end() ? 0 : found->second;
    }
    return true;
}

} // namespace

// The budget is read from the settings once, here; setMemoryBudget() can replace it before open().
RecordingWindow::RecordingWindow(const QString& path, const PinNames& names, QWidget* parent)
    : QMainWindow(parent)
    , m_path(path)
    , m_names(names)
    , m_budget(memoryBudget())
{
    setObjectName(QStringLiteral("recordingWindow"));
    setWindowTitle(tr("%1 — Kelvaro").arg(QFileInfo(path).fileName()));
    // The default chooser asks with the dialog; setWireChooser() can swap it before open(), which
    // is the only caller.
    m_chooseWires = [this](const QString& file, std::vector<RecordingReader::Wire>& wires) {
        return askWires(this, m_names, file, wires);
    };

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    m_summary = new QLabel(tr("Reading %1...").arg(QFileInfo(path).fileName()), central);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_summary);
    m_timeline = new TimelineView(central);
    m_timeline->setPinNames(names);
    column->addWidget(m_timeline);
    column->addStretch(1);
    setCentralWidget(central);
    // Decoder problems from the timeline come out of this window's own problem() signal, and every
    // problem line is also shown in the status bar.
    connect(m_timeline, &TimelineView::problem, this, &RecordingWindow::problem);
    connect(this, &RecordingWindow::problem, this, [this](const QString& line) { statusBar()->showMessage(line); });

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, PROGRESS_STEPS);
    m_progress->setAccessibleName(tr("Reading the file"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    connect(m_cancel, &QPushButton::clicked, this, &RecordingWindow::cancelLoading);
    statusBar()->addPermanentWidget(m_progress);
    statusBar()->addPermanentWidget(m_cancel);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_saveAction = file->addAction(tr("Save ti&meline..."), this, &RecordingWindow::saveTimeline);
    m_saveAction->setShortcut(QKeySequence::Save);
    // Saving, zooming and decoders stay off until finish() has a store to show.
    m_saveAction->setEnabled(false);
    file->addSeparator();
    QAction* close = file->addAction(tr("&Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);
    QMenu* view = menuBar()->addMenu(tr("&View"));
    m_fitAction = view->addAction(tr("Zoom to &fit"), m_timeline, &TimelineView::zoomToFit);
    m_fitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    m_fitAction->setEnabled(false);
    m_addDecoderAction = view->addAction(tr("Add &decoder..."), m_timeline, &TimelineView::chooseDecoder);
    m_addDecoderAction->setEnabled(false);

    m_poll = new QTimer(this);
    m_poll->setInterval(POLL_MS);
    connect(m_poll, &QTimer::timeout, this, &RecordingWindow::poll);
    // Wide enough for the timeline, with room for the summary, menu and status bar.
    resize(900, m_timeline->sizeHint().height() + 120);
}

RecordingWindow::~RecordingWindow()
{
    // The decoders read the store on a thread of their own: they end before it goes.
    m_timeline->setStore(nullptr, 0);
    m_loader.reset();
}

std::size_t RecordingWindow::memoryBudget()
{
    const qulonglong mib = kelvaroSettings().value(QStringLiteral("recordings/memoryBudgetMiB"), 0).toULongLong();
    // A setting of 0, or none, means the loader's default; otherwise MiB are shifted to bytes, so
    // 512 gives 536870912.
    return mib > 0 ? std::size_t(mib) << 20 : RecordingLoader::defaultBudget();
}

std::unordered_map<std::string, int> RecordingWindow::rememberedWires(const QString& path)
{
    std::unordered_map<std::string, int> pins;
    for (const QString& entry : kelvaroSettings().value(wireKey(path)).toStringList()) {
        // The last '=' splits the entry, so an id may itself hold '='; an entry with no '=' or an
        // empty id is skipped, and a pin that is not a number reads as 0.
        const qsizetype at = entry.lastIndexOf(QLatin1Char('='));
        if (at > 0)
            pins[entry.left(at).toStdString()] = entry.mid(at + 1).toInt();
    }
    return pins;
}

void RecordingWindow::rememberWires(const QString& path, const std::unordered_map<std::string, int>& pins)
{
    QStringList entries;
    for (const auto& [id, pin] : pins)
        entries << QStringLiteral("%1=%2").arg(QString::fromStdString(id)).arg(pin);
    kelvaroSettings().setValue(wireKey(path), entries);
}

bool RecordingWindow::open(QString& error)
{
    const std::string file = m_path.toStdString();
    RecordingReader reader;
    // Failures before reading starts come back in error; no loader is made, so the window shows
    // nothing loaded.
    if (!reader.open(file)) {
        error = QString::fromStdString(reader.error());
        return false;
    }
    std::string why;
    if (!RecordingLoader::looksLikeText(file, why)) {
        error = QString::fromStdString(why);
        return false;
    }
    std::unordered_map<std::string, int> pins;
    bool mapped = false;
    // A CSV file goes straight to the loader, with no wires to map.
    if (!reader.isCsv()) {
        std::vector<RecordingReader::Wire> wires;
        if (!reader.readWires(wires, m_names)) {
            error = QString::fromStdString(reader.error());
            return false;
        }
        // Kelvaro's own: every wire a pin or the gap, read as it was written.
        const bool own = !wires.empty() && std::all_of(wires.begin(), wires.end(), [](const auto& w) { return w.pin != 0; });
        if (!own) {
            mapped = true;
            const std::unordered_map<std::string, int> remembered = rememberedWires(m_path);
            // A remembered choice replaces whatever the names matched: a wire it does not list
            // gets pin 0, and the user is not asked again.
            if (!remembered.empty()) {
                for (RecordingReader::Wire& wire : wires) {
                    const auto found = remembered.find(wire.id);
                    wire.pin = found == remembered.end() ? 0 : found->second;
                }
            } else if (std::any_of(wires.begin(), wires.end(), [](const auto& w) { return w.width == 1 && w.pin == 0; })) {
                if (!m_chooseWires(m_path, wires)) {
                    error = tr("%1: no wire was chosen for a pin; the file was not opened").arg(m_path);
                    return false;
                }
                std::unordered_map<std::string, int> chosen;
                for (const RecordingReader::Wire& wire : wires) {
                    if (wire.width == 1 && wire.pin != 0)
                        chosen[wire.id] = wire.pin;
                }
                rememberWires(m_path, chosen);
            }
            // Only 1-bit wires with a nonzero pin go to the loader; wider wires are dropped here.
            for (const RecordingReader::Wire& wire : wires) {
                if (wire.width == 1 && wire.pin != 0)
                    pins[wire.id] = wire.pin;
            }
            // At least one wire must map to a positive pin, else there is nothing to show and the
            // file is refused.
            if (std::none_of(pins.begin(), pins.end(), [](const auto& p) { return p.second > 0; })) {
                error = tr("%1: no 1-bit wire of it stands for a pin (1-17)").arg(m_path);
                return false;
            }
        }
    }
    m_loader = std::make_unique<RecordingLoader>(file, m_budget);
    if (mapped)
        m_loader->setWirePins(pins);
    // Reading runs on the loader's side; the poll timer then watches it until finish().
    m_loader->start();
    m_poll->start();
    return true;
}

void RecordingWindow::cancelLoading()
{
    // A loader that has finished is left as it is; the window closes either way, so Cancel also
    // closes a window whose reading is done.
    if (m_loader && !m_loader->finished())
        m_loader->cancel();
    close();
}

void RecordingWindow::poll()
{
    // After finish() the loader is moved out, so a tick still queued does nothing.
    if (!m_loader)
        return;
    // Progress is scaled to the bar's 0..1000 range.
    m_progress->setValue(int(m_loader->progress() * PROGRESS_STEPS));
    if (m_loader->finished())
        finish();
}

void RecordingWindow::finish()
{
    m_poll->stop();
    // Moving the loader out leaves m_loader empty, so poll() and cancelLoading() see no loader
    // from here on; the local is freed when finish() returns.
    std::unique_ptr<RecordingLoader> loader = std::move(m_loader);
    loader->cancel(); // joins a thread that has ended
    m_progress->hide();
    m_cancel->hide();
    if (!loader->succeeded()) {
        // A cancelled read just closes the window; any other failure stays open with its line in
        // the summary and is reported by failed().
        if (loader->cancelled()) {
            close();
            return;
        }
        const QString line = QString::fromStdString(loader->error());
        m_summary->setText(line);
        emit failed(line);
        return;
    }
    m_store = loader->takeStore();
    m_timeline->setStore(m_store.get(), 0);
    // A date that does not parse gives an invalid QDateTime here.
    m_timeline->setWallClockStart(parseDate(loader->date()));
    m_timeline->showFinished(loader->endNs());
    // The change count is clamped to INT_MAX because tr()'s plural count is an int.
    QString note = tr("%n change(s), 0 s to %1", "", int(std::min<std::int64_t>(loader->changes(), INT_MAX)))
                       .arg(formatTimelineTime(loader->endNs()));
    if (!loader->date().empty())
        note += tr("; recorded %1").arg(QString::fromStdString(loader->date()));
    if (loader->cutShort())
        note += tr(". The memory budget (%1 MiB) held the file from its start to %2 only; the rest was not read.")
                    .arg(m_budget >> 20)
                    .arg(formatTimelineTime(loader->endNs()));
    m_summary->setText(note);
    m_saveAction->setEnabled(true);
    m_fitAction->setEnabled(true);
    m_addDecoderAction->setEnabled(true);
    // Loaded is set before the requested decoders are added, so isLoaded() is already true while
    // they are added; a decoder that cannot be added is reported through problem() and the rest
    // are still tried.
    m_loaded = true;
    for (const QString& request : m_decoderRequests) {
        QString why;
        if (!m_timeline->addDecoder(request, why))
            emit problem(why);
    }
    m_timeline->setFocus();
    emit loaded();
}

void RecordingWindow::saveTimeline()
{
    TimelineSaving::saveAsked(*m_timeline, *this, tr("Save the span between cursors A and B, or all of the recording?"));
}
