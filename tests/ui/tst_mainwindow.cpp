// The main window's spine: controls, action table, layout rules, start-up and shutdown of the settings.
#include "diagnosticLog.h"
#include "dorBass.h"
#include "dorOptions.h"
#include "dorTools.h"
#include "fifoWatch.h"
#include "formMainAccess.h"
#include "fsPath.h"
#include "inOrder.h"
#include "main.h"
#include "sbWidgets.h"
#include "sbtest.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Builds TFormMain windows and checks them from outside: the action table and tool buttons, design
// texts, the widths that the resize handlers set, the settings file the window reads and writes,
// the start-up log order and how errors in guarded actions are reported. All tests share one
// settings file at iniPath(), which init() deletes before every test, so each window starts as a
// first run unless the test writes the file by hand first. Settings are read and counted while a
// window is being built, and geometry is saved when it is destroyed, so tests close a window's
// scope before reading the file back. The error-report hook is global: each test that sets it
// clears it again before any check can fail.
class TestMainWindow : public QObject {
    Q_OBJECT

    static QString iniPath() {
        // The folder path ends in a separator, which unreadableSettingsSaidOnce strips off, so the
        // file name is appended to it directly.
        return getAppDataFolder(QStringLiteral("Sonabin Free"), false) + "tst_mainwindow.ini";
    }

    // Gives an empty string when the file is missing or cannot be opened, so a contains() check on
    // it simply fails.
    static QString readIni() { return QString::fromUtf8(sbtestRead(iniPath())); }
    static QByteArray sbtestRead(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // QTest runs init before every test function and before each of its data rows, so a leftover
    // file cannot raise the counter that startCounter expects to be 1.
    void init() { QFile::remove(iniPath()); }

    // One row per action, found by object name: its text, the hint that actionHint reads, and its
    // shortcut in Qt's portable text form, where an empty key means no shortcut.
    void actionTable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("key");
        QTest::newRow("open") << "actopenFolder"
                              << "Open folder"
                              << "Open Folder"
                              << "Ctrl+O";
        QTest::newRow("play") << "actPlay"
                              << ""
                              << "Play"
                              << "Return";
        QTest::newRow("next") << "actNext"
                              << ""
                              << "Next track"
                              << "F8";
        QTest::newRow("prev") << "actPrev"
                              << ""
                              << "Previous track"
                              << "F5";
        QTest::newRow("rewind") << "actRewind"
                                << ""
                                << "Rewind"
                                << "F6";
        QTest::newRow("forward") << "actForward"
                                 << ""
                                 << "Forward"
                                 << "F7";
        QTest::newRow("stop") << "actStop"
                              << ""
                              << "Stop"
                              << "";
        QTest::newRow("pause") << "actPause"
                               << "Stop"
                               << "Pause"
                               << "";
        QTest::newRow("playpause") << "actPlayPause"
                                   << ""
                                   << "Play / Pause"
                                   << "Esc";
        QTest::newRow("like1") << "actCommand1"
                               << ""
                               << "I Like!"
                               << "F1";
        QTest::newRow("like2") << "actCommand2"
                               << ""
                               << "I Like!"
                               << "F2";
        QTest::newRow("newlib") << "actCreateNewLib"
                                << "Create new folder"
                                << "Create new folder for collection"
                                << "";
        QTest::newRow("dellib") << "actDelFromLib"
                                << "Delete from collection"
                                << "Delete track from collection"
                                << "";
        QTest::newRow("options") << "actOptions"
                                 << "Options"
                                 << "Show program options"
                                 << "F12";
        QTest::newRow("help") << "actHelp"
                              << "Help"
                              << "Show Help"
                              << "F3";
        QTest::newRow("parent folder") << "actParentFolder"
                                       << "Parent folder"
                                       << "Open the parent folder"
                                       << "Backspace";
        QTest::newRow("about") << "actAbout"
                               << "About"
                               << "About program"
                               << "";
        QTest::newRow("empty") << "actFolderEmpty"
                               << "Folder empty"
                               << "Folder is empty"
                               << "";
        QTest::newRow("log") << "actLog"
                             << "Show Log"
                             << "Show log window"
                             << "Ctrl+F12";
        QTest::newRow("take back") << "actUndoLike"
                                   << "Take back last Like"
                                   << "Take back the last Like: remove the copy it made"
                                   << "Ctrl+Z";
        QTest::newRow("play sub-folders") << "actPlaySubfolders"
                                          << "Play sub-folders"
                                          << "Play the folder and all folders under it as one list"
                                          << "F4";
        // With an empty hint, this row skips the tooltip check in actionTable.
        QTest::newRow("scan") << "Action1"
                              << "Scan text res"
                              << ""
                              << "Ctrl+F11";
    }
    // Each action must use a window-wide shortcut and show a tooltip of the form "hint (key)",
    // with Return spelled Enter. For example, the play row must give "Play (Enter)" and the stop
    // row, which has no key, just "Stop".
    void actionTable() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(QString, key);
        TFormMain w;
        auto* a = w.findChild<QAction*>(name);
        QVERIFY(a);
        QCOMPARE(a->text(), text);
        QCOMPARE(actionHint(a), hint);
        QCOMPARE(a->shortcut().toString(), key);
        // WindowShortcut makes the key work anywhere in the main window, not only in the widget
        // that has focus.
        QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
        // Pointing at a command names its key, as the key cap says it.
        if (!hint.isEmpty())
            QCOMPARE(a->toolTip(),
                     key.isEmpty() ? hint : QString("%1 (%2)").arg(hint, key == "Return" ? "Enter" : key));
    }

    // Pairs each tool button with the action it must carry as its default action; the play button
    // runs the play/pause toggle rather than actPlay.
    void buttonsRunTheirActions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("action");
        QTest::newRow("folder") << "btnFolder"
                                << "actopenFolder";
        QTest::newRow("like1") << "btnLib1"
                               << "actCommand1";
        QTest::newRow("like2") << "btnLib2"
                               << "actCommand2";
        QTest::newRow("prev") << "btnPrev"
                              << "actPrev";
        QTest::newRow("rewind") << "btnRewind"
                                << "actRewind";
        QTest::newRow("play") << "btnPlay"
                              << "actPlayPause";
        QTest::newRow("forward") << "btnForward"
                                 << "actForward";
        QTest::newRow("next") << "btnNext"
                              << "actNext";
        QTest::newRow("options") << "button_options"
                                 << "actOptions";
        QTest::newRow("help") << "button_help"
                              << "actHelp";
        QTest::newRow("about") << "button_about"
                               << "actAbout";
    }
    // A QToolButton with a default action triggers that action when clicked, so matching the
    // object name is enough to show that the click runs the command.
    void buttonsRunTheirActions() {
        QFETCH(QString, button);
        QFETCH(QString, action);
        TFormMain w;
        auto* b = w.findChild<QToolButton*>(button);
        QVERIFY(b);
        QVERIFY(b->defaultAction());
        QCOMPARE(b->defaultAction()->objectName(), action);
    }

    // The window starts in the play state: the play image is visible inside the play button and
    // the pause image is not. The two Like buttons carry tags 1 and 2, matching actCommand1 and
    // actCommand2, and each has its own style name.
    void designTexts() {
        TFormMain w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Sonabin Free 1.0"));
        QCOMPARE(sbt::parts(w).lbl_1_like->text(), QStringLiteral("I Like!"));
        QCOMPARE(sbt::parts(w).lblTime->text(), QStringLiteral("00:00:00"));
        QVERIFY(sbt::parts(w).imgPlay->isVisibleTo(sbt::parts(w).btnPlay));
        QVERIFY(!sbt::parts(w).imgPause->isVisibleTo(sbt::parts(w).btnPlay));
        QCOMPARE(sbt::parts(w).btnLib1->property("tag").toInt(), 1);
        QCOMPARE(sbt::parts(w).btnLib2->property("tag").toInt(), 2);
        QCOMPARE(styleLookup(sbt::parts(w).btnLib1), QStringLiteral("myLikeButton1"));
        QCOMPARE(styleLookup(sbt::parts(w).btnLib2), QStringLiteral("myLikeButton2"));
    }

    // The tool buttons switch to their text styles only above 600 pixels.
    void layoutToolsResize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("aboutStyle");
        QTest::addColumn<int>("aboutWidth");
        QTest::addColumn<int>("helpWidth");
        QTest::addColumn<int>("optionsWidth");
        // The two rows sit on either side of the boundary: 600 keeps the icon styles and 50-pixel
        // buttons, 601 switches to the text styles and wider buttons.
        QTest::newRow("600") << 600 << "applybutton" << 50 << 50 << 50;
        QTest::newRow("601") << 601 << "applybuttontext" << 90 << 70 << 80;
    }
    // The fixed width stops the layout from changing the row, and LayoutToolsResize is called
    // directly rather than waiting for a resize event to reach it.
    void layoutToolsResize() {
        QFETCH(int, width);
        QFETCH(QString, aboutStyle);
        QFETCH(int, aboutWidth);
        QFETCH(int, helpWidth);
        QFETCH(int, optionsWidth);
        TFormMain w;
        sbt::parts(w).LayoutTools->setFixedWidth(width);
        sbt::parts(w).LayoutTools->resize(width, sbt::parts(w).LayoutTools->height());
        w.LayoutToolsResize();
        QCOMPARE(styleLookup(sbt::parts(w).button_about), aboutStyle);
        QCOMPARE(sbt::parts(w).button_about->width(), aboutWidth);
        QCOMPARE(sbt::parts(w).button_help->width(), helpWidth);
        QCOMPARE(sbt::parts(w).button_options->width(), optionsWidth);
        QCOMPARE(styleLookup(sbt::parts(w).button_options),
                 QString(width > 600 ? "gearbuttontext" : "gearbutton"));
    }

    // The player panel stays between 330 and 600 wide; the first Like button takes half the row minus 5,
    // halves rounded to even.
    void playerPanelWidth_data() {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::newRow("200 snaps to 330") << 200 << 330;
        QTest::newRow("450 stays") << 450 << 450;
        QTest::newRow("700 snaps to 600") << 700 << 600;
    }
    // The window must be exposed before the splitter sizes apply. The second pane is given the
    // rest of the 1200 less 8, and processEvents lets the splitter and the panel's own resize
    // handling run before the width is read, so 200 ends at 330 and 700 at 600.
    void playerPanelWidth() {
        QFETCH(int, requested);
        QFETCH(int, expected);
        TFormMain w;
        w.resize(1200, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        sbt::parts(w).Splitter1->setSizes({requested, 1200 - requested - 8});
        QCoreApplication::processEvents();
        QCOMPARE(sbt::parts(w).pnlPlayer->width(), expected);
    }

    void likeButtonSplit_data() {
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<int>("btnWidth");
        QTest::newRow("357") << 357 << 173; // 178.5 rounds to 178
        QTest::newRow("359") << 359 << 175; // 179.5 rounds to 180
    }
    // pnlPlayerResize is called directly after the row is resized. For 359 the half is 179.5,
    // which rounds to 180, and 180 minus 5 gives 175; for 357 it is 178 minus 5, giving 173.
    void likeButtonSplit() {
        QFETCH(int, rowWidth);
        QFETCH(int, btnWidth);
        TFormMain w;
        sbt::parts(w).pnlCommandButtons->resize(rowWidth, 120);
        w.pnlPlayerResize();
        QCOMPARE(sbt::parts(w).btnLib1->width(), btnWidth);
    }

    // First start: the settings file exists at once with counter=1; the next start counts 2; a counter of
    // 0 or less is a first run and counts on from itself.
    void startCounter() {
        {
            // Building the window alone must create the settings file, written with CRLF line
            // ends, and raise the counter from none to 1; optionsBase is read while the window is
            // still alive.
            TFormMain w;
            QVERIFY(QFile::exists(iniPath()));
            QCOMPARE(optionsBase->ReadInteger("common", "counter", 0), 1);
            QVERIFY(readIni().contains("[common]\r\ncounter=1\r\n"));
        }
        {
            TFormMain w;
            QCOMPARE(optionsBase->ReadInteger("common", "counter", 0), 2);
        }
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A hand-written count of -5 counts as a first run, and the next start makes it -4 rather
        // than resetting it to 1; the later check on the file shows the value was stored, not only
        // held in memory.
        f.write("[common]\r\ncounter=-5\r\n");
        f.close();
        {
            TFormMain w;
            QCOMPARE(optionsBase->ReadInteger("common", "counter", 0), -4);
        }
        QVERIFY(readIni().contains("counter=-4"));
    }

    // The largest count stays where it is instead of overflowing into a negative one (a first run).
    void counterSaturates() {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The largest int value: adding one to it would overflow, so the start must leave it
        // unchanged, both in memory and in the file.
        f.write("[common]\r\ncounter=2147483647\r\n");
        f.close();
        {
            TFormMain w;
            QCOMPARE(optionsBase->ReadInteger("common", "counter", 0), 2147483647);
        }
        QVERIFY2(readIni().contains("counter=2147483647\r\n"), qPrintable(readIni()));
    }

    // Settings that cannot be read (or a settings folder that cannot be made) are said once, naming the
    // real path; the program runs on defaults and writes nothing over what is there.
    void unreadableSettingsSaidOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder in place of the file") << "folder";
        QTest::newRow("named pipe in place of the file") << "fifo";
        QTest::newRow("no permission") << "unreadable";
        QTest::newRow("settings folder cannot be made") << "blocked";
    }
    // Four ways the settings can fail to be read: a folder where the file should be, a named pipe,
    // a file with write permission only, and a plain file where the settings folder should be. In
    // the last case the message must name the folder, not the ini file.
    void unreadableSettingsSaidOnce() {
        QFETCH(QString, kind);
        const QString folder = getAppDataFolder(QStringLiteral("Sonabin Free"), false);
        const QString settingsFolder = folder.left(folder.size() - 1);
        std::unique_ptr<sbtest::FifoWatch> fifo;
        QString named = iniPath(); // the path the message must name
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(iniPath()));
        } else if (kind == QLatin1String("fifo")) {
            fifo = std::make_unique<sbtest::FifoWatch>(iniPath());
            QVERIFY(fifo->made());
        } else if (kind == QLatin1String("unreadable")) {
            // The permission case means nothing to root, so the test is skipped there.
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(sbtest::writeFile(iniPath(), "[common]\r\ncounter=7\r\n"));
            QVERIFY(QFile::setPermissions(iniPath(), QFileDevice::WriteOwner));
        } else {
            QVERIFY(QDir(settingsFolder).removeRecursively());
            QVERIFY(sbtest::writeFile(settingsFolder, "a file where the settings folder belongs"));
            named = settingsFolder;
        }
        // Looked at, never opened: a pipe would block the test.
        const auto look = [] {
            // lstat reports the path itself without opening it. Inode, mode, size and modification
            // time together show whether anything was replaced or written; the string is empty
            // when nothing can be found at the path, as in the blocked case.
            struct stat st {};
            if (::lstat(QFile::encodeName(iniPath()).constData(), &st) != 0)
                return QString();
            return QStringLiteral("%1 %2 %3 %4.%5")
                .arg(st.st_ino)
                .arg(st.st_mode)
                .arg(st.st_size)
                .arg(st.st_mtim.tv_sec)
                .arg(st.st_mtim.tv_nsec);
        };
        const QString before = look();
        QStringList shown;
        TFormMainTestAccess::errorReportHook() = [&](const QString& text) { shown << text; };
        {
            TFormMain w;
            // Counter 1 shows that defaults were used even where the file held 7. optionsSave then
            // tests that a save does not write over the unreadable path.
            QCOMPARE(optionsBase->ReadInteger("common", "counter", 0), 1); // a first run on defaults
            w.optionsSave();                                               // as the options dialog's OK does
        }
        TFormMainTestAccess::errorReportHook() = {};
        const QString after = look();
        // Put things back for the next tests before anything can fail.
        if (kind == QLatin1String("folder"))
            QDir(iniPath()).removeRecursively();
        QFile::remove(iniPath());
        // The settings folder is made again so that later tests, whose init only removes the file,
        // find a normal folder.
        if (kind == QLatin1String("blocked")) {
            QFile::remove(settingsFolder);
            QVERIFY(QDir().mkpath(settingsFolder));
        }
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QLatin1Char('"') + named + QLatin1Char('"')),
                 qPrintable(shown.first()));
        QVERIFY2(shown.first().contains(QStringLiteral("default settings")), qPrintable(shown.first()));
        // FifoWatch reports whether anything opened the pipe; an open would have blocked the
        // window's start.
        if (fifo)
            QVERIFY(!fifo->wasOpened());
        QCOMPARE(after, before); // nothing written over it
    }

    // A normal end writes common (counter, folder_curr), FormMain (four keys) and pnlPlayer (width), in that
    // order, and the next start restores the geometry.
    void shutdownSavesGeometry() {
        {
            // Destroying the window at the end of this scope is the normal end that writes the
            // settings; the size chosen fits the offscreen screen so it is stored as set.
            TFormMain w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.move(40, 30);
            w.resize(760, 520); // within the offscreen screen of 800 x 600
            sbt::parts(w).Splitter1->setSizes({420, 760 - 420 - 8});
            QCoreApplication::processEvents();
        }
        const QString ini = readIni();
        const QStringList expectedOrder = {"[common]",    "counter=", "folder_curr=", "[FormMain]",
                                           "left=40",     "top=30",   "width=760",    "height=520",
                                           "[pnlPlayer]", "width=420"};
        // Each piece is searched for after the end of the one before it, so a missing or reordered
        // key fails. This also tells the FormMain width=760 apart from the pnlPlayer width=420.
        qsizetype at = 0;
        for (const QString& piece : expectedOrder) {
            const qsizetype found = ini.indexOf(piece, at);
            QVERIFY2(found >= 0, qPrintable(piece + " missing or out of order in:\n" + ini));
            at = found + piece.size();
        }
        TFormMain again;
        QCOMPARE(again.x(), 40);
        QCOMPARE(again.y(), 30);
        QCOMPARE(again.width(), 760);
        QCOMPARE(again.height(), 520);
        QCOMPARE(optionsBase->ReadInteger("pnlPlayer", "width", 0), 420);
    }

    // A size that does not fit the screen's free area (stored at another scale, or on a larger screen)
    // shrinks to it, frame included; the position stays as stored.
    void windowFitsScreen() {
        // Stored values larger than the screen; the window must shrink its size but keep the
        // stored left and top of 0.
        sbtest::writeFile(iniPath(),
                          "[common]\r\ncounter=3\r\n[FormMain]\r\nleft=0\r\ntop=0\r\nwidth=1686\r\n"
                          "height=1070\r\n");
        TFormMain w;
        const QRect free = w.screen()->availableGeometry();
        QCOMPARE(w.pos(), QPoint(0, 0));
        QVERIFY2(w.width() <= free.width() - 8 && w.height() <= free.height() - 40,
                 qPrintable(QString("%1 x %2 on %3 x %4")
                                .arg(w.width())
                                .arg(w.height())
                                .arg(free.width())
                                .arg(free.height())));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Once the window is shown, the whole frame, not just the client area, must lie within the
        // screen's available area.
        QVERIFY(free.contains(w.frameGeometry()));
    }

    void startupLogOrder() {
        // Only lines logged while this window was built count, since earlier tests in the process
        // have already written to the log.
        const qsizetype before = logLines().size();
        TFormMain w;
        const QStringList lines = logLines().mid(before);
        const QStringList expected = {"FormCreate: TFormMain",
                                      "Options file: ",
                                      "initView",
                                      "optionsLoad",
                                      "> load: Form, Width, AutoNext: True, AutoOffset: False, Random: False",
                                      "> folderLibraryBase: ",
                                      "> currentFolder: ",
                                      "initLanguage: ",
                                      "initStartFolderPlay: ",
                                      "ScanFolder: "};
        // An empty result means the expected lines occur in this order; otherwise it holds the
        // text to report. The last check requires the initLanguage line to be exactly that text,
        // with nothing after the colon.
        const QString order = sbtest::checkInOrder(lines, expected);
        QVERIFY2(order.isEmpty(), qPrintable(order));
        QVERIFY(lines.contains("initLanguage: "));
    }

    // Folders whose names are not UTF-8 (a Latin-1 disk) come back from the settings by their bytes at the
    // next start: the base folder (no look-alike "M\uFFFDsik" made beside it), the current folder and the
    // track that played.
    void nonUtf8PathsSurviveTheSettings() {
        const QString root = sbtest::makeTempDir("latin1") + '/';
        const QString base = root + pathFromBytes("M\xfcsik");
        const QString music = root + pathFromBytes("Caf\xe9/");
        // The literal is split in two because a \x escape takes every hex digit that follows it,
        // and the c that comes next is one.
        const QString track = pathFromBytes("Tr\xe4"
                                            "ck.mp3");
        // The folders are made through POSIX calls on the raw bytes, and the files with fopen, so
        // no step converts the names through UTF-8.
        QCOMPARE(::mkdir(pathBytes(base).constData(), 0700), 0);
        QCOMPARE(::mkdir(pathBytes(music).constData(), 0700), 0);
        sbtest::ToneSpec tone;
        tone.seconds = 20;
        for (const QString& name : {QStringLiteral("a.mp3"), track}) {
            FILE* f = std::fopen(pathBytes(music + name).constData(), "wb");
            const QByteArray mp3 = sbtest::toneMp3(tone);
            QVERIFY(f && std::fwrite(mp3.constData(), 1, size_t(mp3.size()), f) == size_t(mp3.size()));
            QCOMPARE(std::fclose(f), 0);
        }
        {
            // Stores the base folder as the options dialog does, saves, loads again, sets the
            // folders and opens the track. The new window built after this scope must then get all
            // three paths back byte for byte.
            TFormMain w;
            optionsBase->WriteString("common", "folder_lib", base); // as the options dialog's OK does
            w.optionsSave();
            w.optionsLoad();
            w.initFolders(false);
            QVERIFY(w.openPath(music + track));
        }
        TFormMain again;
        QCOMPARE(again.collections().base(), base + '/');
        QCOMPARE(sbt::parts(again).currentFolder, music);
        QCOMPARE(again.session().player()->TrackFilename(), music + track);
        // By the bytes: Qt's own listing passes over names that are not UTF-8.
        QStringList made;
        // readdir lists the raw names. Exactly two entries, the music folder and the base folder,
        // prove that no look-alike folder was made beside them.
        DIR* dir = ::opendir(pathBytes(root).constData());
        QVERIFY(dir);
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                made << displayPath(pathFromBytes(e->d_name));
        ::closedir(dir);
        made.sort();
        QCOMPARE(made,
                 (QStringList{displayPath(music).section('/', -2, -2), displayPath(base).section('/', -1)}));
    }

    // An error in a user action is shown and the program goes on.
    void guardedActionReportsAndGoesOn() {
        // runGuarded must catch the SbError, pass its text once to the report hook and log it with
        // the "> Error: " prefix. The second call must still run, showing that the program carries
        // on after an error.
        TFormMain w;
        bool after = false;
        QStringList shown;
        TFormMainTestAccess::errorReportHook() = [&](const QString& text) { shown << text; };
        w.runGuarded([] { throw SbError("Disk full"); });
        w.runGuarded([&] { after = true; });
        TFormMainTestAccess::errorReportHook() = {};
        QVERIFY(after);
        QCOMPARE(shown, QStringList{"Disk full"});
        QVERIFY(logLines().contains("> Error: Disk full"));
    }
};

// QTEST_MAIN supplies main and runs every private slot in order. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
