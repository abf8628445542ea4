#include "trackAnalysis.h"

#include "AudioDecoder.h"
#include "AudioEngine.h"
#include "fsPath.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <ebur128.h>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr int kSoundFloor = 33;             // -60 dBFS of 32768, rounded up
constexpr quint32 kCacheMagic = 0x53424131; // "SBA1": change it with the entry's layout

struct Ebur128 {
    ebur128_state* state;
    Ebur128(unsigned channels, unsigned long rate, int mode = EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK)
        : state(ebur128_init(channels, rate, mode)) {}
    ~Ebur128() {
        if (state)
            ebur128_destroy(&state);
    }
};

// R128 metering on a thread of its own, fed the decoded chunks in order. Its filter costs about as much
// as the decoding itself, so the two overlap and a track is measured in little more than its decoding
// time. Buffers go round: the decoding side takes a free one, fills it and hands it over; the meter gives
// it back once measured. At most kBuffers are in play, so memory stays flat whatever the track's length.
class MeterThread {
public:
    MeterThread(ebur128_state* meterState, size_t samplesPerBuffer) : state(meterState) {
        for (auto& b : buffers) {
            b.resize(samplesPerBuffer);
            free.push_back(&b);
        }
        thread = std::thread([this] { run(); });
    }
    ~MeterThread() { finish(); }
    MeterThread(const MeterThread&) = delete;
    MeterThread& operator=(const MeterThread&) = delete;

    // A buffer to decode into; waits while the meter is behind.
    std::vector<qint16>* take() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return !free.empty(); });
        std::vector<qint16>* b = free.front();
        free.pop_front();
        return b;
    }
    // Hands over `frames` frames of `b` to be measured.
    void measure(std::vector<qint16>* b, size_t frames) {
        {
            std::lock_guard lock(mutex);
            full.emplace_back(b, frames);
        }
        wake.notify_all();
    }
    // Waits until everything handed over is measured; the state may be read afterwards.
    void finish() {
        if (!thread.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_all();
        thread.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return done || !full.empty(); });
            if (full.empty())
                return;
            const auto [b, frames] = full.front();
            full.pop_front();
            lock.unlock();
            if (frames > 0)
                ebur128_add_frames_short(state, b->data(), frames);
            lock.lock();
            free.push_back(b);
            wake.notify_all();
        }
    }

    static constexpr int kBuffers = 4;
    ebur128_state* const state; // the meter thread's until finish
    std::vector<qint16> buffers[kBuffers];
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<qint16>*> free;                    // guarded
    std::deque<std::pair<std::vector<qint16>*, size_t>> full; // guarded
    bool done = false;                                        // guarded
    std::thread thread;
};

} // namespace

std::optional<TrackAnalysis> analyseTrack(const QString& path, const std::atomic<bool>& stop, QString* why) {
    auto say = [why](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const int fd = openRegularFile(path);
    if (fd < 0)
        return say(QString::fromLocal8Bit(strerror(errno)));
    int error = AudioError::Ok;
    QString reason;
    auto dec = openAudioDecoder(fd, error, DecoderOpen::Play, &reason);
    if (!dec)
        return say(reason.isEmpty() ? QStringLiteral("no audio") : reason);
    const int channels = dec->channels();
    // The sample peak comes from the waveform's extremes, which are found anyway.
    Ebur128 meter(static_cast<unsigned>(channels), static_cast<unsigned long>(dec->rate()), EBUR128_MODE_I);
    if (!meter.state)
        return say(QStringLiteral("out of memory"));
    MeterThread metering(meter.state, kChunkBytes / sizeof(qint16));

    TrackAnalysis result;
    result.rate = dec->rate();
    const qint64 expected = std::max<qint64>(dec->frames(), 1);
    const int pairs = TrackAnalysis::kWaveformPairs;
    std::vector<std::pair<qint16, qint16>> wave(static_cast<size_t>(pairs), {0, 0});
    std::vector<bool> touched(static_cast<size_t>(pairs), false);
    qint64 frame = 0;
    bool more = true;
    int empty = 0;
    while (more) {
        if (stop.load(std::memory_order_relaxed))
            return say(QStringLiteral("stopped"));
        std::vector<qint16>& buffer = *metering.take();
        size_t got = 0;
        more = dec->read(reinterpret_cast<unsigned char*>(buffer.data()),
                         kChunkBytes - kChunkBytes % dec->frameBytes(), got);
        const size_t n = got / static_cast<size_t>(dec->frameBytes());
        // Handed over even when empty: that is how the buffer goes back to the free ones.
        if (n == 0) {
            metering.measure(&buffer, 0);
            if (more && ++empty > 64)
                break; // a decoder that keeps giving nothing has reached damage it cannot get past
            continue;
        }
        empty = 0;
        // One pass per run of frames that fall into the same pair, in a loop the compiler can vectorise.
        const size_t ch = static_cast<size_t>(channels);
        for (size_t i = 0; i < n;) {
            // Frames past the recorded length (an understated header) fall into the last pair.
            const qint64 bucket = std::min<qint64>(frame * pairs / expected, pairs - 1);
            const qint64 bucketEnd = bucket == pairs - 1 ? std::numeric_limits<qint64>::max()
                                                         : ((bucket + 1) * expected + pairs - 1) / pairs;
            const size_t run = static_cast<size_t>(std::min<qint64>(qint64(n - i), bucketEnd - frame));
            const qint16* p = buffer.data() + i * ch;
            const size_t count = run * ch;
            auto& [lo, hi] = wave[static_cast<size_t>(bucket)];
            qint16 runLo = p[0], runHi = p[0];
            for (size_t k = 0; k < count; ++k) {
                runLo = std::min(runLo, p[k]);
                runHi = std::max(runHi, p[k]);
            }
            if (!touched[static_cast<size_t>(bucket)]) {
                lo = runLo;
                hi = runHi;
                touched[static_cast<size_t>(bucket)] = true;
            } else {
                lo = std::min(lo, runLo);
                hi = std::max(hi, runHi);
            }
            if (runLo <= -kSoundFloor || runHi >= kSoundFloor) {
                auto loud = [](qint16 v) { return v >= kSoundFloor || v <= -kSoundFloor; };
                if (result.firstSound < 0)
                    result.firstSound = frame + qint64(size_t(std::find_if(p, p + count, loud) - p) / ch);
                const auto last =
                    std::find_if(std::make_reverse_iterator(p + count), std::make_reverse_iterator(p), loud);
                result.lastSound = frame + qint64(size_t(std::make_reverse_iterator(p) - last - 1) / ch);
            }
            i += run;
            frame += qint64(run);
        }
        metering.measure(&buffer, n);
    }
    metering.finish();
    if (frame == 0)
        return say(QStringLiteral("no audio"));
    result.frames = frame;
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global(meter.state, &loudness) == EBUR128_SUCCESS)
        result.loudness = loudness;
    else
        result.loudness = -HUGE_VAL;
    // As R128's sample peak: full scale is 32768.
    int top = 0;
    for (int b = 0; b < pairs; ++b)
        if (touched[static_cast<size_t>(b)])
            top = std::max(
                {top, -int(wave[static_cast<size_t>(b)].first), int(wave[static_cast<size_t>(b)].second)});
    result.peak = top / 32768.0;
    // A track shorter than its pairs leaves some untouched: keep only the ones that hold samples.
    const size_t used = static_cast<size_t>(std::min<qint64>(frame, pairs));
    wave.resize(used);
    result.waveform = std::move(wave);
    return result;
}

double loudnessGain(const TrackAnalysis* analysis, double targetLufs) {
    if (!analysis || !std::isfinite(analysis->loudness) || analysis->peak <= 0.0)
        return 1.0;
    const double gain = std::pow(10.0, (targetLufs - analysis->loudness) / 20.0);
    // A track with a loud peak but a low loudness (a quiet piece with a crash) would clip: it plays
    // quieter than the others instead.
    return std::min(gain, 1.0 / analysis->peak);
}

double excerptGain(const qint16* pcm, size_t frames, int channels, long rate, double targetLufs) {
    if (frames == 0 || channels < 1 || rate <= 0)
        return 1.0;
    Ebur128 meter(static_cast<unsigned>(channels), static_cast<unsigned long>(rate));
    if (!meter.state || ebur128_add_frames_short(meter.state, pcm, frames) != EBUR128_SUCCESS)
        return 1.0;
    TrackAnalysis a;
    if (ebur128_loudness_global(meter.state, &a.loudness) != EBUR128_SUCCESS)
        return 1.0;
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        if (ebur128_sample_peak(meter.state, static_cast<unsigned>(c), &peak) == EBUR128_SUCCESS)
            a.peak = std::max(a.peak, peak);
    }
    return loudnessGain(&a, targetLufs);
}

std::vector<AuditionPart> auditionParts(double soundStart, double soundEnd, int parts, double seconds) {
    const double length = soundEnd - soundStart;
    if (!(length > 0.0))
        return {};
    if (parts < 1 || !(seconds > 0.0) || length < (parts + 1) * seconds)
        return {{soundStart, length}}; // parts this close would overlap: the track is short enough to hear
    std::vector<AuditionPart> result;
    result.reserve(parts);
    for (int k = 1; k <= parts; ++k) {
        const double start = soundStart + length * k / (parts + 1);
        result.push_back({start, std::min(seconds, soundEnd - start)});
    }
    return result;
}

std::pair<double, double> soundingSpan(const TrackAnalysis* analysis, double duration) {
    if (!analysis || analysis->rate <= 0 || analysis->firstSound < 0 ||
        analysis->lastSound < analysis->firstSound)
        return {0.0, duration};
    const double rate = double(analysis->rate);
    return {analysis->firstSound / rate, (analysis->lastSound + 1) / rate};
}

TAnalysisCache::TAnalysisCache(QString folder_, qint64 maxBytes_)
    : folder(std::move(folder_)), maxBytes(maxBytes_) {}

QString TAnalysisCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/sonabin/analysis");
}

QString TAnalysisCache::entryPath(const QString& path) const {
    const QByteArray key = QCryptographicHash::hash(pathBytes(path), QCryptographicHash::Sha1).toHex();
    return folder + QLatin1Char('/') + QString::fromLatin1(key) + QStringLiteral(".sba");
}

namespace {

void writeStamp(QDataStream& out, const TFileStamp& s) {
    out << s.device << s.inode << s.size << s.mtimeSeconds << s.mtimeNanoseconds << s.ctimeSeconds
        << s.ctimeNanoseconds;
}

TFileStamp readStamp(QDataStream& in) {
    TFileStamp s;
    in >> s.device >> s.inode >> s.size >> s.mtimeSeconds >> s.mtimeNanoseconds >> s.ctimeSeconds >>
        s.ctimeNanoseconds;
    return s;
}

QByteArray digest(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Sha1);
}

} // namespace

std::optional<TrackAnalysis> TAnalysisCache::find(const QString& path, const TFileStamp& stamp) const {
    const QString name = entryPath(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(1024 * 1024);
    file.close();
    if (bytes.size() < 20)
        return std::nullopt;
    const QByteArray body = bytes.left(bytes.size() - 20);
    if (digest(body) != bytes.right(20))
        return std::nullopt; // damaged or cut: measured again and written anew
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    QByteArray storedPath;
    in >> magic >> storedPath;
    if (magic != kCacheMagic || storedPath != pathBytes(path) || !(readStamp(in) == stamp))
        return std::nullopt;
    TrackAnalysis a;
    quint32 count = 0;
    qint64 rate = 0;
    in >> a.loudness >> a.peak >> a.firstSound >> a.lastSound >> a.frames >> rate >> count;
    if (in.status() != QDataStream::Ok || count > 100000)
        return std::nullopt;
    a.rate = static_cast<long>(rate);
    a.waveform.resize(count);
    for (auto& [lo, hi] : a.waveform)
        in >> lo >> hi;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    // Used now: the least recently used entries go first when the folder is trimmed.
    QFile touch(name);
    if (touch.open(QIODevice::ReadWrite))
        touch.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return a;
}

bool TAnalysisCache::store(const QString& path, const TFileStamp& stamp, const TrackAnalysis& a) {
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << kCacheMagic << pathBytes(path);
        writeStamp(out, stamp);
        out << a.loudness << a.peak << a.firstSound << a.lastSound << a.frames << qint64(a.rate)
            << quint32(a.waveform.size());
        for (const auto& [lo, hi] : a.waveform)
            out << lo << hi;
    }
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile file(entryPath(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(body + digest(body)) < 0 || !file.commit())
        return false;
    trim();
    return true;
}

void TAnalysisCache::trim() {
    QDir dir(folder);
    QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("*.sba")}, QDir::Files, QDir::Time); // newest first
    qint64 total = 0;
    for (const QFileInfo& e : entries)
        total += e.size();
    while (total > maxBytes && !entries.isEmpty()) {
        const QFileInfo oldest = entries.takeLast();
        total -= oldest.size();
        QFile::remove(oldest.absoluteFilePath());
    }
}

TAnalysisWorker::TAnalysisWorker(TAnalysisCache cache_, QObject* parent)
    : QObject(parent), cache(std::move(cache_)) {
    qRegisterMetaType<TrackAnalysisPtr>();
    thread = std::thread([this] { run(); });
}

TAnalysisWorker::~TAnalysisWorker() {
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_all();
    thread.join();
}

void TAnalysisWorker::request(const QString& path) {
    {
        std::lock_guard lock(mutex);
        if (std::find(queue.begin(), queue.end(), path) != queue.end())
            return;
        queue.push_back(path);
    }
    wake.notify_one();
}

void TAnalysisWorker::dropQueued() {
    std::lock_guard lock(mutex);
    queue.clear();
}

void TAnalysisWorker::run() {
    for (;;) {
        QString path;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stop.load() || !queue.empty(); });
            if (stop.load())
                return;
            path = queue.front();
            queue.pop_front();
        }
        TFileStamp stamp;
        if (!readFileStamp(path, &stamp)) {
            emit failed(path, QStringLiteral("not found"));
            continue;
        }
        if (auto hit = cache.find(path, stamp)) {
            emit analysed(path, std::make_shared<const TrackAnalysis>(std::move(*hit)));
            continue;
        }
        QString why;
        auto result = analyseTrack(path, stop, &why);
        if (stop.load())
            return;
        if (!result) {
            emit failed(path, why);
            continue;
        }
        // A file changed while it was measured is measured again next time: keyed by the stamp it had.
        cache.store(path, stamp, *result);
        emit analysed(path, std::make_shared<const TrackAnalysis>(std::move(*result)));
    }
}
