#pragma once
// What a track sounds like as a whole: its loudness (EBU R128), its sample peak, where sound starts and
// ends, and a coarse waveform. Measured on a worker thread by decoding the whole file through the decoder
// seam, and kept on disk per file stamp so that a track is measured once.
//
// Threads: TAnalysisWorker is created, fed and destroyed on the user-interface thread; it measures on a
// thread of its own and reports through queued signals. analyseTrack and TAnalysisCache are plain
// functions and objects for one thread at a time.
#include "fileStamp.h"

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct TrackAnalysis {
    double loudness = 0.0;  // integrated loudness in LUFS; -infinity for a silent track
    double peak = 0.0;      // sample peak, 1.0 = full scale
    qint64 firstSound = -1; // first frame with a sample above -60 dBFS; -1 when none is
    qint64 lastSound = -1;  // last such frame
    qint64 frames = 0;      // frames decoded
    long rate = 0;
    // About kWaveformPairs (min, max) pairs over the whole track, all channels together, in 16-bit units.
    std::vector<std::pair<qint16, qint16>> waveform;

    static constexpr int kWaveformPairs = 1000;
};
using TrackAnalysisPtr = std::shared_ptr<const TrackAnalysis>;
Q_DECLARE_METATYPE(TrackAnalysisPtr)

// Decodes the file at `path` to its end and measures it. Checks `stop` between chunks and gives up
// (nullopt) when it is set; nullopt too for a file that does not open or holds no audio, with `why` set.
std::optional<TrackAnalysis> analyseTrack(const QString& path, const std::atomic<bool>& stop,
                                          QString* why = nullptr);

// The linear gain that brings a track to `targetLufs`, lowered so that its peak stays below full scale.
// 1.0 for a track that was not measured or is silent.
double loudnessGain(const TrackAnalysis* analysis, double targetLufs = -18.0);

// The gain that brings a stretch of decoded audio (16-bit interleaved, `channels` at `rate`) to
// `targetLufs`, measured and clip-guarded as a whole track is: for the first seconds of a track that starts
// before its measurement. 1.0 for silence or a stretch that cannot be measured.
double excerptGain(const qint16* pcm, size_t frames, int channels, long rate, double targetLufs = -18.0);

// One stretch of a track heard in audition, in seconds from the track's start.
struct AuditionPart {
    double start = 0.0;
    double length = 0.0;
};

// Where the `parts` parts of `seconds` each lie in a track that sounds from `soundStart` to `soundEnd`
// (seconds): part k of n starts at k/(n+1) of the sounding length. A track too short to hold them apart
// is heard whole, as one part; no part reaches past the sound's end. Empty for a track without sound.
std::vector<AuditionPart> auditionParts(double soundStart, double soundEnd, int parts, double seconds);

// The sounding stretch of an analysed track, in seconds; the whole `duration` when nothing is known.
std::pair<double, double> soundingSpan(const TrackAnalysis* analysis, double duration);

// Results on disk, one small file per track under `folder`, valid only for the file stamp they were
// measured on. A file that does not read back whole (damaged, cut, another version) counts as absent and
// is written again. The folder is kept below `maxBytes` by dropping the least recently used entries.
class TAnalysisCache {
public:
    explicit TAnalysisCache(QString folder, qint64 maxBytes = 50LL * 1024 * 1024);
    // $XDG_CACHE_HOME/sonabin/analysis (~/.cache/sonabin/analysis).
    static QString defaultFolder();

    std::optional<TrackAnalysis> find(const QString& path, const TFileStamp& stamp) const;
    // False when it could not be written (a full disk, no rights); the result is then simply not kept.
    bool store(const QString& path, const TFileStamp& stamp, const TrackAnalysis& analysis);
    QString entryPath(const QString& path) const;

private:
    void trim();
    QString folder;
    qint64 maxBytes;
};

class TAnalysisWorker : public QObject {
    Q_OBJECT
public:
    explicit TAnalysisWorker(TAnalysisCache cache, QObject* parent = nullptr);
    // Stops the current measurement between two chunks and waits for the thread (well under a second).
    ~TAnalysisWorker() override;

    // Queues `path` (user-interface thread); a path already queued is not queued twice. The answer comes as
    // analysed or failed.
    void request(const QString& path);
    // Forgets what is queued and not yet begun: tracks flown past with Next need no measuring.
    void dropQueued();

signals:
    // Emitted on the worker's thread, so delivered queued to receivers on the user-interface thread.
    void analysed(const QString& path, TrackAnalysisPtr analysis);
    void failed(const QString& path, const QString& why);

private:
    void run();
    TAnalysisCache cache; // the worker thread's
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> queue; // guarded
    std::atomic<bool> stop{false};
    std::thread thread;
};
