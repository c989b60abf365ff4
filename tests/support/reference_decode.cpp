/*
 * Decodes a record in one pass over whole buffers, with no batching or streaming, so that the
 * library's decoders can be compared against it. The payload's zstd frames are unpacked together,
 * the frame deltas are undone, and each row is dequantised, transformed by the chosen DCT-IV and
 * windowed. The rows are then overlap-added into one interleaved buffer, which gets mid/side, the
 * two filters, the clamp and the cuts in that order. The window arithmetic argument picks the
 * precision of the window and scale and nothing else.
 */
#include "tests/support/reference_decode.h"

#include <zstd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "lib/transform.h"

namespace qib::test {

namespace {

constexpr double kPi = 3.141592653589793;

// Every frame of `data`, one after the other, into one buffer.
std::vector<std::uint8_t> unpack_all(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    // Output arrives in chunks of zstd's recommended size and is appended after every call.
    std::vector<std::uint8_t> chunk(ZSTD_DStreamOutSize());
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    for (;;) {
        ZSTD_outBuffer piece{chunk.data(), chunk.size(), 0};
        const std::size_t status = ZSTD_decompressStream(context, &piece, &in);
        if (ZSTD_isError(status)) {
            ZSTD_freeDCtx(context);
            throw std::runtime_error(ZSTD_getErrorName(status));
        }
        // A trailing partial value (payload length not a multiple of 4) is dropped here, since m
        // rounds down.
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(piece.pos));
        // The input used up, and nothing more held back.
        if (in.pos == in.size && piece.pos < piece.size) break;
    }
    ZSTD_freeDCtx(context);
    return out;
}

}  // namespace

void fftw_transform(std::vector<float>& x) {
    DctIv plan(x.size());
    plan.run(x.data());
}

// Runs in O(n²) and rounds each output once to float, with the original values read throughout,
// since the result goes to a separate buffer.
void direct_transform(std::vector<float>& x) {
    const std::size_t n = x.size();
    std::vector<float> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sum += static_cast<double>(x[i]) *
                   std::cos(kPi / static_cast<double>(n) * (static_cast<double>(i) + 0.5) *
                            (static_cast<double>(k) + 0.5));
        }
        out[k] = static_cast<float>(sum);
    }
    x = out;
}

std::vector<float> reference_decode(const QibFile& rec, Transform transform, WindowArithmetic window) {
    const std::vector<std::uint8_t> u = unpack_all(rec.data);
    const std::uint64_t m = u.size() / 4;
    std::vector<std::int32_t> v(m);
    std::memcpy(v.data(), u.data(), m * 4);
    const std::uint64_t c = rec.channels, n = rec.n_size, h = rec.hop, f = rec.num_frames;
    const std::uint64_t s = n * c;
    // Each value adds the same position one frame earlier (s = n x channels values), already
    // restored, so values accumulate. With n=8 and c=2, v[16] += v[0] and then v[32] += v[16]. The
    // sum is unsigned so that wraparound is defined.
    for (std::uint64_t j = s; j < m; ++j) {
        v[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(v[j]) +
                                         static_cast<std::uint32_t>(v[j - s]));
    }
    const float e = std::bit_cast<float>(std::uint32_t{0x3F969696});
    std::vector<std::vector<float>> rows;
    std::uint64_t j = 0;
    for (std::uint64_t r = 0; r < rec.shape.first; ++r) {
        // In mid/side, rows alternate mid, side, so odd rows use the side curve.
        const auto& curve = (rec.is_mid_side && r % 2 == 1) ? rec.weight_side : rec.weight_mid;
        std::vector<float> row;
        for (std::uint64_t k = 0; k < rec.shape.second; ++k, ++j) {
            // Bins past the end of the curve get the bare factor, as if their weight were 1.
            float w = k < curve.size() ? curve[k] * 640000.0f : 640000.0f;
            float q = j < m ? static_cast<float>(v[j]) : 0.0f;
            float sign = q < 0 ? -1.0f : 1.0f;
            // The power law is applied to the magnitude and the sign is restored afterwards, so -q
            // gives exactly the negative of q.
            row.push_back(((std::pow(std::fabs(q), e) * sign) * rec.scale) / w);
        }
        rows.push_back(row);
    }
    float g = static_cast<float>(std::sqrt(2.0 / static_cast<double>(n)));
    std::vector<float> win(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        win[i] = static_cast<float>(std::sin((static_cast<double>(i) + 0.5) * (kPi / static_cast<double>(n))));
    }
    if (window == WindowArithmetic::single) {
        // Recomputes the gain and window entirely in float, with pi rounded to float.
        const float pi = 3.14159274f;
        g = std::sqrt(2.0f / static_cast<float>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            win[i] = std::sin((static_cast<float>(i) + 0.5f) * (pi / static_cast<float>(n)));
        }
    }
    for (auto& row : rows) {
        transform(row);
        for (std::uint64_t i = 0; i < n; ++i) row[i] = (g * win[i]) * row[i];
    }
    const std::uint64_t t = (f + 1) * h * c;
    std::vector<float> b(t, 0.0f);
    for (std::uint64_t r = 0; r < rows.size(); ++r) {
        for (std::uint64_t k = 0; k < n; ++k) {
            // Row r is frame r/c, channel r%c, interleaved. With n=8, h=4, c=2 and r=3, k=0 gives
            // p=(0+4)*2+1=9. Positions at or past t are dropped.
            std::uint64_t p = (k + (r / c) * h) * c + r % c;
            if (p < t) b[p] = rows[r][k] + b[p];
        }
    }
    if (rec.is_mid_side) {
        // Turns each interleaved pair (mid, side) into (mid+side, mid-side).
        for (std::uint64_t i = 1; i < t; i += 2) {
            float mid = b[i - 1], side = b[i];
            b[i - 1] = mid + side;
            b[i] = mid - side;
        }
    }
    for (std::uint64_t ch = 0; ch < c; ++ch) {
        float y = 0;
        for (std::uint64_t fr = 0; fr < t / c; ++fr) {
            // Recursive de-emphasis per channel: each output adds coef times the previous output.
            y = y * rec.pre_emphasis_coef + b[fr * c + ch];
            b[fr * c + ch] = y;
        }
    }
    for (std::uint64_t ch = 0; ch < c; ++ch) {
        float xp = 0, yp = 0;
        for (std::uint64_t i = ch; i < t; i += c) {
            float x = b[i];
            // One-pole high-pass per channel (difference of inputs plus the decayed previous
            // output), which removes a constant offset.
            float y = yp * 0.9995f + (x - xp);
            b[i] = y;
            xp = x;
            yp = y;
        }
    }
    for (float& x : b) x = x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
    // The first hop of every channel is discarded, but only when more than one hop exists.
    if (t > h * c) b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(h * c));
    // original_len counts interleaved values and can only shorten the result.
    if (rec.original_len != 0 && rec.original_len < b.size()) b.resize(rec.original_len);
    return b;
}

}  // namespace qib::test
