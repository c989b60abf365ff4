// How a DCT-IV is asked of FFTW: shared by transform.cpp and the wisdom
// baker (wisdom/bake_wisdom.cpp), so that the baked wisdom answers exactly
// the request the program makes.
#pragma once

#include <fftw3.h>

namespace qib {

// The one length the encoder writes (n_size) and so the one worth baking.
inline constexpr int kBakedDctIvLength = 2048;

// FFTW_ESTIMATE picks the same algorithm on every run, so results are
// reproducible bit for bit; FFTW_UNALIGNED lets every task bring its own
// buffer to the new-array execute. `probe` holds n floats; it is only looked
// at, never kept.
inline fftwf_plan plan_dct_iv(int n, float* probe) {
    return fftwf_plan_r2r_1d(n, probe, probe, FFTW_REDFT11, FFTW_ESTIMATE | FFTW_UNALIGNED);
}

}  // namespace qib
