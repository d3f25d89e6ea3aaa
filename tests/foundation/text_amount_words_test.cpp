/*
 * Checks ZNTOSTR, which spells a Decimal amount in Spanish words between parentheses, followed by
 * the cents as NN/100 and a currency suffix. Currency "D" in either case gives US dollars with
 * USD, while any other code and the default give pesos with m.n. The table fixes the wording: zero
 * is "Cero" with a capital and one is "un" even before a plural. Thousands read "un mil", 100
 * alone is "cien", millón is singular only for exactly one million, and thousands of millions read
 * "mil millones". Cents are rounded half away from zero before spelling, and amounts the wording
 * cannot cover raise an error.
 */
#include <gtest/gtest.h>

#include "foundation/text/amount_words.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

using core::Decimal;

struct WordsCase {
  const char* amount;
  const char* currency;
  const char* words;
};

TEST(AmountInWords, WritesAmountsAsDocumentsAlwaysHave) {
  const WordsCase cases[] = {
      {"0", "P", "( Cero pesos 00/100 m.n. )"},
      {"0.75", "P", "( Cero pesos 75/100 m.n. )"},
      {"1", "P", "( un pesos 00/100 m.n. )"},
      {"10", "P", "( diez pesos 00/100 m.n. )"},
      {"11", "P", "( once pesos 00/100 m.n. )"},
      {"16", "P", "( dieciséis pesos 00/100 m.n. )"},
      {"22", "P", "( veintidós pesos 00/100 m.n. )"},
      {"23", "P", "( veintitrés pesos 00/100 m.n. )"},
      {"26", "P", "( veintiséis pesos 00/100 m.n. )"},
      {"17", "P", "( diecisiete pesos 00/100 m.n. )"},
      {"20", "P", "( veinte pesos 00/100 m.n. )"},
      {"45", "P", "( cuarenta y cinco pesos 00/100 m.n. )"},
      {"100", "P", "( cien pesos 00/100 m.n. )"},
      {"101", "P", "( ciento un pesos 00/100 m.n. )"},
      {"115", "P", "( ciento quince pesos 00/100 m.n. )"},
      {"1000", "P", "( un mil pesos 00/100 m.n. )"},
      {"1010", "P", "( un mil diez pesos 00/100 m.n. )"},
      {"1234.50", "P", "( un mil doscientos treinta y cuatro pesos 50/100 m.n. )"},
      {"100000", "P", "( cien mil pesos 00/100 m.n. )"},
      {"1000000", "P", "( un millón pesos 00/100 m.n. )"},
      {"1001000", "P", "( un millón un mil pesos 00/100 m.n. )"},
      {"1500000", "P", "( un millón quinientos mil pesos 00/100 m.n. )"},
      {"21000000", "P", "( veintiun millones pesos 00/100 m.n. )"},
      {"101000000", "P", "( ciento un millones pesos 00/100 m.n. )"},
      {"200000000", "P", "( doscientos millones pesos 00/100 m.n. )"},
      {"999999999.99", "P",
       "( novecientos noventa y nueve millones novecientos noventa y nueve mil novecientos noventa y nueve "
       "pesos 99/100 m.n. )"},
      {"1000000000", "P", "( un mil millones pesos 00/100 m.n. )"},
      {"2500001000", "P", "( dos mil quinientos millones un mil pesos 00/100 m.n. )"},
      {"999999999999.99", "P",
       "( novecientos noventa y nueve mil novecientos noventa y nueve millones novecientos noventa y nueve "
       "mil novecientos noventa y nueve pesos 99/100 m.n. )"},
      {"21", "D", "( veintiun Dolares de los Estados Unidos de América 00/100 USD )"},
      {"21", "d", "( veintiun Dolares de los Estados Unidos de América 00/100 USD )"},
      {"21", "X", "( veintiun pesos 00/100 m.n. )"},
      // Cents are rounded half away from zero.
      {"0.145", "P", "( Cero pesos 15/100 m.n. )"},
      {"1.005", "P", "( un pesos 01/100 m.n. )"},
      {"2.675", "P", "( dos pesos 68/100 m.n. )"},
      {"-0.001", "P", "( Cero pesos 00/100 m.n. )"},
  };
  // Each case passes its currency code explicitly; the default is checked separately after the
  // loop.
  for (const WordsCase& c : cases)
    EXPECT_EQ(ZNTOSTR(Decimal::fromText(c.amount), c.currency), c.words) << c.amount << " " << c.currency;
  EXPECT_EQ(ZNTOSTR(Decimal(16)), "( dieciséis pesos 00/100 m.n. )");  // pesos by default
}

TEST(AmountInWords, RefusesAmountsItCannotSpell) {
  for (const char* amount : {"-0.145", "-1", "1000000000000", "999999999999.995", "5000000000000"}) {
    try {
      ZNTOSTR(Decimal::fromText(amount));
      ADD_FAILURE() << "spelled " << amount;
    } catch (const core::Error& e) {
      // The error names its operation, and its message mentions "con letra".
      EXPECT_EQ(e.operation(), "Importe con letra") << amount;
      EXPECT_NE(std::string(e.what()).find("con letra"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace noravik::foundation
