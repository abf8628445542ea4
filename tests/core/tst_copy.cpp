// The copy used by the Like action: complete or nothing, never over an existing file.
#include "dorTools.h"
#include "fifoWatch.h"
#include "safeCopy.h"
#include "sbtest.h"
#include "tmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Fills deterministic bytes (i·131 + i/977) mod 256. Since 131 is odd, the first term runs through
// all 256 values; the second term shifts that cycle every 977 bytes, so data copied to the wrong
// offset no longer matches. For example, byte 977 is (127987 + 1) mod 256 = 244.
QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
}

// Each thread of this process has its own entry under /proc/self/task, so the number of entries is
// the number of threads.
int threadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Hidden and system entries are included, so a leftover dot-named part file shows up. Sorting by
// name makes the lists comparable with QCOMPARE.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestCopy : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. It first waits for background syncs, so no hook is reset
    // while a sync may still call it. It then puts every test setting back to its default.
    void cleanup() {
        waitForCopiesOnDisk();
        setCopyFallbackLevelForTests(0);
        setCopyBeforeCommitHookForTests({});
        setCopyBeforeSyncHookForTests({});
        setCopySyncFailureForTests(0);
        setCopyDiskErrorHandler({});
        setCopyAfterPlaceholderHookForTests({});
        setCopyThrottleForTests(0);
    }

    void copiesWholeFileAndKeepsSource_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<qsizetype>("size");
        // The sizes are 0 bytes, 1 byte, and 3 MiB + 17. The last is a length whose tail is not a
        // whole number of MiB.
        const qsizetype sizes[] = {0, 1, 3 * 1024 * 1024 + 17};
        // Every level from 0 to 3 is tried with every size: 4 × 3 = 12 rows.
        for (int level = 0; level <= 3; ++level)
            for (qsizetype size : sizes)
                QTest::addRow("level %d, %lld bytes", level, static_cast<long long>(size)) << level << size;
    }
    void copiesWholeFileAndKeepsSource() {
        QFETCH(int, level);
        QFETCH(qsizetype, size);
        setCopyFallbackLevelForTests(level);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        // The space and the ü check that the name is encoded correctly on its way to the file
        // system.
        const QString source = from + QStringLiteral("/Track ü 01.mp3");
        const QByteArray bytes = pattern(size);
        QVERIFY(sbtest::writeFile(source, bytes));
        // The source mode is 0640, so the check on the copy's mode below has something to compare.
        QVERIFY(::chmod(QFile::encodeName(source).constData(), 0640) == 0);
        // A fixed modification time at 1 500 000 000 s since the epoch. The copy must carry it
        // over exactly.
        const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'500'000'000);
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        const QString target = to + QStringLiteral("/Track ü 01.mp3");

        QCOMPARE(copyFileNoReplace(source, target), TCopyResult::Copied);

        QCOMPARE(sbtest::readFile(target), bytes);
        QCOMPARE(sbtest::readFile(source), bytes);
        // Only the named file stays in the target folder, with no hidden part next to it.
        QCOMPARE(entries(to), QStringList{QStringLiteral("Track ü 01.mp3")});
        QCOMPARE(entries(from), QStringList{QStringLiteral("Track ü 01.mp3")});
        QCOMPARE(QFileInfo(target).lastModified(), stamp);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        // The expected mode is the source's mode with group and other write bits cleared. Since
        // 0640 has neither bit, this works out to 0640.
        QCOMPARE(st.st_mode & 0777, 0640u & ~0022u & 0777);
    }

    // Whether the name is taken before the copy starts or while it runs, the file there stays as it was.
    void neverReplacesExistingFile_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("appearsDuringCopy");
        for (int level = 0; level <= 3; ++level) {
            QTest::addRow("level %d, there before", level) << level << false;
            QTest::addRow("level %d, appears during the copy", level) << level << true;
        }
    }
    void neverReplacesExistingFile() {
        QFETCH(int, level);
        QFETCH(bool, appearsDuringCopy);
        setCopyFallbackLevelForTests(level);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        const QString source = from + QStringLiteral("/a.mp3");
        const QString target = to + QStringLiteral("/a.mp3");
        QVERIFY(sbtest::writeFile(source, pattern(5000)));
        const QByteArray theirs("someone else's file");
        // The hook runs before the copy is committed under its name. By then all the data are
        // written, so the no-replace rule must still hold at the naming step itself.
        if (appearsDuringCopy)
            setCopyBeforeCommitHookForTests([&] { sbtest::writeFile(target, theirs); });
        else
            QVERIFY(sbtest::writeFile(target, theirs));

        // An existing target gives the result TargetExists, not an exception.
        QCOMPARE(copyFileNoReplace(source, target), TCopyResult::TargetExists);

        QCOMPARE(sbtest::readFile(target), theirs);
        QCOMPARE(entries(to), QStringList{QStringLiteral("a.mp3")});
    }

    void sameFileIsAlreadyThere() {
        const QString dir = sbtest::makeTempDir(QStringLiteral("same"));
        const QString file = dir + QStringLiteral("/a.mp3");
        QVERIFY(sbtest::writeFile(file, pattern(100)));
        // Copying a file onto itself also counts as TargetExists, and the file keeps its content.
        QCOMPARE(copyFileNoReplace(file, file), TCopyResult::TargetExists);
        QCOMPARE(sbtest::readFile(file), pattern(100));
    }

    // The copy is whole and named when the call returns; the sync to the disk comes after, in the
    // background, and waitForCopiesOnDisk waits for it.
    void copyIsNamedBeforeItsSyncAndWaitedFor() {
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        const QString source = from + QStringLiteral("/a.mp3");
        const QString target = to + QStringLiteral("/a.mp3");
        const QByteArray bytes = pattern(2 * 1024 * 1024 + 5);
        QVERIFY(sbtest::writeFile(source, bytes));
        // Both flags are atomic because the sync hook runs on another thread than the test.
        std::atomic<bool> release{false};
        std::atomic<bool> synced{false};
        QByteArray seenBySync;
        // Records what the target holds when its sync starts, then holds the sync back until
        // release is set.
        setCopyBeforeSyncHookForTests([&] {
            seenBySync = sbtest::readFile(target);
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            synced.store(true);
        });
        int reports = 0;
        setCopyDiskErrorHandler([&](const SbText&) { ++reports; });
        // Taken before the copy, so the count after waiting can show that the background worker
        // has ended.
        const int threadsBefore = threadCount();

        QCOMPARE(copyFileNoReplace(source, target), TCopyResult::Copied);

        QCOMPARE(sbtest::readFile(target), bytes); // named and whole while its sync is held back
        QCOMPARE(entries(to), QStringList{QStringLiteral("a.mp3")});
        // Sets release after 50 ms, while the main thread is already inside waitForCopiesOnDisk.
        // The wait can only see synced as true if it waited for the hook to return.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.store(true);
        });
        waitForCopiesOnDisk();
        // Read before the join, so the value shows the state at the moment waitForCopiesOnDisk
        // returned.
        const bool wasSynced = synced.load();
        releaser.join();
        QVERIFY(wasSynced);
        QCOMPARE(threadCount(), threadsBefore); // the worker is gone once nothing waits for the disk
        QCOMPARE(seenBySync, bytes);
        QCOMPARE(reports, 0);
        QCOMPARE(sbtest::readFile(target), bytes);
    }

    // A write error found by the background sync: the copy cannot be trusted and goes, but only while its
    // name still refers to it; the source stays, and the user is told once.
    void lateWriteErrorRemovesOnlyTheCopy_data() {
        QTest::addColumn<bool>("replacedMeanwhile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("copy still there") << false << "the copy in \"to\" was removed";
        QTest::newRow("another file took the name") << true << "nothing was removed";
    }
    void lateWriteErrorRemovesOnlyTheCopy() {
        QFETCH(bool, replacedMeanwhile);
        QFETCH(QString, expected);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        // The target is a folder named "to" inside the temporary folder, so the message can name
        // it as "to".
        const QString to = sbtest::makeTempDir(QStringLiteral("to")) + QStringLiteral("/to");
        QVERIFY(QDir().mkpath(to));
        const QString source = from + QStringLiteral("/Track.mp3");
        const QString target = to + QStringLiteral("/Track.mp3");
        const QByteArray bytes = pattern(300 * 1024);
        const QByteArray theirs("a file put there after the copy");
        QVERIFY(sbtest::writeFile(source, bytes));
        // Every background sync now fails with EIO, until cleanup resets this setting.
        setCopySyncFailureForTests(EIO);
        if (replacedMeanwhile)
            setCopyBeforeSyncHookForTests([&] {
                QFile::rename(target, to + QStringLiteral("/moved.mp3"));
                sbtest::writeFile(target, theirs);
            });
        QStringList reports;
        setCopyDiskErrorHandler([&](const SbText& message) { reports << message.english(); });

        // The copy itself succeeds; the disk error is only found by the later sync.
        QCOMPARE(copyFileNoReplace(source, target), TCopyResult::Copied);
        waitForCopiesOnDisk();

        // Exactly one report for the failed sync.
        QCOMPARE(reports.size(), 1);
        // The English message starts with the quoted file name and the system's text for EIO.
        QVERIFY2(reports[0].startsWith(QStringLiteral("\"Track.mp3\" could not be written to the disk "
                                                      "(Input/output error)")),
                 qPrintable(reports[0]));
        QVERIFY2(reports[0].contains(expected), qPrintable(reports[0]));
        QCOMPARE(sbtest::readFile(source), bytes);
        QCOMPARE(entries(from), QStringList{QStringLiteral("Track.mp3")});
        if (replacedMeanwhile) {
            // The copy survives under its new name, and the other file keeps the target name
            // untouched.
            QCOMPARE(entries(to), (QStringList{QStringLiteral("Track.mp3"), QStringLiteral("moved.mp3")}));
            QCOMPARE(sbtest::readFile(target), theirs);
        } else {
            // The copy was removed, leaving the folder empty.
            QVERIFY(entries(to).isEmpty());
        }
    }

    // A copy cut short by a crash leaves its hidden part behind; the cleanup removes exactly those parts
    // that nobody is writing, and nothing else.
    void staleCopyPartsAreRemoved() {
        const QString dir = sbtest::makeTempDir(QStringLiteral("stale"));
        const QString outside = sbtest::makeTempDir(QStringLiteral("outside"));
        // A file shaped like a part, but outside the cleaned folder. It is reached only through
        // the link created below.
        const QString elsewhere = outside + QStringLiteral("/.sonabin-0ut.part");
        // The only part that is neither locked nor special, so the only one to go.
        QVERIFY(sbtest::writeFile(dir + QStringLiteral("/.sonabin-dead.part"), pattern(1000)));
        QVERIFY(sbtest::writeFile(dir + QStringLiteral("/.sonabin-busy.part"), pattern(1000)));
        QVERIFY(sbtest::writeFile(dir + QStringLiteral("/song.mp3"), pattern(10)));
        // These two names miss either the leading dot or the .part ending, so they do not count as
        // parts.
        QVERIFY(sbtest::writeFile(dir + QStringLiteral("/.sonabin-x.mp3"), pattern(10)));
        QVERIFY(sbtest::writeFile(dir + QStringLiteral("/sonabin-x.part"), pattern(10)));
        // A folder and a symbolic link with part names must both stay.
        QVERIFY(QDir(dir).mkdir(QStringLiteral(".sonabin-dir.part")));
        QVERIFY(sbtest::writeFile(elsewhere, pattern(10)));
        QVERIFY(QFile::link(elsewhere, dir + QStringLiteral("/.sonabin-link.part")));
        // Opening the file and taking an exclusive flock stands for a writer that is still busy
        // with it.
        const int busy = ::open(QFile::encodeName(dir + QStringLiteral("/.sonabin-busy.part")).constData(),
                                O_RDWR | O_CLOEXEC);
        QVERIFY(busy >= 0);
        QVERIFY(::flock(busy, LOCK_EX) == 0);

        // Of all the part-named entries, only the dead part is removed.
        QCOMPARE(removeStaleCopyParts(dir), 1);
        ::close(busy);

        QCOMPARE(entries(dir), (QStringList{".sonabin-busy.part", ".sonabin-dir.part", ".sonabin-link.part",
                                            ".sonabin-x.mp3", "sonabin-x.part", "song.mp3"}));
        // The link itself stays, and the file it points to keeps its content.
        QCOMPARE(sbtest::readFile(elsewhere), pattern(10));
        QCOMPARE(removeStaleCopyParts(dir), 1); // its writer has let go
        // A missing folder gives 0 and raises no error.
        QCOMPARE(removeStaleCopyParts(dir + QStringLiteral("/missing")), 0);
    }

    // Every collection of the base folder is cleaned, a linked one too; the base folder itself, deeper
    // folders and a part another running instance holds are left alone.
    void staleCopyPartsGoInEveryCollection() {
        const QString base = sbtest::makeTempDir(QStringLiteral("base"));
        const QString outside = sbtest::makeTempDir(QStringLiteral("linked"));
        // Jazz/Deeper is one level too deep to be cleaned. Empty is a collection with nothing in
        // it.
        for (const char* folder : {"Favorites", "Jazz", "Jazz/Deeper", "Empty"})
            QVERIFY(QDir(base).mkpath(QLatin1String(folder)));
        // Linked is a symbolic link to a folder outside the base folder. Its parts are cleaned
        // too.
        QVERIFY(QFile::link(outside, base + QStringLiteral("/Linked")));
        const QStringList stale = {"Favorites/.sonabin-1.part", "Jazz/.sonabin-2.part",
                                   "Linked/.sonabin-3.part"};
        // Kept: a part directly in the base folder, a part in a deeper folder, a locked part, and
        // a plain track.
        const QStringList kept = {".sonabin-base.part", "Jazz/Deeper/.sonabin-deep.part",
                                  "Jazz/.sonabin-busy.part", "Jazz/song.mp3"};
        for (const QString& name : stale + kept)
            QVERIFY(sbtest::writeFile(base + QLatin1Char('/') + name, pattern(100)));
        // A plain file at the top of the base folder, not a folder, which the cleanup must pass
        // over.
        QVERIFY(sbtest::writeFile(base + QStringLiteral("/not-a-folder"), pattern(10)));
        const int busy =
            ::open(QFile::encodeName(base + QStringLiteral("/Jazz/.sonabin-busy.part")).constData(),
                   O_RDWR | O_CLOEXEC);
        QVERIFY(busy >= 0);
        QVERIFY(::flock(busy, LOCK_EX) == 0); // as a copy running in another instance holds it

        // The three stale parts are the only ones removed.
        QCOMPARE(removeStaleCopyPartsInCollections(base), 3);
        ::close(busy);

        for (const QString& name : stale)
            QVERIFY2(!QFileInfo::exists(base + QLatin1Char('/') + name), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(QFileInfo::exists(base + QLatin1Char('/') + name), qPrintable(name));
        // A missing base folder gives 0.
        QCOMPARE(removeStaleCopyPartsInCollections(base + QStringLiteral("/missing")), 0);
    }

    // A source that is not a regular file is refused without being opened: opening a pipe nobody writes
    // to would block the window for good.
    void specialSourceRefusedUnopened_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "devzero";
    }
    void specialSourceRefusedUnopened() {
        QFETCH(QString, kind);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        const QString source = from + QStringLiteral("/x.mp3");
        // Only the fifo row uses this; it reports afterwards whether anything opened the pipe.
        std::unique_ptr<sbtest::FifoWatch> fifo;
        if (kind == QLatin1String("fifo")) {
            fifo = std::make_unique<sbtest::FifoWatch>(source);
            QVERIFY(fifo->made());
        } else {
            // A link to a character device. Reading /dev/zero never reaches an end of file.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), source));
        }
        try {
            copyFileNoReplace(source, to + QStringLiteral("/x.mp3"));
            // Reached only if the copy returned instead of throwing.
            QFAIL("no error");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("it is not a file")), qPrintable(e.text()));
        }
        // The pipe must never have been opened, not even briefly.
        if (fifo)
            QVERIFY(!fifo->wasOpened());
        QVERIFY(entries(to).isEmpty());
    }

    // A cleanup run while a copy is being written into the same folder (another instance starting) leaves
    // that copy alone.
    void cleanupSparesCopyInProgress() {
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        QVERIFY(sbtest::writeFile(from + QStringLiteral("/a.mp3"), pattern(100 * 1024)));
        int removed = -1;
        // Runs a cleanup on the target folder while this copy's part exists but is not yet named.
        // The cleanup must find nothing to remove.
        setCopyBeforeCommitHookForTests([&] { removed = removeStaleCopyParts(to); });
        QCOMPARE(copyFileNoReplace(from + QStringLiteral("/a.mp3"), to + QStringLiteral("/a.mp3")),
                 TCopyResult::Copied);
        QCOMPARE(removed, 0);
        QCOMPARE(sbtest::readFile(to + QStringLiteral("/a.mp3")), pattern(100 * 1024));
        QCOMPARE(entries(to), QStringList{QStringLiteral("a.mp3")});
    }

    void failuresLeaveNothingAndSayWhy_data() {
        QTest::addColumn<QString>("sourceName"); // relative to the source folder; "" is the folder itself
        QTest::addColumn<QString>("targetName"); // relative to the target folder
        QTest::addColumn<QString>("expected");
        QTest::newRow("source gone") << "gone.mp3"
                                     << "gone.mp3"
                                     << "does not exist";
        // An empty name makes the source the source folder itself.
        QTest::newRow("source is a folder") << ""
                                            << "x.mp3"
                                            << "it is not a file";
        QTest::newRow("target folder missing") << "a.mp3"
                                               << "missing/a.mp3"
                                               << "does not exist";
        // The trailing slash names the existing folder "sub" instead of a file.
        QTest::newRow("target names a folder") << "a.mp3"
                                               << "sub/"
                                               << "is not a file name";
        // Gives a null target, which the isNull check below passes on as QString() instead of
        // building a path.
        QTest::newRow("target empty") << "a.mp3" << QString() << "is not a file name";
    }
    void failuresLeaveNothingAndSayWhy() {
        QFETCH(QString, sourceName);
        QFETCH(QString, targetName);
        QFETCH(QString, expected);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        QVERIFY(sbtest::writeFile(from + QStringLiteral("/a.mp3"), pattern(1000)));
        QVERIFY(QDir(to).mkdir(QStringLiteral("sub")));
        const QString source = sourceName.isEmpty() ? from : from + QLatin1Char('/') + sourceName;
        const QString target = targetName.isNull() ? QString() : to + QLatin1Char('/') + targetName;
        try {
            copyFileNoReplace(source, target);
            QFAIL("no error");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
        }
        // Each failure leaves the target folder holding only "sub" and the source folder holding
        // only a.mp3.
        QCOMPARE(entries(to), QStringList{QStringLiteral("sub")});
        QCOMPARE(entries(from), QStringList{QStringLiteral("a.mp3")});
    }

    // What happens to the source or the collection while the copy runs (after its first chunk): the copy
    // fails with the reason and leaves nothing, neither a part nor a file matching neither version.
    void changesDuringTheCopyFail_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        // Four changes at levels 0 and 1 make 8 rows. The collection row is added once, at level 1
        // only.
        for (int level : {0, 1}) {
            QTest::addRow("truncated, level %d", level) << level << "truncate"
                                                        << "txt_err_copy_truncated";
            QTest::addRow("rewritten in place, level %d", level) << level << "rewrite"
                                                                 << "txt_err_copy_changed";
            QTest::addRow("replaced, level %d", level) << level << "replace"
                                                       << "txt_err_copy_source_gone";
            QTest::addRow("removed, level %d", level) << level << "remove"
                                                      << "txt_err_copy_source_gone";
        }
        // Deleting the target folder gives only the general copy error key.
        QTest::newRow("collection deleted") << 1 << "collection"
                                            << "txt_err_copy";
    }
    void changesDuringTheCopyFail() {
        QFETCH(int, level);
        QFETCH(QString, change);
        QFETCH(QString, expected);
        setCopyFallbackLevelForTests(level);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        // The copy goes into the Favorites subfolder, so the collection row can delete that whole
        // folder.
        const QString to = sbtest::makeTempDir(QStringLiteral("to")) + QStringLiteral("/Favorites");
        QVERIFY(QDir().mkpath(to));
        const QString source = from + QStringLiteral("/live set.flac");
        const QByteArray bytes = pattern(3 * 1024 * 1024 + 5);
        QVERIFY(sbtest::writeFile(source, bytes));
        const QByteArray path = QFile::encodeName(source);
        bool done = false;
        TCopyControl control;
        // The total passed to progress must be the source size. std::exchange makes the change
        // happen on the first call only; every later call returns at once.
        control.progress = [&](qint64, qint64 total) {
            QCOMPARE(total, bytes.size());
            if (std::exchange(done, true))
                return;
            if (change == "truncate") {
                // The source shrinks from about 3 MiB to 1000 bytes.
                QCOMPARE(::truncate(path.constData(), 1000), 0);
            } else if (change == "rewrite") {
                QByteArray other = bytes;
                other[0] = 'X';
                // The size stays the same and only the first byte changes, so only a content check
                // can notice the change.
                QVERIFY(sbtest::writeFile(source, other)); // same size
            } else if (change == "replace") {
                QVERIFY(sbtest::writeFile(source + ".new", bytes));
                // Renaming over the source keeps the path but puts a different file behind it.
                QVERIFY(::rename((path + ".new").constData(), path.constData()) == 0);
            } else if (change == "remove") {
                QVERIFY(QFile::remove(source));
            } else {
                QVERIFY(QDir(to).removeRecursively());
            }
        };
        try {
            copyFileNoReplace(source, to + QStringLiteral("/live set.flac"), nullptr, control);
            QFAIL("no error");
        } catch (const SbError& e) {
            // Compares the message key, so the row does not depend on the wording.
            QCOMPARE(e.message().key(), expected);
        }
        // Shows that progress was called, so the change really happened during the copy.
        QVERIFY(done);
        QCOMPARE(entries(to), QStringList());
    }

    // A stop asked for while the copy runs (a take-back, quitting) ends it before it is named: nothing stays.
    void stopLeavesNothing() {
        setCopyFallbackLevelForTests(1);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        QVERIFY(sbtest::writeFile(from + QStringLiteral("/a.mp3"), pattern(3 * 1024 * 1024)));
        std::stop_source stop;
        TCopyControl control;
        control.stop = stop.get_token();
        // Asks for the stop on the first progress call, which comes after some data has been
        // written.
        control.progress = [&](qint64, qint64) { stop.request_stop(); };
        // A stop gives the result Cancelled, not an exception.
        QCOMPARE(copyFileNoReplace(from + QStringLiteral("/a.mp3"), to + QStringLiteral("/a.mp3"), nullptr,
                                   control),
                 TCopyResult::Cancelled);
        QCOMPARE(entries(to), QStringList());
    }

    // Without a no-replace rename and hard links the final name is held by an empty placeholder until the
    // data are renamed over it. A run killed in between (here a child process ending at that point) leaves
    // it behind: a later Like takes it for absent and copies, and the next start's cleanup removes it. An
    // empty file of the user's own is neither.
    void placeholderOfAKilledCopy_data() {
        QTest::addColumn<bool>("byLike"); // else: by the start's cleanup
        QTest::newRow("a Like copies over it") << true;
        QTest::newRow("the next start removes it") << false;
    }
    void placeholderOfAKilledCopy() {
        QFETCH(bool, byLike);
        // Level 3 is the path without a no-replace rename and without hard links, which relies on
        // the placeholder.
        setCopyFallbackLevelForTests(3);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        const QString source = from + QStringLiteral("/a.mp3");
        const QString target = to + QStringLiteral("/a.mp3");
        QVERIFY(sbtest::writeFile(source, pattern(200000)));
        QVERIFY(sbtest::writeFile(to + QStringLiteral("/mine.mp3"), QByteArray()));

        // The copy runs in a child process. Its hook calls _exit(0) right after the placeholder is
        // created, ending the process at that point. If the hook is never reached, the child exits
        // with 1, and the status check below fails.
        const pid_t child = ::fork();
        if (child == 0) {
            setCopyAfterPlaceholderHookForTests([] { ::_exit(0); });
            copyFileNoReplace(source, target);
            ::_exit(1);
        }
        QVERIFY(child > 0);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The placeholder sits at the target name and is empty.
        QCOMPARE(QFileInfo(target).size(), 0);
        QCOMPARE(entries(to).size(), 4); // the placeholder, its reservation, the partial file, and mine.mp3

        if (byLike) {
            // A new copy takes the placeholder for absent and succeeds.
            QCOMPARE(copyFileNoReplace(source, target), TCopyResult::Copied);
            QCOMPARE(sbtest::readFile(target), pattern(200000));
            QCOMPARE(removeStaleCopyParts(to), 1); // the partial file the killed run left
        } else {
            // Without the Like, the cleanup removes the placeholder as well as the partial file.
            QCOMPARE(removeStaleCopyParts(to), 2); // the placeholder and the partial file
        }
        QCOMPARE(entries(to), byLike ? (QStringList{"a.mp3", "mine.mp3"}) : QStringList{"mine.mp3"});
        // The user's own empty file is not taken for a placeholder, so the copy refuses it and its
        // size stays 0.
        QCOMPARE(copyFileNoReplace(source, to + QStringLiteral("/mine.mp3")), TCopyResult::TargetExists);
        QCOMPARE(QFileInfo(to + QStringLiteral("/mine.mp3")).size(), 0);
    }

    void permissionDenied() {
        // Root passes the permission checks, so the copy would not fail.
        if (::geteuid() == 0)
            QSKIP("root may write anywhere");
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        const QString to = sbtest::makeTempDir(QStringLiteral("locked"));
        QVERIFY(sbtest::writeFile(from + QStringLiteral("/a.mp3"), pattern(1000)));
        // Removes write permission from the target folder, so nothing can be created in it.
        QVERIFY(::chmod(QFile::encodeName(to).constData(), 0555) == 0);
        try {
            copyFileNoReplace(from + QStringLiteral("/a.mp3"), to + QStringLiteral("/a.mp3"));
            QFAIL("no error");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("Permission denied")), qPrintable(e.text()));
        }
        ::chmod(QFile::encodeName(to).constData(), 0755);
        // The mode was restored first, so the folder is writable again for later use.
        QVERIFY(entries(to).isEmpty());
    }

    void fullDiskLeavesNoPartialFile_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("kernel copy") << 0;
        QTest::newRow("read and write") << 1;
    }
    void fullDiskLeavesNoPartialFile() {
        QFETCH(int, level);
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        setCopyFallbackLevelForTests(level);
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        // A 256 KiB tmpfs, which the 1 MiB source cannot fit into.
        sbtest::TmpfsMount disk(sbtest::makeTempDir(QStringLiteral("small")), "size=256k");
        if (!disk.mounted)
            QSKIP("this system does not allow mounting a tmpfs");
        const QString source = from + QStringLiteral("/big.mp3");
        QVERIFY(sbtest::writeFile(source, pattern(1024 * 1024)));
        // A small file already on the disk must be the only entry left after the failed copy.
        QVERIFY(sbtest::writeFile(disk.path + QStringLiteral("/small.mp3"), pattern(1000)));
        try {
            copyFileNoReplace(source, disk.path + QStringLiteral("/big.mp3"));
            QFAIL("no error");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("No space left on device")), qPrintable(e.text()));
            // The message also names the source path.
            QVERIFY2(e.text().contains(source), qPrintable(e.text()));
        }
        QCOMPARE(entries(disk.path), QStringList{QStringLiteral("small.mp3")});
        QCOMPARE(sbtest::readFile(source).size(), 1024 * 1024);
        // The space is free again: a file that fits still goes in.
        const QString fits = from + QStringLiteral("/fits.mp3");
        QVERIFY(sbtest::writeFile(fits, pattern(100 * 1024)));
        // The failed copy freed its space, so a 100 KiB file fits into the 256 KiB disk.
        QCOMPARE(copyFileNoReplace(fits, disk.path + QStringLiteral("/fits.mp3")), TCopyResult::Copied);
    }

    // The source's disk goes away during the copy (a USB stick pulled, a network share dropped; here its
    // mount is detached): the copy does not count, and nothing stays in the collection.
    void sourceMountGoesAway() {
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        setCopyFallbackLevelForTests(1);
        sbtest::TmpfsMount stick(sbtest::makeTempDir(QStringLiteral("stick")), "size=8m");
        if (!stick.mounted)
            QSKIP("this system does not allow mounting a tmpfs");
        const QString to = sbtest::makeTempDir(QStringLiteral("to"));
        const QString source = stick.path + QStringLiteral("/live set.flac");
        QVERIFY(sbtest::writeFile(source, pattern(3 * 1024 * 1024 + 5)));
        bool gone = false;
        TCopyControl control;
        control.progress = [&](qint64, qint64) {
            // On the first progress call only, the source's mount is detached lazily with
            // MNT_DETACH.
            if (!std::exchange(gone, true))
                QCOMPARE(::umount2(QFile::encodeName(stick.path).constData(), MNT_DETACH), 0);
        };
        try {
            copyFileNoReplace(source, to + QStringLiteral("/live set.flac"), nullptr, control);
            QFAIL("no error");
        } catch (const SbError& e) {
            // Losing the source's disk is reported with the same key as a removed source.
            QCOMPARE(e.message().key(), QStringLiteral("txt_err_copy_source_gone"));
        }
        QVERIFY(gone);
        QCOMPARE(entries(to), QStringList());
    }

    void readOnlyFileSystem() {
        if (::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        const QString from = sbtest::makeTempDir(QStringLiteral("from"));
        // MS_RDONLY mounts the tmpfs read-only, so every attempt to create a file in it fails.
        sbtest::TmpfsMount disk(sbtest::makeTempDir(QStringLiteral("ro")), "size=64k", MS_RDONLY);
        if (!disk.mounted)
            QSKIP("this system does not allow mounting a tmpfs");
        QVERIFY(sbtest::writeFile(from + QStringLiteral("/a.mp3"), pattern(1000)));
        try {
            copyFileNoReplace(from + QStringLiteral("/a.mp3"), disk.path + QStringLiteral("/a.mp3"));
            QFAIL("no error");
        } catch (const SbError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("Read-only file system")), qPrintable(e.text()));
        }
        // Nothing was created on the read-only disk.
        QVERIFY(entries(disk.path).isEmpty());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestCopy)
#include "tst_copy.moc"
