// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt Widgets program with this window can cost: a dialog of the main
// window's size (--size=WxH, else the old fixed client size), polled by a 50 ms timer
// that does nothing.
// With --menu-bar it also has a menu bar with the program's five menu titles and a
// status bar with three words: text needs the font database, and the menu bar loads
// the style's icons, whatever the menus hold. The benchmark uses that one to show what
// the rest of the program adds.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

constexpr QSize CLIENT_SIZE(374, 81);

class FloorDialog final : public QDialog {
public:
    FloorDialog(bool menuBar, QSize size)
    {
        if (menuBar) {
            auto* layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* client = new QWidget(this);
            layout->addWidget(client, 1);
            auto* bar = new QMenuBar(this);
            for (const char* title : {"&File", "&Bidirectional", "&View", "&Options", "&Help"})
                bar->addMenu(QString::fromLatin1(title))->addAction(QStringLiteral("Item"));
            layout->setMenuBar(bar);
            auto* status = new QStatusBar(this);
            for (const char* word : {"Port 378", "simulated", "Data lines: Out"})
                status->addWidget(new QLabel(QString::fromLatin1(word), status));
            layout->addWidget(status);
        }
        setFixedSize(size);
        startTimer(50);
    }

protected:
    void timerEvent(QTimerEvent*) override {}
};

} // namespace

int main(int argc, char** argv)
{
    bool menuBar = false;
    QSize size = CLIENT_SIZE;
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        if (std::strcmp(argv[i], "--menu-bar") == 0)
            menuBar = true;
        else if (std::sscanf(argv[i], "--size=%dx%d", &width, &height) == 2)
            size = QSize(width, height);
    }
    QApplication app(argc, argv);
    FloorDialog dialog(menuBar, size);
    return dialog.exec();
}
