// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QTextBrowser;

// A plain window that shows the program's help file, beside the main window.
class HelpViewer final : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Shows the contents of the help file; a missing file is shown as such.
    // Returns false, showing nothing, for a file that is not a help file at all:
    // not a regular file, too large, or not text.
    bool showContents(const QString& helpFile);

    QTextBrowser* browser() const { return m_browser; }
    QString shownFile() const { return m_file; }

private:
    QTextBrowser* m_browser;
    QString m_file;
};
