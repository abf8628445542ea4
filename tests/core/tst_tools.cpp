/*
 * Unit tests for the path, text, rounding and folder helpers. Most tests pair a `_data` slot,
 * which fills a table of named rows, with a slot of the same name that fetches one row and
 * compares the helper's result. The filesystem tests build real folders under sbtest temporary
 * dirs, with symlinks and locked folders among them. Some tests point HOME, XDG_CONFIG_HOME or
 * XDG_STATE_HOME at temporary places and then put the saved values back. Helper failures are
 * expected as SbError, and the test checks that its text names the offending path.
 */
#include "dorTools.h"
#include "sbtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <unistd.h>

class TstTools : public QObject {
    Q_OBJECT

    // A folder holding files of every kind the listing must tell apart.
    QString makeMixedFolder() {
        const QString dir = sbtest::makeTempDir(QStringLiteral("mixed"));
        // Besides these five plain files, the folder gets a real subfolder, a link to it and a
        // dangling link, all with an .mp3 name, so a match on name alone would count them too.
        for (const char* name : {"Song.MP3", "a.mp3", ".hidden.mp3", "noext", "b.wav"})
            sbtest::writeFile(dir + QLatin1Char('/') + QLatin1String(name), "x");
        QDir(dir).mkdir(QStringLiteral("folder.mp3"));
        QFile::link(dir + QStringLiteral("/folder.mp3"), dir + QStringLiteral("/linkdir.mp3"));
        // The target "gone" is never created, so broken.mp3 is a dangling link; countFiles_data
        // and fileList expect it to be listed like a file.
        QFile::link(dir + QStringLiteral("/gone"), dir + QStringLiteral("/broken.mp3"));
        return dir;
    }

private slots:
    // The one trim of settings lines, help topics and the texts a language scan takes from the windows.
    void trimBlanks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        // Control characters such as 0x01 are stripped from the ends like space, tab, CR and LF.
        QTest::newRow("only blanks and controls") << QString(" \t\r\n\x01 ") << "";
        QTest::newRow("both ends") << QString("\x1f\t a b \r\n") << "a b";
        QTest::newRow("inside kept") << " a \t b "
                                     << "a \t b";
        // U+00A0 survives at both ends, so trimming is limited to blanks and control characters,
        // not all Unicode white space.
        QTest::newRow("no-break space is text")
            << QStringLiteral("\u00a0a\u00a0") << QStringLiteral("\u00a0a\u00a0");
    }
    void trimBlanks() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::trimBlanks(text), expected);
    }

    void withDelim_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        // Adding a delimiter to "" would turn it into the root folder, so empty input must stay
        // empty.
        QTest::newRow("empty stays empty, never the root") << ""
                                                           << "";
        QTest::newRow("root") << "/"
                              << "/";
        QTest::newRow("added") << "/music"
                               << "/music/";
        QTest::newRow("kept") << "/music/"
                              << "/music/";
        QTest::newRow("relative") << "music"
                                  << "music/";
    }
    void withDelim() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(::withDelim(folder), expected);
    }

    void extensionList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Items are lowercased, a leading dot is added only when missing, and blanks after a comma
        // are dropped.
        QTest::newRow("case and dot") << "MP3, .Wav" << QStringList{".mp3", ".wav"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only blanks") << " \t " << QStringList{};
        // An empty item stays "" with no dot added; countFiles_data relies on it to match files
        // that have no extension.
        QTest::newRow("empty item") << "mp3,,wav" << QStringList{".mp3", "", ".wav"};
        QTest::newRow("trailing comma") << "mp3," << QStringList{".mp3", ""};
        // A blank ends an item just as a comma does, so "mp3 wav" yields two entries.
        QTest::newRow("blank ends item") << "  mp3 wav" << QStringList{".mp3", ".wav"};
        QTest::newRow("blanks around comma") << "mp3 , wav" << QStringList{".mp3", ".wav"};
        // Quotes keep the comma and the blank inside one item, and the text is still lowercased
        // and given a dot.
        QTest::newRow("quoted") << "\"A b,c\",d" << QStringList{".a b,c", ".d"};
        // A doubled quote inside quotes stands for one literal quote character.
        QTest::newRow("doubled quote") << "\"a\"\"b\"" << QStringList{".a\"b"};
        // A quote that is never closed runs to the end of the text rather than failing.
        QTest::newRow("unclosed quote") << "\"a,b" << QStringList{".a,b"};
    }
    void extensionList() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // Starting from "old" shows that setExtensionList replaces the list; with empty input the
        // result is an empty list, not the old one.
        QStringList list{"old"};
        setExtensionList(list, text);
        QCOMPARE(list, expected);
    }

    void lastFolderName_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no delimiter") << "/music/rock"
                                      << "rock";
        QTest::newRow("delimiter") << "/music/rock/"
                                   << "rock";
        QTest::newRow("root") << "/"
                              << "/";
        // Only one trailing delimiter is dropped, so the segment after the last '/' in "/music/"
        // is empty and the result is "".
        QTest::newRow("two delimiters") << "/music//"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("bare name") << "rock"
                                   << "rock";
    }
    void lastFolderName() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(getLastFolderName(path), expected);
    }

    void parentFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "/music/rock/"
                                << "/music/";
        QTest::newRow("no delimiter") << "/music/rock"
                                      << "/music/";
        QTest::newRow("below root") << "/music"
                                    << "/";
        QTest::newRow("below root with delimiter") << "/music/"
                                                   << "/";
        // The root and a bare name have no parent, and both give "" rather than "/" or ".".
        QTest::newRow("root") << "/"
                              << "";
        QTest::newRow("bare name") << "rock"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void parentFolder() {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(getParentFolder(folder), expected);
    }

    void brackets_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("removed");
        QTest::newRow("plain") << "Rock"
                               << "[Rock]"
                               << "Rock";
        QTest::newRow("blanks") << "  Rock  "
                                << "[Rock]"
                                << "Rock";
        QTest::newRow("control chars") << "\tRock\r\n"
                                       << "[Rock]"
                                       << "Rock";
        // Empty or blank text is replaced by the placeholder passed as the last argument, here
        // "...".
        QTest::newRow("empty") << ""
                               << "[...]"
                               << "...";
        QTest::newRow("only blanks") << "   "
                                     << "[...]"
                                     << "...";
        QTest::newRow("both marks") << "[Rock]"
                                    << "[Rock]"
                                    << "Rock";
        // The text is trimmed first, and "[..]" already has both marks, so adding brackets leaves
        // it as "[..]".
        QTest::newRow("parent entry") << "[..]     "
                                      << "[..]"
                                      << "..";
        // Only a matching pair counts as brackets: with a single mark the text is left as it is
        // for both calls, and no second pair is added.
        QTest::newRow("open only") << "[Live"
                                   << "[Live"
                                   << "[Live";
        QTest::newRow("close only") << "Rock]"
                                    << "Rock]"
                                    << "Rock]";
        // Removing the pair from "[]" leaves "", and the placeholder is not put back after the
        // removal.
        QTest::newRow("marks only") << "[]"
                                    << "[]"
                                    << "";
        QTest::newRow("one mark") << "["
                                  << "["
                                  << "[";
    }
    void brackets() {
        QFETCH(QString, text);
        QFETCH(QString, added);
        QFETCH(QString, removed);
        const QChar open = QLatin1Char('['), close = QLatin1Char(']');
        QCOMPARE(addBrackets(text, open, close, QStringLiteral("...")), added);
        QCOMPARE(removeBrackets(text, open, close, QStringLiteral("...")), removed);
    }

    // A folder typed as a Linux user types it; "<home>" stands for the home folder.
    void expandTypedFolder_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("home alone") << "~"
                                    << "<home>";
        QTest::newRow("below home") << "~/Sorted/Rock"
                                    << "<home>/Sorted/Rock";
        QTest::newRow("blanks before") << "  \t~/Sorted"
                                       << "<home>/Sorted";
        // Text of blanks only expands to "", not to a relative folder.
        QTest::newRow("blanks only") << "   "
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        // Leading blanks are dropped before a "~" is looked for, but a path that needs no
        // expansion comes back unchanged, trailing blank included.
        QTest::newRow("full path kept, trailing blank too") << "/music/x "
                                                            << "/music/x ";
        // "~name" is looked up as that user's home; this row expects root's home to be /root.
        QTest::newRow("another user's home") << "~root/x"
                                             << "/root/x";
        // An unknown user name is not an error: the text stays as typed.
        QTest::newRow("unknown user stays relative") << "~no-such-user-here/x"
                                                     << "~no-such-user-here/x";
        QTest::newRow("relative stays relative") << "Sorted/~"
                                                 << "Sorted/~";
    }
    void expandTypedFolder() {
        QFETCH(QString, typed);
        QFETCH(QString, expanded);
        // The placeholder is swapped for QDir::homePath() so the expected value matches whatever
        // home the test runs under.
        QCOMPARE(::expandTypedFolder(typed), expanded.replace(QStringLiteral("<home>"), QDir::homePath()));
    }

    void roundHalfEven_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("expected");
        // Ties go to the even neighbour: 178.5 becomes 178 and 179.5 becomes 180, and -2.5 becomes
        // -2 by the same rule.
        QTest::newRow("178.5") << 178.5 << qint64(178);
        QTest::newRow("179.5") << 179.5 << qint64(180);
        QTest::newRow("0.5") << 0.5 << qint64(0);
        QTest::newRow("-1.5") << -1.5 << qint64(-2);
        QTest::newRow("-2.5") << -2.5 << qint64(-2);
        QTest::newRow("2.4999") << 2.4999 << qint64(2);
        QTest::newRow("2.5001") << 2.5001 << qint64(3);
        // NaN gives 0, and values beyond the qint64 range saturate at its limits instead of
        // overflowing.
        QTest::newRow("nan") << qQNaN() << qint64(0);
        QTest::newRow("huge") << 1e300 << std::numeric_limits<qint64>::max();
        QTest::newRow("-huge") << -1e300 << std::numeric_limits<qint64>::min();
    }
    void roundHalfEven() {
        QFETCH(double, value);
        QFETCH(qint64, expected);
        QCOMPARE(::roundHalfEven(value), expected);
    }

    void countFiles_data() {
        QTest::addColumn<QString>("extensions");
        QTest::addColumn<int>("expected");
        // Folders (and links to them) never count; hidden files and broken links do.
        QTest::newRow("mp3 any case") << "mp3" << 4;
        // With no extensions every non-folder entry counts: five plain files plus broken.mp3 gives
        // 6.
        QTest::newRow("all files") << "" << 6;
        // "wav," gives {".wav", ""}, so b.wav and noext match: 2.
        QTest::newRow("empty item matches no extension") << "wav," << 2;
        QTest::newRow("no match") << "ogg" << 0;
    }
    void countFiles() {
        QFETCH(QString, extensions);
        QFETCH(int, expected);
        const QString dir = makeMixedFolder();
        QCOMPARE(::countFiles(dir, extensions), expected);
        // A trailing delimiter on the folder must give the same count.
        QCOMPARE(::countFiles(dir + QLatin1Char('/'), extensions), expected);
    }

    void countFilesMissingFolder() {
        // A missing folder counts as 0 rather than throwing; getFileList throws in the same case.
        QCOMPARE(::countFiles(sbtest::makeTempDir(QStringLiteral("c")) + QStringLiteral("/nope"), QString()),
                 0);
        QCOMPARE(::countFiles(QString(), QStringLiteral("mp3")), 0);
    }

    void fileList() {
        const QString dir = makeMixedFolder();
        QStringList list{"old"};
        // With false the list holds bare names. "old" is dropped, and the call returns the 4
        // matches.
        QCOMPARE(getFileList(&list, dir, QStringLiteral("MP3"), false), 4);
        // The listing order is not fixed, so the names are sorted before comparing.
        list.sort();
        QCOMPARE(list, (QStringList{".hidden.mp3", "Song.MP3", "a.mp3", "broken.mp3"}));

        // With true each entry is the full path, and the folder's trailing delimiter is not
        // doubled.
        QCOMPARE(getFileList(&list, dir + QLatin1Char('/'), QStringLiteral("wav"), true), 1);
        QCOMPARE(list, QStringList{dir + QStringLiteral("/b.wav")});

        // Files present but none matching: the list is replaced by nothing.
        QCOMPARE(getFileList(&list, dir, QStringLiteral("ogg"), true), 0);
        QVERIFY(list.isEmpty());

        // A null list is accepted: the call returns 0 here, although an empty extension text would
        // match six entries.
        QCOMPARE(getFileList(nullptr, dir, QString(), true), 0);
    }

    void fileListWithoutFilesKeepsList() {
        const QString dir = sbtest::makeTempDir(QStringLiteral("nofiles"));
        QDir(dir).mkdir(QStringLiteral("sub"));
        QStringList list{"kept"};
        QCOMPARE(getFileList(&list, dir, QString(), true), 0);
        QCOMPARE(list, QStringList{"kept"});
    }

    void fileListErrors() {
        const QString missing = sbtest::makeTempDir(QStringLiteral("fl")) + QStringLiteral("/missing");
        QStringList list{"kept"};
        try {
            getFileList(&list, missing, QString(), true);
            QFAIL("no error for a missing folder");
        } catch (const SbError& e) {
            // The error text must include the missing path, and the list must come through the
            // failed call unchanged.
            QVERIFY2(e.text().contains(missing), qPrintable(e.text()));
        }
        QCOMPARE(list, QStringList{"kept"});
        // An empty folder path is an error here, whereas countFiles returns 0 for it.
        QVERIFY_THROWS_EXCEPTION(SbError, getFileList(&list, QString(), QString(), true));

        // Root ignores permission bits, so the unreadable-folder case below could not fail.
        if (::geteuid() == 0)
            QSKIP("root reads every folder");
        const QString locked = sbtest::makeTempDir(QStringLiteral("locked"));
        sbtest::writeFile(locked + QStringLiteral("/a.mp3"), "x");
        // Clearing all permissions makes the folder unreadable: getFileList throws, while
        // countFiles quietly reports 0.
        QFile::setPermissions(locked, QFileDevice::Permissions{});
        QVERIFY_THROWS_EXCEPTION(SbError, getFileList(&list, locked, QString(), true));
        QCOMPARE(::countFiles(locked, QString()), 0);
        // Owner read, write and search rights are given back to the locked folder.
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void checkFolder() {
        const QString base = sbtest::makeTempDir(QStringLiteral("check"));
        QVERIFY(::checkFolder(base));
        const QString nested = base + QStringLiteral("/a/b/c");
        // A missing folder returns false, yet the whole a/b/c chain is created on the way, as the
        // next line checks.
        QVERIFY(!::checkFolder(nested));
        QVERIFY(QFileInfo(nested).isDir());
        QVERIFY(::checkFolder(nested + QLatin1Char('/')));

        // A link to a folder is that folder.
        QVERIFY(QFile::link(nested, base + QStringLiteral("/link")));
        QVERIFY(::checkFolder(base + QStringLiteral("/link")));
    }

    void checkFolderErrors() {
        const QString base = sbtest::makeTempDir(QStringLiteral("checkerr"));
        sbtest::writeFile(base + QStringLiteral("/file"), "x");
        // Both a plain file and a path that runs through a file must throw, naming the path.
        for (const QString& bad : {base + QStringLiteral("/file"), base + QStringLiteral("/file/sub")}) {
            try {
                ::checkFolder(bad);
                QFAIL(qPrintable(QStringLiteral("no error for ") + bad));
            } catch (const SbError& e) {
                QVERIFY2(e.text().contains(bad), qPrintable(e.text()));
            }
        }
        QVERIFY_THROWS_EXCEPTION(SbError, ::checkFolder(QString()));
    }

    void appDataFolder() {
        const QString config = sbtest::makeTempDir(QStringLiteral("config"));
        // The caller's XDG_CONFIG_HOME is saved here and put back at the end of the slot.
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString expected = config + QStringLiteral("/Sonabin Free/");
        // Passing false only builds the name "<config>/Sonabin Free/" and does not create the
        // folder.
        QCOMPARE(getAppDataFolder(QStringLiteral("Sonabin Free"), false), expected);
        QVERIFY(!QFileInfo::exists(expected));
        QCOMPARE(getAppDataFolder(QStringLiteral("Sonabin Free"), true), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // An empty name gives the config folder itself, with a delimiter added.
        QCOMPARE(getAppDataFolder(QString(), false), config + QLatin1Char('/'));

        // A file where the folder should be is reported with the folder's name.
        sbtest::writeFile(config + QStringLiteral("/blocked"), "x");
        try {
            // Asking for creation where a plain file already stands must throw.
            getAppDataFolder(QStringLiteral("blocked"), true);
            QFAIL("no error");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("blocked")), qPrintable(e.text()));
        }

        qunsetenv("XDG_CONFIG_HOME");
        // With XDG_CONFIG_HOME unset, the helper falls back to ~/.config/.
        QCOMPARE(getAppDataFolder(QString(), false), QDir::homePath() + QStringLiteral("/.config/"));
        qputenv("XDG_CONFIG_HOME", saved);
    }

    // The state folder: an absolute XDG_STATE_HOME, else ~/.local/state; a relative value does not count.
    void userStateFolder_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        // A trailing delimiter in the variable is not doubled when the subfolder name is appended.
        QTest::newRow("set") << QByteArray("/var/tmp/st/") << "/var/tmp/st/sonabin/";
        QTest::newRow("relative") << QByteArray("state") << QDir::homePath() + "/.local/state/sonabin/";
        QTest::newRow("empty") << QByteArray() << QDir::homePath() + "/.local/state/sonabin/";
    }
    void userStateFolder() {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        // The guard puts the saved value back even when QCOMPARE returns early on a failure.
        const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", saved); });
        qputenv("XDG_STATE_HOME", value);
        QCOMPARE(getUserStateFolder(QStringLiteral("sonabin")), expected);
    }

    void musicFolder() {
        const QString home = sbtest::makeTempDir(QStringLiteral("home"));
        const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
        // A temporary HOME and config folder keep the real user-dirs.dirs and ~/Music out of the
        // test.
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));

        QCOMPARE(getMusicFolder(), QString()); // ~/Music does not exist
        QDir(home).mkdir(QStringLiteral("Music"));
        // With no user-dirs.dirs file, ~/Music is used once it exists.
        QCOMPARE(getMusicFolder(), home + QStringLiteral("/Music"));

        QDir(home).mkpath(QStringLiteral(".config"));
        QDir(home).mkdir(QStringLiteral("Tunes"));
        const QString dirs = home + QStringLiteral("/.config/user-dirs.dirs");
        // "$HOME" in the file is expanded to the test's HOME, so the entry points at the Tunes
        // folder made above.
        sbtest::writeFile(dirs, "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
        QCOMPARE(getMusicFolder(), home + QStringLiteral("/Tunes"));
        // xdg-user-dirs marks a disabled folder by pointing it at the home folder.
        sbtest::writeFile(dirs, "XDG_MUSIC_DIR=\"$HOME/\"\n");
        QCOMPARE(getMusicFolder(), QString());

        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    void programFolder() {
        const QString exeDir = QCoreApplication::applicationDirPath();
        QCOMPARE(getExeFileName(), QCoreApplication::applicationFilePath());
        // An empty name gives the executable's folder with a trailing delimiter.
        QCOMPARE(getProgramFolder(QString()), exeDir + QLatin1Char('/'));
        QCOMPARE(getProgramFolder(QStringLiteral("Lang")), exeDir + QStringLiteral("/Lang/"));
        // Naming a subfolder that does not exist only builds the path and does not create the
        // folder.
        QVERIFY(!QFileInfo::exists(getProgramFolder(QStringLiteral("NoSuchFolder"))));
    }
};

// A QCoreApplication is created without a GUI, which the application path calls in programFolder
// need.
QTEST_GUILESS_MAIN(TstTools)
#include "tst_tools.moc"
