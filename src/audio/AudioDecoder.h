#pragma once
// The decoder seam under the audio engine: one small interface, two implementations (libmpg123 for MP3,
// FFmpeg for FLAC, Ogg Vorbis, Opus, M4A/AAC and WAV), picked by the file's content, not its name.
//
// A decoder turns one open file into 16-bit interleaved PCM at a fixed rate and channel count (1 or 2)
// and knows the stream's exact length in sample frames. It is not thread-safe: the engine opens it on
// the user-interface thread and, once the stream is published, only its decoder thread calls it.
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// Title, artist and album as the file's own tags give them (ID3, Vorbis comments, MP4 atoms); empty
// when absent. The ReplayGain track gain and peak are the tags' texts as they stand ("-6.20 dB",
// "0.98"): trackReplayGain reads them.
struct AudioTags {
    QString title;
    QString artist;
    QString album;
    QString replayGain; // REPLAYGAIN_TRACK_GAIN (ID3v2 TXXX, Vorbis comment, APE or MP4 freeform)
    QString replayPeak; // REPLAYGAIN_TRACK_PEAK
};

// The linear gain that the ReplayGain track tags give for a track to play at `targetLufs` (ReplayGain 2.0
// counts from -18 LUFS), lowered so that the tagged peak stays below full scale; nullopt when there is no
// gain tag or its text is no plausible number of dB. A peak tag that does not read is left out.
std::optional<double> trackReplayGain(const AudioTags& tags, double targetLufs = -18.0);

class IAudioDecoder {
public:
    virtual ~IAudioDecoder() = default;

    // Fixed at open: sample rate in Hz, channels (1 or 2), and the length in frames, exact where the
    // format records it (FLAC's sample count, Ogg's last granule, MP4's edit list, MP3's LAME header or
    // a frame-header scan). A damaged file may end earlier. The FFmpeg decoder goes past this length
    // only for FLAC, whose header may understate it or not record it (an estimate then); libmpg123 may,
    // when an MP3's header understates it. The engine then takes the real end.
    long rate() const { return rate_; }
    int channels() const { return channels_; }
    qint64 frames() const { return frames_; }
    int frameBytes() const { return 2 * channels_; }

    // Decodes up to `maxBytes` (a multiple of frameBytes) into `out`; `got` is what was written, in
    // whole frames, possibly 0. Returns false at the end of the stream or at damage it cannot get past
    // (`got` is still valid then), true while more may follow.
    virtual bool read(unsigned char* out, size_t maxBytes, size_t& got) = 0;

    // Moves to `frame` (0 <= frame <= frames()); returns the frame the next read starts at, or -1 when
    // the file cannot be moved in, which ends the stream.
    virtual qint64 seek(qint64 frame) = 0;

    virtual AudioTags tags() const = 0;

protected:
    long rate_ = 0;
    int channels_ = 0;
    qint64 frames_ = 0;
};

enum class DecoderOpen {
    Play, // the exact length is worked out (may scan the MP3 frame headers)
    Tags  // only the tags are wanted: no scan
};

// Opens a decoder on `fd` (a regular file open for reading, at any offset). The decoder owns the
// descriptor from here on, also when the open fails: it is closed either way. Returns null with `error`
// set to an AudioError code (Format: nothing decodable; Memory) and, when `why` is given, a short reason
// for a log line.
std::unique_ptr<IAudioDecoder> openAudioDecoder(int fd, int& error, DecoderOpen mode = DecoderOpen::Play,
                                                QString* why = nullptr);
// The two implementations, for tests and fuzz targets that aim at one of them.
std::unique_ptr<IAudioDecoder> openMpg123Decoder(int fd, int& error, DecoderOpen mode = DecoderOpen::Play);
std::unique_ptr<IAudioDecoder> openFfmpegDecoder(int fd, int& error, DecoderOpen mode = DecoderOpen::Play);

// True when the first bytes of a file (after any ID3v2 tags) name a FLAC, Ogg, RIFF/WAVE or MP4
// container, which FFmpeg decodes; anything else goes to libmpg123.
bool isFfmpegContainer(const unsigned char* head, size_t size);

// True when `data` (the start of a file that is no container) holds a bare FLAC stream: it starts with
// a FLAC frame header, or two of the same stream follow some junk.
bool looksLikeFlacFrames(const unsigned char* data, size_t size);

// The tags of the file at `path` (opened as a regular file, never blocking); empty ones for a file that
// does not open. Costs one open of the file, no decoding; any thread.
AudioTags readAudioTags(const QString& path);
