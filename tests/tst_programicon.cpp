// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "res/IconSizes.h"
#include "tools/RenderIcon.h"
#include "ui/DeferredIconStyle.h"

#include <QTest>

namespace {

const QString ICON_SOURCE = QStringLiteral(KELVARO_ICON_SOURCE);

} // namespace

// The window's icon is the hand-drawn SVG, in every size the program carries: the
// bitmaps must be rendered anew whenever the drawing changes.
class TestProgramIcon : public QObject {
    Q_OBJECT
private slots:
    void windowIconIsTheDrawing_data()
    {
        QTest::addColumn<int>("size");
        for (int size : ICON_SIZES)
            QTest::addRow("%d px", size) << size;
    }
    void windowIconIsTheDrawing()
    {
        QFETCH(int, size);
        WindowFixture b;
        const QIcon icon = b.View().windowIcon();

        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage shown = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = RenderIcon(ICON_SOURCE, size);
        QVERIFY(!drawn.isNull());
        QCOMPARE(shown, drawn);
    }

    void sizesAreTheOnlyOnes()
    {
        WindowFixture b;
        QList<QSize> expected;
        for (int size : ICON_SIZES)
            expected << QSize(size, size);
        QCOMPARE(b.View().windowIcon().availableSizes(), expected);
    }

    // The style's icons that the window makes but seldom shows are made later, the same.
    void deferredStyleIconsAreTheStylesOwn()
    {
        DeferredIconStyle style;
        for (QStyle::StandardPixmap icon : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                            QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_MessageBoxWarning}) {
            const QImage own = style.baseStyle()->standardIcon(icon).pixmap(16).toImage();
            QVERIFY(!own.isNull());
            QCOMPARE(style.standardIcon(icon).pixmap(16).toImage(), own);
            QCOMPARE(style.standardIcon(icon).availableSizes(), style.baseStyle()->standardIcon(icon).availableSizes());
        }
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestProgramIcon test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_programicon.moc"
