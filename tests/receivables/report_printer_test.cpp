/*
 * Checks the receivables reports as they come out on paper. `SetUp` installs a report hook that
 * writes each report to `reporte.pdf` through `writeReceivablesPdf`, and `pdfLines` reads that
 * file back with `pdftotext -layout`, one trimmed string per line. `tokens` splits a line on
 * whitespace, and `currencyTotals` uses both to collect the whole text and the last figure of each
 * line that starts with a currency total caption. Tests that need drawing details replace the hook
 * with one that runs the layout through `drawn`, which builds a display list in memory without
 * writing a file, and then count line colours or measure text positions.
 */
#include "receivables/report_printer.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "foundation/text/chars.h"
#include "gui_app.h"
#include "ledger_fixture.h"
#include "ui/window_registry.h"

namespace noravik::receivables {
namespace {

using core::Date;
using core::Decimal;
using testing::dec;

// The reports of the windows written to PDF by the registered report layout, read back as text.
class ReportPrinterPdf : public testing::LedgerTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    LedgerTest::SetUp();
    pdf = dir.path() / "reporte.pdf";
    // Every report overwrites the same file, so `pdfLines` always reads the last one printed.
    setReportPrinter(
        [this](const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
               const std::string& job) { ASSERT_TRUE(writeReceivablesPdf(setup, layout, table, job, pdf)); });
  }
  void TearDown() override {
    setReportPrinter({});
    LedgerTest::TearDown();
  }
  std::vector<std::string> pdfLines() {
    const auto r = noravik::testing::runCommand({"pdftotext", "-layout", pdf.string(), "-"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
      lines.push_back(std::string(foundation::trimBlanks(line)));
    return lines;
  }
  // The report's text into `all`, and the figure of each currency's total line.
  std::map<std::string, std::string> currencyTotals(std::string& all) {
    std::map<std::string, std::string> totals;
    for (const std::string& line : pdfLines()) {
      all += line + "\n";
      for (const char* caption : {"Total MXN:", "Total USD:"})
        if (line.rfind(caption, 0) == 0) totals[caption] = tokens(line).back();
    }
    return totals;
  }
  static std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string t; in >> t;) out.push_back(t);
    return out;
  }
  // The pages the report layout of the windows draws for a report.
  static print::DisplayList drawn(const ReportSetup& setup, const ReportLayout& layout,
                                  data::TMemDataSet& table, const std::string& job) {
    // Builds the report and its rows from the same setup, layout and table the printer hook got,
    // and runs them into pages.
    ui::TReport report = receivablesReport(setup, layout, job);
    ui::ReportRows records(receivablesRecords(table, layout));
    print::DisplayList pages;
    EXPECT_TRUE(report.Run(records, pages));
    return pages;
  }
  std::filesystem::path pdf;
};

// Documents fall due 0, 1, 30, 31, 61 and 91 days ago. The expected groups put 1 and 30 in "30",
// 31 in "60", 61 in "90" and 91 in the last group; the one due today is left out, so 5 rows are
// printed.
TEST_F(ReportPrinterPdf, OverdueDocumentsFallInTheirAgeingGroups) {
  customer("00010", true);
  const Date today = Date::today();
  const std::pair<const char*, long> docs[] = {{"7000", 0},  {"7001", 1},  {"7030", 30},
                                               {"7031", 31}, {"7061", 61}, {"7091", 91}};
  for (const auto& [folio, late] : docs) {
    invoice(folio, "00010", "100");
    dueOn(folio, today.addDays(-late));
  }
  TDocVencidos d(source, {"00010"});
  d.oCiclos->setChecked(true);
  d.oDocumentos->setChecked(true);
  ASSERT_EQ(d.Imprimir(), 5u);

  // The folio of each printed document under the bucket caption it was printed after.
  std::map<std::string, std::string> bucketOf;
  const std::map<std::string, std::string> captions = {
      {"30 Días", "30"}, {"60 Días", "60"}, {"90 Días", "90"}, {"Mas de 91 Días", "91"}};
  // Holds the last bucket caption seen, so each folio below is assigned to the caption printed
  // above it.
  std::string current;
  // Matches a printed folio with the series prefix and zero padding, e.g. a token "A0007031"
  // captures "7031".
  const std::regex folio("A0*(7\\d\\d\\d)");
  for (const std::string& line : pdfLines()) {
    if (const auto c = captions.find(line); c != captions.end()) current = c->second;
    for (const std::string& t : tokens(line)) {
      std::smatch m;
      if (std::regex_match(t, m, folio)) bucketOf[m[1]] = current;
    }
  }
  EXPECT_EQ(bucketOf, (std::map<std::string, std::string>{
                          {"7001", "30"}, {"7030", "30"}, {"7031", "60"}, {"7061", "90"}, {"7091", "91"}}))
      << "the document due today is in no group";
}

TEST_F(ReportPrinterPdf, SimularPautadoRulesTheOverdueRowsInLightGreyOnly) {
  customer("00010", true);
  for (const auto& [folio, late] : {std::pair{"7031", 31}, {"7061", 61}, {"7091", 91}}) {
    invoice(folio, "00010", "100");
    dueOn(folio, Date::today().addDays(-late));
  }
  // The rules of the pages the report draws, by colour.
  std::map<print::Bgr, int> rules;
  setReportPrinter([&](const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
                       const std::string& job) {
    for (const auto& page : drawn(setup, layout, table, job).pages)
      for (const auto& op : page.ops)
        if (const auto* l = std::get_if<print::LineOp>(&op)) ++rules[l->color];
  });
  TDocVencidos d(source, {"00010"});
  d.oDocumentos->setChecked(true);
  ASSERT_EQ(d.Imprimir(), 3u);
  EXPECT_EQ(rules.count(kPautadoColor), 0u) << "no ruled rows unless asked";
  // Black lines, keyed by colour 0, counted without ruling, so turning ruling on can be shown to
  // add only light-grey lines.
  const int plain = rules[0];
  rules.clear();
  d.oPautado->setChecked(true);
  ASSERT_EQ(d.Imprimir(), 3u);
  EXPECT_GE(rules[kPautadoColor], 3) << "a rule under each document";
  EXPECT_EQ(rules[0], plain) << "the header and totals rules stay black";
}

// The statement names its customer, and totals pesos and dollars apart, never together.
TEST_F(ReportPrinterPdf, TheStatementsLastBalanceOfEachDocumentIsItsBalance) {
  add("Clientes", {{"CLAVE", "00010"},
                   {"NOMBRE", "CLIENTE 00010"},
                   {"RFC", "CLI010101AB1"},
                   {"DIRECCION", "Av. Juárez"},
                   {"NOEXTERIOR", "12"},
                   {"CODPOSTAL", "06000"},
                   {"STATUS", "A"},
                   {"CREDITO", true},
                   {"DIASCREDIT", 30}});
  // A peso invoice with a back-dated credit note and a payment, a dollar invoice, a paid invoice and
  // one whose balance prints with a thousands separator.
  for (const auto& [folio, total, dollars] : {std::tuple{"7001", "100", false},
                                              {"7002", "50", true},
                                              {"7003", "70", false},
                                              {"7004", "1234.56", false}})
    invoice(folio, "00010", total, dollars, dollars ? "18" : "1", Date(2026, 6, 1));
  MovementPosting note;
  note.serie = "A";
  note.folio = "7001";
  note.concepto = "52";
  note.monto = dec("10.25");
  note.aplica = Date(2026, 6, 1);
  ledger->postCreditNote(note);
  for (const auto& [folio, paid] : {std::pair{"7001", "30"}, {"7003", "70"}, {"7004", "234.56"}})
    ledger->capturePayment({"A", folio, "10", dec(paid), Date(2026, 6, 5), {}, "", "", 0});
  TCliexEdoCtas page(source, "00010");
  page.EstadoDeCuenta();

  std::map<std::string, std::string> last;
  int documentFooters = 0;
  for (const std::string& line : pdfLines()) {
    documentFooters += line.rfind("Total x Documento:", 0) == 0;
    const auto t = tokens(line);
    // The stop at `i + 1` keeps the folio from being its own last token. The last token on a
    // folio's line is taken as that document's running balance, and later lines overwrite earlier
    // ones.
    for (size_t i = 0; i + 1 < t.size(); ++i)
      if (std::regex_match(t[i], std::regex("7\\d\\d\\d"))) last[t[i]] = t.back();
  }
  ASSERT_EQ(last.size(), 3u) << "the paid document is left out";
  EXPECT_EQ(documentFooters, 3);
  for (const char* folio : {"7001", "7002", "7004"}) {
    std::string printed = last[folio];
    // Thousands separators are removed before the printed figure is parsed for comparison.
    std::erase(printed, ',');
    EXPECT_EQ(dec(printed.c_str()), docSaldo(folio)) << folio;
  }
  EXPECT_EQ(docSaldo("7004"), dec("1000"));

  std::string all;
  const std::map<std::string, std::string> totals = currencyTotals(all);
  EXPECT_NE(all.find("ESTADO DE CUENTA"), std::string::npos) << all;
  EXPECT_NE(all.find("CLIENTE 00010"), std::string::npos) << all;
  EXPECT_NE(all.find("RFC: CLI010101AB1"), std::string::npos) << all;
  EXPECT_NE(all.find("Av. Juárez 12"), std::string::npos) << all;
  // The dollar invoice, 50, is the only USD amount.
  EXPECT_EQ(totals.count("Total USD:") ? totals.at("Total USD:") : "", "50.00") << all;
  std::string pesos = totals.count("Total MXN:") ? totals.at("Total MXN:") : "";
  std::erase(pesos, ',');
  // The peso total must equal the balances of the two open peso documents, with the dollar one
  // excluded.
  EXPECT_EQ(dec(pesos.c_str()), docSaldo("7001") + docSaldo("7004")) << all;
  EXPECT_EQ(all.find("Total General"), std::string::npos) << "pesos and dollars added\n" << all;
}

// The collection report totals what the documents owe: their balances, one row a document, or the
// signed amounts of their movements when it breaks them down; never the original amounts. A long
// customer caption stays inside the grid.
TEST_F(ReportPrinterPdf, TheCollectionReportTotalsWhatIsOwed) {
  // The customer name is 150 characters long, wider than the grid, for the caption check at the
  // end.
  add("Clientes", {{"CLAVE", "00010"},
                   {"NOMBRE", std::string(150, 'W')},  // wider than any grid
                   {"STATUS", "A"},
                   {"CREDITO", true},
                   {"DIASCREDIT", 30}});
  for (const auto& [folio, total] : {std::pair{"7001", "100"}, {"7002", "1234.56"}})
    invoice(folio, "00010", total);
  for (const auto& [folio, paid] : {std::pair{"7001", "30"}, {"7002", "234.56"}})
    ledger->capturePayment({"A", folio, "10", dec(paid), Date(2026, 6, 5), {}, "", "", 0});
  // 70 left on 7001 and 1000 on 7002 make 1070 owed; the originals would sum to 1334.56, which
  // must not appear.
  const Decimal owed = docSaldo("7001") + docSaldo("7002");
  ASSERT_EQ(owed, dec("1070"));
  for (const bool breakdown : {false, true}) {
    SCOPED_TRACE(breakdown ? "movimientos" : "documentos");
    TCobranzas dialog(source, {"00010"});
    // Preview is turned off so `Imprimir` goes straight to the printer hook.
    dialog.oPreview->setChecked(false);
    dialog.oDesglosar->setChecked(breakdown);
    ASSERT_GT(dialog.Imprimir(), 0u);
    const auto lines = pdfLines();
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_NE(all.find("1,070.00"), std::string::npos) << all;
    EXPECT_EQ(all.find("1,334.56"), std::string::npos) << "the original amounts summed\n" << all;
  }
  // The customer's caption ends inside the grid's rules.
  double captionEnd = 0, gridRight = 0;
  setReportPrinter([&](const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
                       const std::string& job) {
    const print::DisplayList pages = drawn(setup, layout, table, job);
    ASSERT_FALSE(pages.pages.empty());
    for (const auto& op : pages.pages.front().ops) {
      // The grid's right edge is taken as the largest x of any line on the first page.
      if (const auto* l = std::get_if<print::LineOp>(&op)) gridRight = std::max({gridRight, l->x1, l->x2});
      if (const auto* t = std::get_if<print::TextOp>(&op); t && t->text.starts_with("00010 WWW"))
        captionEnd = t->x + print::TextMetrics::width(t->font, t->text);
    }
  });
  TCobranzas dialog(source, {"00010"});
  dialog.oPreview->setChecked(false);
  ASSERT_GT(dialog.Imprimir(), 0u);
  EXPECT_GT(captionEnd, 0);
  EXPECT_LE(captionEnd, gridRight + 1) << "the caption ran over the grid";
}

// The collection report never adds pesos to dollars: each currency is totalled apart.
TEST_F(ReportPrinterPdf, TheCollectionReportTotalsEachCurrencyApart) {
  // A 100 peso invoice and a 50 dollar invoice: each total shows alone, and their sum, 150.00,
  // must not appear anywhere.
  customer("00010", true);
  invoice("7001", "00010", "100");
  invoice("7002", "00010", "50", true, "18");
  TCobranzas dialog(source, {"00010"});
  dialog.oPreview->setChecked(false);
  ASSERT_GT(dialog.Imprimir(), 0u);
  std::string all;
  const std::map<std::string, std::string> totals = currencyTotals(all);
  EXPECT_EQ(totals, (std::map<std::string, std::string>{{"Total MXN:", "100.00"}, {"Total USD:", "50.00"}}))
      << all;
  EXPECT_EQ(all.find("150.00"), std::string::npos) << "pesos and dollars added\n" << all;
}

TEST_F(ReportPrinterPdf, RegisteringTheWindowsInstallsTheReportPrinter) {
  // The hook is cleared first, so a hook found afterwards can only have been installed by
  // registering the windows.
  setReportPrinter({});
  ui::WindowRegistry registry;
  registerReceivablesWindows(registry);
  EXPECT_TRUE(reportPrinter()) << "the windows would say printing is not available";
}

}  // namespace
}  // namespace noravik::receivables
