// The resampling stage with any rates, channel count, gain, fade, chunking and samples: it never reads or
// writes out of bounds, and whatever the chunks, the output is exactly the input's length at the device rate.
#include "ResampleStage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Rates the program meets, and odd ones a damaged header may give.
constexpr long kRates[] = {8000,  11025, 16000, 22050,  32000, 35467, 44100,
                           48000, 88200, 96000, 192000, 1,     7,     768000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const long from = kRates[data[0] % std::size(kRates)];
    const long to = data[1] & 1 ? 44100 : 48000;
    const int channels = data[2] & 1 ? 1 : 2;
    const double gain = (data[3] % 9) / 4.0; // 0 to 2, 1 among them
    const int fade = data[2] >> 1;           // the rest of the channel byte: none in the seeds
    data += 4;
    size -= 4;
    ResampleStage stage(from, channels, to);
    if (!stage.ok())
        return 0;
    stage.setGain(gain);
    // Any fade in, fade out and total, also longer than the output.
    if (fade != 0)
        stage.setFade(fade * 101 % 9000, fade * 37 % 7000, fade * 317);
    std::vector<qint16> out;
    qint64 in = 0;
    // The first byte of each piece says how many frames follow (chunks of any size, empty ones too).
    while (size > 0) {
        const size_t frames = std::min<size_t>(data[0] * 7u, (size - 1) / (2u * channels));
        std::vector<qint16> chunk(frames * static_cast<size_t>(channels));
        if (frames > 0)
            std::memcpy(chunk.data(), data + 1, frames * 2u * channels);
        data += 1 + frames * 2u * channels;
        size -= 1 + frames * 2u * channels;
        const bool end = size == 0;
        stage.process(chunk.data(), frames, end, out);
        in += static_cast<qint64>(frames);
    }
    if (!stage.ok())
        return 0;
    if (static_cast<qint64>(out.size()) != in * to / from * 2)
        std::abort();
    return 0;
}
