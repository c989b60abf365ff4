#include "transform.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace qib {

namespace {

constexpr double kPi = 3.141592653589793;

// FFTW's planner is not re-entrant; the player plans from several loader
// threads, so all planning goes through this lock.
std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::vector<float> sine_window(std::size_t n) {
    std::vector<float> w(n);
    const double step = kPi / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = static_cast<float>(std::sin((static_cast<double>(i) + 0.5) * step));
    }
    return w;
}

float transform_scale(std::size_t n) {
    return static_cast<float>(std::sqrt(2.0 / static_cast<double>(n)));
}

std::vector<float> sine_window_f32(std::size_t n) {
    std::vector<float> w(n);
    const float step = std::numbers::pi_v<float> / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = std::sin((static_cast<float>(i) + 0.5f) * step);
    return w;
}

float transform_scale_f32(std::size_t n) { return std::sqrt(2.0f / static_cast<float>(n)); }

DctIv::DctIv(std::size_t n) : n_(n), plan_(nullptr) {
    if (n == 0 || n > static_cast<std::size_t>(INT32_MAX)) {
        throw std::length_error("DCT-IV length out of range");
    }
    std::lock_guard lock(planner_mutex());
    float* probe = fftwf_alloc_real(n);
    if (probe == nullptr) throw std::bad_alloc();
    // FFTW_ESTIMATE picks the same algorithm on every run, so results are
    // reproducible bit for bit; FFTW_UNALIGNED lets every task bring its own
    // buffer to the new-array execute.
    plan_ = fftwf_plan_r2r_1d(static_cast<int>(n), probe, probe, FFTW_REDFT11,
                              FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftwf_free(probe);
    if (plan_ == nullptr) throw std::runtime_error("cannot plan the DCT-IV");
}

DctIv::~DctIv() {
    std::lock_guard lock(planner_mutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
}

void DctIv::run(float* data) const {
    fftwf_execute_r2r(static_cast<fftwf_plan>(plan_), data, data);
    // REDFT11 computes twice the unnormalised sum; halving is exact.
    for (std::size_t i = 0; i < n_; ++i) data[i] *= 0.5f;
}

}  // namespace qib
