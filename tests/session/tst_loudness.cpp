// Loudness matching heard on the device: SDL's disk driver writes what the engine hands over.
#include "dorBass.h"
#include "sbtest.h"
#include "sortingSession.h"

#include "AudioEngine.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <functional>

namespace {

// What the session hands the device for `track`, played from its start until `seconds` of it have been
// heard and its measurement has come. With `measureFirst` the measurement is waited for before play;
// `match` is loudness matching at the start; `whilePlaying` runs once half a second has been heard.
QByteArray heardFromStart(const QString& track, double seconds, bool measureFirst = false, bool match = true,
                          const std::function<void(TSortingSession&)>& whilePlaying = {}) {
    const QString out = track + ".device.raw";
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out));
    auto engine = createDefaultAudioEngine();
    {
        TSortingSession session;
        session.options().loudnessMatch = match;
        session.startPlayer(*engine);
        if (measureFirst) {
            session.analyse(track);
            if (!QTest::qWaitFor([&] { return bool(session.analysis(track)); }, 20000))
                return {};
        }
        session.playTrack(track);
        TBassPlayer& player = *session.player();
        // The player counts whole seconds: a byte position for any time.
        const auto heardFor = [&](double s) {
            return player.Position() >= qint64(s * player.SecondsToPosition(1));
        };
        if (whilePlaying) {
            if (!QTest::qWaitFor([&] { return heardFor(0.5); }, 20000))
                return {};
            whilePlaying(session);
        }
        if (!QTest::qWaitFor([&] { return heardFor(seconds); }, 30000))
            return {};
        if (!session.analysis(track))
            return {}; // the measurement never came: nothing to glide to
        session.stopPlayer();
    }
    engine.reset();
    qputenv("SDL_AUDIODRIVER", "dummy");
    const QByteArray device = sbtest::readFile(out);
    // From the first sample heard on.
    const auto* s = reinterpret_cast<const qint16*>(device.constData());
    qsizetype start = 0;
    while (start < device.size() / 2 && s[start] == 0)
        ++start;
    return device.mid(start * 2);
}

// The level of the left channel in 10 ms windows (ten periods of the 1 kHz tone), in dBFS RMS.
std::vector<double> levels(const QByteArray& pcm) {
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    std::vector<double> result;
    for (qsizetype w = 0; (w + 1) * 441 <= frames; ++w) {
        double sum = 0;
        for (qsizetype i = w * 441; i < (w + 1) * 441; ++i)
            sum += double(s[2 * i]) * s[2 * i];
        result.push_back(10 * std::log10(sum / 441 / (32768.0 * 32768.0) + 1e-20));
    }
    return result;
}

double meanLevel(const std::vector<double>& l, double from, double to) {
    double sum = 0;
    int n = 0;
    for (size_t w = size_t(from * 100); w < size_t(to * 100) && w < l.size(); ++w, ++n)
        sum += std::pow(10.0, l[w] / 10);
    return n ? 10 * std::log10(sum / n) : -999;
}

} // namespace

class TestLoudness : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        previousHook = TBassPlayer::setExitHook([this](int code) { exitCodes << code; });
    }
    void cleanupTestCase() { TBassPlayer::setExitHook(previousHook); }
    void tracksPlayAtOneLoudness_data();
    void tracksPlayAtOneLoudness();
    void startsMatchedBeforeItsMeasurement_data();
    void startsMatchedBeforeItsMeasurement();
    void switchedWhilePlaying_data();
    void switchedWhilePlaying();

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
    const QString track = sbtest::makeTempDir("loudness") + "/tone.wav";
    QVERIFY(sbtest::writeFile(track, sbtest::toneWav(dbfs, 4.0, 0.0, 0.0, clickEvery)));
    double gain = -1, peak = 0;
    const QByteArray device = heardFromStart(track, 2, true, match, [&](TSortingSession& session) {
        gain = session.startGain(track).value_or(-1);
        peak = session.analysis(track)->peak;
    });
    QVERIFY(exitCodes.isEmpty());
    if (clickEvery > 0)
        QVERIFY(gain > 0 && gain <= 1.0 / peak);
    const auto* s = reinterpret_cast<const qint16*>(device.constData());
    const qint64 samples = device.size() / 2;
    // 0.25 s in, a second of the sine (the clicks left out of the mean, as a listener hears a tone).
    const qint64 start = 2 * 11025;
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

void TestLoudness::startsMatchedBeforeItsMeasurement_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("startRms"); // dBFS of the sine heard first; -21 is the matched level
    const int seconds = 6;
    auto mp3 = [](double dbfs, const QString& gainTag) {
        sbtest::ToneSpec tone;
        tone.seconds = seconds;
        tone.frequency = 1000;
        tone.amplitude = std::pow(10.0, dbfs / 20);
        tone.bitrate = 192;
        const QByteArray audio = sbtest::toneMp3(tone);
        return gainTag.isEmpty() ? audio : sbtest::replayGainId3(gainTag) + audio;
    };
    // A tag 5 dB off the measurement: the track starts by the tag, then glides to its measured gain.
    QTest::newRow("MP3 with a ReplayGain frame") << "tagged.mp3" << mp3(-20, "-3.00 dB") << -26.0;
    // ffmpeg's tone is a -9 dBFS sine.
    QTest::newRow("FLAC with a ReplayGain comment")
        << "tagged.flac"
        << sbtest::toneFfmpeg("flac", 44100 * seconds, 1000, 44100, 2,
                              {"-metadata", "REPLAYGAIN_TRACK_GAIN=-6.00 dB"})
        << -18.0;
    // Without a usable tag its first seconds are measured before they play: matched from the start.
    QTest::newRow("garbled tag, -10 dBFS") << "garbled.mp3" << mp3(-10, "very loud") << -21.0;
    QTest::newRow("no tag, -30 dBFS") << "plain.wav" << sbtest::toneWav(-30, seconds) << -21.0;
}

void TestLoudness::startsMatchedBeforeItsMeasurement() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(double, startRms);
    QVERIFY(!bytes.isEmpty());
    const QString track = sbtest::makeTempDir("unmeasured") + "/" + name;
    QVERIFY(sbtest::writeFile(track, bytes));
    const std::vector<double> l = levels(heardFromStart(track, 5.6));
    QVERIFY2(l.size() >= 500, "too little reached the device");
    const double first = meanLevel(l, 0.1, 1.0);
    QVERIFY2(std::abs(first - startRms) < 0.5, qPrintable(QString::number(first)));
    // The measurement came early, so the glide is over two seconds after the queue's lead.
    const double last = meanLevel(l, 4.5, 5.0);
    QVERIFY2(std::abs(last - -21.0) < 0.5, qPrintable(QString::number(last)));
    // Never a jump: 10 ms to the next, no more than a glide of several dB over 2 s would move.
    double largest = 0;
    for (size_t w = 2; w + 1 < l.size() && w < 500; ++w)
        largest = std::max(largest, std::abs(l[w + 1] - l[w]));
    QVERIFY2(largest < 0.3, qPrintable(QString::number(largest)));
}

// Loudness matching turned on or off in the options while a track plays: it glides to its new level.
void TestLoudness::switchedWhilePlaying_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<double>("startRms");
    QTest::addColumn<double>("endRms");
    QTest::newRow("turned off") << false << -21.0 << -33.0;
    QTest::newRow("turned on") << true << -33.0 << -21.0;
}

void TestLoudness::switchedWhilePlaying() {
    QFETCH(bool, on);
    QFETCH(double, startRms);
    QFETCH(double, endRms);
    const QString track = sbtest::makeTempDir("switched") + "/tone.wav";
    QVERIFY(sbtest::writeFile(track, sbtest::toneWav(-30, 6)));
    const std::vector<double> l = levels(heardFromStart(
        track, 5.6, true, !on, [&](TSortingSession& session) { session.setLoudnessMatch(on); }));
    QVERIFY2(l.size() >= 500, "too little reached the device");
    const double first = meanLevel(l, 0.1, 0.5);
    QVERIFY2(std::abs(first - startRms) < 0.5, qPrintable(QString::number(first)));
    const double last = meanLevel(l, 4.8, 5.3);
    QVERIFY2(std::abs(last - endRms) < 0.5, qPrintable(QString::number(last)));
    double largest = 0;
    for (size_t w = 2; w + 1 < l.size() && w < 530; ++w)
        largest = std::max(largest, std::abs(l[w + 1] - l[w]));
    QVERIFY2(largest < 0.3, qPrintable(QString::number(largest)));
}

QTEST_GUILESS_MAIN(TestLoudness)
#include "tst_loudness.moc"
