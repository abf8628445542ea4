// Track analysis against its floor, in one run:
//   analyse_mp3  wall time of measuring a 4-minute MP3 (decode, R128 loudness and peak, sounding span,
//                waveform) against decoding it alone through the same decoder;
//   cache_hit    wall time of finding a measured track in the cache (stamp read and entry read back).
#include "AudioDecoder.h"
#include "AudioEngine.h"
#include "benchSupport.h"
#include "fsPath.h"
#include "musicLikeMp3.h"
#include "trackAnalysis.h"

#include <QDir>
#include <QTemporaryDir>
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

} // namespace

int main() {
    QTemporaryDir dir;
    const QString track = dir.path() + QStringLiteral("/music.mp3");
    if (!dir.isValid() || !sbbench::writeMusicLikeMp3(track, 240, true)) {
        std::fprintf(stderr, "cannot make the track\n");
        return 1;
    }
    std::vector<double> ours, floor;
    std::atomic<bool> stop{false};
    std::optional<TrackAnalysis> result;
    for (int i = 0; i < 5; ++i) {
        // Alternated, so that neither always runs with the file warm from the other.
        if (i % 2)
            floor.push_back(bareDecode(track));
        const double t0 = sbbench::now();
        result = analyseTrack(track, stop);
        ours.push_back(sbbench::now() - t0);
        if (i % 2 == 0)
            floor.push_back(bareDecode(track));
    }
    if (!result)
        return 1;
    sbbench::ratioRow(QStringLiteral("analyse_mp3 (4 min)"), sbbench::median(ours), sbbench::median(floor),
                      1.3);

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
    return 0;
}
