// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogTestKit.h"
#include "PortFixture.h"
#include "TestPrinting.h"
#include "app/Application.h"
#include "ui/PortSelectDialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using Ports = QList<int>;

namespace {

// A port table as discovery would have left it, in the order given.
struct PortTable {
    // f must be declared before session, because the reference is bound to f's member when the
    // object is built.
    PortFixture f;
    PortSession& session = f.session;

    // The entries are added in the order given, with only the base set and no port access. The
    // current port is set afterwards and may be an address that is not in the table.
    PortTable(const Ports& ports, int current)
    {
        for (int port : ports) {
            PortEntry entry;
            entry.base = static_cast<PortAddress>(port);
            session.addPort(entry);
        }
        session.setCurrentPort(static_cast<PortAddress>(current));
    }
};

QPushButton* button(const QWidget* dialog, const char* name)
{
    // Finds a button by its object name; a name the dialog does not use gives null.
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

QString Focused()
{
    const QWidget* widget = QApplication::focusWidget();
    // Gives a readable "(nothing)" when no widget has focus, so a focus-path comparison fails with
    // a clear message and not a crash.
    return widget ? widget->objectName() : QStringLiteral("(nothing)");
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    // The key goes to whichever widget has focus; with no focus nothing is sent.
    if (QWidget* widget = QApplication::focusWidget())
        QTest::keyClick(widget, key, modifiers);
}

void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers modifiers = {})
{
    // Clicks the centre of the row's rectangle in viewport coordinates; the row must exist,
    // because item() gives null for a row out of range.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(list->item(row)).center());
}

QList<int> SelectedRows(const QListWidget* list)
{
    QList<int> rows;
    // Rows come out in the order selectedItems() gives, so a single selection compares as a
    // one-element list.
    for (const QListWidgetItem* item : list->selectedItems())
        rows << list->row(item);
    return rows;
}

// Does what a person would with the list, then presses OK or leaves another way.
void Choose(PortSelectDialog* dialog, const QString& how)
{
    QListWidget* list = dialog->portList();
    // An empty or unknown description matches no branch and leaves the dialog untouched.
    if (how == QLatin1String("click third")) {
        ClickRow(list, 2);
    } else if (how == QLatin1String("Tab, Down")) {
        // Focus opens on OK, and two Tabs reach the list (see keyboardAtOpen). Down then moves
        // from row 0 to row 1, which is 0x278 in the three-port table.
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
        Press(Qt::Key_Down);
    } else if (how == QLatin1String("double-click third")) {
        // As a mouse delivers it: the second press comes as the double-click.
        const QPoint at = list->visualItemRect(list->item(2)).center();
        // The first click is a full press and release. The double-click event then stands in for
        // the second press, and the release below completes it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    } else if (how == QLatin1String("Tab into the list")) {
        Press(Qt::Key_Tab);
        Press(Qt::Key_Tab);
    } else if (how == QLatin1String("click second, Ctrl+click it again")) {
        ClickRow(list, 1);
        // The Ctrl+click on the row just selected removes the selection but leaves row 1 as the
        // current item.
        ClickRow(list, 1, Qt::ControlModifier);
    }
}

} // namespace

class TestPortSelectDlg : public QObject {
    Q_OBJECT
private slots:
    void showsItsTexts()
    {
        PortTable ports({0x378, 0x278, 0x3BC}, 0x378);
        PortSelectDialog dialog(ports.session);
        dialog.show();

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Choose the new parallel port to test"));
        // findChild without a name returns the first QLabel found, which here is the dialog's only
        // label under test.
        QCOMPARE(dialog.findChild<QLabel*>()->text(),
                 QStringLiteral("These are the ports addresses I've found on your system."));
        QCOMPARE(button(&dialog, "okButton")->text(), QStringLiteral("OK"));
        QCOMPARE(button(&dialog, "cancelButton")->text(), QStringLiteral("Cancel"));
        QVERIFY(button(&dialog, "okButton")->isDefault());
        QCOMPARE(dialog.portList()->selectionMode(), QAbstractItemView::SingleSelection);
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // An empty join means no item was reported as clipped.
        QCOMPARE(ClippedItems(dialog).join(u", "), QString());
        // Three ports, every one whole without scrolling.
        for (int row = 0; row < 3; ++row)
            QVERIFY(dialog.portList()->viewport()->rect().contains(
                dialog.portList()->visualItemRect(dialog.portList()->item(row))));
    }

    void listsThePorts_data()
    {
        QTest::addColumn<Ports>("table");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QList<int>>("selected");

        // Labels number rows from 1 and show the base as upper-case hex without a prefix. The
        // selected list holds the row of the current port, or nothing.
        QTest::newRow("one port") << Ports{0x378} << 0x378 << QStringList{"Port 1: 378"} << QList<int>{0};
        QTest::newRow("three, second current") << Ports{0x378, 0x278, 0x3BC} << 0x278
                                               << QStringList{"Port 1: 378", "Port 2: 278", "Port 3: 3BC"}
                                               << QList<int>{1};
        QTest::newRow("table order, not sorted") << Ports{0x3BC, 0x278, 0x378} << 0x378
                                                 << QStringList{"Port 1: 3BC", "Port 2: 278", "Port 3: 378"}
                                                 << QList<int>{2};
        // A current port that is not in the table leaves the list with no selection.
        QTest::newRow("current not listed") << Ports{0x378, 0x3BC} << 0x278
                                            << QStringList{"Port 1: 378", "Port 2: 3BC"} << QList<int>{};
        Ports many;
        QStringList manyLabels;
        for (int i = 0; i < MAX_PORTS; ++i) {
            // The first three bases come from PORT_CANDIDATES, and the rest are 0xD000 +
            // 0x10*(i-3). For example, i=3 gives 0xD000 and i=15 gives 0xD0C0. The label is built
            // the same way the dialog is expected to write it.
            many << (i < 3 ? int(PORT_CANDIDATES[std::size_t(i)]) : 0xD000 + 0x10 * (i - 3));
            manyLabels << QString::asprintf("Port %d: %X", i + 1, unsigned(many.last()));
        }
        QTest::newRow("sixteen, the last current") << many << many.last() << manyLabels << QList<int>{MAX_PORTS - 1};
    }
    void listsThePorts()
    {
        QFETCH(Ports, table);
        QFETCH(int, current);
        QFETCH(QStringList, labels);
        QFETCH(QList<int>, selected);
        PortTable ports(table, current);
        PortSelectDialog dialog(ports.session);
        dialog.show();

        QStringList shown;
        for (int row = 0; row < dialog.portList()->count(); ++row)
            shown << dialog.portList()->item(row)->text();
        QCOMPARE(shown, labels);
        QCOMPARE(SelectedRows(dialog.portList()), selected);
        // Building and showing the dialog must not touch any port register.
        QCOMPARE(ports.f.Log(), std::vector<PortAccess>{});
        // The current port is in view, however long the list.
        if (!selected.isEmpty()) {
            const QRect item = dialog.portList()->visualItemRect(dialog.portList()->item(selected.first()));
            QVERIFY(dialog.portList()->viewport()->rect().contains(item));
        }
        // Only the full sixteen-entry table needs a scroll bar. The screenshot is saved only when
        // KELVARO_SHOTS names a directory.
        if (table.size() == MAX_PORTS) {
            QCOMPARE(shown[3], QStringLiteral("Port 4: D000"));
            QVERIFY(dialog.portList()->verticalScrollBar()->isVisible());
            if (!qEnvironmentVariableIsEmpty("KELVARO_SHOTS"))
                dialog.grab().save(qEnvironmentVariable("KELVARO_SHOTS") + QStringLiteral("/port-dialog-16.png"));
        }
    }

    void okTakesTheSelection_data()
    {
        QTest::addColumn<QString>("how");
        // Key_unknown marks rows where OK is clicked with the mouse rather than pressed as a key.
        QTest::addColumn<Qt::Key>("okKey"); // Key_unknown: click OK
        QTest::addColumn<int>("port");

        QTest::newRow("nothing changed") << "" << Qt::Key_unknown << 0x378;
        QTest::newRow("click") << "click third" << Qt::Key_unknown << 0x3BC;
        QTest::newRow("arrow key, Enter") << "Tab, Down" << Qt::Key_Return << 0x278;
        // A double-click selects the third row but does not close the dialog, as openAfterChoosing
        // checks; OK is still needed.
        QTest::newRow("double-click only selects") << "double-click third" << Qt::Key_unknown << 0x3BC;
    }
    void okTakesTheSelection()
    {
        QFETCH(QString, how);
        QFETCH(Qt::Key, okKey);
        QFETCH(int, port);
        PortTable ports({0x378, 0x278, 0x3BC}, 0x378);
        bool openAfterChoosing = false;
        // The callback acts on the open dialog while exec() below runs, so it records state before
        // pressing OK.
        ModalDriver<PortSelectDialog> watch([&](PortSelectDialog* dialog) {
            Choose(dialog, how);
            openAfterChoosing = dialog->isVisible();
            if (okKey == Qt::Key_unknown)
                button(dialog, "okButton")->click();
            else
                Press(okKey);
        });
        PortSelectDialog dialog(ports.session);

        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QVERIFY(openAfterChoosing);
        QCOMPARE(dialog.selectedPort(), PortAddress(port));
    }

    // OK with nothing selected keeps the port, even when the list has a current item.
    void okWithoutSelectionKeepsThePort_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("currentRow"); // the list's current item when OK is pressed

        // With the current port unlisted, nothing is selected and the list has no current item
        // (-1).
        QTest::newRow("current port not listed") << "" << 0x2BC << -1;
        // Tabbing into the list gives it a current item, row 0, without selecting it.
        QTest::newRow("list focused, nothing chosen") << "Tab into the list" << 0x2BC << 0;
        QTest::newRow("selection undone") << "click second, Ctrl+click it again" << 0x378 << 1;
    }
    void okWithoutSelectionKeepsThePort()
    {
        QFETCH(QString, how);
        QFETCH(int, current);
        QFETCH(int, currentRow);
        PortTable ports({0x378, 0x278, 0x3BC}, current);
        // The sentinels differ from every expected value, so a callback that never ran fails the
        // comparisons.
        QList<int> selectedAtOk{-1};
        int currentRowAtOk = -2;
        ModalDriver<PortSelectDialog> watch([&](PortSelectDialog* dialog) {
            Choose(dialog, how);
            selectedAtOk = SelectedRows(dialog->portList());
            currentRowAtOk = dialog->portList()->currentRow();
            button(dialog, "okButton")->click();
        });
        PortSelectDialog dialog(ports.session);

        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(selectedAtOk, QList<int>{});
        QCOMPARE(currentRowAtOk, currentRow);
        // With nothing selected, the result is the session's current port, even when that port is
        // not in the list.
        QCOMPARE(dialog.selectedPort(), PortAddress(current));
    }

    void leavingKeepsThePort_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close box") << "close box";
    }
    void leavingKeepsThePort()
    {
        QFETCH(QString, way);
        PortTable ports({0x378, 0x278, 0x3BC}, 0x278);
        ModalDriver<PortSelectDialog> watch([&](PortSelectDialog* dialog) {
            // A different row is chosen first, so there is a change for leaving to throw away.
            Choose(dialog, QStringLiteral("click third"));
            if (way == QLatin1String("Cancel"))
                button(dialog, "cancelButton")->click();
            else if (way == QLatin1String("Esc"))
                Press(Qt::Key_Escape);
            else
                PressCloseBox(dialog);
        });
        PortSelectDialog dialog(ports.session);

        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // The session is checked rather than selectedPort(), to show that leaving by any way does
        // not change the current port.
        QCOMPARE(ports.session.currentPort(), PortAddress(0x278));
    }

    void keyboardAtOpen()
    {
        PortTable ports({0x378, 0x278}, 0x378);
        QStringList focusPath;
        ModalDriver<PortSelectDialog> watch([&](PortSelectDialog*) {
            focusPath << Focused();
            for (int i = 0; i < 3; ++i) {
                Press(Qt::Key_Tab);
                focusPath << Focused();
            }
            Press(Qt::Key_Escape);
        });
        PortSelectDialog dialog(ports.session);

        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Focus opens on the default OK button, moves to Cancel and then to the list, and the
        // third Tab wraps back to OK.
        QCOMPARE(focusPath, (QStringList{"okButton", "cancelButton", "portList", "okButton"}));
    }
};

int main(int argc, char** argv)
{
    // The program's own Application is built before the test object runs, in place of QTEST_MAIN's
    // plain application.
    Application app(argc, argv);
    TestPortSelectDlg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portselectdlg.moc"
