#pragma once
// The stage between a stream's decoder and the output device: 16-bit interleaved PCM at the stream's own
// rate and channel count (1 or 2) in, 16-bit stereo at the device rate out, with a linear gain applied on
// the way (volume, loudness matching). Resampling is libsoxr's high-quality filter (noise and distortion
// far below 16-bit's own floor). The output holds exactly as many frames as the input lasts at the device
// rate: floor(input frames * device rate / stream rate) since the last reset, the filter's delay and tail
// included.
//
// Not thread-safe: one stream's decoder thread owns it.
#include <QtGlobal>
#include <vector>

struct soxr;

class ResampleStage {
public:
    ResampleStage(long streamRate, int streamChannels, long deviceRate);
    ~ResampleStage();
    ResampleStage(const ResampleStage&) = delete;
    ResampleStage& operator=(const ResampleStage&) = delete;

    // False when the resampler could not be set up (an unusable rate, out of memory).
    bool ok() const { return ok_; }
    // True when the stage changes nothing (same rate, stereo, gain 1): the samples may bypass it.
    bool passThrough() const {
        return !resampler && channels == 2 && gain == 1.0 && glideLeft == 0 && !fade.on;
    }

    // The loudness gain, the factor every sample is multiplied by; 1 leaves them as they are. With `glide`
    // false it holds from the next sample given out; with `glide` true the gain moves there over
    // kGlideSeconds of output, in equal steps of dB (as the ear hears level) unless either end is silence,
    // so that a track heard already never changes level in one jump. Setting
    // the gain it is already at or gliding to changes nothing.
    void setGain(double linear, bool glide = false);
    static constexpr double kGlideSeconds = 2.0;

    // Forgets what is held (after a seek): the next input starts a fresh signal. The fade stays.
    void reset();

    // A fade over the output counted from the last reset: up over its first `in` frames and down over the
    // last `out` frames of `total`. Its own multiplier after the gain; clearFade ends it.
    void setFade(qint64 in, qint64 out, qint64 total);
    void clearFade() { fade = {}; }
    // The last process call gave out frames lowered by the fade.
    bool faded() const { return lastFaded; }

    // Appends to `out` the device frames that `frames` source frames at `in` give. With `end` true it also
    // gives out the rest that the filter still holds and trims the total to the exact length. A call
    // after the end (without a reset) gives nothing.
    void process(const qint16* in, size_t frames, bool end, std::vector<qint16>& out);

private:
    void giveOut(const float* samples, size_t frames, std::vector<qint16>& out);
    void applyFade(qint16* frames, size_t n, qint64 first);

    struct Fade {
        bool on = false;
        qint64 in = 0;
        qint64 out = 0;
        qint64 total = 0;
    };

    const long streamRate;
    const long deviceRate;
    const int channels;
    soxr* resampler = nullptr;
    bool ok_ = true;
    bool ended = false;
    // The loudness gain and its glide, per output frame.
    double gain = 1.0;
    double gainTarget = 1.0;
    double glideStep = 0.0; // added per frame, or with glideGeometric multiplied by
    bool glideGeometric = false;
    qint64 glideLeft = 0; // output frames until gainTarget is reached
    qint64 inFrames = 0;  // since the last reset
    qint64 outFrames = 0; // given out since the last reset
    std::vector<float> scratch;
    Fade fade;
    bool lastFaded = false;
};

// The level of a fade `done` of the way through (0..1): a raised cosine, without the corners of a line.
double fadeCurve(double done);
