/*
 * Checks is_valid_utf8 on empty, plain and multi-byte text, and on five kinds of malformed byte
 * sequence.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace qib {
namespace {

TEST(Utf8, AcceptsAndRejects) {
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain"));
    EXPECT_TRUE(is_valid_utf8("✓ 📂 ü"));
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xE2\x9C"));          // cut short
    // A lone continuation byte with no lead byte before it.
    EXPECT_FALSE(is_valid_utf8("\x80"));
}

}  // namespace
}  // namespace qib
