// The audio engine: a decoder per stream (AudioDecoder.h: libmpg123 for MP3, FFmpeg for the other
// formats, picked by content) and SDL2 for output.
//
// Threads:
// - the user-interface thread makes every IAudioEngine call. openFile opens and measures the file
//   (format, exact length; for MP3 at most a frame-header scan) before the stream is published;
//   after that the UI thread only changes flags and counters.
// - the decoder thread (one per engine, from init to release) alone touches a published stream's
//   decoder and its ResampleStage: from a stream's first play on, it decodes, resamples to the
//   device rate and format (a stream already in that format is decoded straight into its blocks)
//   and queues the result as blocks, keeping the stream 1 to 2 s ahead of the device, and carries
//   out seeks. A stream given stretches (setStretches) is decoded only there: the decoder thread jumps
//   from the end of one to the start of the next and fades each in and out as it resamples.
//   A stream matched for loudness before its measurement (matchLoudness) has its first seconds decoded
//   and measured in one step, so that its gain is known before any of them is queued.
// - SDL's audio thread runs the device callback: it hands queued blocks to the device, mixing the
//   playing streams, and advances each stream's position by what it handed over.
// - the decoder thread also watches the device: one that SDL reports gone (the sound server restarted,
//   a USB or Bluetooth device unplugged) or whose callback stopped coming is closed, and the default
//   device is opened again, once a second until that works. Meanwhile nothing is handed over, so the
//   positions stand still; deviceReady() tells the player.
// One mutex guards the stream table and every stream's queue, state and counters. It is held only for
// memory work, never across file I/O, decoding or conversion, so the callback never waits on the disk
// and the UI thread never waits on the decoder.
//
// Buffers: the decoder thread allocates the blocks and frees the ones the callback has used; the
// callback only reads blocks and marks them used. A stream (decoder handle, resampler, blocks) is
// destroyed by whichever of the UI and decoder threads drops the last reference, outside the mutex;
// the callback never holds a reference.
#include "AudioEngine.h"

#include "AudioDecoder.h"
#include "ResampleStage.h"
#include "fsPath.h"
#include "trackAnalysis.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr quint32 kEngineVersion = 0x02040001;
constexpr int kDeviceChannels = 2;
constexpr Uint16 kDeviceSamples = 2048;      // frames per device callback: about 46 ms at 44.1 kHz
constexpr double kAheadSeconds = 2.0;        // how far the decoder keeps each stream ahead of the device; it
                                             // wakes when a stream falls below half of that and fills it up:
                                             // a wake-up a second, each with a second's worth of decoding
constexpr size_t kChunkBytes = 8 * 1152 * 4; // one decode step: eight MPEG frames of 16-bit stereo, or
                                             // about 0.2 s of any format
constexpr int kMaxEmptyReads = 64;           // reads without output before a stream counts as ended
constexpr double kReplanLead = 0.25; // seconds of queued audio kept when new stretches start under way: the
                                     // decoder's time to seek and decode them (a late one is heard only as
                                     // more silence after the fade out)
constexpr double kMeasureSeconds = 3.0; // the start measured for a stream started before its analysis:
                                        // long enough for R128's 400 ms blocks to settle on the level
using Clock = std::chrono::steady_clock;
constexpr auto kWatchPeriod = std::chrono::milliseconds(200); // how often the device is looked at
constexpr auto kSilentCallback = std::chrono::seconds(3);     // a callback this late means a dead device
constexpr auto kReopenPeriod = std::chrono::seconds(1);       // between tries to open a device again

// Decoded audio in the device's format, with the stretch of the source it came from.
struct Block {
    std::vector<qint16> pcm;
    qint64 srcStart = 0; // source byte position of the first sample
    qint64 srcBytes = 0; // source bytes it stands for
    size_t used = 0;     // samples already handed to the device
    int stretch = -1;    // the stretch it belongs to, -1 for plain play
    bool shaped = false; // a fade lowered some of it
};

struct Stream {
    Stream(std::unique_ptr<IAudioDecoder> decoder, std::unique_ptr<ResampleStage> resampler)
        : dec(std::move(decoder)), stage(std::move(resampler)) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Fixed at open (the decoder closes its file).
    const std::unique_ptr<IAudioDecoder> dec;
    const std::unique_ptr<ResampleStage> stage;
    AudioTags tags; // read at open, before the decoder belongs to the decoder thread
    long rate = 0;
    int channels = 0;
    int frameBytes = 0;
    int deviceRate = 44100;

    // Guarded by the engine's mutex.
    int state = AudioActivity::Stopped;
    qint64 position = 0;
    qint64 length = 0;
    std::deque<Block> queue;
    size_t usedBlocks = 0;    // blocks at the front of the queue that the device has had in full
    size_t queuedSamples = 0; // samples in the queue not yet handed to the device
    bool eofQueued = false;   // the queue ends with the end of the stream
    bool started = false;     // play has been called once: only then is it worth decoding
    bool filling = false;     // below half of the lead and not yet topped up
    qint64 endPos = 0;        // source byte position of that end
    bool seekPending = false;
    qint64 seekFrame = 0;
    double gain = 1.0;
    bool measureStart = false; // the gain comes from the first seconds decoded (matchLoudness)
    double measureTarget = -18.0;
    quint64 gainSerial = 0; // bumped by each setGain: a measurement made meanwhile gives way to it
    quint64 generation = 0; // bumped by each seek: blocks decoded before it are dropped
    bool freed = false;
    std::vector<AudioStretch> stretches; // what is to be heard; empty: all of it
    double fadeSeconds = 0.0;
    quint64 planSerial = 0; // bumped by each change of the stretches; comes with a seek

    // Decoder thread only.
    qint64 decodePos = 0;  // source bytes decoded so far
    qint64 blockStart = 0; // source position where the next block starts
    int emptyReads = 0;
    quint64 planSeen = 0;
    std::vector<AudioStretch> plan; // the stretches as last taken
    double planFade = 0.0;
    int stretchAt = -1;       // the stretch being decoded, -1: none
    bool stretchDone = false; // its end has been decoded
    bool heard = false;       // samples have gone out: from then on a new gain glides

    qint64 snap(qint64 bytes) const { return bytes - bytes % frameBytes; }
};

// Adds `n` samples into `dst`, saturating.
void mixInto(qint16* dst, const qint16* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const int v = int(dst[i]) + int(src[i]);
        dst[i] = static_cast<qint16>(std::clamp(v, -32768, 32767));
    }
}

class Mpg123SdlEngine final : public IAudioEngine {
public:
    Mpg123SdlEngine() = default;
    ~Mpg123SdlEngine() override { release(); }

    quint32 version() const override {
        lastErr = AudioError::Ok;
        return kEngineVersion;
    }

    bool init(int device, quint32 frequency, quint32 /*flags*/, quintptr /*window*/) override {
        errText.clear();
        if (initialised)
            return fail(AudioError::AlreadyInit);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return failDriver();
        const char* name = nullptr;
        if (device >= 0) {
            name = SDL_GetAudioDeviceName(device, 0);
            if (!name) {
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
                return failDriver();
            }
        }
        deviceRate = frequency > 0 ? static_cast<int>(frequency) : 44100;
        const SDL_AudioDeviceID id = openDevice(name);
        if (id == 0) {
            const bool failed = failDriver();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return failed;
        }
        aheadSamples = static_cast<size_t>(kAheadSeconds * deviceRate) * kDeviceChannels;
        {
            std::lock_guard lock(mutex);
            quit = false;
        }
        deviceId = id;
        ready = true;
        decoder = std::thread([this] { decoderLoop(); });
        initialised = true;
        lastErr = AudioError::Ok;
        return true;
    }

    void release() override {
        if (!initialised) {
            lastErr = AudioError::NotInit;
            return;
        }
        initialised = false;
        // The decoder thread first: it may be opening the device again.
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        decoder.join();
        if (deviceId != 0)
            SDL_CloseAudioDevice(deviceId); // returns once the callback has finished for good
        deviceId = 0;
        std::map<quint32, std::shared_ptr<Stream>> gone;
        {
            std::lock_guard lock(mutex);
            gone.swap(streams);
        }
        gone.clear();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        lastErr = AudioError::Ok;
    }

    int lastError() const override { return lastErr; }
    QString lastErrorText() const override { return errText; }
    bool deviceReady() const override { return ready.load(); }

    quint32 openFile(const QString& path) override {
        errText.clear();
        if (!initialised)
            return failHandle(AudioError::NotInit);
        // Only a regular file, opened without blocking: a pipe named like a track does not open.
        const int fd = openRegularFile(path);
        if (fd < 0) {
            errText = QString::fromLocal8Bit(std::strerror(errno));
            return failHandle(errno == ENOMEM ? AudioError::Memory : AudioError::FileOpen);
        }
        int err = AudioError::Ok;
        std::unique_ptr<IAudioDecoder> dec = openAudioDecoder(fd, err, DecoderOpen::Play, &errText);
        if (!dec)
            return failHandle(err);
        const long rate = dec->rate();
        const int channels = dec->channels();
        const qint64 frames = dec->frames();

        auto stage = std::make_unique<ResampleStage>(rate, channels, deviceRate);
        if (!stage->ok()) {
            errText = QStringLiteral("sample rate %1 Hz cannot be played").arg(rate);
            return failHandle(AudioError::Format);
        }
        auto s = std::make_shared<Stream>(std::move(dec), std::move(stage));
        s->tags = s->dec->tags();
        s->rate = rate;
        s->channels = channels;
        s->frameBytes = 2 * channels;
        s->length = static_cast<qint64>(frames) * s->frameBytes;
        s->deviceRate = deviceRate;

        quint32 handle = 0;
        {
            std::lock_guard lock(mutex);
            handle = nextHandle++;
            if (nextHandle == 0)
                nextHandle = 1;
            streams.emplace(handle, std::move(s));
        }
        lastErr = AudioError::Ok;
        return handle;
    }

    bool freeStream(quint32 handle) override {
        std::shared_ptr<Stream> s;
        {
            std::lock_guard lock(mutex);
            const auto it = streams.find(handle);
            if (it == streams.end())
                return fail(AudioError::Handle);
            s = std::move(it->second);
            streams.erase(it);
            s->freed = true;
            s->state = AudioActivity::Stopped;
        }
        s.reset(); // closes the file here unless the decoder is busy with it
        lastErr = AudioError::Ok;
        return true;
    }

    bool play(quint32 handle, bool restart) override {
        std::deque<Block> dropped;
        {
            std::lock_guard lock(mutex);
            Stream* s = find(handle);
            if (!s)
                return fail(AudioError::Handle);
            if (restart)
                requestSeek(*s, 0, dropped);
            s->state = AudioActivity::Playing;
            if (!s->started)
                s->started = s->filling = true;
        }
        wake.notify_all();
        lastErr = AudioError::Ok;
        return true;
    }

    bool pause(quint32 handle) override {
        std::lock_guard lock(mutex);
        Stream* s = find(handle);
        if (!s)
            return fail(AudioError::Handle);
        if (s->state != AudioActivity::Playing)
            return fail(AudioError::NotPlaying);
        s->state = AudioActivity::Paused;
        lastErr = AudioError::Ok;
        return true;
    }

    bool stop(quint32 handle) override {
        std::lock_guard lock(mutex);
        Stream* s = find(handle);
        if (!s)
            return fail(AudioError::Handle);
        s->state = AudioActivity::Stopped;
        lastErr = AudioError::Ok;
        return true;
    }

    int activity(quint32 handle) const override {
        std::lock_guard lock(mutex);
        const Stream* s = find(handle);
        if (!s) {
            lastErr = AudioError::Handle;
            return AudioActivity::Stopped;
        }
        lastErr = AudioError::Ok;
        return s->state;
    }

    qint64 position(quint32 handle) const override {
        std::lock_guard lock(mutex);
        const Stream* s = find(handle);
        if (!s) {
            lastErr = AudioError::Handle;
            return -1;
        }
        lastErr = AudioError::Ok;
        return s->position;
    }

    bool setPosition(quint32 handle, qint64 bytes) override {
        std::deque<Block> dropped;
        {
            std::lock_guard lock(mutex);
            Stream* s = find(handle);
            if (!s)
                return fail(AudioError::Handle);
            const qint64 target = s->snap(std::max<qint64>(bytes, 0));
            if (target > s->length)
                return fail(AudioError::Position);
            requestSeek(*s, target, dropped);
        }
        wake.notify_all();
        lastErr = AudioError::Ok;
        return true;
    }

    qint64 length(quint32 handle) const override {
        std::lock_guard lock(mutex);
        const Stream* s = find(handle);
        if (!s) {
            lastErr = AudioError::Handle;
            return -1;
        }
        lastErr = AudioError::Ok;
        return s->length;
    }

    qint64 secondsToBytes(quint32 handle, double seconds) const override {
        std::lock_guard lock(mutex);
        const Stream* s = find(handle);
        if (!s) {
            lastErr = AudioError::Handle;
            return -1;
        }
        lastErr = AudioError::Ok;
        // The epsilon keeps a whole number of seconds from landing one frame short.
        const double frames = std::floor(seconds * static_cast<double>(s->rate) + 1e-6);
        return static_cast<qint64>(frames) * s->frameBytes;
    }

    double bytesToSeconds(quint32 handle, qint64 bytes) const override {
        std::lock_guard lock(mutex);
        const Stream* s = find(handle);
        if (!s) {
            lastErr = AudioError::Handle;
            return -1.0;
        }
        lastErr = AudioError::Ok;
        return static_cast<double>(bytes) / (static_cast<double>(s->rate) * s->frameBytes);
    }

    void setVolume(double v) override {
        // NaN, which may come over the bus, counts as silence.
        outputVolume.store(v >= 1.0 ? 1.0 : v > 0.0 ? v : 0.0, std::memory_order_relaxed);
    }
    double volume() const override { return outputVolume.load(std::memory_order_relaxed); }

    bool setGain(quint32 handle, double linear) override {
        std::lock_guard lock(mutex);
        Stream* s = find(handle);
        if (!s)
            return fail(AudioError::Handle);
        if (!std::isfinite(linear) || linear < 0.0)
            return fail(AudioError::Position);
        s->gain = linear;
        s->measureStart = false;
        ++s->gainSerial;
        lastErr = AudioError::Ok;
        return true;
    }

    bool matchLoudness(quint32 handle, double targetLufs) override {
        std::lock_guard lock(mutex);
        Stream* s = find(handle);
        if (!s)
            return fail(AudioError::Handle);
        if (s->started || !std::isfinite(targetLufs))
            return fail(AudioError::Unknown);
        // Tags cost nothing now; a measurement costs a few seconds' decoding, made when play starts.
        if (const std::optional<double> tagged = trackReplayGain(s->tags, targetLufs)) {
            s->gain = *tagged;
        } else {
            s->measureStart = true;
            s->measureTarget = targetLufs;
        }
        ++s->gainSerial;
        lastErr = AudioError::Ok;
        return true;
    }

    bool setStretches(quint32 handle, const std::vector<AudioStretch>& list, double fadeSeconds) override {
        std::deque<Block> dropped;
        {
            std::lock_guard lock(mutex);
            Stream* s = find(handle);
            if (!s)
                return fail(AudioError::Handle);
            // On whole frames, as every position.
            std::vector<AudioStretch> snapped;
            qint64 from = 0;
            for (const AudioStretch& st : list) {
                snapped.push_back({s->snap(st.start), s->snap(st.end)});
                if (st.start < from || snapped.back().end <= snapped.back().start || st.end > s->length)
                    return fail(AudioError::Position);
                from = st.end;
            }
            if (!std::isfinite(fadeSeconds) || fadeSeconds < 0.0)
                return fail(AudioError::Position);
            if (!snapped.empty() || !s->stretches.empty())
                replan(*s, snapped, fadeSeconds, dropped);
        }
        wake.notify_all();
        lastErr = AudioError::Ok;
        return true;
    }

private:
    bool fail(int code) const {
        lastErr = code;
        return false;
    }
    // The sound system's own words for what went wrong.
    bool failDriver() {
        errText = QString::fromUtf8(SDL_GetError()).trimmed();
        return fail(AudioError::Driver);
    }
    quint32 failHandle(int code) {
        lastErr = code;
        return 0;
    }

    // Callers hold the mutex.
    Stream* find(quint32 handle) const {
        const auto it = streams.find(handle);
        return it == streams.end() ? nullptr : it->second.get();
    }

    // Drops what is queued and asks the decoder to continue at `target`; the position reads `target`
    // at once. The caller holds the mutex and frees `dropped` after letting go of it.
    static void requestSeek(Stream& s, qint64 target, std::deque<Block>& dropped) {
        if (!s.stretches.empty()) {
            s.stretches.clear(); // a seek ends them: the stream plays on from there
            ++s.planSerial;
        }
        dropped.swap(s.queue);
        s.usedBlocks = 0;
        s.queuedSamples = 0;
        s.eofQueued = false;
        s.seekPending = true;
        s.seekFrame = target / s.frameBytes;
        s.position = target;
        s.filling = true;
        ++s.generation;
    }

    // New stretches for a stream, from where it is. What is queued ahead is kept for a short lead, or, when
    // the list is emptied, as far as it is the plain audio of the stretch playing (it then goes on without a
    // seam, whatever the decoder's delay); the rest is dropped, and the decoder goes on at the end of what
    // was kept. Kept audio that the new plan does not continue as it is fades out, and the plan then starts
    // with a fade in. The caller holds the mutex and frees `dropped` after letting go of it.
    void replan(Stream& s, const std::vector<AudioStretch>& list, double fade, std::deque<Block>& dropped) {
        const size_t lead =
            list.empty() ? SIZE_MAX
                         : static_cast<size_t>(std::max(kReplanLead, fade) * deviceRate) * kDeviceChannels;
        const int playing = s.usedBlocks < s.queue.size() ? s.queue[s.usedBlocks].stretch : -1;
        size_t keep = s.usedBlocks;
        size_t kept = 0;
        bool plain = true;
        while (keep < s.queue.size() && kept < lead) {
            const Block& b = s.queue[keep];
            if (list.empty() && keep > s.usedBlocks && (b.shaped || b.stretch != playing))
                break;
            plain = plain && !b.shaped;
            kept += b.pcm.size() - b.used;
            ++keep;
        }
        const qint64 at =
            keep > s.usedBlocks ? s.queue[keep - 1].srcStart + s.queue[keep - 1].srcBytes : s.position;
        while (s.queue.size() > keep) {
            s.queuedSamples -= s.queue.back().pcm.size() - s.queue.back().used;
            dropped.push_front(std::move(s.queue.back()));
            s.queue.pop_back();
        }
        s.stretches = list;
        if (!list.empty() || !plain) {
            fadeOutQueued(s, static_cast<size_t>(std::max(fade, 0.05) * deviceRate));
            if (list.empty() && at < s.length)
                s.stretches = {{at, s.length}}; // the rest of the track, faded in after the dip
        }
        s.fadeSeconds = fade;
        ++s.planSerial;
        s.eofQueued = false;
        s.seekPending = true;
        s.seekFrame = at / s.frameBytes;
        s.filling = true;
        ++s.generation;
    }

    // Lowers the last `frames` frames still to be handed over to silence. The caller holds the mutex.
    static void fadeOutQueued(Stream& s, size_t frames) {
        size_t left = 0;
        for (size_t i = s.usedBlocks; i < s.queue.size(); ++i)
            left += (s.queue[i].pcm.size() - s.queue[i].used) / kDeviceChannels;
        const size_t n = std::min(frames, left);
        size_t k = 0; // frames from the end
        for (size_t i = s.queue.size(); i-- > s.usedBlocks && k < n;) {
            Block& b = s.queue[i];
            for (size_t f = b.pcm.size() / kDeviceChannels; f-- > b.used / kDeviceChannels && k < n; ++k) {
                const double g = fadeCurve((k + 0.5) / double(n));
                for (int c = 0; c < kDeviceChannels; ++c) {
                    qint16& v = b.pcm[f * kDeviceChannels + c];
                    v = static_cast<qint16>(std::lrint(v * g));
                }
            }
            b.shaped = true;
        }
    }

    // Opens the device (null `name`: the default one) at the engine's rate, S16 stereo, and starts it. No
    // allowed changes: SDL adapts to the hardware itself, so our side is always the same. 0 on failure.
    SDL_AudioDeviceID openDevice(const char* name) {
        SDL_AudioSpec want{};
        want.freq = deviceRate;
        want.format = AUDIO_S16SYS;
        want.channels = kDeviceChannels;
        want.samples = kDeviceSamples;
        want.callback = &Mpg123SdlEngine::audioCallback;
        want.userdata = this;
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (id != 0)
            SDL_PauseAudioDevice(id, 0);
        return id;
    }

    // Decoder thread, without the mutex: closes a device that has gone away and opens the default one
    // again, at most once per kReopenPeriod.
    void watchDevice() {
        const auto now = Clock::now();
        if (now < nextWatch)
            return;
        nextWatch = now + kWatchPeriod;
        const unsigned beats = heartbeat.load();
        if (beats != lastBeats) {
            lastBeats = beats;
            lastBeatAt = now;
        }
        if (deviceId != 0 && SDL_GetAudioDeviceStatus(deviceId) == SDL_AUDIO_PLAYING &&
            now - lastBeatAt < kSilentCallback)
            return;
        if (deviceId != 0) {
            ready = false;
            SDL_CloseAudioDevice(deviceId);
            deviceId = 0;
        }
        if (now < nextReopen)
            return;
        nextReopen = now + kReopenPeriod;
        // A fresh start of SDL's audio: its connection to a sound server that restarted is dead for good.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return;
        deviceId = openDevice(nullptr);
        if (deviceId != 0) {
            lastBeatAt = Clock::now();
            ready = true;
        }
    }

    static void audioCallback(void* userdata, Uint8* out, int len) {
        static_cast<Mpg123SdlEngine*>(userdata)->fillDevice(reinterpret_cast<qint16*>(out),
                                                            static_cast<size_t>(len) / sizeof(qint16));
    }

    // SDL's audio thread.
    void fillDevice(qint16* out, size_t total) {
        heartbeat.fetch_add(1, std::memory_order_relaxed);
        bool hungry = false;
        bool mixing = false; // a stream before this one has put samples into `out`
        {
            std::lock_guard lock(mutex);
            for (auto& entry : streams) {
                Stream& s = *entry.second;
                if (s.state != AudioActivity::Playing)
                    continue;
                size_t done = 0;
                while (done < total) {
                    if (s.usedBlocks < s.queue.size()) {
                        Block& b = s.queue[s.usedBlocks];
                        const size_t n = std::min(total - done, b.pcm.size() - b.used);
                        // Into silence, mixing is copying; one stream playing is the common case.
                        if (mixing)
                            mixInto(out + done, b.pcm.data() + b.used, n);
                        else
                            std::memcpy(out + done, b.pcm.data() + b.used, n * sizeof(qint16));
                        b.used += n;
                        done += n;
                        s.queuedSamples -= n;
                        if (b.used == b.pcm.size()) {
                            ++s.usedBlocks;
                            s.position = b.srcStart + b.srcBytes;
                        } else {
                            s.position = b.srcStart + s.snap(b.srcBytes * static_cast<qint64>(b.used) /
                                                             static_cast<qint64>(b.pcm.size()));
                        }
                    } else if (s.eofQueued) {
                        // Everything has been handed over: this is the real end, whatever the header said.
                        s.position = s.endPos;
                        s.length = s.endPos;
                        s.state = AudioActivity::Stopped;
                        break;
                    } else {
                        break; // the decoder is behind (just after a seek): silence for the rest
                    }
                }
                if (!mixing && done > 0) {
                    // The first stream heard: the rest of the buffer becomes silence to mix the others into.
                    std::memset(out + done, 0, (total - done) * sizeof(qint16));
                    mixing = true;
                }
                if (!s.eofQueued && !s.filling && s.queuedSamples < aheadSamples / 2)
                    hungry = s.filling = true;
            }
        }
        if (!mixing)
            std::memset(out, 0, total * sizeof(qint16));
        else
            applyVolume(out, total);
        if (hungry)
            wake.notify_one();
    }

    // The user's volume, last of all, on what goes to the device; outside the lock, as it reads only `out`.
    void applyVolume(qint16* out, size_t total) const {
        const double v = outputVolume.load(std::memory_order_relaxed);
        if (v >= 1.0)
            return;
        for (size_t i = 0; i < total; ++i)
            out[i] = static_cast<qint16>(std::lrint(out[i] * v));
    }

    bool needsWork(const Stream& s) const {
        return s.started && (s.seekPending || (!s.eofQueued && s.filling));
    }

    // The decoder thread.
    void decoderLoop() {
        std::vector<unsigned char> src(kChunkBytes);
        std::unique_lock lock(mutex);
        lastBeatAt = Clock::now();
        while (!quit) {
            lock.unlock();
            watchDevice();
            lock.lock();
            if (quit)
                break;
            std::shared_ptr<Stream> s;
            for (auto& entry : streams) {
                Stream& c = *entry.second;
                if (needsWork(c) && (!s || c.seekPending || c.queuedSamples < s->queuedSamples))
                    s = entry.second;
            }
            if (!s) {
                wake.wait_for(lock, kWatchPeriod);
                continue;
            }
            std::deque<Block> spent;
            for (size_t i = 0; i < s->usedBlocks; ++i) {
                spent.push_back(std::move(s->queue.front()));
                s->queue.pop_front();
            }
            s->usedBlocks = 0;
            const bool seek = s->seekPending;
            const qint64 seekFrame = s->seekFrame;
            s->seekPending = false;
            const quint64 generation = s->generation;
            const double gain = s->gain;
            if (s->planSeen != s->planSerial) {
                s->planSeen = s->planSerial;
                s->plan = s->stretches;
                s->planFade = s->fadeSeconds;
                s->stretchAt = -1;
                s->stretchDone = false;
            }
            const quint64 gainSerial = s->gainSerial;
            std::optional<double> measureTarget;
            if (s->measureStart)
                measureTarget = s->measureTarget;
            lock.unlock();

            spent.clear();
            Block block;
            bool eof = false;
            bool planEnded = false;
            s->stage->setGain(gain, s->heard);
            const std::optional<double> measured =
                decodeStep(*s, seek, seekFrame, src, block, eof, planEnded, measureTarget);
            s->heard = s->heard || !block.pcm.empty();

            lock.lock();
            if (measured && s->gainSerial == gainSerial) {
                s->gain = *measured;
                s->measureStart = false;
            }
            if (s->generation == generation && !s->freed) {
                if (!block.pcm.empty()) {
                    s->queuedSamples += block.pcm.size();
                    s->queue.push_back(std::move(block));
                }
                if (s->queuedSamples >= aheadSamples)
                    s->filling = false;
                if (eof) {
                    s->eofQueued = true;
                    // After the last stretch the stream ends where a stream ends: at its length.
                    s->endPos = planEnded ? s->length : s->decodePos;
                }
            }
            // A freed stream is destroyed here, outside the mutex.
            lock.unlock();
            s.reset();
            block.pcm.clear();
            lock.lock();
        }
        lock.unlock();
        // SDL keeps its error text per thread; a thread it did not start must hand that back itself.
        SDL_TLSCleanup();
    }

    // Decoder thread, without the mutex: where the stretches go next. After a seek (which comes with each new
    // plan) the first stretch that ends beyond it, from there; after a stretch's end, the next one. False
    // when none is left: the stream ends.
    static bool nextStretch(Stream& s, bool& seek, qint64& seekFrame) {
        qint64 from = 0;
        if (seek)
            from = seekFrame * s.frameBytes;
        else if (s.stretchDone)
            from = s.plan[static_cast<size_t>(s.stretchAt)].end;
        else
            return true; // within one
        const auto it =
            std::find_if(s.plan.begin(), s.plan.end(), [&](const AudioStretch& st) { return st.end > from; });
        if (it == s.plan.end())
            return false;
        s.stretchAt = static_cast<int>(it - s.plan.begin());
        s.stretchDone = false;
        seek = true;
        seekFrame = std::max(from, it->start) / s.frameBytes;
        return true;
    }

    // Decoder thread, without the mutex: reads from the decoder into `into` until it is full or the stream
    // ends, counting what it reads. Returns the bytes read.
    static size_t readFully(Stream& s, unsigned char* into, size_t bytes, bool& eof) {
        size_t have = 0;
        while (have < bytes && !eof) {
            size_t got = 0;
            const bool more = s.dec->read(into + have, std::min(bytes - have, kChunkBytes), got);
            have += got;
            s.decodePos += static_cast<qint64>(got);
            if (got > 0)
                s.emptyReads = 0;
            else if (more && ++s.emptyReads > kMaxEmptyReads)
                eof = true;
            if (!more)
                eof = true;
        }
        return have;
    }

    // Decoder thread, without the mutex: one seek and/or one chunk of audio. With `measureTarget`, the
    // chunk is the first kMeasureSeconds (or the rest of the stretch, if shorter), whose own loudness sets
    // the stage's gain before any of it goes out; returns that gain.
    static std::optional<double> decodeStep(Stream& s, bool seek, qint64 seekFrame,
                                            std::vector<unsigned char>& src, Block& block, bool& eof,
                                            bool& planEnded, std::optional<double> measureTarget) {
        if (!s.plan.empty() && !nextStretch(s, seek, seekFrame)) {
            eof = planEnded = true;
            return std::nullopt;
        }
        if (seek) {
            const qint64 reached = s.dec->seek(seekFrame);
            s.stage->reset();
            s.decodePos = (reached >= 0 ? reached : seekFrame) * s.frameBytes;
            s.blockStart = s.decodePos;
            s.emptyReads = 0;
            if (reached < 0)
                eof = true;
            s.stage->clearFade();
            if (s.stretchAt >= 0) {
                // Faded over the output this stretch gives from here: in and out, each at most half of it.
                const qint64 total = (s.plan[static_cast<size_t>(s.stretchAt)].end - s.decodePos) /
                                     s.frameBytes * s.deviceRate / s.rate;
                const qint64 fade = std::min<qint64>(std::llround(s.planFade * s.deviceRate), total / 2);
                s.stage->setFade(fade, fade, total);
            }
        }
        // Where the stretch being decoded ends, the read stops short and the stage gives out its tail.
        size_t want = src.size();
        bool stretchEnds = false;
        if (s.stretchAt >= 0) {
            const qint64 left =
                std::max<qint64>(s.plan[static_cast<size_t>(s.stretchAt)].end - s.decodePos, 0);
            if (left <= static_cast<qint64>(want)) {
                want = static_cast<size_t>(left);
                stretchEnds = true;
            }
        }
        if (measureTarget && !eof) {
            size_t bytes =
                static_cast<size_t>(kMeasureSeconds * double(s.rate)) * static_cast<size_t>(s.frameBytes);
            bool measureEnds = false;
            if (s.stretchAt >= 0) {
                const qint64 left =
                    std::max<qint64>(s.plan[static_cast<size_t>(s.stretchAt)].end - s.decodePos, 0);
                if (left <= static_cast<qint64>(bytes)) {
                    bytes = static_cast<size_t>(left);
                    measureEnds = true;
                }
            }
            std::vector<qint16> start(bytes / sizeof(qint16));
            const size_t frames = readFully(s, reinterpret_cast<unsigned char*>(start.data()), bytes, eof) /
                                  static_cast<size_t>(s.frameBytes);
            measureEnds = measureEnds && s.decodePos >= s.plan[static_cast<size_t>(s.stretchAt)].end;
            const double gain = excerptGain(start.data(), frames, s.channels, s.rate, *measureTarget);
            s.stage->setGain(gain);
            s.stage->process(start.data(), frames, eof || measureEnds, block.pcm);
            finishBlock(s, block, measureEnds, s.stage->faded());
            return gain;
        }
        // Most files are already 44.1 kHz stereo: the decoder writes straight into the block.
        const bool direct = s.stage->passThrough();
        size_t got = 0;
        if (!eof && want > 0) {
            unsigned char* into = src.data();
            if (direct) {
                block.pcm.resize(src.size() / sizeof(qint16));
                into = reinterpret_cast<unsigned char*>(block.pcm.data());
            }
            const bool more = s.dec->read(into, want, got);
            if (direct)
                block.pcm.resize(got / sizeof(qint16));
            if (got > 0) {
                s.decodePos += static_cast<qint64>(got);
                s.emptyReads = 0;
            } else if (more && ++s.emptyReads > kMaxEmptyReads) {
                eof = true;
            }
            if (!more)
                eof = true; // the end, or damage the decoder cannot get past
        }
        stretchEnds = stretchEnds && s.decodePos >= s.plan[static_cast<size_t>(s.stretchAt)].end;
        if (!direct)
            s.stage->process(reinterpret_cast<const qint16*>(src.data()), got / s.frameBytes,
                             eof || stretchEnds, block.pcm);
        finishBlock(s, block, stretchEnds, !direct && s.stage->faded());
        return std::nullopt;
    }

    // After a chunk: a stretch whose end was decoded is done, and the block knows its stretch and source.
    static void finishBlock(Stream& s, Block& block, bool stretchEnds, bool shaped) {
        if (stretchEnds)
            s.stretchDone = true;
        block.stretch = s.stretchAt;
        block.shaped = shaped;
        if (!block.pcm.empty()) {
            block.srcStart = s.blockStart;
            block.srcBytes = s.decodePos - s.blockStart;
            s.blockStart = s.decodePos;
        }
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::map<quint32, std::shared_ptr<Stream>> streams; // guarded
    quint32 nextHandle = 1;                             // guarded
    bool quit = false;                                  // guarded
    std::thread decoder;
    bool initialised = false;           // user-interface thread only
    SDL_AudioDeviceID deviceId = 0;     // the decoder thread's while it runs
    std::atomic<bool> ready{false};     // a device is open and working
    std::atomic<unsigned> heartbeat{0}; // device callbacks so far
    // Decoder thread only.
    unsigned lastBeats = 0;
    Clock::time_point lastBeatAt{};
    Clock::time_point nextWatch{};
    Clock::time_point nextReopen{};
    int deviceRate = 44100;
    size_t aheadSamples = 0;
    mutable std::atomic<int> lastErr{AudioError::Ok};
    QString errText;                       // user-interface thread only
    std::atomic<double> outputVolume{1.0}; // set by the UI thread, read by the callback
};

} // namespace

std::unique_ptr<IAudioEngine> createDefaultAudioEngine() {
    return std::make_unique<Mpg123SdlEngine>();
}
