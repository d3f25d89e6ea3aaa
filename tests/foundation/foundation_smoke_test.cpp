/*
 * Checks that these tests link and run core Decimal arithmetic.
 */
#include <gtest/gtest.h>

#include "platform/core/decimal.h"

TEST(Foundation, LinksWithTheCore) { EXPECT_EQ(noravik::core::Decimal(2) + 2, noravik::core::Decimal(4)); }
