#include <gtest/gtest.h>

#include "value/rvalue.h"

TEST(RValue, Placeholder) { EXPECT_EQ(sizeof(RValue), 16u); }
