#include <gtest/gtest.h>

#include <cmath>

#include "data/ds_common.h"

TEST(DsCompare, Placeholder) { EXPECT_EQ(1, 1); }
