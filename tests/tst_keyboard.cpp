// SPDX-License-Identifier: GPL-3.0-or-later
// The window and dialogs from the keyboard and a screen reader: no mnemonic taken
// twice in a window, menus opened by their letters from anywhere, Esc that ends the
// program only from the board (and asks while a recording runs), and every stop of
// the keyboard named.
#include "DialogTestKit.h"
#include "app/AboutDialog.h"
#include "app/HelpViewer.h"
#include "ui/BidirTestDialog.h"
#include "ui/CodePanel.h"
#include "ui/PortSelectDialog.h"
#include "ui/PortTestDialog.h"
#include "ui/RecordingSettingsDialog.h"
#include "ui/TimelineView.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <map>

namespace {

// "Alt+O" for "&Options"; empty for a text without one.
QString MnemonicOf(const QString& text)
{
    return QKeySequence::mnemonic(text).toString();
}

// The texts whose mnemonic another text in the same list takes too, as "&Options / C&ode".
QStringList Clashes(const QStringList& texts)
{
    std::map<QString, QStringList> byKey;
    for (const QString& text : texts) {
        if (const QString key = MnemonicOf(text); !key.isEmpty())
            byKey[key.toUpper()] << text;
    }
    QStringList clashes;
    for (const auto& [key, owners] : byKey) {
        if (owners.size() > 1)
            clashes << key + QStringLiteral(": ") + owners.join(QStringLiteral(" / "));
    }
    return clashes;
}

// Every text of a window whose mnemonic works from anywhere in it: its menu titles,
// its buttons and group boxes, and the labels that lead to a field. The items of a
// menu are a list of their own.
QStringList WindowMnemonicTexts(QWidget* window)
{
    QStringList texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || qobject_cast<QMenu*>(widget))
            continue;
        if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
            for (QAction* action : bar->actions())
                texts << action->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) {
            texts << label->text();
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            texts << box->title();
        }
    }
    return texts;
}

// What is wrong for a keyboard or screen reader user in a window: mnemonics taken
// twice (in the window, or in one of its menus), a stop of the keyboard without a
// name, an empty label that takes the focus.
QStringList KeyboardFaults(QWidget* window)
{
    QStringList faults = Clashes(WindowMnemonicTexts(window));
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        QStringList items;
        for (QAction* action : menu->actions())
            items << action->text();
        faults << Clashes(items);
    }
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A spin box's own line edit is the spin box to a screen reader.
        if (!widget->isVisibleTo(window) || qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
            continue;
        const QString kind = QString::fromLatin1(widget->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(widget);
            label && label->text().isEmpty() && label->pixmap().isNull() && label->focusPolicy() != Qt::NoFocus)
            faults << QStringLiteral("empty %1 '%2' takes the focus").arg(kind, widget->objectName());
        if ((widget->focusPolicy() & Qt::TabFocus) == 0)
            continue;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
        if (access && access->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("%1 '%2' has no name").arg(kind, widget->objectName());
    }
    return faults;
}

struct Recording {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("run.vcd"));
};

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The main window, with and without its timeline, and every dialog it opens.
    void noMnemonicTakenTwiceNoStopUnnamed_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* window : {"main window", "main window with timeline", "About", "bidirectional test",
                                   "port choice", "port test", "recording settings", "help"})
            QTest::newRow(window) << window;
    }
    void noMnemonicTakenTwiceNoStopUnnamed()
    {
        QFETCH(QString, window);
        WindowFixture f("378+loopback,278");
        if (window == QLatin1String("main window with timeline"))
            f.View().setTimelineShown(true);
        const std::map<QString, std::function<std::unique_ptr<QWidget>()>> dialogs = {
            {"About", [&] { return std::make_unique<AboutDialog>(&f.Session()); }},
            {"bidirectional test", [&] { return std::make_unique<BidirTestDialog>(f.Session()); }},
            {"port choice", [&] { return std::make_unique<PortSelectDialog>(f.Session()); }},
            {"port test", [] { return std::make_unique<PortTestDialog>([](std::span<const PlugWire>) { return SelfTestReport{}; }); }},
            {"recording settings", [] { return std::make_unique<RecordingSettingsDialog>(SamplerSettings{}); }},
            {"help", [] { return std::make_unique<HelpViewer>(); }},
        };
        std::unique_ptr<QWidget> dialog;
        QWidget* shown = &f.View();
        if (const auto found = dialogs.find(window); found != dialogs.end()) {
            dialog = found->second();
            dialog->show();
            shown = dialog.get();
        }
        const QStringList faults = KeyboardFaults(shown);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // Wherever the keyboard is, Alt and a menu's letter open that menu (the code
    // panel's fields take no menu's letter), and the item's letter then chooses it.
    void menuLettersWorkFromAnyField_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("item"); // an on/off item, chosen by its letter
        QTest::newRow("Data field") << "dataByte" << "pinNumbers";
        QTest::newRow("Code field") << "code" << "timeline";
        QTest::newRow("width") << "width" << "pinNumbers";
        QTest::newRow("Send code") << "sendCode" << "timeline";
    }
    void menuLettersWorkFromAnyField()
    {
        QFETCH(QString, focus);
        QFETCH(QString, item);
        WindowFixture f;
        QApplication::setActiveWindow(&f.View());
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        QMenuBar* bar = f.View().menuBar();
        for (QAction* title : bar->actions()) {
            QWidget* field = f.View().findChild<QWidget*>(focus);
            QVERIFY(field);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            const QKeySequence key = QKeySequence::mnemonic(title->text());
            QTest::keyClick(field, key[0].key(), key[0].keyboardModifiers());
            QTRY_VERIFY2(title->menu()->isVisible(), qPrintable(title->text()));
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!title->menu()->isVisible());
        }
        // The item's letter, with its menu opened by Alt and the menu's letter.
        QAction* chosen = f.View().findChild<QAction*>(item);
        QMenu* menu = qobject_cast<QMenu*>(chosen->associatedObjects().value(0));
        QVERIFY(menu);
        QWidget* field = f.View().findChild<QWidget*>(focus);
        field->setFocus();
        const QKeySequence open = QKeySequence::mnemonic(menu->title());
        QTest::keyClick(field, open[0].key(), open[0].keyboardModifiers());
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, QKeySequence::mnemonic(chosen->text())[0].key());
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(chosen->isChecked());
    }

    // Esc ends the program from the board, and from nowhere else.
    void escEndsTheProgramOnlyFromTheBoard_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the window") << "" << true;
        QTest::newRow("a pin") << "pin" << true;
        QTest::newRow("Data field") << "dataByte" << false;
        QTest::newRow("Code field") << "code" << false;
        QTest::newRow("width") << "width" << false;
        QTest::newRow("Send code") << "sendCode" << false;
        QTest::newRow("timeline") << "timeline" << false;
    }
    void escEndsTheProgramOnlyFromTheBoard()
    {
        QFETCH(QString, focus);
        QFETCH(bool, ends);
        WindowFixture f;
        QApplication::setActiveWindow(&f.View());
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        QWidget* target = &f.View();
        if (focus == QLatin1String("pin")) {
            QTest::keyClick(&f.View(), Qt::Key_Tab);
            QTRY_VERIFY(qobject_cast<PinButton*>(QApplication::focusWidget()));
            target = QApplication::focusWidget();
        } else if (focus == QLatin1String("timeline")) {
            f.View().setTimelineShown(true);
            target = f.View().timeline();
        } else if (!focus.isEmpty()) {
            target = f.View().findChild<QWidget*>(focus);
        }
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(target == &f.View() || target->hasFocus());
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(f.View().isVisible(), !ends);
    }

    // In the Data field Esc takes back what was typed; nothing is written.
    void escInTheDataFieldTakesBackTheTyping()
    {
        WindowFixture f;
        CodePanel* panel = f.View().codePanel();
        QLineEdit* data = panel->dataEdit();
        const QString shown = data->text();
        data->setFocus();
        data->setText(QStringLiteral("0x2"));
        QTest::keyClick(data, Qt::Key_Escape);
        QCOMPARE(data->text(), shown);
        QVERIFY(f.Writes().empty());
        QVERIFY(f.View().isVisible());
    }

    // While a recording runs Esc on the board asks first: kept, nothing changes; ended,
    // the recording is complete and the program ends.
    void escWhileRecordingAsks_data()
    {
        QTest::addColumn<bool>("end");
        QTest::newRow("keep recording") << false;
        QTest::newRow("stop and end") << true;
    }
    void escWhileRecordingAsks()
    {
        QFETCH(bool, end);
        WindowFixture f;
        Recording recording;
        QVERIFY(f.View().startRecording(recording.path));
        QApplication::setActiveWindow(&f.View());
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        QString asked;
        QStringList faults;
        WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
            asked = box->text();
            faults = KeyboardFaults(box);
            for (QAbstractButton* button : box->buttons()) {
                if ((box->buttonRole(button) == QMessageBox::AcceptRole) == end)
                    button->click();
            }
        });
        QTest::keyClick(&f.View(), Qt::Key_Escape);
        QVERIFY2(asked.contains(QLatin1String("run.vcd")), qPrintable(asked));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QCOMPARE(f.View().isVisible(), !end);
        QCOMPARE(f.View().isRecording(), !end);
        if (end) {
            QFile file(recording.path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("$enddefinitions"));
        }
    }

    // Esc in the question is "keep recording", as the safe answer.
    void escInTheQuestionKeepsRecording()
    {
        WindowFixture f;
        Recording recording;
        QVERIFY(f.View().startRecording(recording.path));
        QApplication::setActiveWindow(&f.View());
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        WhenModalOpens<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QTest::keyClick(&f.View(), Qt::Key_Escape);
        QVERIFY(f.View().isVisible());
        QVERIFY(f.View().isRecording());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
