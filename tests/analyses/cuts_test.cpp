// The cuts over a fixture day: every figure of each section against SQL over the tables as dbfread
// reads them (cut_check.py), and the rules the figures hang on checked by name.
#include "analyses/cuts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "cut_fixture.h"
#include "foundation/settings/appdata.h"
#include "support/test_support.h"

namespace noravik::analyses {
namespace {

using core::Date;
using core::Decimal;
using testing::dec;
using testing::kDay;

const std::set<std::string> kSections = {"Facturas", "Notas de Credito", "Cuentas por Cobrar", "Caja"};

// "section/label[#cell]" = amount, as cut_check.py prints them.
std::map<std::string, std::string> figures(const CutRows& rows, bool profit) {
  std::map<std::string, std::string> out;
  std::string section;
  for (const CutRow& r : rows) {
    if (r.label.empty()) continue;
    if (kSections.count(r.label)) {
      section = r.label;
      if (r.cells[1]) out[section + "/net"] = r.cells[1]->toFixed(2);
      if (r.cells[2]) out[section + "/acc"] = r.cells[2]->toFixed(2);
      continue;
    }
    if (r.label.starts_with("Desglose")) {
      section = "Desglose";
      continue;
    }
    if (section == "Desglose" && r.label != "Utilidad o Perdida:") continue;
    if (r.label == "Total") {
      out["Total"] = r.cells[2]->toFixed(2);
      section = "Resultados";
      continue;
    }
    const std::string key = r.label == "Utilidad o Perdida:" ? r.label : section + "/" + r.label;
    if (r.cells[0]) out[key] = r.cells[0]->toFixed(2);
    if (r.cells[1]) out[key + "#1"] = r.cells[1]->toFixed(2);
    if (profit && r.cells[2]) out[key + "#2"] = r.cells[2]->toFixed(2);
  }
  return out;
}

// A figure of the cut, "none" when it has no such figure.
std::string fig(const std::map<std::string, std::string>& cut, const std::string& key) {
  const auto at = cut.find(key);
  return at == cut.end() ? std::string("none") : at->second;
}

class Cuts : public testing::CutFolderTest {
 protected:
  // The figures cut_check.py works out for the same cut.
  std::map<std::string, std::string> sql(std::vector<std::string> args) {
    std::vector<std::string> argv = {
        noravik::testing::systemPython(),
        (noravik::testing::sourceDir() / "tests/analyses/cut_check.py").string()};
    args.insert(args.begin() + 1, dir.path().string());
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = noravik::testing::runCommand(argv);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> out;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.rfind('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
  }
  // Every figure of the cut is one the SQL has, with its value; a figure the cut leaves blank is 0.
  void expectSame(const std::map<std::string, std::string>& cut,
                  const std::map<std::string, std::string>& want, const std::string& name) {
    ASSERT_FALSE(want.empty()) << name;
    for (const auto& [key, value] : want) {
      const auto at = cut.find(key);
      EXPECT_EQ(at == cut.end() ? std::string("0.00") : at->second, value) << name << ": " << key;
    }
    for (const auto& [key, value] : cut)
      EXPECT_TRUE(want.count(key)) << name << ": the cut's " << key << "=" << value;
  }

  static GlobalCutOptions everything(CutRange range, bool antes = false) {
    GlobalCutOptions o;
    o.range = range;
    o.facturasContado = o.facturasCredito = o.notasCredito = o.cuentasPorCobrar = o.caja = true;
    o.antesDeIva = antes;
    return o;
  }
};

TEST_F(Cuts, EverySectionOfTheGlobalAndGeneralCutsEqualsTheSql) {
  const CutRange day{kDay, std::nullopt};
  const CutRange range{kDay, Date(2026, 6, 3)};
  struct Case {
    const char* name;
    GlobalCutOptions options;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"one day", everything(day), {"global", "20260601", "20260601"}},
      {"three days", everything(range), {"global", "20260601", "20260603"}},
      {"one day before tax", everything(day, true), {"global", "20260601", "20260601", "antes"}},
  };
  for (const Case& c : cases)
    expectSame(figures(corteGlobal(source, c.options).rows, false), sql(c.args), c.name);

  GeneralCutOptions g;
  g.range = day;
  g.facturasContado = g.facturasCredito = g.notasContado = g.notasCredito = g.cuentasPorCobrar = true;
  expectSame(figures(corteGeneral(source, g).rows, false), sql({"general", "20260601", "20260601"}),
             "general");
}

TEST_F(Cuts, TheProfitCutEqualsTheSql) {
  ProfitCutOptions o;
  o.range = {kDay, std::nullopt};
  o.incluyeImpuestos = false;
  foundation::ZSETAPPDATA("DEFAULT_MultiImpuestos", false);
  expectSame(figures(corteUtilidades(source, o).rows, true), sql({"profit", "20260601", "20260601"}),
             "profit");
}

TEST_F(Cuts, TheRulesTheFiguresHangOn) {
  const auto global = figures(corteGlobal(source, everything({kDay, std::nullopt})).rows, false);
  // The invoice cancelled two days later is not among the day's cancelled ones; the one cancelled
  // on the day is; the one of the day before, cancelled on the day, is not of this day.
  EXPECT_EQ(fig(global, "Facturas/Canceladas"), "-46.40");
  EXPECT_EQ(fig(global, "Facturas/Folios: A000001 - A000007"), "5.00");
  // Form "99" has its own row but stays out of the cash total; payments to a cancelled invoice, a
  // sales note and an invoice not on file are not counted.
  EXPECT_EQ(fig(global, "Caja/Por definir"), "10.00");
  EXPECT_EQ(fig(global, "Caja/Efectivo"), "116.00");
  EXPECT_EQ(fig(global, "Caja/Total Caja: "), "166.00");
  // Concept "04" is no income in any cut; the cash-sale movement is skipped.
  EXPECT_EQ(fig(global, "Cuentas por Cobrar/-Abonos"), "-1416.00");
  ProfitCutOptions p;
  p.range = {kDay, std::nullopt};
  GeneralCutOptions g;
  g.range = p.range;
  g.cuentasPorCobrar = true;
  for (const auto& cut :
       {global, figures(corteGeneral(source, g).rows, false), figures(corteUtilidades(source, p).rows, true)})
    for (const auto& [key, value] : cut) EXPECT_EQ(key.find("04 Descuento"), std::string::npos) << key;

  // Before tax, each collection loses its own invoice's taxes: none for the exempt invoice; the
  // configured rate only for the invoice not on file.
  const auto antes = figures(corteGlobal(source, everything({kDay, std::nullopt}, true)).rows, false);
  EXPECT_EQ(fig(antes, "Cuentas por Cobrar/net"), "1223.45");  // 500 + 603.45 + 20 + 100
}

TEST_F(Cuts, TheProfitCutCountsAnInvoicesCostOnceWhateverThePaymentsOfTheCut) {
  ProfitCutOptions o;
  o.range = {kDay, std::nullopt};
  const auto cut = figures(corteUtilidades(source, o).rows, true);
  // The invoice of 1,160 (cost 400) paid 580 and 700 on the day: 200 + 241.38 capped at the 200 left;
  // the exempt invoice's 20 of 50 costs 8 of its 20.
  EXPECT_EQ(fig(cut, "Cuentas por Cobrar/Costos"), "408.00");
}

TEST_F(Cuts, TheGlobalCutsTaxesComeFromTheLinesTaxRowsOrTheirOwnFields) {
  GlobalCutOptions o;
  o.range = {kDay, std::nullopt};
  o.facturasCredito = true;
  const CutRows rows = corteGlobal(source, o).rows;
  const CutRow* iva = findCutRow(rows, "IVA  0.160000");
  ASSERT_NE(iva, nullptr);
  EXPECT_EQ(iva->cell(0), dec("48"));  // 16 stored for the first invoice, 16 % of 200 for the second
  EXPECT_NE(findCutRow(rows, "IVA Exento  0.000000"), nullptr);
  EXPECT_EQ(findCutRow(rows, "Traslados:"), nullptr);

  // With taxes in the profit cut, the summary holds each line's base and cost.
  ProfitCutOptions p;
  p.range = o.range;
  const CutRows profit = corteUtilidades(source, p).rows;
  const CutRow* rate = findCutRow(profit, "IVA  0.160000");
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->cell(0), dec("300"));  // bases 100 and 200
  EXPECT_EQ(rate->cell(1), dec("48"));
  EXPECT_EQ(rate->cell(3), dec("180"));
  EXPECT_EQ(profit.back().label, "Utilidad o Perdida:");
}

}  // namespace
}  // namespace noravik::analyses
