#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/settings/appdata.h"
#include "platform/core/decimal.h"

namespace noravik::core {
// Amounts print as their text in failure messages.
inline void PrintTo(const Decimal& d, std::ostream* os) {
  *os << d.toString();
}
}  // namespace noravik::core

namespace noravik::sales::testing {

inline core::Decimal dec(const std::string& text) {
  return core::Decimal::fromText(text);
}

// Fresh settings for each test, with CFDI 4.0 documents.
class SalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::resetAppData();
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  }
  void TearDown() override { foundation::resetAppData(); }
};

}  // namespace noravik::sales::testing
