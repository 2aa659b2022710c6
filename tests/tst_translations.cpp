// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalDriver.h"
#include "WindowFixture.h"
#include "app/AboutDialog.h"
#include "board/PinBoard.h"
#include "board/RegisterValue.h"
#include "ui/BidirTestDialog.h"
#include "ui/PortSelectDialog.h"
#include "ui/PortTestDialog.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// Every text lupdate extracts from the sources, as the translator would see it.
QSet<QString> ExtractedTexts(const QString& tsFile)
{
    // An unreadable file yields an empty set, which initTestCase then rejects as a failure rather
    // than letting every later check fail one by one.
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> texts;
    // The lazy capture with DotMatchesEverything matches each source element on its own, even when
    // its text spans several lines; being static, the pattern is compiled once for all calls.
    static const QRegularExpression source(QStringLiteral("<source>(.*?)</source>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    for (const QRegularExpressionMatch& match : source.globalMatch(QString::fromUtf8(file.readAll()))) {
        QString text = match.captured(1);
        // The ampersand entity is undone last, so an escaped entity stays literal: "&amp;lt;"
        // becomes "&lt;" and not "<".
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'")).replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        texts << text;
    }
    return texts;
}

// The texts a person reads in a window: its title, labels, buttons, menus and choices.
QStringList ShownTexts(QWidget* window)
{
    QStringList texts;
    if (!window->windowTitle().isEmpty())
        texts << window->windowTitle();
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // Labels that show a picture are skipped, since their text is not what is read.
        if (!label->text().isEmpty() && label->pixmap().isNull())
            texts << label->text();
    }
    // Buttons with no text are added here and dropped by the removeAll at the end.
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QMenu* menu : window->findChildren<QMenu*>()) {
        if (!menu->title().isEmpty())
            texts << menu->title();
        for (const QAction* action : menu->actions()) {
            // A recent file's item names the file (its data): nothing to translate.
            if (!action->isSeparator() && action->data().toString().isEmpty())
                texts << action->text();
        }
    }
    // A default QString compares equal to any empty string, so this removes every empty entry as
    // well.
    texts.removeAll(QString());
    return texts;
}

} // namespace

// Every menu item, dialog text and message a person reads can be translated: lupdate
// finds it in the sources.
class TestTranslations : public QObject {
    Q_OBJECT
private:
    // Filled once by initTestCase and read by every test slot.
    QSet<QString> m_extracted;
    // Holds the generated .ts file for the lifetime of the test object.
    QTemporaryDir m_dir;

    // QVERIFY2 returns from this helper, so the first text missing from the extraction is named in
    // the failure and the rest of the list goes unchecked.
    void expectTranslatable(const QStringList& texts)
    {
        for (const QString& text : texts)
            QVERIFY2(m_extracted.contains(text), qPrintable(QStringLiteral("not extracted: ") + text));
    }

private slots:
    void initTestCase()
    {
        // A fixed install path: when lupdate is absent, initTestCase is skipped and with it every
        // test.
        const QString lupdate = QStringLiteral("/usr/lib/qt6/bin/lupdate");
        if (!QFile::exists(lupdate))
            QSKIP("lupdate is not installed (Debian package qt6-l10n-tools)");
        const QString ts = m_dir.filePath(QStringLiteral("kelvaro.ts"));
        QProcess run;
        const QString source = QStringLiteral(KELVARO_SOURCE_DIR);
        // Only the app, ui, board and res folders are scanned, so a text written anywhere else
        // counts as not extracted.
        run.start(lupdate, {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), source + QStringLiteral("/app"),
                            source + QStringLiteral("/ui"), source + QStringLiteral("/board"),
                            source + QStringLiteral("/res"), QStringLiteral("-ts"), ts});
        // Allows up to two minutes for lupdate to finish.
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        m_extracted = ExtractedTexts(ts);
        QVERIFY(!m_extracted.isEmpty());
    }

    void mainWindowAndItsMenus()
    {
        WindowFixture f;
        QStringList texts = ShownTexts(&f.View());
        // Built with arg() from translated patterns, checked below.
        texts.removeAll(f.View().windowTitle());
        // The port status is formatted from a pattern, so its literal text is never in the
        // extraction.
        texts.removeAll(f.View().portStatus()->text());
        // Register texts are built from numbers, so only their presence is checked here.
        for (PinKind kind : {PinKind::Data, PinKind::Status, PinKind::Control})
            QVERIFY(!f.View().board()->registerWidget(kind)->text().isEmpty());
        expectTranslatable(texts);
        expectTranslatable({QStringLiteral("Kelvaro %1 - Port %2"), QStringLiteral("Kelvaro %1 - Port %2 - Bidirectional - In"),
                            QStringLiteral("Kelvaro %1 - Port %2 - Bidirectional - Out"), QStringLiteral("%1 (simulated)"),
                            QStringLiteral("Port %1 %2"), QStringLiteral("Data lines: In"),
                            QStringLiteral("Data 0x%1 (%2)"), QStringLiteral("Status 0x%1"), QStringLiteral("Control 0x%1")});
    }

    void dialogs()
    {
        // Discover runs before the dialogs are built, since they are given the session.
        PortFixture f("378:ps2");
        f.Discover();
        AboutDialog about(&f.session);
        BidirTestDialog bidir(f.session);
        PortSelectDialog select(f.session);
        // An empty report is enough, as only the dialog's fixed texts are read.
        PortTestDialog test([](std::span<const PlugWire>) { return SelfTestReport{}; });
        for (QWidget* dialog : std::initializer_list<QWidget*>{&about, &bidir, &select}) {
            QStringList texts = ShownTexts(dialog);
            // Built with arg() from translated patterns, checked below.
            texts.removeIf([](const QString& text) {
                // Titles and port lines begin with these prefixes because they come from the
                // patterns checked after the loop.
                return text.startsWith(QLatin1String("Kelvaro ")) || text.startsWith(QLatin1String("Port "));
            });
            expectTranslatable(texts);
        }
        expectTranslatable({QStringLiteral("Kelvaro %1"), QStringLiteral("Port %1 %2"), QStringLiteral("Port %1: %2")});
        // The button box's Close is Qt's own, translated with Qt.
        QStringList texts = ShownTexts(&test);
        // Both spellings are removed, with and without the mnemonic ampersand.
        texts.removeAll(QStringLiteral("&Close"));
        texts.removeAll(QStringLiteral("Close"));
        expectTranslatable(texts);
    }

    void messages()
    {
        // These messages appear only in message boxes that no test opens, so their patterns are
        // listed literally.
        expectTranslatable({
            QStringLiteral("No parallel ports !"),
            QStringLiteral("Sorry, I haven't detected any parallel port on your system. Please check your hardware and "
                           "try again !"),
            QStringLiteral("The recording stopped: %1"),
            QStringLiteral("Some lines of the names file were skipped; the others are used.\n\n%1"),
            QStringLiteral("Impossibile avviare la Guida."),
            QStringLiteral("It seems the port doesn't support bidirectional mode."),
            QStringLiteral("It seems the port supports bidirectional mode %1."),
        });
    }
};

// The full QTEST_MAIN is needed, since the tests build real widgets.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
