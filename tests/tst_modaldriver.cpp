// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalDriver.h"

#include <QDialog>
#include <QTest>

// The test kit's own promise: a step that returns early, as one does when a check in
// it fails, never leaves a dialog open for the test to hang on.
class TestModalDriver : public QObject {
    Q_OBJECT
private slots:
    void aStepThatLeavesTheDialogOpenEndsIt()
    {
        ModalDriver<QDialog> driver([](QDialog*) {});
        QDialog dialog;
        QCOMPARE(dialog.exec(), -1);
        QCOMPARE(driver.seen(), 1);
    }

    void aStepThatEndsTheDialogKeepsItsResult()
    {
        ModalDriver<QDialog> driver([](QDialog* dialog) { dialog->accept(); });
        QDialog dialog;
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void aMainWindowIsDrivenOnceShown()
    {
        QWidget window;
        bool seen = false;
        WhenModalOpens<QWidget>([&](QWidget* shown) {
            seen = shown == &window;
            shown->close();
        });
        window.show();
        QTRY_VERIFY(seen);
        QVERIFY(!window.isVisible());
    }
};

QTEST_MAIN(TestModalDriver)
#include "tst_modaldriver.moc"
