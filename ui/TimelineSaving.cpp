// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimelineSaving.h"

#include "ui/TimelineView.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

QString TimelineSaving::fileFilter()
{
    return tr("Waveform, VCD (*.vcd);;Table, CSV (*.csv);;All files (*)");
}

void TimelineSaving::saveAsked(TimelineView& timeline, QMainWindow& window, const QString& question)
{
    // With fewer than two cursors set, nothing is asked and the whole timeline is saved.
    bool between = false;
    if (timeline.cursorA() && timeline.cursorB()) {
        QMessageBox ask(QMessageBox::Question, tr("Save timeline"), question, QMessageBox::Cancel, &window);
        QPushButton* span = ask.addButton(tr("&Between the cursors"), QMessageBox::AcceptRole);
        ask.addButton(tr("&All"), QMessageBox::AcceptRole);
        ask.setDefaultButton(span);
        if (ask.exec() == QMessageBox::Cancel)
            return;
        // Only the span button sets between; "All" leaves the whole timeline.
        between = ask.clickedButton() == span;
    }
    const QString path = QFileDialog::getSaveFileName(&window, tr("Save timeline"), QString(), fileFilter());
    // An empty path means the file dialog was dismissed: nothing is saved and nothing is said.
    if (path.isEmpty())
        return;
    QString error;
    // A success shows in the status bar for 10 s (10000 ms).
    if (!timeline.saveTimeline(path, between, error))
        QMessageBox::warning(&window, tr("Save timeline"), error);
    else
        window.statusBar()->showMessage(tr("Timeline saved to %1").arg(path), 10000);
}
