// Audition in the session: each track's parts go to the engine before it plays, a seek, a jump, Play or
// turning audition off lets the track play on, a Like moves on to the next track's parts; on the real
// engine (SDL's disk driver) a track's parts are heard and then the next track starts, as at its end.
#include "AudioEngine.h"
#include "dorBass.h"
#include "engineDouble.h"
#include "sbtest.h"
#include "sortingSession.h"
#include "toneRuns.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

namespace {

constexpr qint64 kSecond = sbtest::EngineDouble::kBytesPerSecond;

} // namespace

class TestAudition : public QObject {
    Q_OBJECT

    QString music;
    QString base;
    TBassPlayer::TExitHook previousHook;

    // The parts a stream was given, in seconds: "30-38 60-68".
    static QString partsOf(const std::vector<AudioStretch>& stretches) {
        QStringList parts;
        for (const AudioStretch& s : stretches)
            parts << QStringLiteral("%1-%2").arg(double(s.start) / kSecond).arg(double(s.end) / kSecond);
        return parts.join(QLatin1Char(' '));
    }

    // A session on the fake engine over the folder of 120-second tracks, with audition on.
    struct Fake {
        sbtest::EngineDouble engine;
        TSortingSession session;
    };
    std::unique_ptr<Fake> fakeSession() {
        auto f = std::make_unique<Fake>();
        f->engine.defaultLength = 120 * kSecond;
        f->session.startPlayer(f->engine);
        f->session.followOwnOrder();
        f->session.collections().setBase(base);
        f->session.initFolders(QStringLiteral("One,Two"), false);
        f->session.options().audition = true;
        f->session.playList().load(music);
        return f;
    }

private slots:
    void initTestCase() {
        previousHook = TBassPlayer::setExitHook([](int code) { QFAIL(qPrintable(QString::number(code))); });
        music = sbtest::makeTempDir(QStringLiteral("music")) + QLatin1Char('/');
        base = sbtest::makeTempDir(QStringLiteral("base")) + QLatin1Char('/');
        for (const char* name : {"a.mp3", "b.mp3"})
            QVERIFY(sbtest::writeFile(music + QLatin1String(name), "only the fake engine opens this"));
    }
    void cleanupTestCase() { TBassPlayer::setExitHook(previousHook); }

    // A track not yet measured is heard at k/(n+1) of its whole length; the parts are set before it plays,
    // the auto offset leaves them alone, and the window is told where they lie.
    void partsBeforePlay() {
        auto f = fakeSession();
        f->session.options().autoOffset = true;
        QSignalSpy told(&f->session, &TSortingSession::auditionPartsChanged);
        f->session.playTrack(music + "a.mp3");
        f->session.play();
        const quint32 h = f->engine.lastHandle;
        QCOMPARE(partsOf(f->engine.stretches[h]), QStringLiteral("30-38 60-68 90-98"));
        const int stretchesAt = int(f->engine.calls.indexOf(QStringLiteral("stretches(%1,%2-%3 %4-%5 %6-%7)")
                                                                .arg(h)
                                                                .arg(30 * kSecond)
                                                                .arg(38 * kSecond)
                                                                .arg(60 * kSecond)
                                                                .arg(68 * kSecond)
                                                                .arg(90 * kSecond)
                                                                .arg(98 * kSecond)));
        QVERIFY(stretchesAt >= 0);
        QVERIFY(stretchesAt < f->engine.calls.indexOf(QStringLiteral("play(%1,0)").arg(h)));
        QCOMPARE(f->engine.setPositionCalls, 0);
        QCOMPARE(told.size(), 1);
        const auto parts = told.at(0).at(0).value<std::vector<AuditionPart>>();
        QCOMPARE(parts.size(), size_t(3));
        QCOMPARE(parts[1].start, 60.0);
        QCOMPARE(parts[1].length, 8.0);
        QCOMPARE(f->session.auditionParts().size(), size_t(3));

        // Other settings: two parts of 5 s; a garbled count is brought within bounds.
        f->session.options().auditionParts = 2;
        f->session.options().auditionSeconds = 5;
        f->session.playTrack(music + "b.mp3");
        QCOMPARE(partsOf(f->engine.stretches[f->engine.lastHandle]), QStringLiteral("40-45 80-85"));
        f->session.options().auditionParts = -7;
        f->session.options().auditionSeconds = 100000;
        f->session.playTrack(music + "a.mp3");
        QCOMPARE(partsOf(f->engine.stretches[f->engine.lastHandle]), QStringLiteral("60-120"));
    }

    // Any seek or jump, Play asked for, or audition turned off: the track plays on normally from where it
    // is; the next track auditions again (unless audition was turned off).
    void auditionEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("seek (position bar)") << "seek";
        QTest::newRow("forward (F7)") << "forward";
        QTest::newRow("rewind (F6)") << "rewind";
        QTest::newRow("jump to 50 % (5)") << "jump";
        QTest::newRow("Play (Enter)") << "play";
        QTest::newRow("audition off (F9)") << "off";
    }
    void auditionEnds() {
        QFETCH(QString, how);
        auto f = fakeSession();
        QSignalSpy told(&f->session, &TSortingSession::auditionPartsChanged);
        f->session.playTrack(music + "a.mp3");
        const quint32 h = f->engine.lastHandle;
        f->engine.stream(h)->position = 62 * kSecond; // in the second part
        const std::map<QString, std::function<void()>> act = {{"seek", [&] { f->session.seek(20 * kSecond); }},
                                                              {"forward", [&] { f->session.forward(); }},
                                                              {"rewind", [&] { f->session.rewind(); }},
                                                              {"jump", [&] { f->session.jumpToTenth(5); }},
                                                              {"play", [&] { f->session.endAudition(); }},
                                                              {"off", [&] { f->session.setAudition(false); }}};
        act.at(how)();
        QVERIFY(f->engine.stretches[h].empty());
        QVERIFY(f->session.auditionParts().empty());
        QCOMPARE(told.size(), 2);
        QVERIFY(told.last().at(0).value<std::vector<AuditionPart>>().empty());
        QCOMPARE(f->engine.currentState(), int(AudioActivity::Playing));
        // Without a seek the engine was told to let the track play on from where it is.
        if (how == "play" || how == "off")
            QCOMPARE(f->engine.calls.last(), QStringLiteral("stretches(%1,)").arg(h));

        f->session.next();
        QCOMPARE(f->engine.lastHandle, h + 1);
        QCOMPARE(f->engine.stretches[h + 1].size(), size_t(how == "off" ? 0 : 3));
    }

    // Turned on while a track plays, the track goes on with its parts; a Like during a part moves on to the
    // next track, which auditions too.
    void onMidTrackAndLike() {
        auto f = fakeSession();
        f->session.options().audition = false;
        f->session.playTrack(music + "a.mp3");
        QSignalSpy changed(&f->session, &TSortingSession::auditionChanged);
        f->session.setAudition(true);
        QCOMPARE(changed.size(), 1);
        QVERIFY(changed.at(0).at(0).toBool());
        const quint32 h = f->engine.lastHandle;
        QCOMPARE(partsOf(f->engine.stretches[h]), QStringLiteral("30-38 60-68 90-98"));
        f->session.setAudition(true);
        QCOMPARE(changed.size(), 1); // no change, no word

        QSignalSpy started(&f->session, &TSortingSession::trackStarted);
        f->session.like(music + "a.mp3", QStringLiteral("One"));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toString(), music + "b.mp3");
        QCOMPARE(partsOf(f->engine.stretches[f->engine.lastHandle]), QStringLiteral("30-38 60-68 90-98"));
        QTRY_VERIFY_WITH_TIMEOUT(f->session.likeCopies().pending().isEmpty(), 10000);
    }

    // On the real engine: a 12-second track plays its two parts of 2 s, then the next track starts as at a
    // track's end; what the device was given holds the parts and then the next track whole.
    void partsThenNextTrack() {
        const QString folder = sbtest::makeTempDir(QStringLiteral("tones")) + QLatin1Char('/');
        sbtest::ToneSpec low;
        low.seconds = 12;
        low.frequency = 440;
        sbtest::ToneSpec high;
        high.seconds = 1.5;
        high.frequency = 880;
        QVERIFY(sbtest::writeToneMp3(folder + "1 long.mp3", low));
        QVERIFY(sbtest::writeToneMp3(folder + "2 short.mp3", high));
        const QString device = folder + "device.raw";
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(device));
        std::unique_ptr<IAudioEngine> engine = createDefaultAudioEngine();
        {
            TSortingSession session;
            session.startPlayer(*engine);
            session.followOwnOrder();
            session.options().audition = true;
            session.options().auditionParts = 2;
            session.options().auditionSeconds = 2;
            // At its own level: matched to -18 LUFS the tone's fades spend longer below the silence the runs
            // are cut at, and the seam between the parts would count as a gap.
            session.options().loudnessMatch = false;
            QVERIFY(session.playList().load(folder));
            QSignalSpy started(&session, &TSortingSession::trackStarted);
            QSignalSpy ended(&session, &TSortingSession::trackEnded);
            session.playRow(session.playList().rowOf("1 long.mp3"));
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 15000);
            QCOMPARE(started.size(), 2);
            QCOMPARE(started.at(1).at(0).toString(), folder + "2 short.mp3");
            session.stopPlayer();
        }
        engine.reset();
        qputenv("SDL_AUDIODRIVER", "dummy");

        const QList<sbtest::ToneRun> heard =
            sbtest::heardTones(sbtest::withoutSeams(sbtest::toneRuns(sbtest::readFile(device), {440, 880}),
                                                    [](const sbtest::ToneRun& r) { return r.windows <= 2; }));
        // Two parts of the long tone (4 s, less what the fades take), then the short one whole.
        QVERIFY2(heard.size() == 2 && heard[0].frequency == 440 && heard[1].frequency == 880,
                 qPrintable(sbtest::describe(heard)));
        QVERIFY2(heard[0].seconds() > 3.2 && heard[0].seconds() < 4.3, qPrintable(sbtest::describe(heard)));
        QVERIFY2(std::abs(heard[1].seconds() - 1.5) < 0.2, qPrintable(sbtest::describe(heard)));
    }
};

QTEST_GUILESS_MAIN(TestAudition)
#include "tst_audition.moc"
