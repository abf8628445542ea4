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
    bool passThrough() const { return !resampler && channels == 2 && gain == 1.0 && glideLeft == 0; }

    // The loudness gain, the factor every sample is multiplied by; 1 leaves them as they are. With `glide`
    // false it holds from the next sample given out; with `glide` true the gain moves there over
    // kGlideSeconds of output, in equal steps of dB (as the ear hears level) unless either end is silence,
    // so that a track heard already never changes level in one jump. Setting
    // the gain it is already at or gliding to changes nothing.
    void setGain(double linear, bool glide = false);
    static constexpr double kGlideSeconds = 2.0;

    // Forgets what is held (after a seek): the next input starts a fresh signal.
    void reset();

    // Appends to `out` the device frames that `frames` source frames at `in` give. With `end` true it also
    // gives out the rest that the filter still holds and trims the total to the exact length. A call
    // after the end (without a reset) gives nothing.
    void process(const qint16* in, size_t frames, bool end, std::vector<qint16>& out);

private:
    void giveOut(const float* samples, size_t frames, std::vector<qint16>& out);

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
};
