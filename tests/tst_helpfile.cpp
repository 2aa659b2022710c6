// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogTestKit.h"
#include "TestPrinting.h"
#include "app/Application.h"
#include "app/HelpFile.h"
#include "app/HelpViewer.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <sys/stat.h>

namespace {

// The help file that ships with the build, copied by the tests wherever a help file has to exist.
const QString HELP_SOURCE = QStringLiteral(KELVARO_HELP_SOURCE);

// Headings every reader looks for.
const QStringList HELP_HEADINGS = {"The window",     "What a disc shows",  "Driving the outputs",
                                   "Bidirectional mode", "Changing the port", "Command line",
                                   "Real hardware and permissions"};

// True only when all seven headings appear in the viewer's plain text; one missing heading gives
// false.
bool ShowsTheHelp(const HelpViewer& viewer)
{
    const QString text = viewer.browser()->toPlainText();
    for (const QString& heading : HELP_HEADINGS)
        if (!text.contains(heading))
            return false;
    return true;
}

} // namespace

class TestHelpFile : public QObject {
    Q_OBJECT
private slots:
    void helpFileFor_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("help");

        QTest::newRow("no extension") << "/usr/bin/kelvaro" << "/usr/bin/kelvaro.HLP";
        QTest::newRow("extension") << "/opt/kelvaro/kelvaro.bin" << "/opt/kelvaro/kelvaro.HLP";
        // Only the last extension is replaced: .gz goes and .tar stays.
        QTest::newRow("only the last extension") << "/opt/kelvaro.tar.gz" << "/opt/kelvaro.tar.HLP";
        QTest::newRow("dotted directory") << "/home/me/.local/bin/kelvaro" << "/home/me/.local/bin/kelvaro.HLP";
        QTest::newRow("dotted directory, extension") << "/srv/v1.2/kelvaro.exe" << "/srv/v1.2/kelvaro.HLP";
        // A leading dot marks a hidden name, not an extension, so the whole name is kept and .HLP
        // is appended.
        QTest::newRow("hidden file") << "/x/.kelvaro" << "/x/.kelvaro.HLP";
        QTest::newRow("hidden file, extension") << "/x/.kelvaro.bin" << "/x/.kelvaro.HLP";
        QTest::newRow("no directory") << "kelvaro" << "kelvaro.HLP";
        QTest::newRow("no directory, extension") << "kelvaro.exe" << "kelvaro.HLP";
        QTest::newRow("relative, dotted") << "./kelvaro" << "./kelvaro.HLP";
    }
    void helpFileFor()
    {
        QFETCH(QString, program);
        QFETCH(QString, help);
        QCOMPARE(::helpFileFor(program), help);
    }

    // Installed, the help file is in share/kelvaro beside the program's bin folder,
    // wherever the whole tree lies.
    void installedHelpFileFor_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("help");

        QTest::newRow("system") << "/usr/bin/kelvaro" << "/usr/share/kelvaro/kelvaro.HLP";
        QTest::newRow("local") << "/usr/local/bin/kelvaro" << "/usr/local/share/kelvaro/kelvaro.HLP";
        QTest::newRow("moved prefix") << "/home/me/.local/bin/kelvaro" << "/home/me/.local/share/kelvaro/kelvaro.HLP";
        QTest::newRow("other name") << "/opt/k/bin/kelvaro-test.bin" << "/opt/k/share/kelvaro/kelvaro-test.HLP";
        // With no directory, the path is taken relative to the current folder, one level up into
        // share.
        QTest::newRow("no directory") << "kelvaro" << "../share/kelvaro/kelvaro.HLP";
    }
    void installedHelpFileFor()
    {
        QFETCH(QString, program);
        QFETCH(QString, help);
        QCOMPARE(::installedHelpFileFor(program), help);
    }

    // The file beside the program wins (a build folder); the installed one is the
    // fall-back; with neither, the one beside the program is named.
    void locateHelpFile_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("found");

        QTest::newRow("beside only") << true << false << "bin/kelvaro.HLP";
        QTest::newRow("installed only") << false << true << "share/kelvaro/kelvaro.HLP";
        QTest::newRow("both") << true << true << "bin/kelvaro.HLP";
        QTest::newRow("neither") << false << false << "bin/kelvaro.HLP";
    }
    void locateHelpFile()
    {
        QFETCH(bool, beside);
        QFETCH(bool, installed);
        QFETCH(QString, found);
        // A throwaway prefix with bin and share/kelvaro, so both places exist and only the copies
        // below decide which is found.
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/kelvaro")));
        if (beside)
            QVERIFY(QFile::copy(HELP_SOURCE, prefix.filePath(QStringLiteral("bin/kelvaro.HLP"))));
        if (installed)
            QVERIFY(QFile::copy(HELP_SOURCE, prefix.filePath(QStringLiteral("share/kelvaro/kelvaro.HLP"))));

        // The program path itself need not exist; only the help files beside it or under share are
        // looked up.
        QCOMPARE(::locateHelpFile(prefix.filePath(QStringLiteral("bin/kelvaro"))), prefix.filePath(found));
    }

    void viewerShowsTheFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kelvaro.HLP"));
        QVERIFY(QFile::copy(HELP_SOURCE, file));
        HelpViewer viewer;

        QVERIFY(viewer.showContents(file));

        QVERIFY(viewer.isVisible());
        QCOMPARE(viewer.shownFile(), file);
        // The title comes from the help source's own document, so it checks that the file was
        // parsed, not just opened.
        QCOMPARE(viewer.browser()->documentTitle(), QStringLiteral("Kelvaro Help"));
        QVERIFY(ShowsTheHelp(viewer));
    }

    // Help > Contents looks beside the program; the file there or not, the main window
    // stays as it was and no message box comes up.
    void contentsFromTheMenu_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("help file present") << true;
        QTest::newRow("help file missing") << false;
    }
    void contentsFromTheMenu()
    {
        QFETCH(bool, present);
        Application* app = Application::instance();
        const QString file = app->helpFilePath();
        // The path is the test binary's folder plus its name with .HLP, the same rule helpFileFor
        // applies.
        QCOMPARE(file, QCoreApplication::applicationDirPath() + QStringLiteral("/tst_helpfile.HLP"));
        // Clears anything a previous row left; the scope guard removes the copy even when a check
        // below returns early.
        QFile::remove(file);
        const auto removeFile = qScopeGuard([&] { QFile::remove(file); });
        if (present)
            QVERIFY(QFile::copy(HELP_SOURCE, file));
        WindowFixture b;
        const QString before = b.State();
        // Any message box is accepted at once so it cannot block the test; the count must still be
        // zero.
        ModalDriver<QMessageBox> messages([](QMessageBox* box) { box->accept(); });

        b.window->helpContentsAction()->trigger();

        QVERIFY(app->helpViewer() && app->helpViewer()->isVisible());
        QCOMPARE(app->helpViewer()->shownFile(), file);
        QCOMPARE(ShowsTheHelp(*app->helpViewer()), present);
        if (!present)
            QVERIFY(app->helpViewer()->browser()->toPlainText().contains(file + QStringLiteral(" could not be opened")));
        QCOMPARE(messages.seen(), 0);
        QCOMPARE(b.State(), before);
        // Opening help must write nothing to the port.
        QCOMPARE(b.Writes(), std::vector<PortAccess>{});
        app->helpViewer()->close();
    }

    // A file that is no help file is refused with the help-failure box, and nothing of
    // it is shown; one within the limits is shown.
    void refusedHelpFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("refused");
        QTest::newRow("too large") << "large" << true;
        QTest::newRow("binary") << "binary" << true;
        QTest::newRow("not UTF-8") << "latin1" << true;
        QTest::newRow("a FIFO nobody writes to") << "fifo" << true;
        QTest::newRow("a directory") << "directory" << true;
        QTest::newRow("text at the limit") << "limit" << false;
    }
    void refusedHelpFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        Application* app = Application::instance();
        const QString file = app->helpFilePath();
        QFile::remove(file);
        // A previous directory row may have left a folder at the help path, which QFile::remove
        // does not delete.
        QDir().rmdir(file);
        const auto removeFile = qScopeGuard([&] { QFile::remove(file) || QDir().rmdir(file); });
        if (kind == QLatin1String("fifo")) {
            // Reading a FIFO with no writer would wait; the row passes only if the trigger returns
            // and the failure box is seen.
            QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkdir(file));
        } else {
            QByteArray content;
            if (kind == QLatin1String("large") || kind == QLatin1String("limit")) {
                const QByteArray paragraph = "<p>Pins 2 to 9 are the data lines; a disc shows the level.</p>\n";
                const QByteArray last = "<p>The last paragraph.</p>";
                // Whole paragraphs are added while the closing paragraph still fits; this keeps
                // the padding on the next line at zero or more.
                while (content.size() + paragraph.size() + last.size() <= MAX_HELP_FILE_BYTES)
                    content += paragraph;
                // Spaces fill the rest so the file is exactly MAX_HELP_FILE_BYTES long and ends
                // with the last paragraph.
                content += QByteArray(MAX_HELP_FILE_BYTES - content.size() - last.size(), ' ') + last;
                // One newline more makes the file one byte over the limit.
                if (kind == QLatin1String("large"))
                    content += '\n';
            } else if (kind == QLatin1String("binary"))
                content = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
            else
                content = "<p>Schnittstelle f\xfcr Drucker</p>";
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        // Closes a viewer left open by an earlier row, so the check that none is visible after a
        // refusal is about this row.
        if (app->helpViewer())
            app->helpViewer()->close();
        WindowFixture b;
        const QString before = b.State();
        QString boxText;
        ModalDriver<QMessageBox> messages([&](QMessageBox* box) {
            boxText = box->text();
            box->accept();
        });

        b.window->helpContentsAction()->trigger();

        QCOMPARE(messages.seen(), refused ? 1 : 0);
        if (refused) {
            // The exact text of the help-failure box is compared, not just that a box appeared.
            QCOMPARE(boxText, QStringLiteral("Impossibile avviare la Guida."));
            QVERIFY(!app->helpViewer() || !app->helpViewer()->isVisible());
        } else {
            QVERIFY(app->helpViewer()->isVisible());
            // A file exactly at the limit is shown to its very end, not cut short.
            QVERIFY(app->helpViewer()->browser()->toPlainText().endsWith(QLatin1String("The last paragraph.")));
            app->helpViewer()->close();
        }
        QCOMPARE(b.State(), before);
        QCOMPARE(b.Writes(), std::vector<PortAccess>{});
    }
};

int main(int argc, char** argv)
{
    // An Application must exist before the test runs, since the test slots use
    // Application::instance() and the main window built from it.
    Application app(argc, argv);
    TestHelpFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_helpfile.moc"
