/*
 * Checks how a TaxSummary folds tax amounts into entries and turns them into per-tax rows. Amounts
 * go in directly through REPAGREGAIMPXPARTIDA, from a line's ImpParts rows through
 * REPAGREGAIMPSPARTIDA, or from a FactPar line's own tax fields through REPUTILIDADVENTAS.
 * REPIMPUESTOXVENTA then reads the entries back as named rows, in the order each was first added.
 * The decimals given to the constructor shape only the rate in each entry's key; the tax is
 * figured from the unrounded rate.
 */
#include "analyses/tax_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyses_fixture.h"
#include "data/row_fields.h"
#include "sales/tax_rows.h"
#include "support/sat_catalog_files.h"

namespace noravik::analyses {
namespace {

using core::Decimal;
using testing::dec;
using testing::Fields;

TEST(TaxSummary, EntriesAreKeyedByKindKeyFactorAndTheRateAtItsDecimals) {
  struct Add {
    const char *base, *costo;
    char trasRet;
    const char* clave;
    const char* tasa;
    char factor;
  };
  struct Want {
    char trasRet;
    const char *key, *base, *costo, *impuesto;
  };
  struct Case {
    const char* name;
    int decimals;
    std::vector<Add> adds;
    std::vector<Want> want;  // in the order first added
  };
  // Worked key: clave 002, factor T and rate 0.16 at 6 decimals give "002T0.160000". Adds of 100
  // and 200.5 at 0.16 give 16 + 32.08 = 48.08 on a base of 300.5 and a cost of 160. At 2 decimals,
  // 0.265 and 0.2650001 both key as 0.27, yet their taxes sum unrounded to 26.5 + 26.50001.
  const std::vector<Case> cases = {
      {"one rate twice adds up, another rate and the exempt keep their own entries",
       6,
       {{"100", "60", 'T', "002", "0.16", 'T'},
        {"50", "20", 'T', "002", "0.08", 'T'},
        {"10", "5", 'T', "002", "0", 'E'},
        {"200.5", "100", 'T', "002", "0.16", 'T'}},
       {{'T', "002T0.160000", "300.5", "160", "48.08"},
        {'T', "002T0.080000", "50", "20", "4"},
        {'T', "002E0.000000", "10", "5", "0"}}},
      {"a withholding at a transfer's key keeps an entry of its own",
       6,
       {{"100", "0", 'T', "002", "0.16", 'T'}, {"100", "0", 'R', "002", "0.16", 'T'}},
       {{'T', "002T0.160000", "100", "0", "16"}, {'R', "002T0.160000", "100", "0", "16"}}},
      {"rates equal at the configured decimals share one entry",
       2,
       {{"100", "0", 'T', "003", "0.265", 'T'}, {"100", "0", 'T', "003", "0.2650001", 'T'}},
       {{'T', "003T0.27", "200", "0", "53.00001"}}},
  };
  for (const Case& c : cases) {
    TaxSummary s(c.decimals);
    for (const Add& a : c.adds)
      REPAGREGAIMPXPARTIDA(s, dec(a.base), a.trasRet, 'F', a.clave, dec(a.tasa), a.factor, dec(a.costo), "X");
    ASSERT_EQ(s.entries().size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      const TaxSummaryEntry& e = s.entries()[i];
      EXPECT_EQ(e.trasRet, c.want[i].trasRet) << c.name << i;
      EXPECT_EQ(e.key, c.want[i].key) << c.name << i;
      EXPECT_EQ(e.base, dec(c.want[i].base)) << c.name << i;
      EXPECT_EQ(e.costo, dec(c.want[i].costo)) << c.name << i;
      EXPECT_EQ(e.impuesto, dec(c.want[i].impuesto)) << c.name << i;
      EXPECT_EQ(e.signo, e.trasRet == 'R' ? -1 : 1) << c.name << i;
      // find by kind and key must hand back the stored entry itself, so its address matches the
      // one in entries().
      EXPECT_EQ(s.find(e.trasRet, e.key), &e);
    }
  }
}

// A factor above 1 gives its markup in percent: (1.16 − 1) × 100 = 16, and 0.5 gives −50. Zero and
// a negative factor come back unchanged.
TEST(TaxSummary, TasaPor100IsTheMarkupOfAFactor) {
  EXPECT_EQ(TASAPOR100(dec("1.16")), dec("16"));
  EXPECT_EQ(TASAPOR100(dec("0.5")), dec("-50"));
  EXPECT_EQ(TASAPOR100(Decimal()), Decimal());
  EXPECT_EQ(TASAPOR100(dec("-2")), dec("-2"));
}

class TaxSummaryRows : public testing::AnalysesFolderTest {};

TEST_F(TaxSummaryRows, ALinesTaxRowsOrItsOwnFieldsFillTheSummary) {
  // Line 1 has tax rows: IVA stored as a percent, IEPS as a fraction, a withheld ISR. Line 2 of the
  // same code has none.
  const Fields key = {{"DOCUMENTO", "F"}, {"SERIE", "A"}, {"FOLIO", "000012"}, {"CODIGO", "TORNILLO"}};
  auto tax = [&](const char* kind, const char* clave, const char* tasa, const char* base) {
    Fields f = key;
    f.insert(f.end(), {{"PARTIDA", "00001"},
                       {"TRASLRETEN", kind},
                       {"FEDLOC", "F"},
                       {"CLAVE", clave},
                       {"TASA", dec(tasa)},
                       {"FACTOR", "T"},
                       {"BASE", dec(base)}});
    add("ImpParts", f);
  };
  // IVA is written as 16 and still keys as 0.160000, giving 200 × 0.16 = 32. IEPS 0.08 and ISR
  // 0.0125 are taken as fractions, giving 16 and 2.5.
  tax("T", "002", "16", "200");
  tax("T", "003", "0.08", "200");
  tax("R", "001", "0.0125", "200");
  auto impParts = open("ImpParts");
  // The folio is put into the form ImpParts stores it in, so the lookup by document matches the
  // rows just added.
  const std::string folio = sales::storedDocumentKey(*impParts, "", "A", "000012");

  TaxSummary s(6);
  EXPECT_TRUE(REPAGREGAIMPSPARTIDA(s, *impParts, "F", folio, "TORNILLO", 1, dec("120")));
  EXPECT_FALSE(REPAGREGAIMPSPARTIDA(s, *impParts, "F", folio, "TORNILLO", 2, dec("50")));
  ASSERT_EQ(s.entries().size(), 3u);
  EXPECT_EQ(s.entries()[0].key, "002T0.160000");
  EXPECT_EQ(s.entries()[0].impuesto, dec("32"));
  EXPECT_EQ(s.entries()[0].costo, dec("120"));
  EXPECT_EQ(s.entries()[1].impuesto, dec("16"));
  EXPECT_EQ(s.entries()[2].trasRet, 'R');
  EXPECT_EQ(s.entries()[2].impuesto, dec("2.5"));

  // Lines without tax rows: an exempt one, and one with IVA 8 %, ISH 3 % and a withheld IVA.
  add("FactPar", {{"SERIE", "A"},
                  {"FOLIO", "000013"},
                  {"CODIGO", "LIBRO"},
                  {"CANTIDAD", dec("2")},
                  {"PRECIO", dec("50")},
                  {"COSTO", dec("30")},
                  {"EXENTO", true},
                  {"IVA", dec("16")}});
  add("FactPar", {{"SERIE", "A"},
                  {"FOLIO", "000013"},
                  {"CODIGO", "CUARTO"},
                  {"CANTIDAD", dec("1")},
                  {"PRECIO", dec("1000")},
                  {"COSTO", dec("400")},
                  {"IVA", dec("8")},
                  {"ISH", dec("0.03")},
                  {"IVARTASA", dec("0.106667")}});
  auto lines = open("FactPar");
  TaxSummary own(6);
  // Each FactPar line adds its own fields, with quantity × price as the base and quantity × cost
  // as the cost.
  for (lines->GoTop(); !lines->Eof(); lines->Skip()) REPUTILIDADVENTAS(own, *lines);

  const std::vector<TaxSaleRow> rows = REPIMPUESTOXVENTA(own);
  // The exempt line sells 2 × 50 = 100 at a cost of 60, so its row reads 40 and 60, and its IVA of
  // 16 goes unused. The other line's IVA of 8 becomes 0.08, giving 80 on 1000; ISH gives 30 and
  // the withheld IVA 106.667.
  const std::vector<TaxSaleRow> want = {
      {"Exento", Decimal(), Decimal(), dec("40"), dec("60"), dec("100"), dec("60")},
      {"IVA", dec("0.08"), dec("80"), dec("600"), dec("40"), dec("1000"), dec("400")},
      {"ISH", dec("0.03"), dec("30"), dec("600"), dec("40"), dec("1000"), dec("400")},
      {"Ret.IVA", dec("0.106667"), dec("106.667"), dec("600"), dec("40"), dec("1000"), dec("400")},
  };
  EXPECT_EQ(rows, want);
}

TEST_F(TaxSummaryRows, NamesComeFromTheSatCatalogueWhenItIsThere) {
  TaxSummary s(6);
  REPAGREGAIMPXPARTIDA(s, dec("10"), 'T', 'F', "003", dec("0.08"), 'T');
  REPAGREGAIMPXPARTIDA(s, dec("10"), 'R', 'F', "001", dec("0.10"), 'T');
  REPAGREGAIMPXPARTIDA(s, dec("10"), 'T', 'F', "004", dec("0.10"), 'T');
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& r : REPIMPUESTOXVENTA(s)) out.push_back(r.nombre);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"IEPS", "Ret.ISR", "004"}));

  noravik::testing::satWriteCatalogs(
      dir.path() / "catSAT",
      {{"catImpuestos.txt",
        {{"clave", "descripcion"},
         {{"001", "ISR"}, {"002", "IVA"}, {"003", "IEPS Federal"}, {"004", "Local"}}}}});
  EXPECT_EQ(names(), (std::vector<std::string>{"IEPS Federal", "Ret.ISR", "Local"}));
}

}  // namespace
}  // namespace noravik::analyses
