/*
 * Builds audio fixtures for tests: MP3 tones encoded in-process with LAME, other formats rendered
 * by an ffmpeg child process, 16-bit WAV data and a small ID3v2.4 ReplayGain tag assembled by
 * hand, plus file and temporary-folder helpers. Generated bytes come back as QByteArray, and the
 * write variants go through writeFile, which deletes its file after a short write. toneFfmpeg
 * renders into a folder from makeTempDir and removes it once the bytes are read. Failures show up
 * as false or an empty array.
 */
#include "sbtest.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>
#include <cmath>
#include <lame/lame.h>
#include <utility>
#include <vector>

namespace sbtest {

// Returns an empty array if the encoder cannot be created or rejects the settings in `spec`. Input
// and output rates are set equal, so nothing is resampled.
QByteArray toneMp3(const ToneSpec& spec) {
    lame_global_flags* gf = lame_init();
    if (!gf)
        return {};
    lame_set_in_samplerate(gf, spec.sampleRate);
    lame_set_out_samplerate(gf, spec.sampleRate);
    lame_set_num_channels(gf, spec.channels);
    lame_set_mode(gf, spec.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(gf, spec.bitrate);
    lame_set_bWriteVbrTag(gf, spec.lameTag ? 1 : 0);
    lame_set_quality(gf, 7);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return {};
    }
    // The frame count is rounded from seconds: 2.5 s at 44100 Hz gives 110250 frames, each holding
    // one sample per channel.
    const long frames = std::lround(spec.seconds * spec.sampleRate);
    std::vector<short> pcm(static_cast<size_t>(frames) * spec.channels);
    const double step = 2.0 * M_PI * spec.frequency / spec.sampleRate;
    for (long i = 0; i < frames; ++i) {
        // The peak is amplitude times full scale, e.g. amplitude 0.5 gives ±16384 after rounding.
        // The same value goes to every channel, so stereo output is dual mono.
        const auto v = static_cast<short>(std::lround(spec.amplitude * 32767.0 * std::sin(step * i)));
        for (int c = 0; c < spec.channels; ++c)
            pcm[static_cast<size_t>(i) * spec.channels + c] = v;
    }
    QByteArray out;
    // One buffer serves both the encode and the flush; its size grows with the frame count, plus
    // fixed headroom.
    std::vector<unsigned char> buf(static_cast<size_t>(1.25 * frames + 7200 + 16384));
    // Mono passes the samples as the left channel with no right one; stereo passes them
    // interleaved. A negative count is an encoder error and appends nothing.
    int n = spec.channels == 1 ? lame_encode_buffer(gf, pcm.data(), nullptr, static_cast<int>(frames),
                                                    buf.data(), static_cast<int>(buf.size()))
                               : lame_encode_buffer_interleaved(gf, pcm.data(), static_cast<int>(frames),
                                                                buf.data(), static_cast<int>(buf.size()));
    if (n >= 0)
        out.append(reinterpret_cast<const char*>(buf.data()), n);
    // The flush emits the frames still held inside the encoder; without it the end of the tone
    // would be missing.
    n = lame_encode_flush(gf, buf.data(), static_cast<int>(buf.size()));
    if (n >= 0)
        out.append(reinterpret_cast<const char*>(buf.data()), n);
    if (spec.lameTag) {
        // The encoder reserved the first frame for the header; fill it in now that the length is known.
        unsigned char tag[2880];
        const size_t len = lame_get_lametag_frame(gf, tag, sizeof tag);
        // The tag frame overwrites the start of the output in place, and only when it fits inside
        // the output; otherwise the reserved frame stays as it was encoded.
        if (len > 0 && len <= static_cast<size_t>(out.size()))
            out.replace(0, static_cast<qsizetype>(len),
                        QByteArray(reinterpret_cast<const char*>(tag), static_cast<qsizetype>(len)));
    }
    lame_close(gf);
    return out;
}

bool writeToneMp3(const QString& path, const ToneSpec& spec) {
    const QByteArray bytes = toneMp3(spec);
    return !bytes.isEmpty() && writeFile(path, bytes);
}

bool writeToneFfmpeg(const QString& path, const QString& format, qint64 frames, double frequency,
                     int sampleRate, int channels, const QStringList& extra) {
    // Maps each supported format name to ffmpeg codec and container options; any other name
    // returns false before ffmpeg runs.
    static const QMap<QString, QStringList> codec = {
        {"flac", {"-c:a", "flac", "-f", "flac"}},    {"vorbis", {"-c:a", "libvorbis", "-f", "ogg"}},
        {"opus", {"-c:a", "libopus", "-f", "ogg"}},  {"aac", {"-c:a", "aac", "-f", "ipod"}},
        {"wav", {"-c:a", "pcm_s16le", "-f", "wav"}}, {"mp3", {"-c:a", "libmp3lame", "-f", "mp3"}}};
    if (!codec.contains(format))
        return false;
    // A source longer than wanted, cut at the exact sample.
    const double seconds = double(frames) / sampleRate + 1.0;
    // The sine is generated one second longer than needed, e.g. 44100 frames at 44100 Hz gives
    // duration=2.000, and atrim then ends it at exactly `frames` samples. volume=4 scales the
    // generated sine by four.
    QStringList args = {"-nostdin",
                        "-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                            .arg(frequency)
                            .arg(sampleRate)
                            .arg(seconds, 0, 'f', 3),
                        "-af",
                        QStringLiteral("volume=4,atrim=end_sample=%1").arg(frames),
                        "-ac",
                        QString::number(channels)};
    args += codec.value(format);
    // The MP4 edit list counts in the movie's time scale, by default milliseconds: at the sample rate
    // the file records its length to the sample, as music-store files do.
    if (format == QLatin1String("aac"))
        args << "-movie_timescale" << QString::number(sampleRate);
    // Extra options come after the codec options and before the output path, so ffmpeg applies
    // them to the output.
    args += extra;
    args << path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    // A 60-second timeout, a crash or a nonzero exit all count as failure; the partly written
    // output is then removed, so no truncated file remains.
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) {
        qWarning("ffmpeg failed: %s", p.readAllStandardError().constData());
        QFile::remove(path);
    }
    return ok;
}

QByteArray toneFfmpeg(const QString& format, qint64 frames, double frequency, int sampleRate, int channels,
                      const QStringList& extra) {
    // Each call gets its own folder with a random suffix, so concurrent calls never share an
    // output file.
    const QString path = makeTempDir(QStringLiteral("ffmpeg-tone")) + QStringLiteral("/tone");
    QByteArray bytes;
    if (writeToneFfmpeg(path, format, frames, frequency, sampleRate, channels, extra))
        bytes = readFile(path);
    // Removes the whole folder, found by cutting the path at its last slash, whether or not ffmpeg
    // succeeded; an empty array then means failure.
    QDir(path.left(path.lastIndexOf('/'))).removeRecursively();
    return bytes;
}

QByteArray replayGainId3(const QString& gain, const QString& peak) {
    // Writes `n` seven bits per byte, high byte first, with the top bit of each byte clear: 200
    // becomes 00 00 01 48.
    auto syncsafe = [](quint32 n) {
        QByteArray b(4, '\0');
        for (int i = 3; i >= 0; --i, n >>= 7)
            b[i] = char(n & 0x7F);
        return b;
    };
    QByteArray frames;
    for (const auto& [name, value] :
         {std::pair{"REPLAYGAIN_TRACK_GAIN", gain}, {"REPLAYGAIN_TRACK_PEAK", peak}}) {
        // An empty value adds no frame; with both values empty, the result is only the 10-byte
        // header with size 0.
        if (value.isEmpty())
            continue;
        // Encoding 3 (UTF-8), the description, its terminator, the value.
        const QByteArray data = '\x03' + QByteArray(name) + '\0' + value.toUtf8();
        // Each TXXX frame is its ID, the syncsafe size of the data alone, two zero flag bytes and
        // then the data.
        frames += QByteArray("TXXX") + syncsafe(quint32(data.size())) + QByteArray(2, '\0') + data;
    }
    // The header is ID3, version 4.0 and no flags, followed by the syncsafe size of the frames;
    // that size leaves out the header itself.
    return QByteArray("ID3\x04\x00\x00", 6) + syncsafe(quint32(frames.size())) + frames;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure and the file is deleted, so callers never find half a
    // fixture.
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    if (!ok)
        QFile::remove(path);
    return ok;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // Returns an empty array when the file cannot be opened, the same result as for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString makeTempDir(const QString& name) {
    // SONABIN_TEST_TMP, when set and not empty, replaces the system temp folder as the base.
    QString base = qEnvironmentVariable("SONABIN_TEST_TMP");
    if (base.isEmpty())
        base = QDir::tempPath();
    // Eight hex characters from a random UUID keep folders with the same name apart across calls
    // and runs.
    const QString dir = base + QStringLiteral("/") + name + QStringLiteral("-") +
                        QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(dir);
    return dir;
}

// A 16-bit stereo WAV: `lead` seconds of silence, a 1 kHz sine of `seconds` at `dbfs` peak, `tail` of
// silence.
QByteArray toneWav(double dbfs, double seconds, double lead, double tail, double clickEvery) {
    // Every frame is two 16-bit samples, four bytes, so one second gives 176400 bytes of data.
    const int rate = 44100;
    const qint64 leadFrames = qRound64(lead * rate), toneFrames = qRound64(seconds * rate);
    const qint64 frames = leadFrames + toneFrames + qRound64(tail * rate);
    // Converts dBFS to a linear peak: -6 dBFS gives 32767 × 0.501 ≈ 16422.
    const double amp = 32767.0 * std::pow(10.0, dbfs / 20.0);
    // The buffer starts zeroed, which makes the lead and tail silence; only the tone frames are
    // written.
    QByteArray pcm(static_cast<int>(frames * 4), '\0');
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < toneFrames; ++i) {
        const auto v = static_cast<qint16>(qRound(amp * std::sin(2 * M_PI * 1000.0 * double(i) / rate)));
        s[2 * (leadFrames + i)] = s[2 * (leadFrames + i) + 1] = v;
    }
    if (clickEvery > 0) {
        // Puts a full-scale sample on both channels every `clickEvery` seconds of the tone,
        // starting at its first frame: 0.5 gives one every 22050 frames.
        for (qint64 i = leadFrames; i < leadFrames + toneFrames; i += qRound64(clickEvery * rate))
            s[2 * i] = s[2 * i + 1] = 32767;
    }
    QByteArray h;
    auto u32 = [&h](quint32 v) { h.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&h](quint16 v) { h.append(reinterpret_cast<const char*>(&v), 2); };
    // A 44-byte header: the RIFF size counts everything after its own field, which is 36 header
    // bytes plus the data.
    h += "RIFF";
    u32(static_cast<quint32>(36 + pcm.size()));
    h += "WAVEfmt ";
    // fmt chunk: size 16, format 1 (PCM), 2 channels, the rate, rate × 4 bytes per second, 4-byte
    // frames, 16 bits per sample.
    u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
    h += "data";
    u32(static_cast<quint32>(pcm.size()));
    return h + pcm;
}

} // namespace sbtest
