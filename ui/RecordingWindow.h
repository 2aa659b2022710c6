// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "recording/RecordingReader.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <unordered_map>

class CaptureStore;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class RecordingLoader;
class TimelineView;

// A recording opened from a file, in a timeline of its own: the file is read into a
// store of its own on the loader's thread, with a progress bar and Cancel, and then
// the timeline shows all of it (zoomed to fit), with the same lanes, cursors, hovering,
// decoders and Save timeline as the live one. The live board and timeline are not
// touched. Another program's VCD is read by its 1-bit wires, matched to pins by their
// names, by a choice made before for the same file, or by asking.
class RecordingWindow final : public QMainWindow {
    Q_OBJECT
public:
    RecordingWindow(const QString& path, const PinNames& names, QWidget* parent = nullptr);
    ~RecordingWindow() override;

    // Asks which pin each wire is (the wires come with what their names matched); false
    // when the user would rather not open the file. The default asks with a dialog.
    using WireChooser = std::function<bool(const QString& path, std::vector<RecordingReader::Wire>& wires)>;
    void setWireChooser(WireChooser chooser) { m_chooseWires = std::move(chooser); }
    // The most memory the file's changes may take; by default the setting, else a quarter of the machine's.
    void setMemoryBudget(std::size_t bytes) { m_budget = bytes; }
    static std::size_t memoryBudget();
    // Decoders added once the file is read (--decode given with the file).
    void setDecoders(const QStringList& requests) { m_decoderRequests = requests; }

    // Finds the wires and starts reading; false with one line when the file cannot be
    // read at all or the user chose no wires. Failures found while reading come as failed().
    bool open(QString& error);
    // Stops the reading; the window closes.
    void cancelLoading();

    QString path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    TimelineView* timeline() const { return m_timeline; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* summary() const { return m_summary; }
    QAction* saveTimelineAction() const { return m_saveAction; }
    QAction* addDecoderAction() const { return m_addDecoderAction; }
    // The file's pins for the next open of the same file, as chosen here.
    static std::unordered_map<std::string, int> rememberedWires(const QString& path);
    static void rememberWires(const QString& path, const std::unordered_map<std::string, int>& pins);

signals:
    void loaded();
    // The file is no recording, is damaged or could not be read: one line, naming the place.
    void failed(const QString& line);
    // A decoder failed, or a file could not be saved: one line.
    void problem(const QString& line);

private:
    void poll();
    void finish();
    void saveTimeline();

    const QString m_path;
    PinNames m_names;
    std::size_t m_budget = 0;
    QStringList m_decoderRequests;
    WireChooser m_chooseWires;
    std::unique_ptr<RecordingLoader> m_loader;
    std::unique_ptr<CaptureStore> m_store;
    TimelineView* m_timeline = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_summary = nullptr;
    QTimer* m_poll = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_addDecoderAction = nullptr;
    QAction* m_fitAction = nullptr;
    bool m_loaded = false;
    QString m_loadNote;
};
