/*
 * Checks the helpers that add, remove and extract taxes on a price, rounding half away from zero
 * to the price decimals set by CONFIG_PrecioDecimales. The fixture resets the application data
 * before and after each test, so a decimals setting never reaches another test. A rate may be a
 * percent or a fraction: 16 and 0.16 give the same result.
 */
#include <gtest/gtest.h>

#include <optional>

#include "foundation/settings/appdata.h"
#include "foundation/text/price_taxes.h"

namespace noravik::foundation {
namespace {

using core::Decimal;
using D = std::optional<Decimal>;

Decimal dec(const char* text) {
  return Decimal::fromText(text);
}

class PriceTaxes : public ::testing::Test {
 protected:
  void SetUp() override { resetAppData(); }
  void TearDown() override { resetAppData(); }
};

TEST_F(PriceTaxes, AddsTaxesInTheirOrderAndRoundsToThePriceDecimals) {
  struct Case {
    const char* price;
    D iva, ieps, ish, fixed;
    const char* expected;
  } cases[] = {
      {"100", dec("16"), {}, {}, {}, "116.00"},  // a percent and a fraction mean the same
      {"100", dec("0.16"), {}, {}, {}, "116.00"},
      {"100", dec("0.16"), dec("0.08"), {}, {}, "125.28"},  // IVA on price plus IEPS
      {"100", dec("0.16"), dec("0.08"), dec("0.03"), dec("1.5"), "129.78"},
      {"10.005", dec("0.16"), {}, {}, {}, "11.61"},  // the price rounds half up first: 10.01
      {"100", {}, {}, dec("0.03"), {}, "3.00"},      // without IVA the total starts at 0
      {"-0.125", dec("0.16"), {}, {}, {}, "-0.15"},  // halves away from zero
  };
  // Worked: 100 plus IEPS 0.08 is 108, IVA 0.16 on that is 17.28, total 125.28. ISH 0.03 of the
  // price (3.00) and the fixed 1.5 then give 129.78.
  for (const auto& c : cases)
    EXPECT_EQ(SUMAIMPUESTOS(dec(c.price), c.iva, c.ieps, c.ish, c.fixed).toString(), c.expected) << c.price;
}

TEST_F(PriceTaxes, RemovesTaxesAndHonoursThePriceDecimalsSetting) {
  // Taxes come off by division: 116 over 1.16 is 100.00, and without IVA the result is 0.00.
  EXPECT_EQ(RESTAIMPUESTOS(dec("116"), dec("0.16")).toString(), "100.00");
  EXPECT_EQ(RESTAIMPUESTOS(dec("116"), dec("16")).toString(), "100.00");
  // The fixed amount comes off after the division: 129.28 over 1.16 is 111.448, less 1.5 is
  // 109.948, shown 109.95.
  EXPECT_EQ(RESTAIMPUESTOS(dec("129.28"), dec("0.16"), {}, {}, dec("1.5")).toString(), "109.95");
  EXPECT_EQ(RESTAIMPUESTOS(dec("116"), {}).toString(), "0.00");
  ZSETAPPDATA("CONFIG_PrecioDecimales", "4");
  // With four decimals 100 over 1.16 is 86.2069, and adding the tax back gives 100.0000.
  EXPECT_EQ(RESTAIMPUESTOS(dec("100"), dec("0.16")).toString(), "86.2069");
  EXPECT_EQ(SUMAIMPUESTOS(dec("86.2069"), dec("0.16")).toString(), "100.0000");
}

TEST_F(PriceTaxes, PricePictureAndIncludedTaxFollowThePriceDecimals) {
  // With the setting missing the picture is .99; 4 gives .9999, and 0 or -1 give an empty picture.
  EXPECT_EQ(GETPRICEDECIMAL(), ".99");  // missing setting
  EXPECT_EQ(DESCPORCENT(dec("116"), dec("0.16")).toString(), "100.00");
  EXPECT_EQ(DESCPORCENT(dec("116"), dec("16")).toString(), "100.00");
  EXPECT_EQ(DESCPORCENT(dec("10"), dec("0.16")).toString(), "8.62");  // tax 1.3793 rounds to 1.38
  EXPECT_EQ(DESCPORCENT(dec("50"), dec("0.16"), dec("0")).toString(), "50.00");
  ZSETAPPDATA("CONFIG_PrecioDecimales", "4");
  EXPECT_EQ(GETPRICEDECIMAL(), ".9999");
  // With four decimals the tax stays 1.3793, leaving 8.6207.
  EXPECT_EQ(DESCPORCENT(dec("10"), dec("0.16")).toString(), "8.6207");
  ZSETAPPDATA("CONFIG_PrecioDecimales", 0);
  EXPECT_EQ(GETPRICEDECIMAL(), "");
  ZSETAPPDATA("CONFIG_PrecioDecimales", -1);
  EXPECT_EQ(GETPRICEDECIMAL(), "");
}

}  // namespace
}  // namespace noravik::foundation
