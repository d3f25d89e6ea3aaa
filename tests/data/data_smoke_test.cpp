/*
 * A default-constructed core Value is nil, proving the data tests link with the core.
 */
#include <gtest/gtest.h>

#include "platform/core/value.h"

TEST(Data, LinksWithTheCore) {
  EXPECT_TRUE(noravik::core::Value().isNil());
}
