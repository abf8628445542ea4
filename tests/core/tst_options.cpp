/*
 * Tests the settings store TOptionsBase end to end: each test writes an ini file under a temporary
 * folder, opens a store on it, reads or writes values by section and key, calls Save and then
 * checks the exact bytes on disk or reads them back through a second store. Sections and keys
 * match without regard to case, but keep the spelling already in the file. Writes stay in memory
 * until Save. A file that cannot be read or saved raises SbError naming the path, and a failed
 * Save leaves the old file and the store's values as they were.
 */
#include "dorOptions.h"
#include "dorTools.h"
#include "fsPath.h"
#include "sbtest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// Literal bytes, NULs included.
template <qsizetype N> QByteArray raw(const char (&bytes)[N]) {
    // N counts the terminating NUL the literal adds, so N - 1 drops just that one; giving the
    // length explicitly keeps NULs inside the literal, which a plain const char* constructor would
    // stop at.
    return QByteArray(bytes, N - 1);
}

class TstOptions : public QObject {
    Q_OBJECT

    QString iniPath(const QString& name) {
        // Only a path is built: the file itself is not created, so a test that writes nothing
        // opens a store on a file that does not exist.
        return sbtest::makeTempDir(name) + QStringLiteral("/sonabin.ini");
    }

private slots:
    void readRules() {
        const QString path = iniPath(QStringLiteral("read"));
        // Line ends are mixed on purpose: CRLF, a bare LF after "a = b = c" and a bare CR after
        // "spaced key = v" each end a line.
        sbtest::writeFile(path, "before=dropped\r\n"
                                "; a comment\r\n"
                                "  [ Common ]  \r\n"
                                "\r\n"
                                "  folder_lib   =  /home/me/Sonabin  \r\n"
                                "Counter=7\r\n"
                                "counter=8\r\n"
                                "empty=\r\n"
                                "a = b = c\n"
                                "spaced key = v\r"
                                "bad_int=12abc\r\n"
                                "word=true\r\n"
                                "big=99999999999\r\n"
                                "neg=-3\r\n"
                                "flag=0\r\n"
                                "flag2=5\r\n"
                                "[FormMain]\r\n"
                                "left=-20\r\n");
        TOptionsBase o(path);
        const QString c = QStringLiteral("common");
        // Section names come back trimmed of the blanks around the brackets and spelled as in the
        // file, in file order.
        QCOMPARE(o.sections(), (QStringList{"Common", "FormMain"}));
        QCOMPARE(o.ReadString(QStringLiteral("COMMON"), QStringLiteral("FOLDER_LIB"), QString()),
                 QStringLiteral("/home/me/Sonabin"));
        QCOMPARE(o.ReadInteger(c, QStringLiteral("counter"), 0), 7); // the first line wins
        QCOMPARE(o.ReadString(c, QStringLiteral("empty"), QStringLiteral("def")), QString(""));
        QCOMPARE(o.ReadString(c, QStringLiteral("missing"), QStringLiteral("def")), QStringLiteral("def"));
        // Only the first '=' splits key from value, so "a = b = c" gives the key "a" and the value
        // "b = c".
        QCOMPARE(o.ReadString(c, QStringLiteral("a"), QString()), QStringLiteral("b = c"));
        // Blanks inside a key are kept; only the ones around it are trimmed.
        QCOMPARE(o.ReadString(c, QStringLiteral("spaced key"), QString()), QStringLiteral("v"));
        // "before=dropped" stands ahead of any section header, so it belongs to no section and is
        // not found in common.
        QCOMPARE(o.ReadString(c, QStringLiteral("before"), QStringLiteral("def")), QStringLiteral("def"));
        // An integer must be the whole value: "12abc" gives the default rather than 12.
        QCOMPARE(o.ReadInteger(c, QStringLiteral("bad_int"), 42), 42);
        // 99999999999 does not fit an int, so the default is returned rather than a wrapped value.
        QCOMPARE(o.ReadInteger(c, QStringLiteral("big"), 42), 42);
        QCOMPARE(o.ReadInteger(c, QStringLiteral("neg"), 42), -3);
        QCOMPARE(o.ReadInteger(c, QStringLiteral("empty"), 42), 42);
        // "true" is not read as a boolean at all: both calls return their default. Only numbers
        // count, with 0 as false and any other number, such as 5, as true.
        QCOMPARE(o.ReadBool(c, QStringLiteral("word"), false), false);
        QCOMPARE(o.ReadBool(c, QStringLiteral("word"), true), true);
        QCOMPARE(o.ReadBool(c, QStringLiteral("flag"), true), false);
        QCOMPARE(o.ReadBool(c, QStringLiteral("flag2"), false), true);
        QCOMPARE(o.ReadInteger(QStringLiteral("formmain"), QStringLiteral("left"), 0), -20);
        QCOMPARE(o.ReadInteger(QStringLiteral("nosection"), QStringLiteral("left"), 9), 9);
    }

    void writeOrderAndFormat() {
        const QString path = iniPath(QStringLiteral("write"));
        sbtest::writeFile(path, "; comment\n"
                                "[Unknown]\n"
                                "x=1\n"
                                "no equals sign\n"
                                "\n"
                                "[common]\n"
                                "language=English.lng\n"
                                "dup=first\n"
                                "dup=second\n"
                                "[unknown]\n"
                                "y=2\n");
        {
            // Three of these writes target sections or keys that are new, one ("COMMON") is an
            // existing section spelled differently, and two ("LANGUAGE", "Dup") are existing keys
            // spelled differently; the expected file shows how each case lands.
            TOptionsBase o(path);
            o.WriteInteger(QStringLiteral("pnlPlayer"), QStringLiteral("width"), 400);
            o.WriteInteger(QStringLiteral("COMMON"), QStringLiteral("counter"), 3);
            o.WriteBool(QStringLiteral("common"), QStringLiteral("auto_offset"), true);
            o.WriteString(QStringLiteral("common"), QStringLiteral("LANGUAGE"),
                          QStringLiteral("Deutsch.lng"));
            o.WriteString(QStringLiteral("common"), QStringLiteral("Dup"), QStringLiteral("changed"));
            o.WriteBool(QStringLiteral("FormMain"), QStringLiteral("b"), false);
            // Memory only until Save.
            QCOMPARE(sbtest::readFile(path).left(9), QByteArray("; comment"));
            o.Save();
        }
        // On Save the leading comment is gone, the two spellings of the unknown section are merged
        // under the first one's name, new keys go to the end of their section, and new sections
        // follow in the order of their first write. Every line ends in CRLF and each section is
        // followed by a blank line. Only the first "dup" takes the new value, and existing keys
        // keep their file spelling.
        QCOMPARE(sbtest::readFile(path), QByteArray("[Unknown]\r\n"
                                                    "x=1\r\n"
                                                    "no equals sign\r\n"
                                                    "y=2\r\n"
                                                    "\r\n"
                                                    "[common]\r\n"
                                                    "language=Deutsch.lng\r\n"
                                                    "dup=changed\r\n"
                                                    "dup=second\r\n"
                                                    "counter=3\r\n"
                                                    "auto_offset=1\r\n"
                                                    "\r\n"
                                                    "[pnlPlayer]\r\n"
                                                    "width=400\r\n"
                                                    "\r\n"
                                                    "[FormMain]\r\n"
                                                    "b=0\r\n"
                                                    "\r\n"));
        TOptionsBase again(path);
        // keys() lists duplicates once per line, in file order.
        QCOMPARE(again.keys(QStringLiteral("common")),
                 (QStringList{"language", "dup", "dup", "counter", "auto_offset"}));
        // A line without '=' is kept on Save but is never readable as a key.
        QCOMPARE(again.ReadString(QStringLiteral("Unknown"), QStringLiteral("no equals sign"), "def"), "def");
    }

    void newFile() {
        const QString path = iniPath(QStringLiteral("new"));
        // A missing file opens as an empty store without an error.
        TOptionsBase o(path);
        QVERIFY(o.sections().isEmpty());
        QCOMPARE(o.ReadInteger(QStringLiteral("common"), QStringLiteral("counter"), 0), 0);
        o.WriteString(QStringLiteral("common"), QStringLiteral("folder_curr"),
                      QStringLiteral("/müsik/日本/"));
        o.Save();
        // A new file is written as UTF-8 without a byte order mark.
        QCOMPARE(sbtest::readFile(path),
                 QByteArray("[common]\r\nfolder_curr=/m\xC3\xBCsik/\xE6\x97\xA5\xE6\x9C\xAC/\r\n\r\n"));
    }

    // A line break in a value must not split the line and forge keys when the file is read again.
    void valueWithLineBreak() {
        const QString path = iniPath(QStringLiteral("newline"));
        TOptionsBase o(path);
        o.WriteString(QStringLiteral("common"), QStringLiteral("folder_curr"),
                      QStringLiteral("/a\n[x]\r\nk=v/"));
        o.Save();
        TOptionsBase again(path);
        QCOMPARE(again.sections(), QStringList{"common"});
        QCOMPARE(again.keys(QStringLiteral("common")), QStringList{"folder_curr"});
        // Each CR and each LF in the value is written as one blank: "\n" becomes one space and
        // "\r\n" two, so no line break is left to split the line.
        QCOMPARE(again.ReadString(QStringLiteral("common"), QStringLiteral("folder_curr"), QString()),
                 QStringLiteral("/a [x]  k=v/"));
    }

    // A path keeps its bytes through the file, however it is spelled; the file holds only valid text, and a
    // plain path stays readable as it stands.
    void pathBytesSurvive_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("UTF-8") << QByteArray("/M\xc3\xbcsik/") << QByteArray("k=/M\xc3\xbcsik/\r\n");
        // A byte that is not valid UTF-8 is written as a backslash, 'x' and two uppercase hex
        // digits, so the file itself stays valid UTF-8.
        QTest::newRow("Latin-1") << QByteArray("/M\xfcsik/") << QByteArray("k=/M\\xFCsik/\r\n");
        // Each backslash is doubled, so text that merely looks like an escape, here "\xFC", reads
        // back as those characters.
        QTest::newRow("backslashes") << QByteArray("/a\\b\\xFC\\\\")
                                     << QByteArray("k=/a\\\\b\\\\xFC\\\\\\\\\r\n");
        // A lead byte 0xC3 followed by a blank is not a complete UTF-8 sequence, so it is escaped
        // like the CP1251 bytes after it; each invalid byte gets its own escape.
        QTest::newRow("cut UTF-8 and CP1251")
            << QByteArray("\xc3 \xcf\xf0\xe8") << QByteArray("k=\\xC3 \\xCF\\xF0\\xE8\r\n");
    }
    void pathBytesSurvive() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, line);
        const QString path = iniPath(QStringLiteral("bytes"));
        TOptionsBase o(path);
        o.WritePath(QStringLiteral("common"), QStringLiteral("k"), pathFromBytes(bytes));
        o.Save();
        QVERIFY2(sbtest::readFile(path).contains(line), sbtest::readFile(path).constData());
        TOptionsBase again(path);
        // The check compares bytes, not QStrings, since pathFromBytes may map undecodable bytes to
        // characters that compare equal in other ways.
        QCOMPARE(pathBytes(again.ReadPath(QStringLiteral("common"), QStringLiteral("k"), QString())), bytes);
    }
    // What a hand-edited file may hold: a backslash that starts no escape stays.
    void pathReadsLooseBackslashes() {
        const QString path = iniPath(QStringLiteral("loose"));
        QVERIFY(sbtest::writeFile(path, "[common]\r\nk=\\x41\\xZZ\\\r\n"));
        TOptionsBase o(path);
        // "\x41" comes back as its four characters rather than as 'A', "\xZZ" has no hex digits,
        // and the trailing lone backslash stays as it is.
        QCOMPARE(o.ReadPath(QStringLiteral("common"), QStringLiteral("k"), QString()),
                 QStringLiteral("\\x41\\xZZ\\"));
    }

    void encodings_data() {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QByteArray>("bom");
        QTest::newRow("utf-8 with mark") << int(QStringConverter::Utf8) << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("utf-16 le") << int(QStringConverter::Utf16LE) << QByteArray("\xFF\xFE");
        QTest::newRow("utf-16 be") << int(QStringConverter::Utf16BE) << QByteArray("\xFE\xFF");
        QTest::newRow("no mark") << int(QStringConverter::Utf8) << QByteArray();
    }
    void encodings() {
        QFETCH(int, encoding);
        QFETCH(QByteArray, bom);
        const auto enc = QStringConverter::Encoding(encoding);
        const QString path = iniPath(QStringLiteral("enc"));
        QStringEncoder encoder(enc);
        const QByteArray body = encoder.encode(QStringLiteral("[common]\r\nlanguage=Français.lng\r\n"));
        // The byte order mark is put in front of the encoded body by hand.
        sbtest::writeFile(path, bom + body);
        {
            TOptionsBase o(path);
            QCOMPARE(o.ReadString(QStringLiteral("common"), QStringLiteral("language"), QString()),
                     QStringLiteral("Français.lng"));
            o.WriteString(QStringLiteral("common"), QStringLiteral("folder_curr"), QStringLiteral("/Ωmega/"));
            o.Save();
        }
        QStringEncoder encoder2(enc);
        // Save keeps both the file's encoding and its mark, or the lack of one; with no mark the
        // text is read and written as UTF-8.
        const QByteArray expected =
            bom + encoder2.encode(
                      QStringLiteral("[common]\r\nlanguage=Français.lng\r\nfolder_curr=/Ωmega/\r\n\r\n"));
        QCOMPARE(sbtest::readFile(path), expected);
    }

    void invalidBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Invalid bytes in one value must not cost the keys around them: counter is read in every
        // row.
        QTest::newRow("bad utf-8") << QByteArray("[common]\r\nbad=\xC3\x28\xFF\r\ncounter=4\r\n");
        QTest::newRow("truncated utf-8 at end") << QByteArray("[common]\r\ncounter=4\r\nbad=\xE6\x97");
        // A UTF-16 LE mark followed by an odd number of bytes: the trailing 0x01 is half a code
        // unit.
        QTest::newRow("odd utf-16 length")
            << raw("\xFF\xFE[\0c\0o\0m\0m\0o\0n\0]\0\n\0c\0o\0u\0n\0t\0e\0r\0=\0004\0\n\0\x01");
        // Even with a NUL right after "[common]", the header still opens the section that counter
        // is found in.
        QTest::newRow("nul bytes") << raw("[common]\0\r\ncounter=4\r\nx=\0\0\r\n");
    }
    void invalidBytes() {
        QFETCH(QByteArray, bytes);
        const QString path = iniPath(QStringLiteral("invalid"));
        sbtest::writeFile(path, bytes);
        TOptionsBase o(path);
        QCOMPARE(o.ReadInteger(QStringLiteral("common"), QStringLiteral("counter"), 0), 4);
        o.Save();
        // The re-read proves that Save wrote counter back intact, despite the damaged bytes around
        // it.
        QCOMPARE(TOptionsBase(path).ReadInteger(QStringLiteral("common"), QStringLiteral("counter"), 0), 4);
    }

    void unreadableFile() {
        const QString dir = sbtest::makeTempDir(QStringLiteral("unreadable"));
        const QString folder = dir + QStringLiteral("/sonabin.ini");
        // A folder under the settings name cannot be read as a file, so the constructor must
        // throw.
        QDir(dir).mkdir(QStringLiteral("sonabin.ini"));
        try {
            TOptionsBase o(folder);
            QFAIL("a folder was read as a settings file");
        } catch (const SbError& e) {
            // The error text carries the path so the user can tell which file failed.
            QVERIFY2(e.text().contains(folder), qPrintable(e.text()));
        }
        // Root ignores the missing read permission, so the second half cannot fail for root.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString locked = dir + QStringLiteral("/locked.ini");
        sbtest::writeFile(locked, "[common]\r\n");
        // Only write permission is left for the owner, so opening for reading fails.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        // Braces are needed here: TOptionsBase(locked) as a statement would declare a variable
        // named locked instead of constructing a temporary.
        QVERIFY_THROWS_EXCEPTION(SbError, TOptionsBase{locked});
    }

    // A settings file that cannot be read is said in the chosen language, and its store keeps its values
    // in memory only, so that the file is never replaced by defaults.
    void openOrDefaultsSaysWhy() {
        const QString dir = sbtest::makeTempDir(QStringLiteral("defaults"));
        QVERIFY(QDir(dir).mkdir(QStringLiteral("sonabin.ini")));
        SbText problem;
        // openOrDefaults returns a store even when the file cannot be read and reports why through
        // problem; the caller owns the returned store.
        std::unique_ptr<TOptionsBase> store(TOptionsBase::openOrDefaults(dir + "/sonabin.ini", &problem));
        // toString passes each message key with its English text to the callback, which returns
        // the translation; here only the defaults sentence is translated.
        const QString german = problem.toString([](const QString& key, const QString& english) {
            return key == QLatin1String(sbmsg::settingsDefaults.key) ? QStringLiteral("Standardwerte.")
                                                                     : english;
        });
        QVERIFY2(german.startsWith(QStringLiteral("Cannot read settings file \"%1/sonabin.ini\"").arg(dir)),
                 qPrintable(german));
        QVERIFY2(german.endsWith(QStringLiteral("\n\nStandardwerte.")), qPrintable(german));
        store->WriteInteger(QStringLiteral("common"), QStringLiteral("counter"), 3);
        store->Save();
        // Save on a store opened with defaults leaves the path alone, so the folder is still a
        // folder.
        QVERIFY(QFileInfo(dir + "/sonabin.ini").isDir());

        store.reset(TOptionsBase::openOrDefaults(dir + "/fine.ini", &problem));
        // A file that does not exist yet is no problem: the message stays empty.
        QVERIFY(problem.english().isEmpty());
    }

    // A save that cannot complete reports it and leaves the old file as it was, and memory unchanged.
    void failedSaveKeepsOldFile() {
        const QByteArray old = "[common]\r\ncounter=5\r\n\r\n";

        const QString replaced = iniPath(QStringLiteral("replaced"));
        sbtest::writeFile(replaced, old);
        TOptionsBase o(replaced);
        o.WriteInteger(QStringLiteral("common"), QStringLiteral("counter"), 6);
        // The file is replaced by a folder after the store has read it, so only Save meets the
        // obstacle.
        QFile::remove(replaced);
        QVERIFY(QDir().mkdir(replaced));
        sbtest::writeFile(replaced + QStringLiteral("/inside"), "keep");
        try {
            o.Save();
            QFAIL("saving over a folder succeeded");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(replaced), qPrintable(e.text()));
        }
        QCOMPARE(sbtest::readFile(replaced + QStringLiteral("/inside")), QByteArray("keep"));
        // The new value stays in memory after the failed Save.
        QCOMPARE(o.ReadInteger(QStringLiteral("common"), QStringLiteral("counter"), 0), 6);
        // Files and Hidden list regular files only, so the folder named sonabin.ini is not shown
        // and the list must be empty: no temporary file is left behind.
        QCOMPARE(QDir(QFileInfo(replaced).path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

        // A full disk: the file size limit makes every write past 16 bytes fail, for root as well.
        const QString full = iniPath(QStringLiteral("full"));
        sbtest::writeFile(full, old);
        TOptionsBase f(full);
        // The value is long enough that the rewritten file is bigger than 16 bytes.
        f.WriteString(QStringLiteral("common"), QStringLiteral("folder_curr"), QString(64, QLatin1Char('x')));
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default;
        // ignored, the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
        bool failed = false;
        try {
            f.Save();
        } catch (const SbError&) {
            failed = true;
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(failed);
        // The old file is unchanged and, as the listing shows, no partial copy remains beside it.
        QCOMPARE(sbtest::readFile(full), old);
        QCOMPARE(QDir(QFileInfo(full).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"sonabin.ini"});

        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        const QString path = iniPath(QStringLiteral("readonly"));
        sbtest::writeFile(path, old);
        TOptionsBase r(path);
        r.WriteInteger(QStringLiteral("common"), QStringLiteral("counter"), 6);
        const QString folder = QFileInfo(path).path();
        // Removing write permission from the folder blocks creating any new file in it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QVERIFY_THROWS_EXCEPTION(SbError, r.Save());
        // Write permission is restored before the checks so that the folder can still be cleaned
        // up.
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(sbtest::readFile(path), old);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"sonabin.ini"});
    }
};

QTEST_GUILESS_MAIN(TstOptions)
#include "tst_options.moc"
