// Track analysis and loudness matching against their floors, in one run:
//   analyse_mp3  wall time of measuring a 4-minute MP3 (decode, R128 loudness and peak, sounding span,
//                waveform) against decoding it alone through the same decoder; and the CPU time of both,
//                as the measuring runs on two threads;
//   cache_hit    wall time of finding a measured track in the cache (stamp read and entry read back);
//   play_cpu     CPU time of the engine playing 20 s of the MP3 matched for loudness (its start measured
//                before it plays, then a glide to another gain) against the same at unity gain, and
//                against ffplay (FFmpeg's player, from Debian) playing the same 20 s on the same SDL driver.
#include "AudioDecoder.h"
#include "AudioEngine.h"
#include "benchSupport.h"
#include "fsPath.h"
#include "musicLikeMp3.h"
#include "trackAnalysis.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double bareDecode(const QString& path) {
    const double t0 = sbbench::now();
    int error = 0;
    auto dec = openAudioDecoder(openRegularFile(path), error);
    if (!dec)
        return -1;
    std::vector<unsigned char> buffer(64 * 1024);
    size_t got = 0;
    while (dec->read(buffer.data(), buffer.size() - buffer.size() % size_t(dec->frameBytes()), got)) {
    }
    return sbbench::now() - t0;
}

// CPU seconds of the engine playing `seconds` of `path` in real time, loudness-matched or not.
double playCpu(const QString& path, double seconds, bool matched) {
    auto engine = createDefaultAudioEngine();
    if (!engine->init(-1, 44100, 0, 0))
        return -1;
    const double c0 = sbbench::processCpu();
    const quint32 h = engine->openFile(path);
    if (matched)
        engine->matchLoudness(h, -18.0);
    engine->play(h, false);
    bool glided = !matched;
    // The player's timer polls four times a second.
    while (engine->position(h) < engine->secondsToBytes(h, seconds) &&
           engine->activity(h) == AudioActivity::Playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (!glided && engine->position(h) >= engine->secondsToBytes(h, seconds / 2)) {
            engine->setGain(h, 0.7); // the full measurement, come in mid-track
            glided = true;
        }
    }
    engine->freeStream(h);
    const double cpu = sbbench::processCpu() - c0;
    engine->release();
    return cpu;
}

double childrenCpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    const auto sec = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

// CPU seconds of ffplay playing `seconds` of `path` without a window, on the same SDL driver; -1 without it.
double ffplayCpu(const QString& path, double seconds) {
    QProcess ffplay;
    const double c0 = childrenCpu();
    ffplay.start(QStringLiteral("ffplay"),
                 {"-nodisp", "-autoexit", "-loglevel", "quiet", "-t", QString::number(seconds), path});
    if (!ffplay.waitForFinished(int(seconds * 1000) + 30000) || ffplay.exitCode() != 0)
        return -1;
    return childrenCpu() - c0;
}

} // namespace

int main() {
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QTemporaryDir dir;
    const QString track = dir.path() + QStringLiteral("/music.mp3");
    if (!dir.isValid() || !sbbench::writeMusicLikeMp3(track, 240, true)) {
        std::fprintf(stderr, "cannot make the track\n");
        return 1;
    }
    std::vector<double> ours, floor, oursCpu, floorCpu;
    std::atomic<bool> stop{false};
    std::optional<TrackAnalysis> result;
    const auto bare = [&] {
        const double c0 = sbbench::processCpu();
        floor.push_back(bareDecode(track));
        floorCpu.push_back(sbbench::processCpu() - c0);
    };
    for (int i = 0; i < 5; ++i) {
        // Alternated, so that neither always runs with the file warm from the other.
        if (i % 2)
            bare();
        const double t0 = sbbench::now();
        const double c0 = sbbench::processCpu();
        result = analyseTrack(track, stop);
        ours.push_back(sbbench::now() - t0);
        oursCpu.push_back(sbbench::processCpu() - c0);
        if (i % 2 == 0)
            bare();
    }
    if (!result)
        return 1;
    sbbench::ratioRow(QStringLiteral("analyse_mp3 (4 min)"), sbbench::median(ours), sbbench::median(floor),
                      1.3);
    const double cpu = sbbench::median(oursCpu), cpuFloor = sbbench::median(floorCpu);
    sbbench::tableRow(QStringLiteral("  same, CPU of both threads"), sbbench::ms(cpu), sbbench::ms(cpuFloor),
                      sbbench::times(cpu / cpuFloor), QStringLiteral("-"), true);

    TAnalysisCache cache(dir.path() + QStringLiteral("/cache"));
    TFileStamp stamp;
    readFileStamp(track, &stamp);
    cache.store(track, stamp, *result);
    std::vector<double> hits;
    for (int i = 0; i < 200; ++i) {
        const double t0 = sbbench::now();
        TFileStamp s;
        readFileStamp(track, &s);
        const bool found = cache.find(track, s).has_value();
        hits.push_back(sbbench::now() - t0);
        if (!found)
            return 1;
    }
    const double hit = sbbench::median(hits);
    sbbench::tableRow(QStringLiteral("cache_hit"), sbbench::ms(hit), QStringLiteral("-"), QStringLiteral("-"),
                      QStringLiteral("<= 1 ms"), hit <= 0.001);

    constexpr double kPlaySeconds = 20;
    const double matched = playCpu(track, kPlaySeconds, true);
    const double unity = playCpu(track, kPlaySeconds, false);
    const double peer = ffplayCpu(track, kPlaySeconds);
    if (matched < 0 || unity < 0)
        return 1;
    sbbench::tableRow(QStringLiteral("play_cpu 20 s, loudness-matched (vs unity gain)"), sbbench::ms(matched),
                      sbbench::ms(unity), sbbench::times(matched / unity), QStringLiteral("-"), true);
    if (peer > 0)
        sbbench::tableRow(QStringLiteral("play_cpu 20 s, loudness-matched (vs ffplay)"), sbbench::ms(matched),
                          sbbench::ms(peer), sbbench::times(matched / peer), QStringLiteral("< 1x"),
                          matched < peer);
    return 0;
}
