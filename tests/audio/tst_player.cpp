// The player object on a fake engine: start-up checks, time texts, the position clamp, the timer and
// the two callbacks.
#include "AudioEngine.h"
#include "const_sb.h"
#include "diagnosticLog.h"
#include "dorBass.h"
#include "engineDouble.h"
#include "fifoWatch.h"
#include "sbtest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using sbtest::EngineDouble;

// The window handle given to every player; the startup test expects it to reach the engine as the
// last argument of init, as in init(-1,44100,0,4242).
constexpr quintptr kWindow = 4242;
// 44100 frames a second at 4 bytes a frame, 176400 bytes; byte positions below are seconds times
// this, so 90 s is 15876000 bytes.
constexpr qint64 kBytesPerSecond = 44100 * 4;

} // namespace

// Each test builds a TBassPlayer on an EngineDouble, which records every engine call as a string
// in engine.calls and serves lengths and positions from its own fields, so the tests check both
// the player's answers and exactly what it asked of the engine.
class TestPlayer : public QObject {
    Q_OBJECT

private:
    // Filled by the exit hook set in initTestCase, so a failed start records its code here instead
    // of ending the test process.
    QList<int> exitCodes;
    QStringList reported; // what the start-up reporter was given
    // Kept so cleanupTestCase can put the hooks back, and so the child run of
    // startupFailureEndsProgram can reinstall them and get the real exit and stderr behaviour.
    TBassPlayer::TExitHook previousHook;
    TBassPlayer::TStartupReporter previousReporter;
    QString folder; // holds a.mp3 and b.mp3: only regular files reach the engine

    // folder already ends in '/', so m("a.mp3") is the full path of the test track.
    QString m(const char* name) const { return folder + QLatin1String(name); }

private slots:
    void initTestCase() {
        // Both hooks capture this, so they are installed before any player exists and must be
        // restored in cleanupTestCase.
        previousHook = TBassPlayer::setExitHook([this](int code) { exitCodes << code; });
        previousReporter = TBassPlayer::setStartupReporter([this](const QString& text) { reported << text; });
        folder = sbtest::makeTempDir(QStringLiteral("m")) + QLatin1Char('/');
        // The content is never decoded; the files only have to exist as regular files so the
        // player hands them to the engine.
        for (const char* name : {"a.mp3", "b.mp3"})
            QVERIFY(sbtest::writeFile(m(name), "read by the fake engine only"));
    }
    void cleanupTestCase() {
        TBassPlayer::setExitHook(previousHook);
        TBassPlayer::setStartupReporter(previousReporter);
    }
    // QtTest runs init before every test function, so hook records from one test never count in
    // the next.
    void init() {
        exitCodes.clear();
        reported.clear();
    }

    // The top 16 bits of a version hold the major and minor number, as the row names show:
    // 0x0204FFFF >> 16 is 0x0204 and passes, 0x0203FFFF gives 0x0203 and fails.
    void startup_data() {
        QTest::addColumn<quint32>("version");
        QTest::addColumn<bool>("initResult");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("cause"); // the engine's words for a failed init

        QTest::newRow("2.4.0.0") << 0x02040000u << true << QString() << QString();
        QTest::newRow("2.4 with any revision") << 0x0204FFFFu << true << QString() << QString();
        QTest::newRow("2.4.17.3") << 0x02041103u << true << QString() << QString();
        QTest::newRow("2.3") << 0x0203FFFFu << true << sb::audioVersionError << QString();
        QTest::newRow("2.5") << 0x02050000u << true << sb::audioVersionError << QString();
        QTest::newRow("no device, no words") << 0x02040000u << false << sb::audioInitError << QString();
        // With the engine's own words for a failed init, those words follow the fixed prefix; with
        // none, the generic sb::audioInitError is reported instead.
        QTest::newRow("no device, the driver's words")
            << 0x02040000u << false << QStringLiteral("Can not init audio engine: Connection refused")
            << QStringLiteral("Connection refused");
    }
    void startup() {
        QFETCH(quint32, version);
        QFETCH(bool, initResult);
        QFETCH(QString, message);
        QFETCH(QString, cause);
        // The double is set up before the player is built, because the constructor does the
        // version and device checks.
        EngineDouble engine;
        engine.versionValue = version;
        engine.initResult = initResult;
        engine.errorText = cause;
        {
            // The player is destroyed at the end of this block, so the reporter and exit hook are
            // checked after the destructor has also run.
            TBassPlayer player(engine, kWindow);
            // Valid is true exactly when no start-up message is expected.
            QCOMPARE(player.Valid(), message.isEmpty());
            QVERIFY(!player.timerActive());
            // Before any track the maximum is 0; after a track that failed to open it is -1, as
            // noStreamCompletesOnce checks.
            QCOMPARE(player.PositionMax(), 0);
        }
        if (message.isEmpty()) {
            QVERIFY(reported.isEmpty());
            QVERIFY(exitCodes.isEmpty());
        } else {
            QCOMPARE(reported, QStringList{message});
            QCOMPARE(exitCodes, QList<int>{1});
        }
        // The device is asked for only when the version matched.
        const bool versionOk = (version >> 16) == 0x0204;
        QCOMPARE(engine.calls.contains(QStringLiteral("init(-1,44100,0,4242)")), versionOk);
    }

    // Without a test's hooks the program really ends, with a failure exit code, and without a reporter the
    // text goes to stderr.
    void startupFailureEndsProgram() {
        // In the child process the same test reruns with the real hooks back, so a failed start
        // must end the process; QFAIL is reached only if the constructor returns.
        if (qEnvironmentVariableIsSet("SONABIN_PLAYER_EXIT_CHILD")) {
            TBassPlayer::setExitHook(previousHook);
            TBassPlayer::setStartupReporter(previousReporter);
            EngineDouble engine;
            engine.versionValue = 0x02050000;
            TBassPlayer player(engine, kWindow);
            QFAIL("the program went on after a failed start");
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SONABIN_PLAYER_EXIT_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // The test binary runs itself with just this function named, so the child skips every
        // other test.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("startupFailureEndsProgram")});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Exit code 1 with a normal exit tells the failure exit apart from a crash or a failed
        // QFAIL run.
        QCOMPARE(child.exitCode(), 1);
        QVERIFY(child.readAllStandardError().contains(sb::audioVersionError.toLocal8Bit()));
        // QtTest prints a Totals line when a run finishes, so its absence shows the child ended
        // inside the constructor.
        QVERIFY2(!out.contains("Totals:"), out.constData()); // ended inside the test, not after it
    }

    // The length and the position at the end; the start reads "00:00", or "0:00:00" for an hour or more.
    void timeTexts_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");

        // Frames are truncated to whole numbers and then times 4 bytes, so every length is whole
        // frames; 239.6 s rounds to 240 s, shown as 04:00.
        QTest::newRow("3:59.6 rounds up") << qint64(239.6 * 44100) * 4 << "04:00"
                                          << "00:00";
        QTest::newRow("90 s") << 90 * kBytesPerSecond << "01:30"
                              << "00:00";
        QTest::newRow("59:59 has no hour") << 3599 * kBytesPerSecond << "59:59"
                                           << "00:00";
        // From one hour on, the hour field is added unpadded and the start text changes to 0:00:00
        // too.
        QTest::newRow("1 h exactly") << 3600 * kBytesPerSecond << "1:00:00"
                                     << "0:00:00";
        QTest::newRow("1 h 5 min") << 3900 * kBytesPerSecond << "1:05:00"
                                   << "0:00:00";
        QTest::newRow("3 h 22 min 54 s") << 12174 * kBytesPerSecond << "3:22:54"
                                         << "0:00:00";
        // These two rows expect round half to even: 178.5 s gives 178 s (02:58) and 179.5 s gives
        // 180 s (03:00).
        QTest::newRow("half to even, down") << qint64(178.5 * 44100) * 4 << "02:58"
                                            << "00:00";
        QTest::newRow("half to even, up") << qint64(179.5 * 44100) * 4 << "03:00"
                                          << "00:00";
        // 0.4 s rounds to zero.
        QTest::newRow("under half a second") << qint64(0.4 * 44100) * 4 << "00:00"
                                             << "00:00";
    }
    void timeTexts() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QFETCH(QString, start);
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = bytes;
        TBassPlayer player(engine, kWindow);
        player.PlayTrack(m("a.mp3"));
        QCOMPARE(player.PositionMax(), bytes);
        QCOMPARE(player.TimeTotal(), text);
        QCOMPARE(player.TimeCurrent(), start);
        // The first stream the double opens has handle 1; putting its position at the length makes
        // the current time equal the total.
        engine.stream(1)->position = bytes;
        QCOMPARE(player.TimeCurrent(), text);
    }

    void secondsAndBytes() {
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = 100 * kBytesPerSecond;
        TBassPlayer player(engine, kWindow);
        // Without a stream there is no byte rate to convert with, so -1 comes back.
        QCOMPARE(player.SecondsToPosition(5), -1); // no stream yet
        player.PlayTrack(m("a.mp3"));
        QCOMPARE(player.SecondsToPosition(5), 5 * kBytesPerSecond);
        // 5.5 s of bytes gives 6 and 4.5 s gives 4, the same half-to-even rounding as the time
        // texts.
        QCOMPARE(player.PositionToSeconds(5 * kBytesPerSecond + kBytesPerSecond / 2), 6);
        QCOMPARE(player.PositionToSeconds(4 * kBytesPerSecond + kBytesPerSecond / 2), 4);
    }

    void positionClamp_data() {
        QTest::addColumn<qint64>("target");
        QTest::addColumn<qint64>("passed");
        const qint64 max = 60 * kBytesPerSecond;
        // max is 10584000 bytes; any target past it goes to the engine as 10583990, ten bytes
        // before the end.
        QTest::newRow("beyond the end: ten bytes before it") << max + 1 << max - 10;
        QTest::newRow("far beyond") << max * 3 << max - 10;
        // Only a target strictly greater than the length is clamped.
        QTest::newRow("exactly the length: unchanged") << max << max;
        QTest::newRow("inside") << max / 2 << max / 2;
        // Negative targets reach the engine unchanged; refusing them is left to the engine.
        QTest::newRow("negative: passed on") << qint64(-4000) << qint64(-4000);
    }
    void positionClamp() {
        QFETCH(qint64, target);
        QFETCH(qint64, passed);
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = 60 * kBytesPerSecond;
        TBassPlayer player(engine, kWindow);
        player.PlayTrack(m("a.mp3"));
        player.setPosition(target);
        // The last recorded call shows exactly what the player asked the engine for on stream 1.
        QCOMPARE(engine.calls.last(), QStringLiteral("setPosition(1,%1)").arg(passed));
    }

    void forwardAndBackward() {
        EngineDouble engine;
        const qint64 max = 60 * kBytesPerSecond;
        engine.lengths[QStringLiteral("a.mp3")] = max;
        TBassPlayer player(engine, kWindow);
        player.PlayTrack(m("a.mp3"));
        engine.stream(1)->position = 20 * kBytesPerSecond;
        player.Forward(10);
        // Forward and Backward move by seconds from the current position: 20 + 10 = 30 s, then 30
        // - 25 = 5 s.
        QCOMPARE(player.Position(), 30 * kBytesPerSecond);
        player.Backward(25);
        QCOMPARE(player.Position(), 5 * kBytesPerSecond);
        // Ten seconds forward with four left lands ten bytes before the end.
        engine.stream(1)->position = 56 * kBytesPerSecond;
        player.Forward(10);
        // 56 + 10 = 66 s is past the 60 s length, so the clamp sends 10583990.
        QCOMPARE(engine.calls.last(), QStringLiteral("setPosition(1,%1)").arg(max - 10));
        // Back past the start asks for a negative position; the engine decides (this one refuses less
        // than 0 by clamping).
        engine.stream(1)->position = 3 * kBytesPerSecond;
        player.Backward(10);
        // 3 - 10 = -7 s, that is -1234800 bytes, passed on as it is.
        QCOMPARE(engine.calls.last(), QStringLiteral("setPosition(1,%1)").arg(-7 * kBytesPerSecond));
    }

    // A stream that is not there ends at the first tick: position and length fail alike.
    void noStreamCompletesOnce_data() {
        // Each row names a different kind of file at the same path.
        QTest::addColumn<QString>("kind"); // what PlayTrack is given; empty: Play before any track
        QTest::newRow("missing file") << "missing";
        QTest::newRow("Play before any track") << "";
        // Opening any of these could block the window for good; they are files that do not open.
        QTest::newRow("named pipe") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("folder named like a track") << "folder";
        QTest::newRow("link to /dev/zero") << "devzero";
    }
    void noStreamCompletesOnce() {
        QFETCH(QString, kind);
        EngineDouble engine;
        TBassPlayer player(engine, kWindow);
        int completes = 0;
        int ticks = 0;
        player.setOnComplete([&](TBassPlayer* sender) {
            QCOMPARE(sender, &player);
            ++completes;
        });
        player.setOnTimer([&](TBassPlayer*) { ++ticks; });
        // A fresh temp folder per row, so x.mp3 exists only as the kind this row makes.
        const QString path = sbtest::makeTempDir(QStringLiteral("kinds")) + QStringLiteral("/x.mp3");
        const QByteArray name = QFile::encodeName(path);
        std::unique_ptr<sbtest::FifoWatch> fifo;
        if (kind == QLatin1String("fifo")) {
            // FifoWatch makes the named pipe and reports afterwards whether anything opened it.
            fifo = std::make_unique<sbtest::FifoWatch>(path);
            QVERIFY(fifo->made());
        } else if (kind == QLatin1String("socket")) {
            const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // sun_path is a fixed-size array, so the path must fit with its terminating zero
            // before qstrcpy.
            QVERIFY(size_t(name.size()) < sizeof(addr.sun_path));
            qstrcpy(addr.sun_path, name.constData());
            // Binding leaves a socket file at the path; closing the socket afterwards does not
            // remove that file.
            QCOMPARE(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            ::close(sock);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("devzero")) {
            // A link to /dev/zero is a file whose reading never ends.
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        }
        QElapsedTimer clock;
        clock.start();
        if (!kind.isEmpty()) {
            player.PlayTrack(path);
            QCOMPARE(player.PositionMax(), -1);
            QCOMPARE(player.TimeTotal(), QStringLiteral("00:00"));
            // Only a regular file is handed to the engine (a missing one may be: it cannot block).
            if (kind != QLatin1String("missing"))
                QVERIFY2(!engine.calls.join(' ').contains(QStringLiteral("open(")),
                         qPrintable(engine.calls.join(' ')));
            if (fifo)
                QVERIFY(!fifo->wasOpened());
        } else {
            player.Play();
            // Play with no track asks the engine to play handle 0.
            QCOMPARE(engine.calls.last(), QStringLiteral("play(0,0)"));
        }
        // The timer starts even with no stream, so the end is found by a tick, not by the call
        // itself.
        QVERIFY(player.timerActive());
        QCOMPARE(completes, 0);
        QTRY_COMPARE_WITH_TIMEOUT(completes, 1, 3000);
        // At least 200 ms passed, so the completion came from a timer tick and not from PlayTrack
        // or Play directly.
        QVERIFY(clock.elapsed() >= 200); // one timer period, not at once
        QVERIFY(!player.timerActive());
        // The extra wait shows the stopped timer fires no second completion, and the completing
        // tick never called onTimer.
        QTest::qWait(600);
        QCOMPARE(completes, 1);
        QCOMPARE(ticks, 0);
        QVERIFY(reported.isEmpty());
    }

    void secondTrackReplacesFirst() {
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = 10 * kBytesPerSecond;
        engine.lengths[QStringLiteral("b.mp3")] = 20 * kBytesPerSecond;
        TBassPlayer player(engine, kWindow);
        player.PlayTrack(m("a.mp3"));
        engine.calls.clear();
        player.PlayTrack(m("b.mp3"));
        const QStringList expected{QStringLiteral("stop(1)"), QStringLiteral("free(1)"),
                                   QStringLiteral("open(%1)").arg(m("b.mp3")), QStringLiteral("play(2,0)")};
        // The old stream is stopped and freed before the new one opens; the second stream gets
        // handle 2.
        QCOMPARE(engine.calls, expected);
        // Only one stream stays alive, so the first was really freed.
        QCOMPARE(engine.streams.size(), size_t(1));
        QCOMPARE(player.PositionMax(), 20 * kBytesPerSecond);
        QCOMPARE(player.TrackFilename(), m("b.mp3"));
    }

    // Position equal to length: Stop, then onComplete, and no onTimer on that tick. The handler may
    // start the next track at once.
    void endOfTrack() {
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = 10 * kBytesPerSecond;
        engine.lengths[QStringLiteral("b.mp3")] = 20 * kBytesPerSecond;
        TBassPlayer player(engine, kWindow);
        int ticks = 0;
        QStringList completedAfter;
        player.setOnTimer([&](TBassPlayer*) { ++ticks; });
        player.setOnComplete([&](TBassPlayer* sender) {
            // Copying the calls inside the handler shows what the player had already done when it
            // called onComplete.
            completedAfter = engine.calls;
            // Starting the next track from inside onComplete must work, and the player must keep
            // running with it.
            sender->PlayTrack(m("b.mp3"));
        });
        player.PlayTrack(m("a.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 3000);
        engine.stream(1)->position = 10 * kBytesPerSecond;
        const int ticksBefore = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(!completedAfter.isEmpty(), 3000);
        // The tick that finds the end calls onComplete instead of onTimer, so the tick count does
        // not move.
        QCOMPARE(ticks, ticksBefore);
        // Stop came before the callback.
        QCOMPARE(completedAfter.last(), QStringLiteral("stop(1)"));
        QVERIFY(player.timerActive());
        QVERIFY(player.isPlaying());
        QCOMPARE(player.TrackFilename(), m("b.mp3"));
        // The timer started for b.mp3 keeps ticking after the handler returns.
        QTRY_VERIFY_WITH_TIMEOUT(ticks > ticksBefore, 3000);
    }

    void pauseStopsTheTimer() {
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = 10 * kBytesPerSecond;
        TBassPlayer player(engine, kWindow);
        int ticks = 0;
        player.setOnTimer([&](TBassPlayer*) { ++ticks; });
        player.PlayTrack(m("a.mp3"));
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 3000);
        engine.stream(1)->position = 3 * kBytesPerSecond;
        player.Pause();
        QVERIFY(player.isPaused());
        QVERIFY(!player.isPlaying());
        // Pausing stops the timer, so no ticks arrive during the 700 ms wait below.
        QVERIFY(!player.timerActive());
        const int paused = ticks;
        QTest::qWait(700);
        QCOMPARE(ticks, paused);
        player.Play();
        QCOMPARE(engine.calls.last(), QStringLiteral("play(1,0)")); // continue, not restart
        // The paused position is kept, so Play continues from 3 s.
        QCOMPARE(player.Position(), 3 * kBytesPerSecond);
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(ticks > paused, 3000);
        // Stop also stops the timer and leaves the player neither playing nor paused.
        player.Stop();
        QVERIFY(!player.timerActive());
        QVERIFY(!player.isPlaying() && !player.isPaused());
    }

    // The device goes away while a track plays: the player pauses and says so once, keeps ticking while
    // the engine tries, and plays on when a device is back. A pause of the user's own stays a pause.
    void lostDevicePausesUntilItIsBack() {
        EngineDouble engine;
        TBassPlayer player(engine, kWindow);
        player.PlayTrack(m("a.mp3"));
        QVERIFY(player.isPlaying());
        // Counts the log lines with the device-gone message, so the test can check it appears just
        // once.
        const auto saidGone = [] {
            return logLines().filter(QStringLiteral("> Audio: The sound device is gone")).size();
        };
        const qsizetype before = saidGone();
        // The double reports the device gone; the player notices it at its next tick.
        engine.deviceReadyValue = false;
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 3000);
        QVERIFY(player.waitingForDevice());
        // The timer keeps running while waiting, so a tick can see the device come back.
        QVERIFY(player.timerActive());
        // Play pressed meanwhile: paused again at the next tick, and not said again.
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 3000);
        QTest::qWait(600);
        QCOMPARE(saidGone() - before, 1);
        engine.deviceReadyValue = true;
        // When the device is ready again, the player resumes by itself and stops waiting.
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 3000);
        QVERIFY(!player.waitingForDevice());

        engine.deviceReadyValue = false;
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 3000);
        // A pause made by the user while waiting replaces the wait, so the device coming back must
        // not resume play.
        player.Pause(); // the user's own pause now
        engine.deviceReadyValue = true;
        QTest::qWait(600);
        QVERIFY(player.isPaused());
    }

    void errorCodeIsPassedOn() {
        EngineDouble engine;
        TBassPlayer player(engine, kWindow);
        // The code is set after construction, so getErrorCode reads the engine at call time.
        engine.errorCode = 41;
        QCOMPARE(player.getErrorCode(), 41);
    }

    void destructionFreesAndReleases() {
        EngineDouble engine;
        engine.lengths[QStringLiteral("a.mp3")] = 10 * kBytesPerSecond;
        {
            TBassPlayer player(engine, kWindow);
            player.PlayTrack(m("a.mp3"));
            engine.calls.clear();
        }
        // Destroying the player frees its stream without any explicit Stop.
        QVERIFY(engine.streams.empty());
        // The engine is released last, after the stream is stopped and freed.
        QCOMPARE(engine.calls.last(), QStringLiteral("release"));
        QVERIFY(engine.calls.indexOf(QStringLiteral("stop(1)")) <
                engine.calls.indexOf(QStringLiteral("free(1)")));
    }
};

// A GUI-less main with an event loop, which the player timer and the QTRY and qWait waits rely on.
QTEST_GUILESS_MAIN(TestPlayer)
#include "tst_player.moc"
