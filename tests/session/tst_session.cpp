// The sorting session without a window, on the real engine (SDL's dummy driver) behind the spy: a track
// starts and ends and the next one follows, a Like copies in the background, tells and moves on, Likes
// queue in order, a take-back undoes one (stopping a copy still running), quitting removes an unfinished
// copy and says so next time, the counts follow other programs, random play never repeats the playing
// track, a track that does not open is passed over (backwards after Previous). What a window shows is what
// the signals say.
#include "AudioEngine.h"
#include "diagnosticLog.h"
#include "dorBass.h"
#include "engineDouble.h"
#include "likeJournal.h"
#include "safeCopy.h"
#include "sbtest.h"
#include "sortingSession.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <unistd.h>

class TestSession : public QObject {
    Q_OBJECT

    QString music; // short tones, never changed
    QString base;  // the collections
    std::unique_ptr<IAudioEngine> real;
    std::unique_ptr<sbtest::EngineDouble> spy;
    std::unique_ptr<TSortingSession> session;

    static QString english(const SbText& text) { return text.english(); }

    // Returns once every Like's copy has ended and been told.
    void waitForLikes() { QTRY_VERIFY_WITH_TIMEOUT(session->likeCopies().pending().isEmpty(), 20000); }

    // Everything in a collection folder, hidden files (a part left behind) included.
    QStringList entries(const QString& collection) const {
        return QDir(base + collection).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // A track big enough that a throttled copy of it takes a few seconds.
    QString bigTrack(const QString& name, int megabytes = 4) {
        const QString path = music + name;
        if (!QFile::exists(path))
            sbtest::writeFile(path, QByteArray(megabytes << 20, 'x'));
        return path;
    }

    // The file names of the tracks started, in order.
    static QStringList names(const QSignalSpy& started) {
        QStringList list;
        for (const QList<QVariant>& args : started)
            list << args.at(0).toString().section(QLatin1Char('/'), -1);
        return list;
    }

private slots:
    void initTestCase() {
        music = sbtest::makeTempDir(QStringLiteral("music")) + QLatin1Char('/');
        sbtest::ToneSpec tone;
        tone.seconds = 0.6;
        for (const char* name : {"a.mp3", "c.mp3", "d.mp3"})
            QVERIFY(sbtest::writeToneMp3(music + QLatin1String(name), tone));
        // Between two good tracks in name order.
        QVERIFY(sbtest::writeFile(music + "b broken.mp3", "not an mp3 at all"));
    }
    void init() {
        base = sbtest::makeTempDir(QStringLiteral("base")) + QLatin1Char('/');
        real = createDefaultAudioEngine();
        spy = std::make_unique<sbtest::EngineDouble>(*real);
        session = std::make_unique<TSortingSession>();
        session->startPlayer(*spy);
        session->followOwnOrder();
        QVERIFY(session->player()->Valid());
        session->collections().setBase(base);
        session->initFolders(QStringLiteral("One,Two"), false);
        QVERIFY(session->playList().load(music));
    }
    void cleanup() {
        setCopyThrottleForTests(0);
        setLikeJournalFaultForTests({});
        session.reset();
        spy.reset();
        real.reset();
        waitForCopiesOnDisk();
    }

    // A track starts, ticks while it plays and ends; the next one follows, a track that does not open is
    // passed over quietly, and after the last one the player stops (no wrap-around).
    void tracksFollowEachOther() {
        QSignalSpy started(session.get(), &TSortingSession::trackStarted);
        QSignalSpy rows(session.get(), &TSortingSession::currentRowChanged);
        QSignalSpy ticks(session.get(), &TSortingSession::positionChanged);
        QSignalSpy ended(session.get(), &TSortingSession::trackEnded);
        QSignalSpy errors(session.get(), &TSortingSession::error);
        const int first = session->playList().rowOf("a.mp3");
        session->playRow(first);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toString(), music + "a.mp3");
        QCOMPARE(rows.at(0).at(0).toInt(), first);
        QVERIFY(session->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 4, 10000);
        QCOMPARE(names(started), (QStringList{"a.mp3", "b broken.mp3", "c.mp3", "d.mp3"}));
        QVERIFY(ticks.size() >= 3);
        QVERIFY(!session->isPlaying());
        QCOMPARE(session->playList().currentRow(), session->playList().rowOf("d.mp3"));
        QCOMPARE(errors.size(), 0);
    }

    // Play, pause and stop say so; forward steps by the session's offset.
    void playPauseStop() {
        QSignalSpy state(session.get(), &TSortingSession::playStateChanged);
        QSignalSpy stopped(session.get(), &TSortingSession::stopped);
        session->playTrack(music + "a.mp3");
        session->pause();
        QVERIFY(!session->isPlaying());
        QCOMPARE(state.takeLast().at(0).toBool(), false);
        session->options().secondsOffset = 0;
        session->play();
        QVERIFY(session->isPlaying());
        QCOMPARE(state.takeLast().at(0).toBool(), true);
        session->stop();
        QVERIFY(!session->isPlaying());
        QCOMPARE(stopped.size(), 1);
    }

    // Previous onto a track that does not open passes it over towards the start, not back to where the
    // user came from.
    void previousPassesOverBackwards() {
        session->playRow(session->playList().rowOf("c.mp3"));
        QSignalSpy started(session.get(), &TSortingSession::trackStarted);
        QSignalSpy ended(session.get(), &TSortingSession::trackEnded);
        session->previous();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 3000);
        QCOMPARE(names(started), (QStringList{"b broken.mp3", "a.mp3"}));
        QVERIFY(ended.at(0).at(0).toBool());
        QVERIFY(session->isPlaying());
        session->stop();
    }

    // Random play draws tracks only, never the one playing, and passes over sorted ones when asked to.
    void randomNeverRepeatsThePlayingOne() {
        session->options().randomPlay = true;
        QSignalSpy started(session.get(), &TSortingSession::trackStarted);
        session->playRow(session->playList().rowOf("a.mp3"));
        for (int i = 0; i < 40; ++i)
            session->next();
        const QStringList order = names(started);
        QCOMPARE(order.size(), 41);
        for (int i = 1; i < order.size(); ++i)
            QVERIFY2(order.at(i) != order.at(i - 1), qPrintable(order.join(", ")));
        QVERIFY(order.contains("c.mp3") && order.contains("d.mp3"));

        session->options().skipSorted = true;
        session->options().playNextAfterCopy = false;
        session->like(music + "c.mp3", session->collections().name(1));
        session->like(music + "d.mp3", session->collections().name(2));
        waitForLikes();
        started.clear();
        for (int i = 0; i < 10; ++i)
            session->next();
        QVERIFY2(!names(started).contains("c.mp3") && !names(started).contains("d.mp3"),
                 qPrintable(names(started).join(", ")));
        session->stop();
    }

    // Next, by hand or after a Like, goes on from the track playing, whatever entry the list was moved to
    // meanwhile (the parent entry here, as a click would).
    void nextFromThePlayingTrack() {
        session->options().playNextAfterCopy = true;
        QSignalSpy started(session.get(), &TSortingSession::trackStarted);
        session->playRow(session->playList().rowOf("a.mp3"));
        session->playList().setCurrentRow(0);
        session->next();
        session->playList().setCurrentRow(0);
        session->like(music + "b broken.mp3", session->collections().name(1));
        QCOMPARE(names(started), (QStringList{"a.mp3", "b broken.mp3", "c.mp3"}));
        QCOMPARE(session->playList().currentRow(), session->playList().rowOf("c.mp3"));
        session->stop();
    }

    // Random play: Previous goes back through the tracks heard, in order, and Next then forward again.
    void previousAtRandomRetracesTheTracksHeard() {
        session->options().randomPlay = true;
        QSignalSpy started(session.get(), &TSortingSession::trackStarted);
        session->playRow(session->playList().rowOf("a.mp3"));
        for (int i = 0; i < 3; ++i)
            session->next();
        const QStringList heard = names(started);
        session->previous();
        session->previous();
        session->next();
        QCOMPARE(names(started).mid(4), (QStringList{heard[2], heard[1], heard[2]}));
        // Forward again with skip sorted: a track sorted since is passed over.
        session->previous();
        session->options().skipSorted = true;
        session->options().playNextAfterCopy = false;
        session->like(music + heard[2], session->collections().name(1));
        waitForLikes();
        session->next();
        QCOMPARE(names(started).last(), heard[3]);
        session->stop();
    }

    // The end of the list is said, with the counts; with skip sorted on and nothing left, that all is sorted.
    // Either way the player is stopped.
    void endOfTheListIsSaid() {
        session->options().playNextAfterCopy = false;
        session->like(music + "a.mp3", session->collections().name(1));
        waitForLikes();
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        QSignalSpy stopped(session.get(), &TSortingSession::stopped);
        session->playRow(session->playList().rowOf("d.mp3"));
        session->next();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(english(notices.at(0).at(0).value<SbText>()), QStringLiteral("Folder done"));
        QCOMPARE(english(notices.at(0).at(1).value<SbText>()), QStringLiteral("4 tracks, 1 of them liked"));
        QVERIFY(!session->isPlaying());
        QVERIFY(stopped.size() >= 1);

        for (const char* name : {"b broken.mp3", "c.mp3", "d.mp3"})
            session->like(music + QLatin1String(name), session->collections().name(2));
        waitForLikes();
        session->options().skipSorted = true;
        session->options().randomPlay = true;
        session->playRow(session->playList().rowOf("c.mp3"));
        session->next();
        QCOMPARE(english(notices.last().at(0).value<SbText>()), QStringLiteral("All sorted"));
        QCOMPARE(english(notices.last().at(1).value<SbText>()),
                 QStringLiteral("All 4 tracks here are in a collection."));
        QVERIFY(!session->isPlaying());
    }

    // The whole tree as one list: play goes on from one folder into the next, a Like and its take-back
    // work on a track of a sub-folder, skip sorted passes over a sorted one in another folder, and the end
    // is said once, at the end of the tree, counting all of it. A sub-folder that cannot be read is logged.
    void treePlaysThroughItsFolders() {
        const QString root = sbtest::makeTempDir(QStringLiteral("tree")) + QLatin1Char('/');
        QVERIFY(QDir(root).mkpath("A") && QDir(root).mkpath("B/Inner"));
        for (const char* name : {"A/1.mp3", "A/2.mp3", "B/Inner/3.mp3", "B/4.mp3"})
            QVERIFY(QFile::copy(music + "a.mp3", root + QLatin1String(name)));
        QVERIFY(::symlink(".", qPrintable(root + "B/Inner/self")) == 0);

        QSignalSpy listed(session.get(), &TSortingSession::treeListed);
        session->listTree(root);
        QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 1, 10000);
        QCOMPARE(listed.at(0).at(0).toString(), root);
        QVERIFY(listed.at(0).at(1).toBool());
        QVERIFY(logLines().filter(QStringLiteral("> Folder skipped: ") + root + "B/Inner/self/").size() == 1);
        TPlayList& list = session->playList();
        QCOMPARE(list.trackCount(), 4);

        QSignalSpy started(session.get(), &TSortingSession::trackStarted);
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        session->options().playNextAfterCopy = true;
        session->playRow(list.rowOf("A/2.mp3"));
        QVERIFY(session->hasNext());
        session->like(session->currentTrack(), session->collections().name(1));
        waitForLikes();
        QVERIFY(QFile::exists(base + "One/2.mp3"));
        QCOMPARE(list.sortedMarks(list.rowOf("A/2.mp3")), int(TSortedIndex::inCollection1));
        QCOMPARE(session->currentTrack(), root + "B/Inner/3.mp3"); // on into the next folder
        QCOMPARE(session->takeBack().result, TTakeBack::Removed);
        QVERIFY(!QFile::exists(base + "One/2.mp3"));

        QVERIFY(QFile::copy(music + "a.mp3", base + "One/3.mp3"));
        session->updateSortedIndex(true);
        session->options().skipSorted = true;
        started.clear();
        session->playRow(list.rowOf("A/1.mp3"));
        notices.clear();
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 10000);
        QVERIFY(!session->isPlaying());
        QStringList heard;
        for (const QList<QVariant>& args : std::as_const(started))
            heard << args.at(0).toString().mid(root.size());
        QCOMPARE(heard, (QStringList{"A/1.mp3", "A/2.mp3", "B/4.mp3"}));
        QCOMPARE(english(notices.at(0).at(0).value<SbText>()), QStringLiteral("Folder done"));
        QCOMPARE(english(notices.at(0).at(1).value<SbText>()), QStringLiteral("4 tracks, 1 of them liked"));
        QVERIFY(!session->hasNext());
    }

    // A new folder chosen while a tree is listed: only the new one arrives, and the list holds it; a root
    // that cannot be read says so and leaves the list as it was.
    void treeListingGivesWayToANewChoice() {
        const QString big = sbtest::makeTempDir(QStringLiteral("bigTree")) + QLatin1Char('/');
        for (int i = 0; i < 300; ++i)
            QVERIFY(QDir(big).mkpath(QStringLiteral("f%1/g").arg(i)));
        QSignalSpy listed(session.get(), &TSortingSession::treeListed);
        session->listTree(big);
        QVERIFY(session->isListing());
        session->listTree(music);
        QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 1, 10000);
        QTest::qWait(200);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).at(0).toString(), music);
        QCOMPARE(session->playList().folder(), music);
        QCOMPARE(session->playList().trackCount(), 4);
        QVERIFY(!session->isListing());

        session->listTree(music + "missing");
        QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 2, 10000);
        QVERIFY(!listed.at(1).at(1).toBool());
        QVERIFY(listed.at(1).at(2).toString().contains("missing"));
        QCOMPARE(session->playList().folder(), music);
    }

    // A Like copies, tells the client (notice, counts, marks) and goes on with the next track; a second
    // Like of the same name finds it there and warns.
    // A Like returns once its copy is queued and goes on with the next track at once; the copy's outcome
    // tells the client (notice, counts, marks, take-back). A second Like of the same name finds it there.
    void likeCountsAndNotice() {
        session->playRow(session->playList().rowOf("a.mp3"));
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        QSignalSpy counts(session.get(), &TSortingSession::countsChanged);
        QSignalSpy next(session.get(), &TSortingSession::trackStarted);
        QSignalSpy undo(session.get(), &TSortingSession::takeBackChanged);
        QSignalSpy finished(session.get(), &TSortingSession::likeFinished);
        session->like(music + "a.mp3", session->collections().name(1));
        QCOMPARE(names(next), QStringList{"b broken.mp3"}); // before the copy has been told
        QCOMPARE(finished.size(), 0);
        QVERIFY(session->canTakeBack());
        waitForLikes();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<TLikeDone>().result, TLikeDone::Copied);
        QCOMPARE(session->collections().count(1), 1);
        QVERIFY(counts.size() >= 1);
        QCOMPARE(session->likeHistory().size(), 1);
        QVERIFY(undo.last().at(0).toBool());
        QCOMPARE(session->sortedIndex().marks("a.mp3"), int(TSortedIndex::inCollection1));
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(1).value<SbText>().english(), base + "One/a.mp3");
        QCOMPARE(notices.at(0).at(2).value<TSortingSession::NoticeKind>(), TSortingSession::NoticeKind::Info);

        session->options().playNextAfterCopy = false;
        session->stop(); // the short tones would move on by themselves meanwhile
        next.clear();
        session->like(music + "a.mp3", session->collections().name(1));
        waitForLikes();
        QCOMPARE(finished.last().at(0).value<TLikeDone>().result, TLikeDone::AlreadyThere);
        QCOMPARE(next.size(), 0);
        QCOMPARE(session->likeHistory().size(), 1); // nothing new to take back
        QCOMPARE(notices.last().at(1).value<SbText>().english(),
                 QStringLiteral("File already exists: a.mp3"));
        QCOMPARE(notices.last().at(2).value<TSortingSession::NoticeKind>(),
                 TSortingSession::NoticeKind::Warning);
    }

    // A Like that cannot even be queued throws with the reason and tells nothing else; a copy that fails
    // tells its reason as an error notice, leaves no part, and the queue goes on with the next Like.
    void likeFails() {
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        QSignalSpy next(session.get(), &TSortingSession::trackStarted);
        QVERIFY_THROWS_EXCEPTION(SbError, session->like(music, session->collections().name(1)));
        QVERIFY_THROWS_EXCEPTION(SbError, session->like(music + "a.mp3", QStringLiteral("..")));
        QCOMPARE(notices.size(), 0);
        QCOMPARE(next.size(), 0);

        // A track already gone cannot be queued: it is refused at once, and play stays.
        QVERIFY_THROWS_EXCEPTION(SbError, session->like(music + "gone.mp3", session->collections().name(1)));
        QCOMPARE(next.size(), 0);

        // One that goes while it waits for its turn: the worker finds it missing, says so, and the queue
        // goes on.
        session->options().playNextAfterCopy = false;
        const QString big = bigTrack(QStringLiteral("big.mp3"));
        QVERIFY(QFile::copy(music + "c.mp3", music + "gone.mp3"));
        setCopyThrottleForTests(2 << 20);
        session->like(big, session->collections().name(1));
        session->like(music + "gone.mp3", session->collections().name(1));
        QVERIFY(QFile::remove(music + "gone.mp3"));
        session->like(music + "c.mp3", session->collections().name(1));
        waitForLikes();
        QCOMPARE(notices.size(), 3);
        QCOMPARE(notices.at(1).at(2).value<TSortingSession::NoticeKind>(),
                 TSortingSession::NoticeKind::Error);
        QVERIFY2(english(notices.at(1).at(1).value<SbText>()).contains("gone.mp3"),
                 qPrintable(english(notices.at(1).at(1).value<SbText>())));
        QCOMPARE(entries("One"), (QStringList{"big.mp3", "c.mp3"}));
        QCOMPARE(session->likeHistory().size(), 2);
    }

    // Likes made while a copy runs queue behind it and end in order; the same track liked twice into the
    // same collection is one copy; a copy that runs for more than a second tells its progress.
    void likesQueueInOrder() {
        session->options().playNextAfterCopy = false;
        const QString big = bigTrack(QStringLiteral("big.mp3"));
        setCopyThrottleForTests(2 << 20); // about two seconds for the big one
        QSignalSpy finished(session.get(), &TSortingSession::likeFinished);
        QSignalSpy progress(session.get(), &TSortingSession::likeProgress);
        const quint64 first = session->like(big, session->collections().name(1));
        session->like(music + "c.mp3", session->collections().name(1));
        QCOMPARE(session->like(big, session->collections().name(1)), first);
        session->like(music + "d.mp3", session->collections().name(2));
        QCOMPARE(session->likeCopies().pending().size(), 3);
        waitForLikes();
        QStringList order;
        for (const QList<QVariant>& args : std::as_const(finished)) {
            const TLikeDone done = args.at(0).value<TLikeDone>();
            QCOMPARE(done.result, TLikeDone::Copied);
            order << done.like.target.section(QLatin1Char('/'), -2);
        }
        QCOMPARE(order, (QStringList{"One/big.mp3", "One/c.mp3", "Two/d.mp3"}));
        QCOMPARE(sbtest::readFile(base + "One/big.mp3"), sbtest::readFile(big));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first().at(0).toString(), QStringLiteral("One"));
        QVERIFY(progress.last().at(1).toInt() > 0 && progress.last().at(1).toInt() <= 100);
    }

    // Taking back a Like whose copy is queued or running stops it: nothing stays in the collection, and
    // the Like before it is next.
    void takeBackStopsACopy() {
        session->options().playNextAfterCopy = false;
        session->like(music + "c.mp3", session->collections().name(1));
        waitForLikes();
        setCopyThrottleForTests(1 << 20);
        session->like(bigTrack(QStringLiteral("big.mp3")), session->collections().name(1));
        QSignalSpy finished(session.get(), &TSortingSession::likeFinished);
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        QTRY_VERIFY(!entries("One").filter(".part").isEmpty()); // the copy runs
        QCOMPARE(session->takeBack().result, TTakeBack::Cancelled);
        QCOMPARE(english(notices.at(0).at(1).value<SbText>()), QStringLiteral("Like taken back: big.mp3"));
        waitForLikes();
        QCOMPARE(finished.at(0).at(0).value<TLikeDone>().result, TLikeDone::Cancelled);
        QCOMPARE(entries("One"), QStringList{"c.mp3"});
        QCOMPARE(notices.size(), 1); // the stopped copy says nothing more
        QCOMPARE(session->takeBack().result, TTakeBack::Removed);
        QCOMPARE(session->takeBack().result, TTakeBack::Nothing);
    }

    // With the journal, a new session over the same state folder takes back the Likes of the one before,
    // newest first and checked as ever: a copy edited since stays where it is. A Like taken back while its
    // copy ran left nothing to take back.
    void takeBackAfterARestart() {
        const QString journal =
            sbtest::makeTempDir(QStringLiteral("state")) + QStringLiteral("/sonabin/likes");
        session->openLikeJournal(journal);
        session->options().playNextAfterCopy = false;
        session->like(music + "a.mp3", session->collections().name(1));
        session->like(music + "c.mp3", session->collections().name(2));
        waitForLikes();
        setCopyThrottleForTests(1 << 20);
        session->like(bigTrack(QStringLiteral("big.mp3")), session->collections().name(1));
        QTRY_VERIFY(!entries("One").filter(".part").isEmpty());
        QCOMPARE(session->takeBack().result, TTakeBack::Cancelled);
        waitForLikes();
        session.reset();

        TSortingSession next;
        QSignalSpy undo(&next, &TSortingSession::takeBackChanged);
        QSignalSpy notices(&next, &TSortingSession::notice);
        next.openLikeJournal(journal);
        QVERIFY(next.canTakeBack());
        QCOMPARE(undo.last().at(0).toBool(), true);
        QVERIFY(sbtest::writeFile(base + "Two/c.mp3", sbtest::readFile(base + "Two/c.mp3") + "TAG"));
        QCOMPARE(next.takeBack().result, TTakeBack::Changed);
        QVERIFY2(english(notices.last().at(1).value<SbText>()).contains("left in place"),
                 qPrintable(english(notices.last().at(1).value<SbText>())));
        QVERIFY(QFile::exists(base + "Two/c.mp3"));
        QCOMPARE(next.takeBack().result, TTakeBack::Removed);
        QCOMPARE(entries("One"), QStringList());
        QCOMPARE(next.takeBack().result, TTakeBack::Nothing);
        QCOMPARE(undo.last().at(0).toBool(), false);
        QCOMPARE(TLikeJournal(journal).load().size(), size_t(0));
    }

    // A journal that cannot be written does not cost the Like: the copy is made and can be taken back in
    // this run, and the user is told once why it will not outlive it.
    void journalCannotBeWritten() {
        session->openLikeJournal(sbtest::makeTempDir(QStringLiteral("state")) +
                                 QStringLiteral("/sonabin/likes"));
        session->options().playNextAfterCopy = false;
        setLikeJournalFaultForTests([](const QByteArray&) { return ENOSPC; });
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        session->like(music + "a.mp3", session->collections().name(1));
        session->like(music + "c.mp3", session->collections().name(1));
        waitForLikes();
        QCOMPARE(entries("One"), (QStringList{"a.mp3", "c.mp3"}));
        QCOMPARE(notices.size(), 3); // each copy, and the journal once: after the copy, to be left showing
        QCOMPARE(notices.at(1).at(2).value<TSortingSession::NoticeKind>(),
                 TSortingSession::NoticeKind::Warning);
        const QString said = english(notices.at(1).at(1).value<SbText>());
        QVERIFY2(said.contains("a.mp3") && said.contains("could not be saved") && said.contains("space"),
                 qPrintable(said));
        QCOMPARE(session->takeBack().result, TTakeBack::Removed);
        QCOMPARE(session->takeBack().result, TTakeBack::Removed);
        QCOMPARE(entries("One"), QStringList());
    }

    // Quitting during a copy stops it at once and removes it; the Likes that did not complete are said at
    // the next start, once.
    void quitDuringACopy() {
        session->options().playNextAfterCopy = false;
        setCopyThrottleForTests(1 << 20);
        session->like(bigTrack(QStringLiteral("big.mp3")), session->collections().name(1));
        session->like(music + "c.mp3", session->collections().name(2));
        QTRY_VERIFY(!entries("One").filter(".part").isEmpty());
        session->stopCopies();
        QVERIFY(entries("One").isEmpty());
        QVERIFY(entries("Two").isEmpty());
        QVERIFY(session->likeCopies().pending().isEmpty());

        TSortingSession next;
        QSignalSpy notices(&next, &TSortingSession::notice);
        next.reportUnfinishedLikes();
        QCOMPARE(notices.size(), 1);
        const QString said = english(notices.at(0).at(1).value<SbText>());
        QVERIFY2(said.contains("big.mp3") && said.contains("c.mp3") && said.contains("Two"),
                 qPrintable(said));
        next.reportUnfinishedLikes();
        QCOMPARE(notices.size(), 1);
    }

    // Files that other programs link, remove or rename in a bound collection move the counts and marks,
    // without a listing on the player's tick.
    void countsFollowOtherPrograms() {
        QSignalSpy counts(session.get(), &TSortingSession::countsChanged);
        for (const char* name : {"a.mp3", "c.mp3"})
            QCOMPARE(::link(qPrintable(music + name), qPrintable(base + "One/" + name)), 0);
        QTRY_COMPARE(session->sortedIndex().marks("c.mp3"), int(TSortedIndex::inCollection1));
        QVERIFY(counts.size() >= 1);
        QCOMPARE(session->collections().count(1), 2);
        QVERIFY(QFile::rename(base + "One/c.mp3", base + "Two/c.mp3"));
        QTRY_COMPARE(session->sortedIndex().marks("c.mp3"), int(TSortedIndex::inCollection2));
        QVERIFY(QFile::remove(base + "One/a.mp3"));
        QTRY_COMPARE(session->sortedIndex().marks("a.mp3"), 0);
    }

    // Taking back removes the copy, the marks and counts follow, and the client is told which Like went.
    void takeBack() {
        session->options().playNextAfterCopy = false;
        session->like(music + "a.mp3", session->collections().name(2));
        waitForLikes();
        QSignalSpy taken(session.get(), &TSortingSession::takenBack);
        QSignalSpy notices(session.get(), &TSortingSession::notice);
        QSignalSpy undo(session.get(), &TSortingSession::takeBackChanged);
        QCOMPARE(session->takeBack().result, TTakeBack::Removed);
        QCOMPARE(session->collections().count(2), 0);
        QCOMPARE(session->sortedIndex().marks("a.mp3"), 0);
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.at(0).at(0).value<TTakeBack>().like.source, music + "a.mp3");
        QCOMPARE(english(notices.at(0).at(1).value<SbText>()), QStringLiteral("Like taken back: a.mp3"));
        QCOMPARE(undo.last().at(0).toBool(), false);

        QCOMPARE(session->takeBack().result, TTakeBack::Nothing); // nothing left: nothing said
        QCOMPARE(notices.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
