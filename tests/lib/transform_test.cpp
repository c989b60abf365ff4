#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "lib/dct_iv_planning.h"

namespace qib {

extern const char kBakedDctIvWisdom[];

namespace {

struct PlannedDctIv {
    fftwf_plan plan = nullptr;
    std::string layout;  // the solvers FFTW chose, as it prints them
};

PlannedDctIv plan_baked_length() {
    std::vector<float> probe(kBakedDctIvLength);
    PlannedDctIv planned;
    planned.plan = plan_dct_iv(kBakedDctIvLength, probe.data());
    if (planned.plan == nullptr) return planned;
    char* text = fftwf_sprint_plan(planned.plan);
    planned.layout = text;
    fftwf_free(text);
    return planned;
}

// The wisdom baked at build time must fit the FFTW the tests run with, and
// must lead the planner to the plan its own search finds: the same solvers,
// the same bits.
TEST(BakedWisdom, FitsThisFftwAndLeadsToThePlanOfTheSearch) {
    fftwf_forget_wisdom();
    const PlannedDctIv searched = plan_baked_length();
    ASSERT_NE(searched.plan, nullptr);
    fftwf_forget_wisdom();
    ASSERT_EQ(fftwf_import_wisdom_from_string(kBakedDctIvWisdom), 1);
    const PlannedDctIv wise = plan_baked_length();
    ASSERT_NE(wise.plan, nullptr);
    EXPECT_EQ(wise.layout, searched.layout);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> a(kBakedDctIvLength);
    for (float& x : a) x = value(random);
    std::vector<float> b = a;
    fftwf_execute_r2r(searched.plan, a.data(), a.data());
    fftwf_execute_r2r(wise.plan, b.data(), b.data());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    fftwf_destroy_plan(searched.plan);
    fftwf_destroy_plan(wise.plan);
}

}  // namespace
}  // namespace qib
