// Loudness matching heard on the device: SDL's disk driver writes what the engine hands over.
#include "dorBass.h"
#include "sbtest.h"
#include "sortingSession.h"

#include "AudioEngine.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

class TestLoudness : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        previousHook = TBassPlayer::setExitHook([this](int code) { exitCodes << code; });
    }
    void cleanupTestCase() { TBassPlayer::setExitHook(previousHook); }
    void tracksPlayAtOneLoudness_data();
    void tracksPlayAtOneLoudness();

private:
    QList<int> exitCodes;
    TBassPlayer::TExitHook previousHook;
};

void TestLoudness::tracksPlayAtOneLoudness_data() {
    QTest::addColumn<double>("dbfs");
    QTest::addColumn<double>("clickEvery");
    QTest::addColumn<bool>("match");
    QTest::addColumn<double>("heardRms"); // dBFS of the sine on the device
    // -18 LUFS is a 1 kHz stereo sine of -18 dBFS peak, -21 dBFS RMS, whatever the track's own level.
    QTest::newRow("-30 dBFS") << -30.0 << 0.0 << true << -21.0;
    QTest::newRow("-20 dBFS") << -20.0 << 0.0 << true << -21.0;
    QTest::newRow("-10 dBFS") << -10.0 << 0.0 << true << -21.0;
    // A quiet tone with full-scale clicks would need +22 dB: it stays where it is rather than clip.
    QTest::newRow("full-scale peaks") << -40.0 << 0.25 << true << -43.0;
    QTest::newRow("matching off") << -30.0 << 0.0 << false << -33.0;
}

void TestLoudness::tracksPlayAtOneLoudness() {
    QFETCH(double, dbfs);
    QFETCH(double, clickEvery);
    QFETCH(bool, match);
    QFETCH(double, heardRms);
    const QString dir = sbtest::makeTempDir("loudness");
    const QString track = dir + "/tone.wav";
    QVERIFY(sbtest::writeFile(track, sbtest::toneWav(dbfs, 4.0, 0.0, 0.0, clickEvery)));
    const QString out = dir + "/device.raw";
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out));
    auto engine = createDefaultAudioEngine();
    {
        TSortingSession session;
        session.options().loudnessMatch = match;
        session.startPlayer(*engine);
        QVERIFY(exitCodes.isEmpty());
        QSignalSpy analysed(&session, &TSortingSession::trackAnalysed);
        session.analyse(track);
        QTRY_COMPARE_WITH_TIMEOUT(analysed.size(), 1, 20000);
        const double gain = session.startGain(track);
        if (clickEvery > 0)
            QVERIFY(gain <= 1.0 / session.analysis(track)->peak);
        session.playTrack(track);
        TBassPlayer& player = *session.player();
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() >= player.SecondsToPosition(2), 20000);
        session.stopPlayer();
    }
    engine.reset();
    qputenv("SDL_AUDIODRIVER", "dummy");

    const QByteArray device = sbtest::readFile(out);
    const auto* s = reinterpret_cast<const qint16*>(device.constData());
    const qint64 samples = device.size() / 2;
    qint64 start = 0;
    while (start < samples && s[start] == 0)
        ++start;
    // 0.25 s in, a second of the sine (the clicks left out of the mean, as a listener hears a tone).
    start += 2 * 11025;
    const qint64 end = start + 2 * 44100;
    QVERIFY2(end <= samples, "too little reached the device");
    double sum = 0;
    qint64 n = 0;
    int top = 0;
    for (qint64 i = start; i < end; ++i) {
        top = std::max(top, std::abs(int(s[i])));
        if (std::abs(int(s[i])) < 30000) {
            sum += double(s[i]) * s[i];
            ++n;
        }
    }
    const double rms = 10 * std::log10(sum / double(n) / (32768.0 * 32768.0));
    QVERIFY2(std::abs(rms - heardRms) < 0.5, qPrintable(QString::number(rms)));
    if (clickEvery > 0)
        QVERIFY2(top >= 32000, qPrintable(QString::number(top))); // the clicks reach the device whole
}

QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
