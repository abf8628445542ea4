// The play list without a window: loading a folder, and which row comes next, before, at random and first.
#include "dorTools.h"
#include "folderTree.h"
#include "fsPath.h"
#include "playList.h"
#include "sbtest.h"
#include "sortedIndex.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stop_token>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString blanks = TPlayList::titleBlanks;

// Parent, a sub-folder and four tracks; `sorted` names the tracks a bound collection holds.
struct Fixture {
    QString collection = sbtest::makeTempDir("collection") + "/";
    TSortedIndex index;
    TPlayList list;

    explicit Fixture(const QStringList& sorted = {}) {
        list.append("[..]", "/", QString(), TPlayList::kindFolder, "..");
        list.append("[Sub]", "/m/", QString(), TPlayList::kindFolder, "Sub");
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
            list.append("MP3", "/m/", name, TPlayList::kindTrack);
        index.bind(collection, QString(), true);
        for (const QString& name : sorted)
            index.added(collection, name);
        list.setSortedIndex(&index);
        list.setRandomGenerator(QRandomGenerator(42));
    }
};

// While it lives, this thread is held to the folders' permissions even as root: the capabilities that
// override them are taken out of effect (they stay permitted, so they come back).
class NoPermissionOverride {
public:
    NoPermissionOverride() {
        ::syscall(SYS_capget, &header, saved);
        __user_cap_data_struct held[2] = {saved[0], saved[1]};
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            held[cap / 32].effective &= ~(1u << (cap % 32));
        ::syscall(SYS_capset, &header, held);
    }
    ~NoPermissionOverride() { ::syscall(SYS_capset, &header, saved); }

private:
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
};

bool touch(const QString& path) {
    const int fd = ::open(pathBytes(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// A tree with what a collection on disk holds: nested album folders listed in name order ("2" before
// "10"), a Latin-1 folder, a folder without tracks, a link back to the root (a loop), a link to a folder
// listed already, a dangling link, a pipe and a socket named like tracks.
struct Tree {
    QString root = sbtest::makeTempDir("tree") + "/";
    QString latin1 = pathFromBytes("Caf\xe9");
    bool made = false;

    Tree() {
        QDir dir(root);
        made = dir.mkpath("A/Inner") && dir.mkpath("B/10") && dir.mkpath("B/2") && dir.mkpath("Empty") &&
               ::mkdir(pathBytes(root + latin1).constData(), 0755) == 0;
        for (const char* f : {"top.mp3", "A/a1.mp3", "A/Inner/deep.mp3", "B/10/x.mp3", "B/2/x.mp3",
                              "B/b.flac", "Empty/notes.txt"})
            made = made && touch(root + QLatin1String(f));
        made = made && touch(root + latin1 + "/y.mp3");
        made = made && ::symlink("..", pathBytes(root + "A/loop").constData()) == 0;
        made = made && ::symlink("../A", pathBytes(root + "B/again").constData()) == 0;
        made = made && ::symlink("nowhere", pathBytes(root + "B/2/dead").constData()) == 0;
        made = made && ::mkfifo(pathBytes(root + "B/2/pipe.mp3").constData(), 0644) == 0;
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray where = pathBytes(root + "B/s.mp3");
        made = made && sock >= 0 && where.size() < int(sizeof addr.sun_path);
        if (made) {
            std::memcpy(addr.sun_path, where.constData(), size_t(where.size()));
            made = ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        }
        if (sock >= 0)
            ::close(sock);
    }
};

} // namespace

class TstPlayList : public QObject {
    Q_OBJECT

private slots:
    void loadListsParentFoldersAndTracks() {
        const QString music = sbtest::makeTempDir("Music") + "/";
        QDir dir(music);
        QVERIFY(dir.mkdir("Rock") && dir.mkdir("[Live]"));
        const QString latin1 = pathFromBytes("Caf\xe9.mp3"); // not UTF-8: shown with a replacement mark
        for (const QString& name : {QString("b.mp3"), QString("A.MP3"), latin1, QString("notes.txt")}) {
            const int fd = ::open(pathBytes(music + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0 && ::close(fd) == 0); // by its bytes
        }

        TPlayList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.append("MP3", "/old/", "old.mp3", TPlayList::kindTrack);
        list.setCurrentRow(0);
        QVERIFY(list.load(music.chopped(1)));
        QCOMPARE(list.folder(), music);
        QCOMPARE(list.currentRow(), -1); // the old row means nothing in the new list

        const QStringList titles{"[..]", "[Live]", "[Rock]", "MP3", "MP3", "MP3"};
        const QStringList subtitles{QDir::cleanPath(music + "..") + "/", music, music, music, music, music};
        const QStringList descriptions{"", "", "", "A.MP3", "b.mp3", latin1};
        const QStringList folderNames{"..", "[Live]", "Rock", "", "", ""};
        QCOMPARE(list.count(), titles.size());
        for (int row = 0; row < list.count(); ++row) {
            const TTrackEntry& e = list.entry(row);
            QCOMPARE(e.title, titles[row] + blanks);
            QCOMPARE(e.subtitle, subtitles[row]);
            QCOMPARE(e.description, descriptions[row]);
            QCOMPARE(e.folderName, folderNames[row]);
            QCOMPARE(list.data(list.index(row), TPlayList::KindRole).toInt(),
                     int(row < 3 ? TPlayList::kindFolder : TPlayList::kindTrack));
        }
        QCOMPARE(list.trackCount(), 3);
        // The name keeps its bytes for the open; what the list shows is one readable line.
        QCOMPARE(list.rowOf(music + latin1), 5);
        QCOMPARE(list.data(list.index(5), Qt::ToolTipRole).toString(), music + "Caf\uFFFD.mp3");

        // A folder without tracks still lists its parent and folders; the root has no parent entry.
        QVERIFY(list.load(music + "Rock"));
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.trackCount(), 0);
        QVERIFY(list.load("/"));
        QVERIFY(list.count() > 0);
        QCOMPARE(list.entry(0).subtitle, QString("/"));
        QVERIFY(list.entry(0).folderName != TPlayList::parentFolderName);
    }

    // The whole tree as one list: depth first, each level in name order with the sub-folders before a
    // folder's own tracks, every track by its path below the root and in its own folder; each folder once
    // whatever links lead to it; pipes and sockets listed like any file, never opened.
    void treeListsDepthFirst() {
        Tree t;
        QVERIFY(t.made);
        const TTreeListing listing = listTree(t.root, "mp3, flac");
        QVERIFY(!listing.stopped);
        QCOMPARE(listing.folderCount, 8); // the links add none
        QCOMPARE(listing.skipped.size(), 2);
        QVERIFY(listing.skipped.at(0).startsWith(t.root + "A/loop/"));
        QVERIFY(listing.skipped.at(1).startsWith(t.root + "B/again/"));

        TPlayList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setEntries(t.root, TPlayList::treeEntries(t.root, listing));
        QVERIFY(list.isTree());
        QCOMPARE(list.folder(), t.root);
        const QStringList paths{
            "",           "A/Inner/deep.mp3", "A/a1.mp3", "B/2/pipe.mp3",      "B/2/x.mp3",
            "B/10/x.mp3", "B/b.flac",         "B/s.mp3",  t.latin1 + "/y.mp3", "top.mp3"};
        QStringList got;
        for (int row = 0; row < list.count(); ++row)
            got << list.entry(row).description;
        QCOMPARE(got, paths);
        QCOMPARE(list.entry(0).folderName, TPlayList::parentFolderName);
        QCOMPARE(list.entry(2).subtitle, t.root + "A/");
        QCOMPARE(list.entry(4).title, "MP3" + blanks);
        QCOMPARE(list.trackCount(), 9);

        // Found by the path below the root, by the full path, and (a name of the root) by the name alone.
        QCOMPARE(list.rowOf("B/10/x.mp3"), 5);
        QCOMPARE(list.rowOf(t.root + "B/10/x.mp3"), 5);
        QCOMPARE(list.rowOf(t.root + t.latin1 + "/y.mp3"), 8);
        QCOMPARE(list.rowOf("top.mp3"), 9);
        QCOMPARE(list.rowOf("/elsewhere/top.mp3"), 9);

        // The marks are by file name, as collections hold them.
        TSortedIndex index;
        const QString collection = sbtest::makeTempDir("treeCollection") + "/";
        index.bind(collection, QString(), true);
        index.added(collection, "x.mp3");
        list.setSortedIndex(&index);
        QCOMPARE(list.sortedMarks(4), int(TSortedIndex::inCollection1));
        QCOMPARE(list.sortedMarks(5), int(TSortedIndex::inCollection1));
        QCOMPARE(list.sortedMarks(2), 0);
        // Next over the tree: from one folder into the next, passing over the sorted tracks.
        QCOMPARE(list.nextAfter(3, false), 4);
        QCOMPARE(list.nextAfter(3, true), 6);

        // A flat load afterwards is one folder again.
        QVERIFY(list.load(t.root));
        QVERIFY(!list.isTree());
    }

    // A sub-folder that cannot be read is passed over and named; the root that cannot be read is an error.
    // A stop asked for ends the listing, marked incomplete.
    void treeFailures() {
        Tree t;
        QVERIFY(t.made);
        QVERIFY(::chmod(pathBytes(t.root + "B").constData(), 0) == 0);
        const auto restore = qScopeGuard([&] { ::chmod(pathBytes(t.root + "B").constData(), 0755); });
        {
            NoPermissionOverride asUser;
            const TTreeListing listing = listTree(t.root, "mp3");
            QVERIFY(listing.skipped.filter("Permission denied").size() >= 1);
            QVERIFY(listing.skipped.filter(t.root + "B").size() >= 1);
            QStringList got;
            for (const TTreeFolder& f : listing.folders)
                got << f.relative;
            QCOMPARE(got, (QStringList{"A/Inner/", "A/", t.latin1 + "/", ""}));
            QVERIFY_THROWS_EXCEPTION(SbError, listTree(t.root + "B", "mp3"));
        }
        QVERIFY_THROWS_EXCEPTION(SbError, listTree(t.root + "missing", "mp3"));

        std::stop_source stop;
        int calls = 0;
        const TTreeListing part = listTree(t.root, "mp3", stop.get_token(), [&](int folders, int) {
            ++calls;
            if (folders == 2)
                stop.request_stop();
        });
        QVERIFY(part.stopped);
        QCOMPARE(calls, 2);
    }

    void loadFailureKeepsTheList_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throws");
        QTest::newRow("vanished") << "vanished" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("no name") << "empty" << false;
        QTest::newRow("cannot be read") << "unreadable" << true;
    }
    void loadFailureKeepsTheList() {
        QFETCH(QString, kind);
        QFETCH(bool, throws);
        const QString music = sbtest::makeTempDir("Kept") + "/";
        QVERIFY(sbtest::writeFile(music + "one.mp3", "x"));
        QVERIFY(QDir(music).mkdir("Other"));
        TPlayList list;
        QVERIFY(list.load(music));
        list.setCurrentRow(2);
        const int rows = list.count();
        QSignalSpy resets(&list, &QAbstractItemModel::modelAboutToBeReset);

        QString target = music + "Other";
        if (kind == "vanished")
            QVERIFY(QDir(target).removeRecursively());
        else if (kind == "file")
            target = music + "one.mp3";
        else if (kind == "empty")
            target.clear();
        if (throws) {
            QVERIFY(::chmod(pathBytes(target).constData(), 0) == 0);
            const auto restore = qScopeGuard([&] { ::chmod(pathBytes(target).constData(), 0755); });
            NoPermissionOverride held;
            if (DIR* d = ::opendir(pathBytes(target).constData())) {
                ::closedir(d);
                QSKIP("this system lets the test read a folder without permissions");
            }
            QVERIFY_THROWS_EXCEPTION(SbError, list.load(target));
        } else {
            QVERIFY(!list.load(target));
        }
        QCOMPARE(list.count(), rows);
        QCOMPARE(list.entry(rows - 1).description, QString("one.mp3"));
        QCOMPARE(list.folder(), music);
        QCOMPARE(list.currentRow(), 2);
        QCOMPARE(resets.count(), 0);
    }

    // From the current row: the entry after it (folders included, sorted tracks passed over when asked),
    // and the entry before it (never passing over anything); no wrap-around at either end.
    void orderFromTheCurrentRow_data() {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("skipSorted");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        // Rows: 0 parent, 1 Sub, 2 a, 3 b (sorted), 4 c (sorted), 5 d.
        QTest::newRow("nothing current") << -1 << false << -1 << -1;
        QTest::newRow("parent entry") << 0 << false << 1 << -1;
        QTest::newRow("folder to first track") << 1 << true << 2 << 0;
        QTest::newRow("plain order") << 2 << false << 3 << 1;
        QTest::newRow("over sorted tracks") << 2 << true << 5 << 1;
        QTest::newRow("back onto a sorted track") << 5 << true << -1 << 4;
        QTest::newRow("last entry") << 5 << false << -1 << 4;
        QTest::newRow("from a sorted track") << 3 << true << 5 << 2;
        QTest::newRow("out of range") << 6 << false << -1 << -1;
    }
    void orderFromTheCurrentRow() {
        QFETCH(int, current);
        QFETCH(bool, skipSorted);
        QFETCH(int, next);
        QFETCH(int, previous);
        Fixture f({"b.mp3", "c.mp3"});
        f.list.setCurrentRow(current);
        QCOMPARE(f.list.currentRow(), current < f.list.count() ? current : -1);
        QCOMPARE(f.list.next(skipSorted), next);
        QCOMPARE(f.list.previous(), previous);
    }

    void randomDrawsTracksToSort_data() {
        QTest::addColumn<QStringList>("sorted");
        QTest::addColumn<bool>("skipSorted");
        QTest::addColumn<int>("playing");
        QTest::addColumn<QList<int>>("reachable");
        // Rows: 0 parent, 1 Sub, 2 a, 3 b, 4 c, 5 d. The raw draw is tested with the play order itself.
        QTest::newRow("sorted ones drawn without the option")
            << QStringList{"b.mp3"} << false << 2 << QList<int>{3, 4, 5};
        QTest::newRow("sorted ones passed over") << QStringList{"b.mp3"} << true << 2 << QList<int>{4, 5};
        QTest::newRow("a sorted track playing") << QStringList{"b.mp3"} << true << 3 << QList<int>{2, 4, 5};
        QTest::newRow("the last one to sort, again")
            << QStringList{"b.mp3", "c.mp3", "d.mp3"} << true << 2 << QList<int>{2};
        QTest::newRow("all sorted") << QStringList{"a.mp3", "b.mp3", "c.mp3", "d.mp3"} << true << 2
                                    << QList<int>{};
    }
    void randomDrawsTracksToSort() {
        QFETCH(QStringList, sorted);
        QFETCH(bool, skipSorted);
        QFETCH(int, playing);
        QFETCH(QList<int>, reachable);
        Fixture f(sorted);
        QSet<int> seen;
        for (int i = 0; i < 200; ++i)
            seen.insert(f.list.randomTrack(playing, skipSorted));
        QCOMPARE(seen, reachable.isEmpty() ? QSet<int>{-1} : QSet<int>(reachable.begin(), reachable.end()));
    }

    // A shuffle: every track once before any repeats, a new round never opening with the track just heard,
    // and the tracks heard walked back and forth in order; a new folder forgets them.
    void shuffleHearsEveryTrackOnce() {
        TPlayList list;
        list.append("[..]", "/", QString(), TPlayList::kindFolder, "..");
        for (int i = 0; i < 24; ++i)
            list.append("MP3", "/m/", QString("t%1.mp3").arg(i), TPlayList::kindTrack);
        list.setRandomGenerator(QRandomGenerator(7));
        QList<int> order{1};
        list.noteStarted(1);
        for (int round = 0; round < 3; ++round) {
            QSet<int> heard;
            if (round == 0)
                heard.insert(1);
            while (heard.size() < 24) {
                const int row = list.randomTrack(order.last(), false);
                QVERIFY2(row >= 1 && !heard.contains(row), qPrintable(QString("draw %1").arg(row)));
                heard.insert(row);
                order << row;
                list.noteStarted(row);
            }
        }
        for (int i = 1; i < order.size(); ++i)
            QVERIFY(order[i] != order[i - 1]);

        // Back through the last three heard, then forward again, then a fresh draw.
        QCOMPARE(list.heardBack(), order[order.size() - 2]);
        list.noteStarted(order[order.size() - 2]);
        QCOMPARE(list.heardBack(), order[order.size() - 3]);
        list.noteStarted(order[order.size() - 3]);
        QCOMPARE(list.heardForward(), order[order.size() - 2]);
        list.noteStarted(order[order.size() - 2]);
        // A track chosen by hand drops what lay ahead.
        list.noteStarted(5);
        QCOMPARE(list.heardForward(), -1);
        QCOMPARE(list.heardBack(), order[order.size() - 2]);

        list.beginUpdate();
        list.endUpdate();
        QCOMPARE(list.heardBack(), -1);
    }

    void startRow_data() {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("resume");
        QTest::addColumn<int>("row");
        QTest::newRow("first track") << QString() << QString() << 2;
        QTest::newRow("preferred before resume") << QString("d.mp3") << QString("c.mp3") << 5;
        QTest::newRow("resume") << QString() << QString("c.mp3") << 4;
        QTest::newRow("preferred gone: resume") << QString("x.mp3") << QString("c.mp3") << 4;
        QTest::newRow("both gone: first track") << QString("x.mp3") << QString("y.mp3") << 2;
        QTest::newRow("a folder's name is no track") << QString("Sub") << QString() << 2;
        QTest::newRow("resume removed: the track after it") << QString() << QString("bb.mp3") << 4;
        QTest::newRow("resume removed, after the last: first track") << QString() << QString("e.mp3") << 2;
    }

    // Resume inside a tree: by the path below the root (bytes that are not UTF-8 included); a removed
    // track gives the next one of its own folder, or the first track after that folder.
    void startRowInATree_data() {
        QTest::addColumn<QString>("resume");
        QTest::addColumn<QString>("row");
        const QString latin1 = pathFromBytes("Caf\xe9");
        QTest::newRow("kept") << QString("B/10/x.mp3") << QString("B/10/x.mp3");
        QTest::newRow("not UTF-8") << latin1 + "/y.mp3" << latin1 + "/y.mp3";
        QTest::newRow("removed: next in its folder") << QString("A/a0.mp3") << QString("A/a1.mp3");
        QTest::newRow("removed last of its folder") << QString("A/zz.mp3") << QString("B/2/pipe.mp3");
        QTest::newRow("folder gone: first") << QString("Gone/a.mp3") << QString("A/Inner/deep.mp3");
    }
    void startRowInATree() {
        QFETCH(QString, resume);
        QFETCH(QString, row);
        Tree t;
        QVERIFY(t.made);
        TPlayList list;
        list.setEntries(t.root, TPlayList::treeEntries(t.root, listTree(t.root, "mp3, flac")));
        QCOMPARE(list.entry(list.startRow(QString(), resume)).description, row);
        QCOMPARE(list.entry(list.startRow(QString(), t.root + resume)).description, row);
    }
    void startRow() {
        QFETCH(QString, preferred);
        QFETCH(QString, resume);
        QFETCH(int, row);
        Fixture f;
        QCOMPARE(f.list.startRow(preferred, resume), row);

        TPlayList foldersOnly;
        foldersOnly.append("[..]", "/", QString(), TPlayList::kindFolder, "..");
        QCOMPARE(foldersOnly.startRow(preferred, resume), -1);
    }
};

QTEST_GUILESS_MAIN(TstPlayList)
#include "tst_playlist.moc"
