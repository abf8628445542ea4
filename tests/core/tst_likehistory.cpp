// Taking back a Like: only the very file the Like's copy wrote is ever removed, newest Like first; with
// the journal, also after a restart or a crash, whatever state the journal was left in.
#include "diagnosticLog.h"
#include "fsPath.h"
#include "likeHistory.h"
#include "likeJournal.h"
#include "safeCopy.h"
#include "sbtest.h"
#include "tmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

class TestLikeHistory : public QObject {
    Q_OBJECT

    QString music;      // the liked tracks, never touched
    QString collection; // where the copies go

    // Likes `name` the way the Like action does and records it.
    void like(TLikeHistory& history, const QString& name) {
        TLikeRecord record{music + name, collection + name, QStringLiteral("Favorites"), {}};
        QCOMPARE(copyFileNoReplace(record.source, record.target, &record.stamp), TCopyResult::Copied);
        history.add(record);
    }

    // Likes `name` the way a Like's copy does with a journal: its record before the copy has a name, its
    // stamp after.
    void journaledLike(TLikeJournal& journal, const QString& name, TLikeRecord* like = nullptr) {
        TLikeRecord record{music + name, collection + name, QStringLiteral("Favorites"), {}};
        TCopyControl control;
        control.beforeName = [&](const TFileStamp& unnamed) {
            QVERIFY(!QFileInfo::exists(record.target));
            record.journalId =
                journal.recordCopying({record.source, record.target, record.collection, unnamed});
        };
        QCOMPARE(copyFileNoReplace(record.source, record.target, &record.stamp, control),
                 TCopyResult::Copied);
        QVERIFY(record.journalId != 0);
        journal.recordNamed(record.journalId, record.stamp);
        if (like)
            *like = record;
    }

    // A new run's history over the journal at `journalPath`.
    TLikeHistory restart(std::shared_ptr<TLikeJournal>* journal = nullptr) {
        auto next = std::make_shared<TLikeJournal>(journalPath);
        TLikeHistory history;
        for (TLikeRecord& like : next->load())
            history.add(std::move(like));
        history.setJournal(next);
        if (journal)
            *journal = next;
        return history;
    }

    QString journalPath; // in a state folder that does not exist yet

private slots:
    void init() {
        journalPath = sbtest::makeTempDir(QStringLiteral("state")) + QStringLiteral("/sonabin/likes");
        music = sbtest::makeTempDir(QStringLiteral("music")) + QLatin1Char('/');
        collection = sbtest::makeTempDir(QStringLiteral("collection")) + QLatin1Char('/');
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            QVERIFY(sbtest::writeFile(music + QLatin1String(name), QByteArray(name) + QByteArray(4000, 'x')));
    }
    void cleanup() {
        waitForCopiesOnDisk();
        setCopyFallbackLevelForTests(0);
        setLikeJournalFaultForTests({});
    }

    // Each way the copy may have to be named on some file system gives the stamp of the file named.
    void takesBackNewestFirst_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("rename without replace") << 0;
        QTest::newRow("read/write loop") << 1;
        QTest::newRow("hard link") << 2;
        QTest::newRow("reserved name") << 3;
    }
    void takesBackNewestFirst() {
        QFETCH(int, level);
        setCopyFallbackLevelForTests(level);
        TLikeHistory history;
        like(history, QStringLiteral("a.mp3"));
        like(history, QStringLiteral("b.mp3"));
        QCOMPARE(history.size(), 2);

        TTakeBack done = history.takeBackLast();
        QCOMPARE(done.result, TTakeBack::Removed);
        QCOMPARE(done.like.source, music + "b.mp3");
        QVERIFY(!QFileInfo::exists(collection + "b.mp3"));
        QVERIFY(QFileInfo::exists(collection + "a.mp3"));

        done = history.takeBackLast();
        QCOMPARE(done.result, TTakeBack::Removed);
        QCOMPARE(done.like.source, music + "a.mp3");
        QCOMPARE(QDir(collection).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        QCOMPARE(history.takeBackLast().result, TTakeBack::Nothing);
        // The tracks themselves are never touched.
        QCOMPARE(QDir(music).entryList(QDir::Files).size(), 3);
    }

    // Whatever now stands under the copy's name, unless it is the copy as written, stays as it is; the
    // Like is done with, and the next take-back goes on to the one before.
    void leavesWhatIsNotTheCopy_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("result");
        QTest::newRow("tags edited, longer") << "append" << int(TTakeBack::Changed);
        QTest::newRow("same size, new time") << "touch" << int(TTakeBack::Changed);
        QTest::newRow("edited in place, size and time kept") << "inplace" << int(TTakeBack::Changed);
        QTest::newRow("same bytes and time, other file") << "replace" << int(TTakeBack::Changed);
        QTest::newRow("a link to the copy") << "link" << int(TTakeBack::Changed);
        QTest::newRow("a folder") << "folder" << int(TTakeBack::Changed);
        QTest::newRow("deleted") << "delete" << int(TTakeBack::Missing);
        QTest::newRow("moved away") << "move" << int(TTakeBack::Missing);
    }
    void leavesWhatIsNotTheCopy() {
        QFETCH(QString, change);
        QFETCH(int, result);
        TLikeHistory history;
        like(history, QStringLiteral("a.mp3"));
        like(history, QStringLiteral("b.mp3"));
        const QString copy = collection + "b.mp3";
        const QString aside = sbtest::makeTempDir(QStringLiteral("aside")) + QStringLiteral("/b.mp3");
        const QByteArray bytes = sbtest::readFile(copy);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
        const struct timespec sameTimes[2] = {st.st_atim, st.st_mtim};

        if (change == "append") {
            QVERIFY(sbtest::writeFile(copy, bytes + "TAG"));
        } else if (change == "inplace") {
            // A tag editor writing into padding: same size, and the modification time put back. Only the
            // change time tells; it moves with the clock's tick, so one tick is let pass first.
            QThread::msleep(20);
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(10) && f.write("TAG") == 3);
            f.close();
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), sameTimes, 0), 0);
            QCOMPARE(QFileInfo(copy).size(), bytes.size());
        } else if (change == "touch") {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 60, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
        } else if (change == "replace") {
            // Another file with the very bytes and time, put in place the way an editor saves.
            QVERIFY(sbtest::writeFile(aside, bytes));
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), sameTimes, 0), 0);
            QCOMPARE(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(copy).constData()), 0);
        } else if (change == "link") {
            QVERIFY(QFile::rename(copy, aside));
            QVERIFY(QFile::link(aside, copy));
        } else if (change == "folder") {
            QVERIFY(QFile::remove(copy));
            QVERIFY(QDir().mkdir(copy));
        } else if (change == "delete") {
            QVERIFY(QFile::remove(copy));
        } else if (change == "move") {
            QVERIFY(QFile::rename(copy, aside));
        }
        QFileInfo before(copy);
        const QByteArray contentBefore = before.isFile() ? sbtest::readFile(copy) : QByteArray();

        const TTakeBack done = history.takeBackLast();
        QCOMPARE(int(done.result), result);
        QCOMPARE(done.like.target, copy);
        QCOMPARE(QFileInfo(copy).exists() || QFileInfo(copy).isSymLink(), result == TTakeBack::Changed);
        if (before.isFile())
            QCOMPARE(sbtest::readFile(copy), contentBefore);
        if (change == "link" || change == "move")
            QCOMPARE(sbtest::readFile(aside), bytes);

        QCOMPARE(history.size(), 1);
        QCOMPARE(history.takeBackLast().result, TTakeBack::Removed);
        QVERIFY(!QFileInfo::exists(collection + "a.mp3"));
    }

    // A removal the system refuses keeps the Like, so that it can be taken back once that is fixed.
    void keepsTheLikeWhenRemovalFails() {
        sbtest::TmpfsMount mount(sbtest::makeTempDir(QStringLiteral("tmpfs")));
        if (!mount.mounted)
            QSKIP("mounting a tmpfs needs root");
        collection = mount.path + QLatin1Char('/');
        TLikeHistory history;
        like(history, QStringLiteral("c.mp3"));
        waitForCopiesOnDisk();
        QVERIFY(mount.remount(MS_RDONLY));

        TTakeBack done = history.takeBackLast();
        QCOMPARE(done.result, TTakeBack::Failed);
        QCOMPARE(done.error, EROFS);
        QVERIFY(QFileInfo::exists(collection + "c.mp3"));
        QCOMPARE(history.size(), 1);

        QVERIFY(mount.remount(0));
        done = history.takeBackLast();
        QCOMPARE(done.result, TTakeBack::Removed);
        QVERIFY(!QFileInfo::exists(collection + "c.mp3"));
        QVERIFY(history.isEmpty());
    }

    // A Like of the run before is taken back after a restart, the copy checked as in the run that made
    // it; names keep their bytes through the journal, whatever they hold.
    void takesBackAfterARestart_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("b.mp3");
        QTest::newRow("Latin-1, not UTF-8") << QByteArray("caf\xe9 \xe0 deux.mp3");
        QTest::newRow("blanks, percent, newline") << QByteArray("two  words 100%25\n%41.mp3");
    }
    void takesBackAfterARestart() {
        QFETCH(QByteArray, name);
        const QString track = pathFromBytes(name);
        QVERIFY(sbtest::writeFile(music + "a.mp3", "a"));
        const int fd = ::open(pathBytes(music + track).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bbbb", 4), 4);
        ::close(fd);
        {
            TLikeJournal journal(journalPath);
            QVERIFY(journal.load().empty());
            journaledLike(journal, QStringLiteral("a.mp3"));
            journaledLike(journal, track);
        }
        waitForCopiesOnDisk();

        TLikeHistory history = restart();
        QCOMPARE(history.size(), 2);
        QCOMPARE(pathBytes(history.last().target), pathBytes(collection + track));
        QCOMPARE(pathBytes(history.last().source), pathBytes(music + track));
        QCOMPARE(history.last().collection, QStringLiteral("Favorites"));
        QVERIFY(history.last().named);
        const TTakeBack done = history.takeBackLast();
        QCOMPARE(done.result, TTakeBack::Removed);
        struct stat st {};
        QCOMPARE(::lstat(pathBytes(collection + track).constData(), &st), -1);
        QCOMPARE(::lstat(pathBytes(music + track).constData(), &st), 0);

        // The next run goes on with the Like before.
        history = restart();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.last().target, collection + "a.mp3");
        QCOMPARE(history.takeBackLast().result, TTakeBack::Removed);
        QVERIFY(restart().isEmpty());
    }

    // The run ends at the worst moments: after the Like's record and before the copy's name, or after the
    // name and before the record of its stamp. The take-back then removes the copy only while it is the
    // very file with the size and time it was given, and leaves anything else.
    void survivesACrash_data() {
        QTest::addColumn<bool>("named");     // the copy took its name before the run ended
        QTest::addColumn<QString>("change"); // what happened to the name since
        QTest::addColumn<int>("result");
        QTest::newRow("before the name") << false << "" << int(TTakeBack::Missing);
        QTest::newRow("before the name, another file there since")
            << false << "other" << int(TTakeBack::Changed);
        QTest::newRow("after the name") << true << "" << int(TTakeBack::Removed);
        QTest::newRow("after the name, tags edited") << true << "append" << int(TTakeBack::Changed);
        QTest::newRow("after the name, new time") << true << "touch" << int(TTakeBack::Changed);
        QTest::newRow("after the name, replaced") << true << "replace" << int(TTakeBack::Changed);
    }
    void survivesACrash() {
        QFETCH(bool, named);
        QFETCH(QString, change);
        QFETCH(int, result);
        {
            TLikeJournal journal(journalPath);
            journal.load();
            journaledLike(journal, QStringLiteral("a.mp3"));
            // The records that never reached the file, as the run ended before they were written.
            setLikeJournalFaultForTests(
                [](const QByteArray& record) { return record.startsWith("named") ? EIO : 0; });
            journaledLike(journal, QStringLiteral("b.mp3"));
            setLikeJournalFaultForTests({});
        }
        waitForCopiesOnDisk();
        const QString copy = collection + "b.mp3";
        const QByteArray bytes = sbtest::readFile(copy);
        if (!named) // the copy never left its temporary name, which the next start clears away
            QVERIFY(QFile::remove(copy));
        if (change == "other") {
            QVERIFY(sbtest::writeFile(copy, "someone else's"));
        } else if (change == "append") {
            QVERIFY(sbtest::writeFile(copy, bytes + "TAG"));
        } else if (change == "touch") {
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {QFileInfo(copy).lastModified().toSecsSinceEpoch() + 60, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(copy).constData(), times, 0), 0);
        } else if (change == "replace") {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
            const struct timespec sameTimes[2] = {st.st_atim, st.st_mtim};
            const QString aside = collection + ".aside";
            QVERIFY(sbtest::writeFile(aside, bytes));
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(aside).constData(), sameTimes, 0), 0);
            QVERIFY(QFile::remove(copy));
            QVERIFY(QFile::rename(aside, copy));
        }
        const QByteArray before = QFileInfo::exists(copy) ? sbtest::readFile(copy) : QByteArray();

        TLikeHistory history = restart();
        QCOMPARE(history.size(), 2);
        QVERIFY(!history.last().named);
        QCOMPARE(int(history.takeBackLast().result), result);
        QCOMPARE(QFileInfo::exists(copy), result == TTakeBack::Changed);
        if (result == TTakeBack::Changed)
            QCOMPARE(sbtest::readFile(copy), before);
        // Done with either way; the Like before it is untouched and next.
        history = restart();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.takeBackLast().result, TTakeBack::Removed);
    }

    // The journal keeps the newest thousand Likes; the file is rewritten now and then, not at every Like,
    // and a number is never given twice.
    void keepsTheNewestThousand() {
        const int likes = likeJournalLimit + 5;
        // A thousand synced records take seconds on a busy disk; in memory where the test may mount.
        sbtest::TmpfsMount mount(journalPath.left(journalPath.lastIndexOf('/')), "size=8m");
        auto journal = std::make_unique<TLikeJournal>(journalPath);
        journal->load();
        for (int i = 1; i <= likes; ++i) {
            TLikeRecord like{music + "a.mp3", collection + QString::number(i), "Favorites", {}};
            like.stamp.size = i;
            const quint64 id = journal->recordCopying(like);
            QCOMPARE(id, quint64(i));
            QVERIFY(journal->recordNamed(id, like.stamp));
        }
        const qsizetype lines = sbtest::readFile(journalPath).count('\n');
        QVERIFY2(lines < 2 * likes && lines > likeJournalLimit, QByteArray::number(lines));

        journal = std::make_unique<TLikeJournal>(journalPath);
        const std::vector<TLikeRecord> kept = journal->load();
        QCOMPARE(int(kept.size()), likeJournalLimit);
        QCOMPARE(kept.front().target, collection + QString::number(likes - likeJournalLimit + 1));
        QCOMPARE(kept.back().stamp.size, likes);
        QVERIFY(kept.back().named);
        QCOMPARE(journal->recordCopying(kept.back()), quint64(likes + 1));

        TLikeHistory history;
        for (const TLikeRecord& like : kept)
            history.add(like);
        history.add(kept.back());
        QCOMPARE(history.size(), likeJournalLimit);
        QCOMPARE(history.records().front().target, kept[1].target);
    }

    // A damaged journal: each bad record is skipped, the good ones kept, and it is said once in the log.
    // Records written after a cut one are read again.
    void skipsDamagedRecords() {
        {
            TLikeJournal journal(journalPath);
            journal.load();
            for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
                journaledLike(journal, QLatin1String(name));
        }
        QList<QByteArray> lines = sbtest::readFile(journalPath).split('\n');
        QCOMPARE(lines.size(), 7); // three Likes, two records each, and the end of the last line
        lines[2][10] = lines[2][10] == 'x' ? 'y' : 'x'; // b's first record garbled: its other one is lost too
        QByteArray bytes = lines.join('\n');
        bytes += QByteArray("gone 1\n\0\xff\xfe junk \x01\n", 18); // a's take-back, but no checksum
        bytes += lines[0].left(lines[0].size() / 2);               // cut by a crash
        QVERIFY(sbtest::writeFile(journalPath, bytes));

        const qsizetype logged = logLines().size();
        std::shared_ptr<TLikeJournal> journal;
        TLikeHistory history = restart(&journal);
        QCOMPARE(logLines().size(), logged + 1);
        QVERIFY2(logLines().last().contains("skipped"), qPrintable(logLines().last()));
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.records().front().target, collection + "a.mp3");
        QCOMPARE(history.last().target, collection + "c.mp3");

        QVERIFY(sbtest::writeFile(music + "d.mp3", "d"));
        journaledLike(*journal, QStringLiteral("d.mp3"));
        history = restart();
        QCOMPARE(history.size(), 3);
        QCOMPARE(history.last().target, collection + "d.mp3");
    }

    // A journal that cannot be written or read is said to the caller (with the system's reason), and
    // never taken for one: the Likes of the run are not lost by it.
    void cannotBeWritten() {
        const QString folder = journalPath.left(journalPath.lastIndexOf('/'));
        QVERIFY(QDir().mkpath(folder.left(folder.lastIndexOf('/'))));
        QVERIFY(sbtest::writeFile(folder, "a file where the folder should be"));
        TLikeJournal blocked(journalPath);
        QVERIFY(blocked.load().empty());
        TLikeRecord like{music + "a.mp3", collection + "a.mp3", "Favorites", {}};
        QCOMPARE(blocked.recordCopying(like), quint64(0));
        QCOMPARE(errno, ENOTDIR);

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::mkfifo(QFile::encodeName(journalPath).constData(), 0600), 0);
        TLikeJournal fifo(journalPath);
        QVERIFY(fifo.load().empty()); // never blocks on it
        QCOMPARE(fifo.recordCopying(like), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestLikeHistory)
#include "tst_likehistory.moc"
