// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HelpViewer.h"

#include "app/HelpFile.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Qt::Window makes it a separate top-level window even though it has a parent.
HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_browser(new QTextBrowser(this))
{
    setWindowTitle(tr("Kelvaro Help"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    // Links are not handed to an outside browser.
    m_browser->setOpenExternalLinks(false);
    // The page has no label of its own: a screen reader would name it nothing.
    m_browser->setAccessibleName(windowTitle());
    resize(560, 640);
}

bool HelpViewer::showContents(const QString& helpFile)
{
    if (helpFile.isEmpty())
        return false;
    const HelpFileText help = readHelpFile(helpFile);
    // A refused file leaves the viewer untouched and hidden, while an unreadable one is still
    // shown with its reason.
    if (help.outcome == HelpFileText::Refused)
        return false;
    m_file = helpFile;
    if (help.outcome == HelpFileText::Read) {
        // Relative images and links in the help page resolve against the help file's own folder.
        m_browser->setSearchPaths({QFileInfo(helpFile).absolutePath()});
        m_browser->setHtml(help.text);
    } else {
        m_browser->setPlainText(tr("The help file %1 could not be opened: %2.").arg(helpFile, help.reason));
    }
    show();
    raise();
    activateWindow();
    return true;
}
