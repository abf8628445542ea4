// The real engine (libmpg123 and FFmpeg decoders, SDL2) on SDL's disk driver: what reaches the "device" is
// read back from the file the driver writes and checked for its tone, its pauses and its seeks. Fixtures are
// made here with libmp3lame, the damaged ones by hand.
#include "AudioEngine.h"
#include "ResampleStage.h"
#include "diagnosticLog.h"
#include "dorBass.h"
#include "engineDouble.h"
#include "sbtest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kDeviceRate = 44100;
constexpr qint64 kBytesPerSecond = 44100 * 4;

// The device output (16-bit stereo at 44.1 kHz) cut into 20 ms windows, each loud or silent, with the
// rising zero crossings of the left channel counted per window.
struct Output {
    static constexpr int kWindow = kDeviceRate / 50;
    std::vector<qint16> left;
    std::vector<bool> loud;
    std::vector<int> crossings;

    explicit Output(const QByteArray& raw) {
        const auto* s = reinterpret_cast<const qint16*>(raw.constData());
        const size_t frames = static_cast<size_t>(raw.size()) / 4;
        left.resize(frames);
        for (size_t i = 0; i < frames; ++i)
            left[i] = s[2 * i];
        for (size_t w = 0; w + kWindow <= frames; w += kWindow) {
            double sum = 0;
            int rising = 0;
            for (size_t i = w; i < w + kWindow; ++i) {
                sum += double(left[i]) * left[i];
                if (i > 0 && left[i - 1] < 0 && left[i] >= 0)
                    ++rising;
            }
            loud.push_back(std::sqrt(sum / kWindow) > 2000);
            crossings.push_back(rising);
        }
    }
    double windowFrequency(size_t w) const { return crossings[w] * 50.0; }
    bool isLow(size_t w) const { return loud[w] && windowFrequency(w) < 660; }
    bool isHigh(size_t w) const { return loud[w] && windowFrequency(w) >= 660; }
    // Seconds of windows that match.
    template <typename F> double seconds(F match) const {
        int n = 0;
        for (size_t w = 0; w < loud.size(); ++w)
            n += match(w) ? 1 : 0;
        return n / 50.0;
    }
    // Frequency over the matching windows whose neighbours match too (edges hold part of a tone).
    template <typename F> double frequency(F match) const {
        long rising = 0;
        int n = 0;
        for (size_t w = 1; w + 1 < loud.size(); ++w)
            if (match(w - 1) && match(w) && match(w + 1)) {
                rising += crossings[w];
                ++n;
            }
        return n ? rising * 50.0 / n : 0;
    }
    // Longest run of silent windows between the first and the last loud window, in seconds.
    double longestInnerSilence() const {
        const auto first = std::find(loud.begin(), loud.end(), true);
        const auto last = std::find(loud.rbegin(), loud.rend(), true).base();
        int best = 0;
        int run = 0;
        for (auto it = first; it < last; ++it) {
            run = *it ? 0 : run + 1;
            best = std::max(best, run);
        }
        return best / 50.0;
    }
    // Seconds from the first to the last sample above a quarter of full scale.
    double toneSeconds() const {
        const auto isLoud = [](qint16 v) { return std::abs(int(v)) > 8000; };
        const auto first = std::find_if(left.begin(), left.end(), isLoud);
        const auto last = std::find_if(left.rbegin(), left.rend(), isLoud).base();
        return first < last ? double(last - first) / kDeviceRate : 0;
    }
};

QByteArray id3v2Frame(const char* id, const QByteArray& body) {
    QByteArray f(id, 4);
    const quint32 n = static_cast<quint32>(body.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    f.append(2, '\0');
    return f + body;
}

// An ID3v2.3 tag: a title and, when `pictureBytes` > 0, a cover picture of that many random bytes.
QByteArray id3v2Tag(int pictureBytes) {
    QByteArray frames = id3v2Frame("TIT2", QByteArray("\0Only a title", 13));
    if (pictureBytes > 0) {
        std::mt19937 rng(7);
        QByteArray picture(pictureBytes, '\0');
        for (char& c : picture)
            c = char(rng());
        frames += id3v2Frame("APIC", QByteArray("\0image/jpeg\0\3\0", 14) + picture);
    }
    frames += QByteArray(512, '\0'); // padding
    const quint32 n = static_cast<quint32>(frames.size());
    QByteArray tag("ID3\3\0\0", 6);
    tag.append(char((n >> 21) & 0x7f)).append(char((n >> 14) & 0x7f)).append(char((n >> 7) & 0x7f));
    tag.append(char(n & 0x7f));
    return tag + frames;
}

// A WAV of 24-bit PCM holding a sine at 0.9 of full scale: its own rounding is far below what the
// device's 16 bits can show, so what the output holds beyond the tone is the resampler's.
QByteArray sineWav24(int rate, int channels, qint64 frames, double frequency) {
    QByteArray data;
    data.reserve(int(frames * channels * 3));
    for (qint64 i = 0; i < frames; ++i) {
        const auto v =
            static_cast<qint32>(std::lround(0.9 * 8388607 * std::sin(2 * M_PI * frequency * i / rate)));
        for (int c = 0; c < channels; ++c)
            data.append(char(v & 0xff)).append(char((v >> 8) & 0xff)).append(char((v >> 16) & 0xff));
    }
    auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    QByteArray fmt = le(1, 2) + le(quint32(channels), 2) + le(quint32(rate), 4) +
                     le(quint32(rate * channels * 3), 4) + le(quint32(channels * 3), 2) + le(24, 2);
    return "RIFF" + le(quint32(4 + 8 + fmt.size() + 8 + data.size()), 4) + "WAVE" + "fmt " + le(16, 4) + fmt +
           "data" + le(quint32(data.size()), 4) + data;
}

// Noise plus distortion of a sine of known frequency in `x` (one channel at 44.1 kHz), in dB against the
// sine: the best-fitting sine (with offset) is taken out and what is left is compared with it.
double noiseAndDistortionDb(const std::vector<double>& x, double frequency) {
    const size_t n = x.size();
    double m[3][3] = {};
    double r[3] = {};
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * M_PI * frequency * double(i) / kDeviceRate;
        const double b[3] = {std::sin(w), std::cos(w), 1.0};
        for (int j = 0; j < 3; ++j) {
            r[j] += b[j] * x[i];
            for (int k = 0; k < 3; ++k)
                m[j][k] += b[j] * b[k];
        }
    }
    // Cramer's rule on the 3x3 normal equations.
    auto det = [](double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    double coef[3];
    for (int j = 0; j < 3; ++j) {
        double t[3][3];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                t[row][col] = col == j ? r[row] : m[row][col];
        coef[j] = det(t) / d;
    }
    double signal = 0;
    double residual = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * M_PI * frequency * double(i) / kDeviceRate;
        const double fit = coef[0] * std::sin(w) + coef[1] * std::cos(w) + coef[2];
        signal += fit * fit;
        residual += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(residual / signal);
}

// A 16-bit stereo WAV whose left channel is a steady 400 Hz sine at half scale (four whole cycles in each
// 10 ms window) and whose right channel tells where in the file a sample comes from: a ramp from -32767 at
// its start to 32767 at its end. What the device plays at full level then names its place in the file; a
// fade shows as the sine's level.
QByteArray positionCodedWav(int rate, qint64 frames) {
    QByteArray data(int(frames * 4), '\0');
    auto* pcm = reinterpret_cast<qint16*>(data.data());
    for (qint64 i = 0; i < frames; ++i) {
        pcm[2 * i] = qint16(std::lround(16384 * std::sin(2 * M_PI * 400.0 * double(i) / rate)));
        pcm[2 * i + 1] = qint16(std::lround(-32767 + 65534.0 * double(i) / double(frames - 1)));
    }
    auto le = [](quint32 v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    const QByteArray fmt =
        le(1, 2) + le(2, 2) + le(quint32(rate), 4) + le(quint32(rate * 4), 4) + le(4, 2) + le(16, 2);
    return "RIFF" + le(quint32(4 + 8 + fmt.size() + 8 + data.size()), 4) + "WAVE" + "fmt " + le(16, 4) + fmt +
           "data" + le(quint32(data.size()), 4) + data;
}

// The device output of a position-coded file, in 10 ms windows: each window's level (1 = the file's own)
// and, where the level is full, the second of the file it came from.
struct CodedOutput {
    static constexpr int kWindow = kDeviceRate / 100;
    std::vector<double> level;
    std::vector<double> second; // -1 where the level is not full
    int maxStep = 0;            // the largest jump from one left sample to the next: a click shows here

    CodedOutput(const QByteArray& raw, double fileSeconds) {
        const auto* pcm = reinterpret_cast<const qint16*>(raw.constData());
        const size_t frames = size_t(raw.size()) / 4;
        for (size_t i = 1; i < frames; ++i)
            maxStep = std::max(maxStep, std::abs(pcm[2 * i] - pcm[2 * i - 2]));
        for (size_t w = 0; w + kWindow <= frames; w += kWindow) {
            double sum = 0;
            double code = 0;
            for (size_t i = w; i < w + kWindow; ++i) {
                sum += double(pcm[2 * i]) * pcm[2 * i];
                code += pcm[2 * i + 1];
            }
            level.push_back(std::sqrt(sum / kWindow) / (16384 / std::sqrt(2.0)));
            const bool full = std::abs(level.back() - 1) < 0.005;
            second.push_back(full ? (code / kWindow + 32767) / 65534 * fileSeconds : -1);
        }
    }
    // The runs of full-level windows that follow on in the file, a window or two where two sounds meet left
    // out: (first second, last second, first window, last window) each.
    struct Run {
        double from, to;
        size_t first, last;
    };
    std::vector<Run> runs() const {
        std::vector<Run> result;
        for (size_t w = 0; w < second.size(); ++w) {
            if (second[w] < 0)
                continue;
            Run* run = result.empty() ? nullptr : &result.back();
            if (run && w - run->last <= 3 &&
                std::abs(second[w] - run->to - 0.01 * double(w - run->last)) < 0.015) {
                run->to = second[w];
                run->last = w;
            } else {
                result.push_back({second[w], second[w], w, w});
            }
        }
        std::erase_if(result, [](const Run& r) { return r.last - r.first < 3; });
        return result;
    }
    QString describe() const {
        QStringList parts;
        for (const Run& r : runs())
            parts << QStringLiteral("%1-%2 s at %3-%4")
                         .arg(r.from, 0, 'f', 2)
                         .arg(r.to, 0, 'f', 2)
                         .arg(r.first)
                         .arg(r.last);
        return parts.join(QStringLiteral(", ")) + QStringLiteral("; max step %1").arg(maxStep);
    }
    double lowestLevel(size_t from, size_t to) const {
        return *std::min_element(level.begin() + long(from), level.begin() + long(to));
    }
};

sbtest::ToneSpec tone(double seconds, double frequency, int rate = 44100, int channels = 2,
                      bool lameTag = true) {
    sbtest::ToneSpec s;
    s.seconds = seconds;
    s.frequency = frequency;
    s.sampleRate = rate;
    s.channels = channels;
    s.bitrate = rate < 16000 ? 32 : 128;
    s.lameTag = lameTag;
    return s;
}

} // namespace

// Reads a named pipe on a thread of its own, as a sound server takes what a device is given, until told
// to go (closing its end, which the writer sees as a device gone).
class PipeReader {
public:
    explicit PipeReader(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] {
            const int fd = ::open(path_.constData(), O_RDONLY);
            if (fd < 0)
                return;
            char buf[16384];
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                std::lock_guard lock(mutex_);
                data_.append(buf, int(n));
            }
            ::close(fd);
        });
    }
    ~PipeReader() { leave(); }
    void leave() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    QByteArray data() const {
        std::lock_guard lock(mutex_);
        return data_;
    }

private:
    QByteArray path_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QByteArray data_;
    std::thread thread_;
};

class TestEngine : public QObject {
    Q_OBJECT

private:
    QString dir;
    int outputs = 0;
    QList<int> exitCodes;
    TBassPlayer::TExitHook previousHook;

    // A fresh engine whose device writes into a new file of the test folder.
    std::unique_ptr<IAudioEngine> diskEngine(QString* outputPath = nullptr) {
        const QString out = dir + QStringLiteral("/device-%1.raw").arg(++outputs);
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(out));
        if (outputPath)
            *outputPath = out;
        return createDefaultAudioEngine();
    }
    QString fixture(const QString& name, const QByteArray& bytes) {
        const QString path = dir + QLatin1Char('/') + name;
        if (!sbtest::writeFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    static void waitForEnd(IAudioEngine& e, quint32 h, int timeoutMs) {
        QTRY_VERIFY_WITH_TIMEOUT(e.activity(h) == AudioActivity::Stopped, timeoutMs);
    }

private slots:
    void initTestCase() {
        dir = sbtest::makeTempDir(QStringLiteral("engine"));
        // A start-up failure must fail the test, not end it quietly with exit code 0.
        previousHook = TBassPlayer::setExitHook([this](int code) { exitCodes << code; });
    }
    void cleanup() { QVERIFY(exitCodes.isEmpty()); }
    void cleanupTestCase() { TBassPlayer::setExitHook(previousHook); }

    void versionAndInit() {
        auto e = diskEngine();
        QCOMPARE(e->version() >> 16, 0x0204u);
        QCOMPARE(e->openFile(fixture(QStringLiteral("early.mp3"), sbtest::toneMp3(tone(0.2, 440)))), 0u);
        QCOMPARE(e->lastError(), int(AudioError::NotInit));
        QVERIFY(e->init(-1, 44100, 0, 0));
        QVERIFY(!e->init(-1, 44100, 0, 0));
        QCOMPARE(e->lastError(), int(AudioError::AlreadyInit));
        e->release();
        QVERIFY(e->init(-1, 44100, 0, 0)); // a released engine can start again
        QVERIFY(e->openFile(dir + QStringLiteral("/early.mp3")) != 0);
        e->release();
    }

    void lengthsAndConversions_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("bytes");

        QTest::newRow("90 s 44.1 kHz stereo") << 90.0 << 44100 << 2 << qint64(15876000);
        QTest::newRow("2 s 8 kHz mono") << 2.0 << 8000 << 1 << qint64(32000);
        QTest::newRow("1 s 48 kHz stereo") << 1.0 << 48000 << 2 << qint64(192000);
    }
    void lengthsAndConversions() {
        QFETCH(double, seconds);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(qint64, bytes);
        auto e = diskEngine();
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(
            fixture(QStringLiteral("len.mp3"), sbtest::toneMp3(tone(seconds, 440, rate, channels))));
        QVERIFY(h != 0);
        QCOMPARE(e->length(h), bytes);
        QCOMPARE(e->position(h), qint64(0));
        QCOMPARE(e->activity(h), int(AudioActivity::Stopped));
        const qint64 perSecond = qint64(rate) * channels * 2;
        QCOMPARE(e->secondsToBytes(h, 1.0), perSecond);
        QCOMPARE(e->secondsToBytes(h, 0.5), perSecond / 2);
        QCOMPARE(e->bytesToSeconds(h, bytes), seconds);
        QVERIFY(e->freeStream(h));
        e->release();
    }

    // Without the LAME header the frames are counted at open; the count must be the decoder's.
    void lengthWithoutHeaderIsExact() {
        auto e = diskEngine();
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 big = e->openFile(
            fixture(QStringLiteral("noheader90.mp3"), sbtest::toneMp3(tone(90, 440, 44100, 2, false))));
        QVERIFY(big != 0);
        // Encoder delay and padding stay in (no header says how much): whole MPEG frames of 1152.
        QCOMPARE(e->length(big) % (1152 * 4), qint64(0));
        QVERIFY(e->length(big) > 15876000 && e->length(big) < 15876000 + 3 * 1152 * 4);

        const quint32 h = e->openFile(
            fixture(QStringLiteral("noheader.mp3"), sbtest::toneMp3(tone(0.5, 440, 44100, 2, false))));
        const qint64 length = e->length(h);
        QVERIFY(e->play(h, false));
        waitForEnd(*e, h, 5000);
        QCOMPARE(e->length(h), length);
        QCOMPARE(e->position(h), length);
        e->release();
    }

    void invalidHandles() {
        auto e = diskEngine();
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 freed = e->openFile(fixture(QStringLiteral("h.mp3"), sbtest::toneMp3(tone(0.3, 440))));
        QVERIFY(freed != 0);
        QVERIFY(e->freeStream(freed));
        for (const quint32 h : {0u, freed, 999u}) {
            QCOMPARE(e->position(h), qint64(-1));
            QCOMPARE(e->length(h), qint64(-1));
            QCOMPARE(e->lastError(), int(AudioError::Handle));
            QVERIFY(!e->play(h, false));
            QVERIFY(!e->pause(h));
            QVERIFY(!e->stop(h));
            QVERIFY(!e->setPosition(h, 0));
            QVERIFY(!e->freeStream(h));
            QCOMPARE(e->activity(h), int(AudioActivity::Stopped));
            QCOMPARE(e->secondsToBytes(h, 1.0), qint64(-1));
        }
        // A new stream gets a new handle.
        QVERIFY(e->openFile(dir + QStringLiteral("/h.mp3")) != freed);
        e->release();
    }

    void setPositionRules() {
        auto e = diskEngine();
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(fixture(QStringLiteral("pos.mp3"), sbtest::toneMp3(tone(2, 440))));
        const qint64 length = e->length(h);
        QVERIFY(e->setPosition(h, 1003));
        QCOMPARE(e->position(h), qint64(1000)); // whole frames only
        QVERIFY(e->setPosition(h, -5000));
        QCOMPARE(e->position(h), qint64(0)); // before the start is the start
        QVERIFY(e->setPosition(h, 4000));
        QVERIFY(!e->setPosition(h, length + 4));
        QCOMPARE(e->lastError(), int(AudioError::Position));
        QCOMPARE(e->position(h), qint64(4000));
        QVERIFY(e->setPosition(h, length));
        QCOMPARE(e->position(h), length);
        QCOMPARE(e->activity(h), int(AudioActivity::Stopped));
        QVERIFY(!e->pause(h)); // not playing
        QCOMPARE(e->lastError(), int(AudioError::NotPlaying));
        // Playing from the end ends at once; restart plays from the start.
        QVERIFY(e->play(h, false));
        waitForEnd(*e, h, 2000);
        QCOMPARE(e->position(h), length);
        QVERIFY(e->play(h, true));
        QTRY_VERIFY_WITH_TIMEOUT(e->position(h) > 0 && e->position(h) < length, 2000);
        e->release();
    }

    // The device receives the file's tone, converted to 44.1 kHz stereo, without gaps.
    void toneReachesDevice_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("frequency");
        QTest::newRow("44.1 kHz stereo, 440 Hz") << 44100 << 2 << 440.0;
        QTest::newRow("48 kHz stereo, 1000 Hz") << 48000 << 2 << 1000.0;
        QTest::newRow("8 kHz mono, 300 Hz") << 8000 << 1 << 300.0;
    }
    void toneReachesDevice() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, frequency);
        QString outPath;
        auto e = diskEngine(&outPath);
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(
            fixture(QStringLiteral("tone.mp3"), sbtest::toneMp3(tone(1.0, frequency, rate, channels))));
        QVERIFY(h != 0);
        QVERIFY(e->play(h, false));
        QCOMPARE(e->activity(h), int(AudioActivity::Playing));
        waitForEnd(*e, h, 5000);
        QCOMPARE(e->position(h), e->length(h));
        e->release();

        const Output out(sbtest::readFile(outPath));
        const auto loud = [&](size_t w) { return bool(out.loud[w]); };
        QVERIFY2(std::abs(out.frequency(loud) - frequency) < frequency * 0.02,
                 qPrintable(QString::number(out.frequency(loud))));
        QVERIFY2(std::abs(out.toneSeconds() - 1.0) < 0.02, qPrintable(QString::number(out.toneSeconds())));
        QCOMPARE(out.longestInnerSilence(), 0.0);
    }

    // Files at other rates reach the 44.1 kHz device clean (noise, distortion and mirror images at least
    // 90 dB below the tone) and exactly as long as they are, while positions count the file's own frames.
    void resampledToneIsCleanAndExact_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("frequency");
        QTest::newRow("8 kHz mono, 3 kHz (image at 5 kHz)") << 8000 << 1 << 3000.0;
        QTest::newRow("22.05 kHz mono, 10 kHz (image at 12.05 kHz)") << 22050 << 1 << 10000.0;
        QTest::newRow("48 kHz stereo, 1 kHz") << 48000 << 2 << 1000.0;
        QTest::newRow("96 kHz stereo, 10 kHz") << 96000 << 2 << 10000.0;
        QTest::newRow("192 kHz stereo, 5 kHz") << 192000 << 2 << 5000.0;
    }
    void resampledToneIsCleanAndExact() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, frequency);
        const qint64 frames = qint64(rate) * 2 + 17;
        const QString path =
            fixture(QStringLiteral("sine-%1.wav").arg(rate), sineWav24(rate, channels, frames, frequency));
        // Faster than real time: where the decoder falls behind the device gets silence, which is left out.
        qputenv("SDL_DISKAUDIODELAY", "10");
        QString outPath;
        auto e = diskEngine(&outPath);
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(path);
        QVERIFY(h != 0);
        QCOMPARE(e->length(h), frames * channels * 2);
        QVERIFY(e->play(h, false));
        waitForEnd(*e, h, 10000);
        QCOMPARE(e->position(h), frames * channels * 2);
        e->release();
        qunsetenv("SDL_DISKAUDIODELAY");

        // The tone's stretches between silences (a silence is at least 64 frames of exact zeros).
        const QByteArray raw = sbtest::readFile(outPath);
        const auto* pcm = reinterpret_cast<const qint16*>(raw.constData());
        const qint64 total = raw.size() / 4;
        std::vector<std::pair<qint64, qint64>> runs; // [start, end) in device frames
        qint64 zeros = 0;
        qint64 start = -1;
        for (qint64 i = 0; i <= total; ++i) {
            const bool silent = i == total || (pcm[2 * i] == 0 && pcm[2 * i + 1] == 0);
            zeros = silent ? zeros + 1 : 0;
            if (!silent && start < 0)
                start = i;
            if (start >= 0 && (zeros == 64 || i == total)) {
                runs.emplace_back(start, i - zeros + 1);
                start = -1;
            }
        }
        QVERIFY(!runs.empty());
        qint64 heard = 0;
        for (const auto& [from, to] : runs)
            heard += to - from;
        // Sample-exact: a sine may start or end on a zero or two, nothing more.
        const qint64 expected = frames * kDeviceRate / rate;
        QVERIFY2(std::abs(heard - expected) <= 3,
                 qPrintable(QStringLiteral("%1 frames, not %2").arg(heard).arg(expected)));

        // The longest stretch, without its first and last 50 ms (the file's own start and end).
        const auto longest = *std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
            return a.second - a.first < b.second - b.first;
        });
        const qint64 from = longest.first + kDeviceRate / 20;
        const qint64 to = longest.second - kDeviceRate / 20;
        QVERIFY2(to - from > kDeviceRate / 4, qPrintable(QString::number(to - from)));
        for (int c = 0; c < 2; ++c) {
            std::vector<double> x;
            for (qint64 i = from; i < to; ++i)
                x.push_back(pcm[2 * i + c] / 32768.0);
            const double db = noiseAndDistortionDb(x, frequency);
            QVERIFY2(db <= -90, qPrintable(QStringLiteral("channel %1: %2 dB").arg(c).arg(db)));
        }
    }

    // The device goes away while a track plays (SDL's disk driver writing into a pipe whose reader left,
    // as a sound server that died): the engine notices, the position stands still, and once a reader is
    // back the engine has opened the device again by itself and the track plays on to its end.
    void lostDeviceIsOpenedAgain() {
        const QString pipe = dir + QStringLiteral("/device.pipe");
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        ::signal(SIGPIPE, SIG_IGN); // a write into the left pipe is an error, not the end of the test
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(pipe));
        auto first = std::make_unique<PipeReader>(pipe);
        auto e = createDefaultAudioEngine();
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(fixture(QStringLiteral("long.mp3"), sbtest::toneMp3(tone(4.0, 440))));
        QVERIFY(h != 0);
        QVERIFY(e->play(h, false));
        QTRY_VERIFY_WITH_TIMEOUT(e->position(h) > kBytesPerSecond, 5000);
        QVERIFY(e->deviceReady());
        first->leave();
        // Measured before any check: whatever happens, a reader comes back, or the engine's next try to
        // open the device would wait for one for good.
        QElapsedTimer t;
        t.start();
        while (e->deviceReady() && t.elapsed() < 5000)
            QTest::qWait(20);
        const bool noticed = !e->deviceReady();
        const qint64 heldAt = e->position(h);
        QTest::qWait(500);
        const qint64 heldAfter = e->position(h);
        const int state = e->activity(h);
        PipeReader second(pipe);
        QVERIFY(noticed);
        QCOMPARE(heldAfter, heldAt);
        QCOMPARE(state, int(AudioActivity::Playing));
        QTRY_VERIFY_WITH_TIMEOUT(e->deviceReady(), 5000);
        waitForEnd(*e, h, 10000);
        QCOMPARE(e->position(h), e->length(h));
        e->release();
        second.leave();
        // The rest of the tone reached the new reader: about what was left when the first one went.
        const Output out(second.data());
        const double rest = 4.0 - double(heldAt) / kBytesPerSecond;
        const auto loud = [&](size_t w) { return bool(out.loud[w]); };
        QVERIFY2(std::abs(out.seconds(loud) - rest) < 0.6,
                 qPrintable(QStringLiteral("%1 s heard, %2 s left").arg(out.seconds(loud)).arg(rest)));
    }

    // The volume scales every sample the device gets, set before playing or while playing.
    void volumeScalesTheOutput_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("whilePlaying");
        QTest::newRow("half") << 0.5 << false;
        QTest::newRow("a tenth, set while playing") << 0.1 << true;
        QTest::newRow("silent") << 0.0 << false;
    }
    void volumeScalesTheOutput() {
        QFETCH(double, volume);
        QFETCH(bool, whilePlaying);
        const QString track = fixture(QStringLiteral("volume.mp3"), sbtest::toneMp3(tone(1.5, 440)));
        // The peak of the left channel from `from` seconds on.
        const auto peak = [](const QByteArray& raw, double from) {
            const Output out(raw);
            int p = 0;
            for (size_t i = static_cast<size_t>(from * kDeviceRate); i < out.left.size(); ++i)
                p = std::max(p, std::abs(int(out.left[i])));
            return p;
        };
        const auto playAt = [&](double v, bool late) {
            QString outPath;
            auto e = diskEngine(&outPath);
            if (!late)
                e->setVolume(v);
            if (!e->init(-1, 44100, 0, 0))
                return QByteArray();
            const quint32 h = e->openFile(track);
            e->play(h, false);
            if (late) {
                QTest::qWait(100);
                e->setVolume(v);
            }
            waitForEnd(*e, h, 5000);
            e->release();
            return sbtest::readFile(outPath);
        };
        const int full = peak(playAt(1.0, false), 0.5);
        QVERIFY(full > 8000);
        const int scaled = peak(playAt(volume, whilePlaying), 0.5);
        QVERIFY2(std::abs(scaled - volume * full) <= full * 0.01 + 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(scaled).arg(full)));
    }

    // The loudness gain at the resampling stage: set before any output it holds from the first sample; set
    // later it glides there in steps too small to hear over two seconds of output, and holds after. A level
    // signal shows each step as it is (resampled, once the filter has settled).
    void gainGlidesWithoutJumps_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("44.1 kHz stereo, no resampling") << 44100 << 2;
        QTest::newRow("22.05 kHz mono, resampled") << 22050 << 1;
    }
    void gainGlidesWithoutJumps() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        ResampleStage stage(rate, channels, kDeviceRate);
        QVERIFY(stage.ok());
        const std::vector<qint16> level(size_t(rate) * size_t(channels), 16000); // a second
        std::vector<qint16> out;
        stage.setGain(0.5);
        for (int s = 0; s < 2; ++s)
            stage.process(level.data(), size_t(rate), false, out);
        const size_t glideAt = out.size() / 2; // frames
        for (int s = 0; s < 3; ++s) {
            stage.setGain(0.25, true); // as the engine does before each chunk: the glide goes on, not anew
            stage.process(level.data(), size_t(rate), false, out);
        }
        const auto left = [&](size_t frame) { return int(out[2 * frame]); };
        const size_t settled = kDeviceRate / 2; // the filter's start lies before
        QVERIFY2(std::abs(left(settled) - 8000) <= 2, qPrintable(QString::number(left(settled))));
        int largest = 0;
        for (size_t f = settled; f + 1 < out.size() / 2; ++f)
            largest = std::max(largest, std::abs(left(f + 1) - left(f)));
        QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
        // Half-way in dB at one second, there at two, and no further.
        const size_t glide = size_t(ResampleStage::kGlideSeconds * kDeviceRate);
        QVERIFY(std::abs(left(glideAt + glide / 2) - 5657) <= 3);
        QVERIFY(std::abs(left(glideAt + glide) - 4000) <= 2);
        QVERIFY(std::abs(left(out.size() / 2 - 1) - 4000) <= 2);
    }

    // The other formats through the whole engine: exact length at open, a pause, a jump past the middle,
    // the end at the length, and the tone at its pitch on the device.
    void everyFormatPlaysSeeksAndEnds_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::newRow("FLAC") << "flac"
                              << "tone.flac" << 44100;
        QTest::newRow("Ogg Vorbis") << "vorbis"
                                    << "tone.ogg" << 44100;
        QTest::newRow("Opus") << "opus"
                              << "tone.opus" << 48000;
        QTest::newRow("M4A/AAC") << "aac"
                                 << "tone.m4a" << 48000;
        QTest::newRow("WAV, 22 kHz") << "wav"
                                     << "tone.wav" << 22050;
        QTest::newRow("MP3 named .flac") << "mp3"
                                         << "really-mp3.flac" << 44100;
    }
    void everyFormatPlaysSeeksAndEnds() {
        QFETCH(QString, format);
        QFETCH(QString, name);
        QFETCH(int, rate);
        const qint64 frames = qint64(rate) * 2;
        const QString path = dir + QLatin1Char('/') + name;
        QVERIFY(sbtest::writeToneFfmpeg(path, format, frames, 660.0, rate, 2));
        QString outPath;
        auto e = diskEngine(&outPath);
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(path);
        QVERIFY(h != 0);
        QCOMPARE(e->length(h), frames * 4);
        QCOMPARE(e->secondsToBytes(h, 1.0), qint64(rate) * 4);
        QVERIFY(e->play(h, false));
        QTRY_VERIFY_WITH_TIMEOUT(e->position(h) >= qint64(rate) * 4 / 4, 5000);
        QVERIFY(e->pause(h));
        const qint64 pausedAt = e->position(h);
        QTest::qWait(200);
        QCOMPARE(e->position(h), pausedAt);
        QVERIFY(e->setPosition(h, frames * 4 * 3 / 4 + 2)); // snapped to a whole frame
        QCOMPARE(e->position(h), frames * 3);
        QVERIFY(e->play(h, false));
        waitForEnd(*e, h, 5000);
        QCOMPARE(e->position(h), e->length(h));
        QCOMPARE(e->length(h), frames * 4);
        e->release();

        const Output out(sbtest::readFile(outPath));
        const auto loud = [&](size_t w) { return bool(out.loud[w]); };
        QVERIFY2(std::abs(out.frequency(loud) - 660) < 660 * 0.02,
                 qPrintable(QString::number(out.frequency(loud))));
        // What played: up to the pause and the last quarter.
        const double heard = out.seconds(loud);
        const double expected = double(pausedAt) / (rate * 4) + 0.5;
        QVERIFY2(std::abs(heard - expected) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(heard).arg(expected)));
    }

    // 2 s of 440 Hz then 2 s of 880 Hz: play, pause for half a second, continue, jump to 3 s.
    void pauseAndSeekReachDevice() {
        QString outPath;
        auto e = diskEngine(&outPath);
        QVERIFY(e->init(-1, 44100, 0, 0));
        const QByteArray twoTones =
            sbtest::toneMp3(tone(2, 440, 44100, 2, false)) + sbtest::toneMp3(tone(2, 880, 44100, 2, false));
        const quint32 h = e->openFile(fixture(QStringLiteral("two-tones.mp3"), twoTones));
        QVERIFY(h != 0);
        QVERIFY(e->play(h, false));
        QTRY_VERIFY_WITH_TIMEOUT(e->position(h) >= kBytesPerSecond / 2, 5000);
        QVERIFY(e->pause(h));
        QCOMPARE(e->activity(h), int(AudioActivity::Paused));
        const qint64 pausedAt = e->position(h);
        QTest::qWait(500);
        QCOMPARE(e->position(h), pausedAt);
        QVERIFY(e->play(h, false));
        QTRY_VERIFY_WITH_TIMEOUT(e->position(h) >= kBytesPerSecond * 6 / 5, 5000);
        const qint64 before = e->position(h);
        QVERIFY(e->setPosition(h, 3 * kBytesPerSecond));
        QCOMPARE(e->position(h), 3 * kBytesPerSecond);
        waitForEnd(*e, h, 5000);
        QCOMPARE(e->position(h), e->length(h));
        const double lowSeconds = double(before) / kBytesPerSecond;
        const double highSeconds = double(e->length(h) - 3 * kBytesPerSecond) / kBytesPerSecond;
        e->release();

        const Output out(sbtest::readFile(outPath));
        const auto low = [&](size_t w) { return out.isLow(w); };
        const auto high = [&](size_t w) { return out.isHigh(w); };
        QVERIFY2(std::abs(out.frequency(low) - 440) < 440 * 0.02,
                 qPrintable(QString::number(out.frequency(low))));
        QVERIFY2(std::abs(out.frequency(high) - 880) < 880 * 0.02,
                 qPrintable(QString::number(out.frequency(high))));
        // What was played before the jump, no more and no less; then the rest after 3 s.
        QVERIFY2(std::abs(out.seconds(low) - lowSeconds) < 0.08,
                 qPrintable(QString::number(out.seconds(low))));
        QVERIFY2(std::abs(out.seconds(high) - highSeconds) < 0.08,
                 qPrintable(QString::number(out.seconds(high))));
        // All of the low tone comes before the high one (windows at the edges of a tone are mixed).
        size_t lastLow = 0;
        size_t firstHigh = out.loud.size();
        for (size_t w = 1; w + 1 < out.loud.size(); ++w) {
            if (low(w - 1) && low(w) && low(w + 1))
                lastLow = w;
            if (high(w - 1) && high(w) && high(w + 1))
                firstHigh = std::min(firstHigh, w);
        }
        QVERIFY2(lastLow < firstHigh, qPrintable(QStringLiteral("%1 %2").arg(lastLow).arg(firstHigh)));
        // The pause is silence (the disk driver's pace is only roughly real time, hence the margin).
        QVERIFY2(out.longestInnerSilence() >= 0.25, qPrintable(QString::number(out.longestInnerSilence())));
    }

    // Stretches: only they reach the device, each faded in and out over 0.3 s and joined to the next without
    // a click, and the stream ends after the last one as at its end. Also through the resampler.
    void stretchesAreHeardFaded_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("44.1 kHz") << 44100;
        QTest::newRow("48 kHz, resampled") << 48000;
    }
    void stretchesAreHeardFaded() {
        QFETCH(int, rate);
        const double fileSeconds = 12;
        QString outPath;
        auto e = diskEngine(&outPath);
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(fixture(QStringLiteral("coded-%1.wav").arg(rate),
                                              positionCodedWav(rate, qint64(fileSeconds * rate))));
        QVERIFY(h != 0);
        const qint64 perSecond = qint64(rate) * 4;
        const double starts[] = {3.0, 6.0, 9.0};
        std::vector<AudioStretch> parts;
        for (double start : starts)
            parts.push_back({qint64(start * rate) * 4, qint64((start + 1.5) * rate) * 4});
        QVERIFY(!e->setStretches(h, {{parts[1].start, parts[0].end}}, 0.3)); // out of order
        QCOMPARE(e->lastError(), int(AudioError::Position));
        QVERIFY(!e->setStretches(h, {{0, e->length(h) + 4}}, 0.3));
        QVERIFY(e->setStretches(h, parts, 0.3));
        QVERIFY(e->play(h, false));
        waitForEnd(*e, h, 10000);
        QCOMPARE(e->position(h), e->length(h));
        QCOMPARE(e->length(h), qint64(fileSeconds * perSecond));
        e->release();

        const CodedOutput out(sbtest::readFile(outPath), fileSeconds);
        const auto runs = out.runs();
        QVERIFY2(runs.size() == 3, qPrintable(out.describe()));
        for (size_t k = 0; k < 3; ++k) {
            // At full level from 0.3 s after each part's start to 0.3 s before its end.
            QVERIFY2(std::abs(runs[k].from - (starts[k] + 0.3)) < 0.03 &&
                         std::abs(runs[k].to - (starts[k] + 1.2)) < 0.03,
                     qPrintable(out.describe()));
            // Faded: down to silence and up again between the parts, 0.6 s from full level to full level.
            if (k > 0) {
                const double gap = (runs[k].first - runs[k - 1].last) / 100.0;
                QVERIFY2(std::abs(gap - 0.6) < 0.04,
                         qPrintable(QString::number(gap) + "; " + out.describe()));
                QVERIFY(out.lowestLevel(runs[k - 1].last, runs[k].first) < 0.05);
            }
        }
        // Faded in from silence before the first part; nothing heard of the file outside the parts.
        QVERIFY(out.lowestLevel(runs[0].first - 30, runs[0].first - 28) < 0.1);
        QVERIFY(out.lowestLevel(runs[2].last + 28, out.level.size()) < 0.1);
        // No click anywhere: a 400 Hz sine at half scale moves at most 934 per sample.
        QVERIFY2(out.maxStep < 1050, qPrintable(out.describe()));
    }

    // A seek ends the stretches; so does an empty list, which leaves the stretch playing to go on
    // undisturbed.
    void stretchesGiveWay_data() {
        QTest::addColumn<bool>("seek");
        QTest::newRow("seek") << true;
        QTest::newRow("emptied") << false;
    }
    void stretchesGiveWay() {
        QFETCH(bool, seek);
        const int rate = 44100;
        const double fileSeconds = 8;
        QString outPath;
        auto e = diskEngine(&outPath);
        QVERIFY(e->init(-1, 44100, 0, 0));
        const quint32 h = e->openFile(
            fixture(QStringLiteral("coded.wav"), positionCodedWav(rate, qint64(fileSeconds * rate))));
        QVERIFY(h != 0);
        QVERIFY(e->setStretches(
            h, {{2 * kBytesPerSecond, 4 * kBytesPerSecond}, {6 * kBytesPerSecond, 7 * kBytesPerSecond}},
            0.3));
        QVERIFY(e->play(h, false));
        QTRY_VERIFY_WITH_TIMEOUT(e->position(h) >= 2.6 * kBytesPerSecond, 5000);
        if (seek)
            QVERIFY(e->setPosition(h, 5 * kBytesPerSecond));
        else
            QVERIFY(e->setStretches(h, {}, 0.3));
        waitForEnd(*e, h, 10000);
        QCOMPARE(e->position(h), e->length(h));
        e->release();

        const CodedOutput out(sbtest::readFile(outPath), fileSeconds);
        const auto runs = out.runs();
        // Played on to the end: from 5 s after the seek, and from a part without a break when emptied.
        QVERIFY2(runs.size() == (seek ? 2u : 1u), qPrintable(out.describe()));
        QVERIFY2(std::abs(runs[0].from - 2.3) < 0.03, qPrintable(out.describe()));
        QVERIFY2(std::abs(runs.back().to - fileSeconds) < 0.03, qPrintable(out.describe()));
        if (seek)
            QVERIFY2(std::abs(runs[1].from - 5.0) < 0.03, qPrintable(out.describe()));
        else
            QVERIFY2(out.maxStep < 1050, qPrintable(out.describe()));
    }

    // Through the player: the end is seen within half a second with position equal to length; a step
    // forward past the end ends the track at the next tick.
    void playerSeesTheEnd() {
        auto real = diskEngine();
        sbtest::EngineDouble e(*real);
        TBassPlayer player(e, 0);
        QVERIFY(player.Valid());
        int completes = 0;
        qint64 endPosition = 0;
        qint64 endLength = 0;
        qint64 elapsed = 0;
        qint64 reachedEnd = -1;
        QElapsedTimer clock;
        player.setOnComplete([&](TBassPlayer*) {
            ++completes;
            elapsed = clock.elapsed();
            endPosition = e.position(e.lastHandle);
            endLength = e.length(e.lastHandle);
        });
        // Notes when the device has had the last sample, to time how late the player notices.
        QTimer watch;
        watch.setInterval(5);
        connect(&watch, &QTimer::timeout, [&] {
            if (reachedEnd < 0 && e.lastHandle && e.position(e.lastHandle) == e.length(e.lastHandle))
                reachedEnd = clock.elapsed();
        });
        watch.start();
        clock.start();
        player.PlayTrack(fixture(QStringLiteral("one second.mp3"), sbtest::toneMp3(tone(1, 440))));
        QCOMPARE(player.PositionMax(), kBytesPerSecond);
        QCOMPARE(player.TimeTotal(), QStringLiteral("00:01"));
        QTRY_COMPARE_WITH_TIMEOUT(completes, 1, 5000);
        QVERIFY2(reachedEnd >= 950, qPrintable(QString::number(reachedEnd)));
        QVERIFY2(elapsed - reachedEnd <= 500,
                 qPrintable(QStringLiteral("%1 %2").arg(reachedEnd).arg(elapsed)));
        QCOMPARE(endPosition, kBytesPerSecond);
        QCOMPARE(endLength, kBytesPerSecond);
        QVERIFY(!player.timerActive());

        completes = 0;
        player.PlayTrack(fixture(QStringLiteral("five seconds.mp3"), sbtest::toneMp3(tone(5, 440))));
        QTRY_VERIFY_WITH_TIMEOUT(player.Position() > 0, 3000);
        clock.restart();
        player.Forward(10);
        QTRY_COMPARE_WITH_TIMEOUT(completes, 1, 3000);
        QVERIFY2(elapsed <= 750, qPrintable(QString::number(elapsed)));
        QCOMPARE(endPosition, endLength);
        QCOMPARE(endLength, 5 * kBytesPerSecond);
    }

    // Bad files never crash or hang; the ones that hold audio play to their end, the others end at the
    // first tick.
    void badInput_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("length");  // -1: does not open; 0: opens, length not fixed in advance
        QTest::addColumn<QString>("reason"); // in the log line of a file that does not open

        std::mt19937 rng(20240611);
        QByteArray random(64 * 1024, '\0');
        for (char& c : random)
            c = char(rng());
        const QByteArray second = sbtest::toneMp3(tone(1, 440));

        QTest::newRow("empty file") << "empty.mp3" << QByteArray() << qint64(-1) << QString("empty file");
        QTest::newRow("random bytes")
            << "random-bytes.mp3" << random << qint64(-1) << QString("no decoder recognises it");
        QTest::newRow("only an ID3 tag")
            << "id3-only.mp3" << id3v2Tag(0) << qint64(-1) << QString("nothing after its tags");
        QTest::newRow("missing file") << "" << QByteArray() << qint64(-1) << QString("missing");
        QTest::newRow("truncated frame")
            << "truncated-frame.mp3" << second.left(second.size() * 3 / 5 + 17) << qint64(0) << QString();
        QTest::newRow("large ID3v2 tag with cover")
            << "big-cover.mp3" << id3v2Tag(600 * 1024) + second << kBytesPerSecond << QString();
        QTest::newRow("8 kHz mono") << "8k-mono.mp3" << sbtest::toneMp3(tone(1, 300, 8000, 1))
                                    << qint64(16000) << QString();
        QTest::newRow("48 kHz stereo")
            << "48k.mp3" << sbtest::toneMp3(tone(1, 1000, 48000, 2)) << qint64(192000) << QString();
        QTest::newRow("spaces and non-ASCII letters")
            << "Ünïcødé trå ck — Öl.mp3" << second << kBytesPerSecond << QString();
    }
    void badInput() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, length);
        QFETCH(QString, reason);
        const QString path = name.isEmpty() ? dir + QStringLiteral("/not-there.mp3") : fixture(name, bytes);
        const qsizetype logged = logLines().size();
        // The one log line of a file passed over names it and says why.
        const auto passedOver = [&] {
            QStringList lines = logLines().mid(logged);
            lines.removeIf([](const QString& l) { return !l.startsWith(QLatin1String("> Passed over")); });
            return lines;
        };
        auto real = diskEngine();
        sbtest::EngineDouble e(*real);
        TBassPlayer player(e, 0);
        int completes = 0;
        int ticks = 0;
        qint64 endPosition = 0;
        qint64 endLength = 0;
        player.setOnTimer([&](TBassPlayer*) { ++ticks; });
        player.setOnComplete([&](TBassPlayer*) {
            ++completes;
            endPosition = e.position(e.lastHandle);
            endLength = e.length(e.lastHandle);
        });
        player.PlayTrack(path);
        if (length < 0) {
            QCOMPARE(e.lastHandle, 0u);
            QCOMPARE(player.PositionMax(), qint64(-1));
            QTRY_COMPARE_WITH_TIMEOUT(completes, 1, 1000);
            QCOMPARE(ticks, 0);
            const QStringList lines = passedOver();
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains(path + " (") && lines[0].contains(reason), qPrintable(lines[0]));
            return;
        }
        QVERIFY(e.lastHandle != 0);
        QVERIFY(passedOver().isEmpty());
        const qint64 atOpen = player.PositionMax();
        if (length > 0)
            QCOMPARE(atOpen, length);
        QTRY_COMPARE_WITH_TIMEOUT(completes, 1, 4000);
        QVERIFY(ticks > 0);
        QCOMPARE(endPosition, endLength);
        if (length > 0) {
            QCOMPARE(endLength, length);
        } else {
            // The header promised a second; the real end comes earlier and becomes the length.
            QCOMPARE(atOpen, kBytesPerSecond);
            QVERIFY2(endLength > 0 && endLength < atOpen, qPrintable(QString::number(endLength)));
        }
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
