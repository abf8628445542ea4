// Picks the decoder for a file by its first bytes, and reads tags through it.
#include "AudioDecoder.h"

#include "AudioEngine.h"
#include "fsPath.h"

#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// How far into a file without a container a FLAC frame is looked for: past a cut frame, to the next.
constexpr size_t kFlacProbeBytes = 128 * 1024;

// Reads up to `size` bytes at `offset` without moving the descriptor's own offset.
size_t readAt(int fd, qint64 offset, unsigned char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size - done, static_cast<off_t>(offset + qint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool startsWith(const unsigned char* head, size_t size, size_t at, const char* magic) {
    const size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(head + at, magic, n) == 0;
}

// FLAC's frame header checksum: CRC-8, polynomial x^8 + x^2 + x + 1.
quint8 crc8(const unsigned char* p, size_t n) {
    quint8 crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<quint8>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

struct FlacFrameHeader {
    quint64 number = 0; // frame number (fixed block size) or first sample (variable)
    quint32 layout = 0; // blocking, rate, channels and sample size bits: the same in every frame
};

// A FLAC frame header at `p` whose fields are all valid and whose checksum matches.
bool flacFrameHeaderAt(const unsigned char* p, size_t n, FlacFrameHeader& h) {
    if (n < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return false;
    const int blockCode = p[2] >> 4;
    const int rateCode = p[2] & 0x0f;
    const int channelCode = p[3] >> 4;
    const int sizeCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1))
        return false;
    // The frame or sample number, coded like UTF-8 (up to 7 bytes).
    size_t at = 4;
    const unsigned char lead = p[at++];
    int more = 0;
    quint64 number = 0;
    if (lead < 0x80) {
        number = lead;
    } else if (lead >= 0xc0 && lead < 0xfe) {
        while (lead & (0x40 >> more))
            ++more;
        number = lead & (0x3f >> more);
    } else if (lead == 0xfe) {
        more = 6;
    } else {
        return false;
    }
    for (int i = 0; i < more; ++i) {
        if (at >= n || (p[at] & 0xc0) != 0x80)
            return false;
        number = (number << 6) | (p[at++] & 0x3f);
    }
    at += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    at += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (at >= n || crc8(p, at) != p[at])
        return false;
    h.number = number;
    h.layout = (quint32(p[1]) << 16) | (quint32(rateCode) << 8) | (quint32(p[3]) & 0xfe);
    return true;
}

// An MPEG audio frame header: sync, and no reserved version, layer, bitrate or sample rate.
bool isMpegFrameHeader(const unsigned char* p, size_t n) {
    return n >= 4 && p[0] == 0xff && (p[1] & 0xe0) == 0xe0 && ((p[1] >> 3) & 3) != 1 &&
           ((p[1] >> 1) & 3) != 0 && (p[2] >> 4) != 15 && ((p[2] >> 2) & 3) != 3;
}

} // namespace

bool looksLikeFlacFrames(const unsigned char* data, size_t size) {
    // A stream cut out of another starts with a frame header; one after junk needs a second frame of the
    // same layout further on to count: two checksums matching by chance in other data is beyond belief.
    FlacFrameHeader first;
    size_t at = 0;
    for (; at + 6 <= size; ++at)
        if (flacFrameHeaderAt(data + at, size - at, first))
            break;
    if (at + 6 > size)
        return false;
    if (at == 0)
        return true;
    FlacFrameHeader next;
    for (size_t i = at + 6; i + 6 <= size; ++i)
        if (flacFrameHeaderAt(data + i, size - i, next) && next.layout == first.layout &&
            next.number > first.number)
            return true;
    return false;
}

bool isFfmpegContainer(const unsigned char* head, size_t size) {
    if (startsWith(head, size, 0, "fLaC") || startsWith(head, size, 0, "OggS"))
        return true;
    if ((startsWith(head, size, 0, "RIFF") || startsWith(head, size, 0, "RF64")) &&
        startsWith(head, size, 8, "WAVE"))
        return true;
    // MP4 and QuickTime: the first atom's type. Files from music stores start with "ftyp"; older
    // QuickTime files may start with any of the others.
    for (const char* atom : {"ftyp", "moov", "mdat", "wide", "free", "skip"})
        if (startsWith(head, size, 4, atom))
            return true;
    return false;
}

std::unique_ptr<IAudioDecoder> openAudioDecoder(int fd, int& error, DecoderOpen mode, QString* why) {
    const auto failed = [&](std::unique_ptr<IAudioDecoder> decoder, const char* reason) {
        if (!decoder && why)
            *why = error == AudioError::Memory ? QStringLiteral("out of memory") : QLatin1String(reason);
        return decoder;
    };
    // Skip ID3v2 tags (a tagged FLAC exists in the wild) to the container's own magic.
    unsigned char head[16];
    qint64 at = 0;
    size_t got = readAt(fd, at, head, sizeof head);
    for (int tags = 0; tags < 8 && got >= 10 && startsWith(head, got, 0, "ID3") &&
                       (head[6] | head[7] | head[8] | head[9]) < 0x80;
         ++tags) {
        const qint64 body =
            (qint64(head[6]) << 21) | (qint64(head[7]) << 14) | (qint64(head[8]) << 7) | head[9];
        at += 10 + body + ((head[5] & 0x10) ? 10 : 0);
        got = readAt(fd, at, head, sizeof head);
    }
    if (got == 0) {
        ::close(fd);
        error = AudioError::Format;
        return failed(nullptr, at == 0 ? "empty file" : "nothing after its tags");
    }
    if (isFfmpegContainer(head, got))
        return failed(openFfmpegDecoder(fd, error, mode),
                      "broken header, unsupported codec or no FFmpeg module (see the log's start)");
    // No container: MP3 or a bare FLAC stream, told apart by what each looks like. An MPEG frame header
    // never starts like a FLAC one (that would be the reserved layer), and libmpg123 would otherwise skip
    // through the FLAC data looking for MPEG frames. The usual MP3, starting at a frame, needs no search.
    if (isMpegFrameHeader(head, got))
        return failed(openMpg123Decoder(fd, error, mode),
                      "no decoder recognises it (no MPEG audio frames found)");
    std::vector<unsigned char> window(kFlacProbeBytes);
    window.resize(readAt(fd, at, window.data(), window.size()));
    if (looksLikeFlacFrames(window.data(), window.size()))
        return failed(openFfmpegDecoder(fd, error, mode), "broken FLAC stream or no FFmpeg module");
    return failed(openMpg123Decoder(fd, error, mode),
                  "no decoder recognises it (no MPEG audio frames found)");
}

AudioTags readAudioTags(const QString& path) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        return {};
    int error = AudioError::Ok;
    const auto decoder = openAudioDecoder(fd, error, DecoderOpen::Tags);
    return decoder ? decoder->tags() : AudioTags{};
}

namespace {

// A tag's number: "-6.20 dB", "+3.5dB", "0.98".
std::optional<double> tagNumber(QString text, bool decibels) {
    text = text.trimmed();
    if (decibels && text.endsWith(QLatin1String("db"), Qt::CaseInsensitive))
        text.chop(2);
    // Some taggers write their locale's decimal comma.
    if (!text.contains(QLatin1Char('.')))
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> trackReplayGain(const AudioTags& tags, double targetLufs) {
    const std::optional<double> db = tagNumber(tags.replayGain, true);
    // Beyond +-60 dB no tagger writes: such a value is damage, not a track.
    if (!db || std::abs(*db) > 60.0)
        return std::nullopt;
    double gain = std::pow(10.0, (*db + targetLufs + 18.0) / 20.0);
    const std::optional<double> peak = tagNumber(tags.replayPeak, false);
    if (peak && *peak > 0.0 && *peak < 100.0)
        gain = std::min(gain, 1.0 / *peak);
    return gain;
}
