// Track analysis: levels measured from the decoded samples, results kept on disk per file stamp.
#include "sbtest.h"
#include "trackAnalysis.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

namespace {

TrackAnalysisPtr waitFor(TAnalysisWorker& worker, const QString& path) {
    QSignalSpy done(&worker, &TAnalysisWorker::analysed);
    QSignalSpy failed(&worker, &TAnalysisWorker::failed);
    worker.request(path);
    // Waits up to 20 s for either signal; when only `failed` arrives, the spied reason (its second
    // argument) is logged and null is returned.
    if (!QTest::qWaitFor([&] { return done.size() + failed.size() > 0; }, 20000) || done.isEmpty()) {
        if (!failed.isEmpty())
            qWarning() << "analysis failed:" << failed.first().at(1).toString();
        return nullptr;
    }
    // The second argument of `analysed` carries the result.
    return done.first().at(1).value<TrackAnalysisPtr>();
}

} // namespace

class TestAnalysis : public QObject {
    Q_OBJECT
private slots:
    void levels_data();
    void levels();
    void unreadableFileFails();
    void cacheHitAfterRestart();
    void damagedCacheEntryIsMeasuredAgain_data();
    void damagedCacheEntryIsMeasuredAgain();
    void cacheDropsLeastRecentlyUsed();
    void partPositions_data();
    void partPositions();
};

void TestAnalysis::levels_data() {
    QTest::addColumn<double>("dbfs");
    QTest::newRow("-30 dBFS") << -30.0;
    QTest::newRow("-20 dBFS") << -20.0;
    QTest::newRow("-10 dBFS") << -10.0;
    QTest::newRow("full scale") << 0.0;
}

void TestAnalysis::levels() {
    QFETCH(double, dbfs);
    const QString path = sbtest::makeTempDir("levels") + "/tone.wav";
    // The arguments fit the checks below: a 3 s tone after 0.5 s of silence and before 0.25 s
    // more, so 3.75 s or 165375 frames in all, with the tone starting at frame 22050.
    QVERIFY(sbtest::writeFile(path, sbtest::toneWav(dbfs, 3.0, 0.5, 0.25)));
    std::atomic<bool> stop{false};
    QString why;
    // The stop flag stays false so the analysis runs to the end; `why` receives the reason when it
    // returns null.
    const auto a = analyseTrack(path, stop, &why);
    QVERIFY2(a, qPrintable(why));
    // A stereo 1 kHz sine's loudness equals its peak level in dBFS (the R128 calibration); the blocks
    // that straddle the silent edges take off a few tenths.
    QVERIFY2(std::abs(a->loudness - dbfs) < 0.5, qPrintable(QString::number(a->loudness)));
    QVERIFY(std::abs(20 * std::log10(a->peak) - dbfs) < 0.1);
    QCOMPARE(a->frames, qint64(44100 * 3.75));
    // The sine starts at 0, so its first sounding sample is a few samples in.
    QVERIFY(a->firstSound >= 22050 && a->firstSound < 22050 + 10);
    // The tone ends at 22050 + 132300 = 154350, so the last sounding sample lies just before that.
    QVERIFY(a->lastSound <= 22050 + 3 * 44100 && a->lastSound > 22050 + 3 * 44100 - 10);
    QCOMPARE(int(a->waveform.size()), TrackAnalysis::kWaveformPairs);
    // The crest in sample units: at -20 dBFS, 32767 × 0.1 ≈ 3277.
    const int top = qRound(32767 * std::pow(10.0, dbfs / 20.0));
    QCOMPARE(a->waveform.front(), std::make_pair(qint16(0), qint16(0))); // the silent lead
    // A pair spans a few cycles, whose samples fall within half a step of the crest.
    const auto [lo, hi] = a->waveform[500];
    QVERIFY(hi <= top && hi > 0.99 * top && -lo <= top && -lo > 0.99 * top);
}

void TestAnalysis::unreadableFileFails() {
    const QString dir = sbtest::makeTempDir("unreadable");
    QVERIFY(sbtest::writeFile(dir + "/noise.mp3", QByteArray(4096, 'x')));
    // One request is bytes that decode as nothing, the other a path that does not exist, so both
    // must emit `failed`.
    TAnalysisWorker worker(TAnalysisCache(dir + "/cache"));
    QSignalSpy failed(&worker, &TAnalysisWorker::failed);
    worker.request(dir + "/noise.mp3");
    worker.request(dir + "/missing.mp3");
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
    // A failed analysis leaves no cache entry behind.
    QVERIFY(!QFile::exists(TAnalysisCache(dir + "/cache").entryPath(dir + "/noise.mp3")));
}

void TestAnalysis::cacheHitAfterRestart() {
    const QString dir = sbtest::makeTempDir("restart");
    const QString track = dir + "/tone.mp3";
    // A 440 Hz tone at -20 dBFS: K-weighting puts it about a decibel below a 1 kHz one.
    QVERIFY(sbtest::writeToneMp3(track, {.seconds = 2.0, .amplitude = 0.1}));
    // The stamp is read before any analysis, so lookups below use the same key the worker stores
    // under.
    TFileStamp stamp;
    QVERIFY(readFileStamp(track, &stamp));
    {
        TAnalysisWorker first(TAnalysisCache(dir + "/cache"));
        const auto a = waitFor(first, track);
        QVERIFY(a);
        QVERIFY2(std::abs(a->loudness - -21.0) < 1.0, qPrintable(QString::number(a->loudness)));
    }
    // What the next run finds is the entry on disk, not a new measurement: mark it to tell them apart.
    TAnalysisCache cache(dir + "/cache");
    auto kept = cache.find(track, stamp);
    QVERIFY(kept);
    QVERIFY(std::abs(kept->loudness - -21.0) < 1.0);
    // -42 is far from the measured -21, so a result of -42 can only come from the entry on disk.
    kept->loudness = -42.0;
    QVERIFY(cache.store(track, stamp, *kept));
    {
        TAnalysisWorker second(TAnalysisCache(dir + "/cache"));
        const auto a = waitFor(second, track);
        QVERIFY(a);
        QCOMPARE(a->loudness, -42.0);
        QCOMPARE(a->waveform, kept->waveform);
    }
    // Another file under the same name is measured again.
    QVERIFY(QFile::remove(track));
    // A new 2.5 s file under the old path has a different stamp, so the marked entry no longer
    // matches and the loudness is about -21 again, not -42.
    QVERIFY(sbtest::writeToneMp3(track, {.seconds = 2.5, .amplitude = 0.1}));
    TAnalysisWorker third(TAnalysisCache(dir + "/cache"));
    const auto a = waitFor(third, track);
    QVERIFY(a);
    QVERIFY(std::abs(a->loudness - -21.0) < 1.0);
}

void TestAnalysis::damagedCacheEntryIsMeasuredAgain_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << "empty";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("one byte changed") << "flip";
    QTest::newRow("not an entry") << "garbage";
}

void TestAnalysis::damagedCacheEntryIsMeasuredAgain() {
    QFETCH(QString, damage);
    const QString dir = sbtest::makeTempDir("damaged");
    const QString track = dir + "/tone.wav";
    QVERIFY(sbtest::writeFile(track, sbtest::toneWav(-30.0, 1.0)));
    TFileStamp stamp;
    QVERIFY(readFileStamp(track, &stamp));
    TAnalysisCache cache(dir + "/cache");
    TrackAnalysis fake;
    fake.loudness = -5.0;
    fake.waveform.assign(1000, {-1, 1});
    QVERIFY(cache.store(track, stamp, fake));
    const QString entry = cache.entryPath(track);
    QByteArray bytes = sbtest::readFile(entry);
    if (damage == "empty")
        bytes.clear();
    else if (damage == "cut")
        bytes.chop(7);
    else if (damage == "flip")
        bytes[40] = char(bytes[40] ^ 0x10);
    else
        bytes = QByteArray(bytes.size(), '\xff');
    QVERIFY(sbtest::writeFile(entry, bytes));
    // `find` must reject every kind of damage rather than return the stored -5 dB.
    QVERIFY(!cache.find(track, stamp));

    TAnalysisWorker worker(TAnalysisCache(dir + "/cache"));
    const auto a = waitFor(worker, track);
    QVERIFY(a);
    QVERIFY(std::abs(a->loudness - -30.0) < 0.5);
    // The test's own cache object reads the entry the worker wrote back.
    const auto rewritten = cache.find(track, stamp);
    QVERIFY(rewritten);
    QCOMPARE(rewritten->loudness, a->loudness);
}

void TestAnalysis::cacheDropsLeastRecentlyUsed() {
    const QString dir = sbtest::makeTempDir("lru");
    TrackAnalysis a;
    // 1000 pairs of two 16-bit values make 4000 bytes of waveform.
    a.waveform.assign(1000, {-100, 100}); // about 4 kB an entry
    TFileStamp stamp;
    // A 10 KiB limit holds two entries of about 4 kB but not three.
    TAnalysisCache cache(dir + "/cache", 10 * 1024);
    QVERIFY(cache.store(dir + "/a", stamp, a));
    QVERIFY(cache.store(dir + "/b", stamp, a));
    // Told apart by their times, set rather than waited for.
    auto age = [&](const QString& track, int secondsAgo) {
        QFile f(cache.entryPath(track));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                              QFileDevice::FileModificationTime));
    };
    // Recency is judged by the entries' modification times, so ages are set directly instead of
    // sleeping.
    age(dir + "/a", 100);
    age(dir + "/b", 50);
    QVERIFY(cache.find(dir + "/a", stamp)); // used again: now the newest
    // A third entry goes over 10 KiB. `a` was refreshed by the lookup above, so `b`, aged 50 s, is
    // the oldest and must go.
    QVERIFY(cache.store(dir + "/c", stamp, a));
    QVERIFY(cache.find(dir + "/a", stamp));
    QVERIFY(!cache.find(dir + "/b", stamp));
    QVERIFY(cache.find(dir + "/c", stamp));
}

void TestAnalysis::partPositions_data() {
    QTest::addColumn<double>("soundStart");
    QTest::addColumn<double>("soundEnd");
    QTest::addColumn<int>("parts");
    QTest::addColumn<QList<double>>("starts");
    QTest::addColumn<QList<double>>("lengths");
    // Parts sit at equal steps of the sounding span divided by parts + 1: 240 / 4 = 60 gives 60,
    // 120 and 180. With sound from 10 to 210, the step is 200 / 4 = 50, so 60, 110 and 160.
    QTest::newRow("4 minutes, 3 parts")
        << 0.0 << 240.0 << 3 << QList<double>{60, 120, 180} << QList<double>{8, 8, 8};
    QTest::newRow("silence at both ends")
        << 10.0 << 210.0 << 3 << QList<double>{60, 110, 160} << QList<double>{8, 8, 8};
    QTest::newRow("one part is the middle") << 0.0 << 100.0 << 1 << QList<double>{50} << QList<double>{8};
    // 32 / 4 = 8 puts the last part at 24, ending exactly at 32. In the next row 20 / 4 = 5 would
    // end the last part at 24, past the sound at 21, so the whole span is heard instead.
    QTest::newRow("just long enough")
        << 0.0 << 32.0 << 3 << QList<double>{8, 16, 24} << QList<double>{8, 8, 8};
    QTest::newRow("shorter than its parts: heard whole")
        << 1.0 << 21.0 << 3 << QList<double>{1} << QList<double>{20};
    QTest::newRow("no parts asked: heard whole") << 0.0 << 90.0 << 0 << QList<double>{0} << QList<double>{90};
    // An empty span yields no parts at all.
    QTest::newRow("no sound") << 5.0 << 5.0 << 3 << QList<double>{} << QList<double>{};
}

void TestAnalysis::partPositions() {
    QFETCH(double, soundStart);
    QFETCH(double, soundEnd);
    QFETCH(int, parts);
    QFETCH(QList<double>, starts);
    QFETCH(QList<double>, lengths);
    // 8.0 is the length of each part in seconds.
    const auto got = auditionParts(soundStart, soundEnd, parts, 8.0);
    QCOMPARE(qsizetype(got.size()), starts.size());
    for (size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].start, starts[qsizetype(i)]);
        QCOMPARE(got[i].length, lengths[qsizetype(i)]);
        QVERIFY(got[i].start + got[i].length <= soundEnd);
    }
    // The span of an analysed track is its sounding part; an unmeasured one is all of it.
    TrackAnalysis a;
    // At a rate of 100, frame indexes are hundredths of a second. lastSound is the last sounding
    // frame, so the span ends one frame after it: 20999 gives (20999 + 1) / 100 = 210 s.
    a.rate = 100;
    a.firstSound = qint64(soundStart * 100);
    a.lastSound = qint64(soundEnd * 100) - 1;
    // Skipped for the silent row, where start equals end.
    if (soundEnd > soundStart)
        QCOMPARE(soundingSpan(&a, 999.0), std::make_pair(soundStart, soundEnd));
    // Without an analysis the span is the whole given duration, starting at 0.
    QCOMPARE(soundingSpan(nullptr, 75.0), std::make_pair(0.0, 75.0));
}

QTEST_GUILESS_MAIN(TestAnalysis)
#include "tst_analysis.moc"
