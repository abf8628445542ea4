#pragma once
// The audio engine: a small channel interface the player object talks to. One real implementation
// (createDefaultAudioEngine: a decoder per stream, libmpg123 for MP3 and FFmpeg for FLAC, Ogg Vorbis,
// Opus, M4A/AAC and WAV, and SDL2 for output) and, in tests, fakes.
//
// Units: positions and lengths are signed 64-bit byte offsets into the decoded 16-bit PCM at the
// stream's own sample rate and channel count (a 90 s 44.1 kHz stereo file is 15,876,000 bytes). Byte
// positions given to the engine snap down to a whole sample frame (2 bytes per channel).
//
// Threads: every operation is called from the user-interface thread (the thread that called init).
// None of them waits for audio to be decoded or played; the engine does that on threads of its own.
//
// Handles: a stream is named by a non-zero quint32; 0 is never a stream. A freed handle is never reused
// by the same engine. Operations on handle 0 or a freed handle fail (false or -1) and set
// AudioError::Handle; position and length report -1 alike, so "position == length" also holds for
// them.
#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace AudioError {
// The code lastError() reports after each operation (Ok when it succeeded).
enum : int {
    Ok = 0,
    Memory = 1,      // out of memory
    FileOpen = 2,    // the file is missing or cannot be read
    Driver = 3,      // no usable audio driver or output device
    Handle = 4,      // handle 0 or a handle that was freed
    Format = 5,      // the file holds no audio in a supported format
    Position = 6,    // the requested position lies beyond the stream's end
    NotInit = 7,     // init has not succeeded (or release was called)
    AlreadyInit = 8, // init called twice
    NotPlaying = 9,  // pause on a stream that is not playing
    Unknown = -1
};
} // namespace AudioError

namespace AudioActivity {
// What activity() reports for a valid handle.
enum : int { Stopped = 0, Playing = 1, Paused = 3 };
} // namespace AudioActivity

// A stretch of a stream to be heard: [start, end) in bytes of the stream's own PCM.
struct AudioStretch {
    qint64 start = 0;
    qint64 end = 0;
};

class IAudioEngine {
public:
    virtual ~IAudioEngine() = default;

    // The interface revision this engine implements: high 16 bits 0x0204, low 16 bits the engine's
    // own revision. Never fails.
    virtual quint32 version() const = 0;

    // Opens the output device: `device` -1 is the default device, `frequency` the device rate in Hz
    // (the player asks for 44100; the device is stereo 16-bit), `flags` must be 0, `window` is the
    // owner window's native handle or 0 (kept for the record; SDL needs none). Returns false on
    // failure (Driver, AlreadyInit).
    virtual bool init(int device, quint32 frequency, quint32 flags, quintptr window) = 0;

    // Stops and frees every stream and closes the device. Safe to call when not initialised.
    virtual void release() = 0;

    // The code of the most recent operation (an AudioError value).
    virtual int lastError() const = 0;

    // Why the most recent init or openFile failed, in the words of whoever found it: the sound system's
    // own text for Driver, the file system's for FileOpen, the decoders' for Format. Empty when it
    // succeeded or nobody said. User-interface thread.
    virtual QString lastErrorText() const { return {}; }

    // False while the output device has gone away (the sound server restarted, a USB device was
    // unplugged) and no other could be opened yet; the engine keeps trying on its own. Meanwhile the
    // streams keep their state and nothing plays, so positions stand still. Never blocks.
    virtual bool deviceReady() const { return true; }

    // Opens an audio file (MP3, FLAC, Ogg Vorbis, Opus, M4A/AAC, WAV; the decoder is picked by the
    // content, not the name) as a stopped stream at position 0 and works out its exact length; costs
    // at most a scan of an MP3's frame headers, never a decode of the whole file. Only a regular file
    // opens (a pipe or device named like a track is FileOpen, found without blocking). Returns the new
    // handle, or 0 on failure (NotInit, FileOpen, Format, Memory).
    virtual quint32 openFile(const QString& path) = 0;

    // Stops and frees a stream; its handle becomes invalid. False for an invalid handle.
    virtual bool freeStream(quint32 handle) = 0;

    // Starts or resumes playing. With `restart` false it continues from the current position (also
    // after stop and pause); with `restart` true it starts from 0. False for an invalid handle.
    virtual bool play(quint32 handle, bool restart) = 0;

    // Pauses a playing stream, keeping its position. False for an invalid handle or a stream that is
    // not playing (NotPlaying).
    virtual bool pause(quint32 handle) = 0;

    // Stops a stream, keeping its position. False for an invalid handle.
    virtual bool stop(quint32 handle) = 0;

    // AudioActivity::Stopped, Playing or Paused; Stopped (with Handle set) for an invalid handle. A
    // stream that has played to its end is Stopped.
    virtual int activity(quint32 handle) const = 0;

    // The byte position of the audio handed to the output device (a multiple of the frame size);
    // equals length() once the stream has played to its end. -1 for an invalid handle.
    virtual qint64 position(quint32 handle) const = 0;

    // Moves the stream to `bytes`, snapped down to a whole frame; a negative value goes to 0. A
    // position equal to the length is the end. False for an invalid handle or a position beyond the
    // end (Position), which leaves the position as it was.
    virtual bool setPosition(quint32 handle, qint64 bytes) = 0;

    // The stream's length in bytes: exact from the start; should the file's real end differ, the
    // real one once the end has been played. -1 for an invalid handle.
    virtual qint64 length(quint32 handle) const = 0;

    // Seconds to bytes at the stream's format, snapped down to a whole frame. -1 for an invalid handle.
    virtual qint64 secondsToBytes(quint32 handle, double seconds) const = 0;

    // Bytes to seconds at the stream's format. -1 for an invalid handle.
    virtual double bytesToSeconds(quint32 handle, qint64 bytes) const = 0;

    // The stream's own gain (loudness matching), a linear factor applied where the stream is resampled,
    // before the volume: 1.0 as decoded. Set before the stream's first sample is decoded, it holds from
    // that sample; set later, the gain glides there over about 2 s of the audio decoded next, never in one
    // jump (audio already decoded ahead, up to about 2 s, keeps the gain it had). False for an invalid
    // handle or a value that is not a finite number >= 0 (Position); engines without the stage accept
    // only 1.0.
    virtual bool setGain(quint32 handle, double linear) { return handle != 0 && linear == 1.0; }

    // Plays the stream as `stretches` only (ascending, apart, within the length, snapped down to whole
    // frames), each faded in and out over
    // `fadeSeconds` (at most half the stretch), going from the end of one straight to the start of the next;
    // after the last one the stream ends as at its natural end (Stopped, position == length). The jumps and
    // fades are made on the decoder thread, in the samples, so they are heard where they belong however far
    // ahead it decodes. Set before play, the first sample heard is the first stretch's. Set on a stream
    // already under way, the audio queued ahead is cut a short fade after the position and the new list
    // goes on from there; an empty list then lets the stream play on to its end, undisturbed where it played
    // plainly. setPosition and play(restart) drop the stretches. False for an invalid handle or a list out of
    // order or beyond the length (Position). Engines without it accept only an empty list.
    virtual bool setStretches(quint32 handle, const std::vector<AudioStretch>& stretches,
                              double fadeSeconds) {
        (void)fadeSeconds;
        return handle != 0 && stretches.empty();
    }

    // Loudness matching for a stream whose full measurement is not ready yet: until setGain gives its
    // gain, the stream plays at `targetLufs` by its ReplayGain track tags (lowered where the tagged peak
    // would clip) or, without usable tags, by the loudness of its first few seconds from where play
    // starts, measured on the decoder thread before the first of them is queued. Call before play. False
    // for an invalid handle (Handle) or a stream already started (Unknown); engines without it answer
    // false and the stream plays at its gain.
    virtual bool matchLoudness(quint32 handle, double targetLufs) {
        Q_UNUSED(handle);
        Q_UNUSED(targetLufs);
        return false;
    }

    // The output volume, a linear factor on every sample handed to the device (after any other gain):
    // 1.0 as decoded, 0.0 silent; values outside 0..1 are clamped. Takes effect within one device
    // buffer, also while playing; kept across init and release. Never fails.
    virtual void setVolume(double volume) = 0;
    virtual double volume() const = 0;
};

// The real engine (libmpg123 and FFmpeg decoders, SDL2 output), not yet initialised.
std::unique_ptr<IAudioEngine> createDefaultAudioEngine();
