/*
 * Pins the compiler's reported version to the fixed value 1.43.
 */
#include <gtest/gtest.h>

#include "tcompile/TCompile.h"

TEST(Version, IsFixed) { EXPECT_DOUBLE_EQ(TCompile::GetVersion(), 1.43); }
