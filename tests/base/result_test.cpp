// The result type every layer returns: a value, or an error of a kind with
// its detail; move-only values move through it, and asking a failure for its
// value throws instead of reading what is not there.
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qib {
namespace {

Result<std::unique_ptr<int>> owned(bool succeed) {
    if (!succeed) return fail(ErrorKind::not_found, "no such thing");
    return std::make_unique<int>(7);
}

Result<void> done(bool succeed) {
    if (!succeed) return fail(ErrorKind::write_failed, "disk full");
    return {};
}

TEST(Result, CarriesAValueOrAnErrorOfAKindWithItsDetail) {
    Result<std::unique_ptr<int>> value = owned(true);
    ASSERT_TRUE(value);
    const std::unique_ptr<int> taken = std::move(*value);
    EXPECT_EQ(*taken, 7);

    const Result<std::unique_ptr<int>> failure = owned(false);
    ASSERT_FALSE(failure.has_value());
    EXPECT_EQ(failure.error().kind, ErrorKind::not_found);
    EXPECT_EQ(failure.error().detail, "no such thing");
    EXPECT_THROW((void)failure.value(), BadExpectedAccess);
    EXPECT_EQ(Result<int>(fail(ErrorKind::zero_rate, "")).value_or(3), 3);

    EXPECT_TRUE(done(true));
    const Result<void> unwritten = done(false);
    ASSERT_FALSE(unwritten);
    EXPECT_EQ(unwritten.error().kind, ErrorKind::write_failed);
    EXPECT_EQ(unwritten.error().detail, "disk full");
    EXPECT_THROW(unwritten.value(), BadExpectedAccess);
}

}  // namespace
}  // namespace qib
