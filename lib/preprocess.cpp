/*
 * Prepares the encoder's interleaved float signal in place, one pass per step. `pad_signal` aligns
 * the frame count to 1024-frame blocks behind a mirrored pre-roll. `apply_pre_emphasis` filters
 * each channel, and `apply_transient_lift` scales sudden rises. For stereo, `choose_mid_side` may
 * convert the signal to mid/side.
 */
#include "lib/preprocess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/invariant.h"

namespace qib {

namespace {

constexpr std::size_t kBlockFrames = 1024;
constexpr float kPreEmphasis = -0.28f;
constexpr float kLiftThreshold = 0.6f;
constexpr float kLiftFactor = 1.0f + 0.005f;
constexpr std::size_t kMidSideStride = 100;
// Checks that the largest possible padding fits the advertised bound: 1024 pre-roll frames plus a
// tail of at most 3*1024-1 frames.
static_assert(kMaxPaddingFrames >= kPreRollFrames + 3 * kBlockFrames - 1);
constexpr float kMidSideRatio = 0.05f;

void require_channels(std::size_t channels) {
    QIB_INVARIANT(channels != 0);
}

}  // namespace

void pad_signal(std::vector<float>& signal, std::size_t channels) {
    require_channels(channels);
    const std::size_t input_len = signal.size();
    const std::size_t head = kPreRollFrames * channels;
    // For mono 1500 frames: 1024 + 1500 = 2524, 2524 % 1024 = 476, and the tail is 3072 - 476 =
    // 2596 frames, giving 5120 = 5 x 1024. A remainder of 0 gives exactly 2048.
    const std::size_t remainder = (head + input_len) / channels % kBlockFrames;
    const std::size_t tail_frames = remainder != 0 ? 3 * kBlockFrames - remainder : 2 * kBlockFrames;

    const std::size_t padded_len = head + input_len + tail_frames * channels;

    // Exactly what is needed when it must grow: resize alone might double.
    signal.reserve(padded_len);
    // The new samples are zero; the input moves up past the pre-roll, and
    // what lies beyond its new end is still zero.
    signal.resize(padded_len, 0.0f);
    // The source and destination overlap, so memmove is required rather than memcpy.
    std::memmove(signal.data() + head, signal.data(), input_len * sizeof(float));
    const float* input = signal.data() + head;
    std::size_t write = 0;
    // Pre-roll frame 0 takes input frame 1024 and the last pre-roll frame takes input frame 1;
    // input frame 0 is not repeated. Reads come from `head` onward and writes stay below it, so
    // they never overlap.
    for (std::size_t a = kPreRollFrames; a >= 1; --a) {
        for (std::size_t c = 0; c < channels; ++c, ++write) {
            const std::size_t index = a * channels + c;
            signal[write] = index < input_len ? input[index] : 0.0f;
        }
    }
}

void apply_pre_emphasis(std::span<float> signal, std::size_t channels) {
    require_channels(channels);
    const std::size_t frames = signal.size() / channels;
    // With fewer than two frames there is no predecessor to filter against.
    if (frames < 2) return;
    // Downwards, so frame n-1 still holds its unfiltered value.
    for (std::size_t n = frames - 1; n >= 1; --n) {
        for (std::size_t c = 0; c < channels; ++c) {
            const float product = kPreEmphasis * signal[(n - 1) * channels + c];
            signal[n * channels + c] = signal[n * channels + c] + product;
        }
    }
}

void apply_transient_lift(std::span<float> signal) {
    // The comparison runs across the interleaved sequence, so in stereo each sample is compared
    // with the other channel's sample. With 0.1 followed by 0.8, the rise is 0.7 > 0.6, so the
    // second becomes 0.804.
    for (std::size_t i = 1; i < signal.size(); ++i) {
        const float rise = std::fabs(signal[i]) - std::fabs(signal[i - 1]);
        const float d = rise > 0.0f ? rise : 0.0f;
        if (d > kLiftThreshold) signal[i] = signal[i] * kLiftFactor;
    }
}

bool choose_mid_side(std::span<float> signal, std::size_t channels) {
    if (channels != 2) return false;
    const std::size_t frames = signal.size() / 2;
    float side = 0.0f;
    float mid = 0.0f;
    // Only frames 0, 100, 200 and so on are sampled.
    for (std::size_t n = 0; n < frames; n += kMidSideStride) {
        const float l = signal[2 * n];
        const float r = signal[2 * n + 1];
        side = side + std::fabs((l - r) * 0.5f);
        mid = mid + std::fabs((l + r) * 0.5f);
    }
    // With a mid sum of 10 and a side sum of 0.4, 0.5 > 0.4 keeps left/right. Silent or empty
    // stereo gives 0 > 0, which is false, so it is converted.
    if (mid * kMidSideRatio > side) return false;
    for (std::size_t n = 0; n < frames; ++n) {
        const float l = signal[2 * n];
        const float r = signal[2 * n + 1];
        // Both `l` and `r` are read before either slot is overwritten.
        signal[2 * n] = (l + r) * 0.5f;
        signal[2 * n + 1] = (l - r) * 0.5f;
    }
    return true;
}

}  // namespace qib
