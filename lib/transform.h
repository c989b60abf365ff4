// The transform shared by the encoder and both decoders, of a length N (the
// record's n_size): a sine window, the scale sqrt(2/N) and an unnormalised
// DCT-IV of the N inputs x into the N outputs X
//   X[k] = sum_n x[n] cos(pi/N (n + 1/2)(k + 1/2)).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace qib {

// w[i] = sin((i + 0.5) * (pi / n)), computed in double and rounded to float.
std::vector<float> sine_window(std::size_t n);

// sqrt(2 / n) computed in double and rounded to float (0.03125 for 2048).
float transform_scale(std::size_t n);

// The player's window and scale, all in 32-bit arithmetic:
// w[i] = sinf((float(i) + 0.5f) * (pi_f / float(n))) with pi_f the float
// nearest pi (slightly above it, so the window is not quite symmetric), and
// sqrtf(2.0f / float(n)).
std::vector<float> sine_window_f32(std::size_t n);
float transform_scale_f32(std::size_t n);

// A DCT-IV of one length, planned once. `run` may be called from many
// threads at the same time, each with its own buffer.
class DctIv {
public:
    explicit DctIv(std::size_t n);
    ~DctIv();
    DctIv(const DctIv&) = delete;
    DctIv& operator=(const DctIv&) = delete;

    std::size_t size() const { return n_; }
    // Transforms `size()` floats at `data` in place.
    void run(float* data) const;

private:
    std::size_t n_;
    void* plan_;  // fftwf_plan, kept opaque so callers need no FFTW header
};

}  // namespace qib
