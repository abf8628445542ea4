#include "ResampleStage.h"

#include <algorithm>
#include <cmath>
#include <soxr.h>

namespace {

// Rounded to nearest and clipped; written out rather than with std::nearbyint, which is a library call
// per sample on the baseline x86-64 instruction set.
qint16 toSample(float v, float scale) {
    const float s = std::clamp(v * scale, -32768.0f, 32767.0f);
    return static_cast<qint16>(s < 0 ? s - 0.5f : s + 0.5f);
}

} // namespace

double fadeCurve(double done) {
    return done <= 0.0 ? 0.0 : done >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * done);
}

ResampleStage::ResampleStage(long fromRate, int fromChannels, long toRate)
    : streamRate(fromRate), deviceRate(toRate), channels(fromChannels == 1 ? 1 : 2) {
    // Below 1 kHz there is no music, only a damaged header, whose audio would grow by the ratio.
    if (streamRate < 1000 || streamRate > 1000000 || deviceRate <= 0) {
        ok_ = false;
        return;
    }
    if (streamRate == deviceRate)
        return;
    // 16-bit in, float out: the gain and the rounding to 16 bits are ours, after the filter. Mono is
    // resampled as one channel and doubled afterwards, half the work. One thread: the decoder thread is
    // already the place this runs, and OpenMP workers would only compete with it.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // Down to the device rate: flat to 19.4 kHz (88% of its Nyquist frequency) rather than 20.1 kHz, a
    // filter a quarter shorter for the most costly streams (96 and 192 kHz), and nothing anyone hears
    // lies in between. Up from a low rate the default keeps what little treble such a file has.
    if (streamRate > deviceRate)
        quality.passband_end = 0.88;
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    resampler = soxr_create(static_cast<double>(streamRate), static_cast<double>(deviceRate),
                            static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error || !resampler) {
        soxr_delete(resampler);
        resampler = nullptr;
        ok_ = false;
    }
}

ResampleStage::~ResampleStage() {
    soxr_delete(resampler);
}

void ResampleStage::reset() {
    if (resampler)
        soxr_clear(resampler);
    inFrames = 0;
    outFrames = 0;
    ended = false;
}

void ResampleStage::setFade(qint64 in, qint64 out, qint64 total) {
    fade = {true, std::max<qint64>(in, 0), std::max<qint64>(out, 0), std::max<qint64>(total, 0)};
}

void ResampleStage::applyFade(qint16* frames, size_t n, qint64 first) {
    const qint64 last = first + static_cast<qint64>(n);
    const auto lower = [&](qint64 from, qint64 to, auto level) {
        for (qint64 k = std::max(from, first); k < std::min(to, last); ++k) {
            const double g = level(k);
            qint16* f = frames + 2 * (k - first);
            f[0] = static_cast<qint16>(std::lrint(f[0] * g));
            f[1] = static_cast<qint16>(std::lrint(f[1] * g));
            lastFaded = true;
        }
    };
    if (fade.in > 0)
        lower(0, fade.in, [&](qint64 k) { return fadeCurve((k + 0.5) / double(fade.in)); });
    if (fade.out > 0)
        lower(fade.total - fade.out, fade.total,
              [&](qint64 k) { return fadeCurve((fade.total - k - 0.5) / double(fade.out)); });
}

void ResampleStage::setGain(double linear, bool glide) {
    if (linear == gainTarget && (glide || glideLeft == 0))
        return;
    gainTarget = linear;
    glideLeft = glide ? std::max<qint64>(1, std::llround(kGlideSeconds * double(deviceRate))) : 0;
    glideGeometric = gain > 0.0 && linear > 0.0;
    if (glideLeft == 0)
        gain = linear;
    else if (glideGeometric)
        glideStep = std::pow(gainTarget / gain, 1.0 / double(glideLeft));
    else
        glideStep = (gainTarget - gain) / double(glideLeft);
}

void ResampleStage::giveOut(const float* samples, size_t frames, std::vector<qint16>& out) {
    // Exactly the input's length at the device rate, never a frame of the filter's tail beyond it.
    const qint64 wanted = inFrames * deviceRate / streamRate;
    frames = static_cast<size_t>(std::clamp<qint64>(wanted - outFrames, 0, static_cast<qint64>(frames)));
    const qint64 first = outFrames;
    outFrames += static_cast<qint64>(frames);
    const size_t at = out.size();
    out.resize(at + frames * 2);
    qint16* dst = out.data() + at;
    qint16* const given = dst;
    const size_t givenFrames = frames;
    // The glide's stretch, frame by frame; the rest at one gain in the loops below.
    const size_t gliding = static_cast<size_t>(std::min<qint64>(glideLeft, static_cast<qint64>(frames)));
    for (size_t i = 0; i < gliding; ++i) {
        gain = glideGeometric ? gain * glideStep : gain + glideStep;
        const float scale = static_cast<float>(32768.0 * gain);
        if (channels == 1) {
            dst[2 * i] = dst[2 * i + 1] = toSample(samples[i], scale);
        } else {
            dst[2 * i] = toSample(samples[2 * i], scale);
            dst[2 * i + 1] = toSample(samples[2 * i + 1], scale);
        }
    }
    glideLeft -= static_cast<qint64>(gliding);
    if (glideLeft == 0)
        gain = gainTarget; // no rounding drift left over
    samples += gliding * static_cast<size_t>(channels);
    dst += gliding * 2;
    frames -= gliding;
    const float scale = static_cast<float>(32768.0 * gain);
    if (channels == 1) {
        for (size_t i = 0; i < frames; ++i)
            dst[2 * i] = dst[2 * i + 1] = toSample(samples[i], scale);
    } else {
        for (size_t i = 0; i < frames * 2; ++i)
            dst[i] = toSample(samples[i], scale);
    }
    if (fade.on)
        applyFade(given, givenFrames, first); // over the glide's frames too
}

void ResampleStage::process(const qint16* in, size_t frames, bool end, std::vector<qint16>& out) {
    lastFaded = false;
    if (!ok_ || ended)
        return;
    inFrames += static_cast<qint64>(frames);
    if (!resampler) {
        if (passThrough()) {
            out.insert(out.end(), in, in + frames * 2);
            outFrames += static_cast<qint64>(frames);
        } else {
            scratch.resize(frames * static_cast<size_t>(channels));
            for (size_t i = 0; i < scratch.size(); ++i)
                scratch[i] = static_cast<float>(in[i]) / 32768.0f;
            giveOut(scratch.data(), frames, out);
        }
        ended = end;
        return;
    }
    // Room for what this input gives at once, plus what the filter held back from before.
    const size_t room = static_cast<size_t>(static_cast<double>(frames) * deviceRate / streamRate) + 4096;
    scratch.resize(room * static_cast<size_t>(channels));
    size_t consumed = 0;
    while (consumed < frames) {
        size_t used = 0;
        size_t made = 0;
        if (soxr_process(resampler, in + consumed * static_cast<size_t>(channels), frames - consumed, &used,
                         scratch.data(), room, &made) != nullptr) {
            ok_ = false;
            return;
        }
        consumed += used;
        giveOut(scratch.data(), made, out);
        if (used == 0 && made == 0)
            break; // cannot happen with room to spare; never spin
    }
    if (!end)
        return;
    ended = true;
    // The filter's tail: what it still holds of the input. No input with a null pointer means "flush".
    for (int rounds = 0; rounds < 64 && outFrames < inFrames * deviceRate / streamRate; ++rounds) {
        size_t made = 0;
        if (soxr_process(resampler, nullptr, 0, nullptr, scratch.data(), room, &made) != nullptr || made == 0)
            break;
        giveOut(scratch.data(), made, out);
    }
    // Should the filter give a frame less than the length (rounding at its end), silence makes it up.
    const qint64 missing = inFrames * deviceRate / streamRate - outFrames;
    if (missing > 0) {
        out.resize(out.size() + static_cast<size_t>(missing) * 2, 0);
        outFrames += missing;
    }
}
