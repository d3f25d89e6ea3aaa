// The invoice register's daily cut over an installed company folder: the work table, the fixed cut's
// passes, the format cut's totals in pesos, both reports as real PDFs, and the register's item.

#include "invoices/invoice_cut.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "documents/document_cut.h"
#include "documents/document_cut_windows.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoices/facturas_register.h"
#include "invoices/facturas_wiring.h"
#include "invoices/invoice_cut_windows.h"
#include "invoices_more_fixture.h"
#include "platform/core/error.h"
#include "receivables/receivables_windows.h"
#include "support/sat_catalog_files.h"
#include "support/test_support.h"
#include "ui/tform.h"
#include "ui/user_rights.h"

namespace noravik::invoices {
namespace {

using core::Date;
using core::Decimal;
using documents::cutTempFolder;
using documents::CutWorkTable;
using documents::FixedCut;
using documents::fixedCut;
using documents::fixedCutJob;
using documents::FormatCut;
using documents::formatCut;
using documents::formatCutJob;
using documents::FormatCutTotals;
using documents::kCutTableBusy;
using documents::printFormatCut;
using documents::writeFixedCutPdf;
using receivables::CutOptions;
using testing::dec;
namespace fs = std::filesystem;

// Stub rights for a supervisor named ANA, installed through ui::installUserRights, that allow
// every item except that the invoice-cut right follows the constructor's flag.
class Rights : public ui::UserRights {
 public:
  explicit Rights(bool cut) : cut_(cut) {}
  std::string userName() const override { return "ANA"; }
  int level() const override { return 5; }
  bool isSupervisor() const override { return true; }
  // Any right other than kRightInvoiceCut is always granted, so a refused case can only come from
  // the invoice-cut right.
  bool itemEnabled(int right) const override { return right != kRightInvoiceCut || cut_; }

 private:
  bool cut_;
};

// With no end date, ciclo is false and fechaFin repeats the start, so day(d) asks for a one-day
// cut; day(d1, d2) turns on ciclo for the range d1 to d2.
CutOptions day(const Date& from, std::optional<Date> to = {}) {
  CutOptions c;
  c.titulo = "Corte de Facturas";
  c.fecha = from;
  c.ciclo = to.has_value();
  c.fechaFin = to.value_or(from);
  return c;
}

std::string pdfText(const fs::path& pdf) {
  // -layout keeps a printed row's columns on one text line, which the figure parsing further down
  // relies on; "-" sends the text to standard output.
  return noravik::testing::runCommand({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}).output;
}

// Lists the file names in the folder that start with "Temp", the prefix the cut's work tables get,
// and gives an empty list when the folder does not exist.
std::vector<std::string> tempTables(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("Temp")) out.push_back(e.path().filename().string());
  return out;
}

// A day of invoices: cash and credit, a dollar invoice, one cancelled two days later, one at the SAT
// for cancellation, one of the day before cancelled on this day, and the next day's sale.
class InvoiceCut : public testing::InvoiceFolderTest {
 protected:
  // DIR_TEMP points into the test folder, so cutTempFolder() resolves to dir/temp; the work-table
  // test checks this, and the temp listings look there.
  void SetUp() override {
    noravik::testing::guiApp();
    InvoiceFolderTest::SetUp();
    foundation::ZSETAPPDATA("DIR_TEMP", (dir / "temp").string());
    fs::create_directories(dir / "temp");
    customer("00011", "FERRETERIA LA TUERCA");
    customer("00012", "PAPELERIA EL LAPIZ");
    const Date june1(2026, 6, 1), june2(2026, 6, 2), june3(2026, 6, 3), may31(2026, 5, 31);
    sale("1", {{"CONDICION", "C"}}, "100", "16", "116");
    line("1", "TORNILLO", "2", "50", {{"COSTO", dec("30")}});
    sale("2", {{"CONDICION", "R"}, {"CLIENTE", "00012"}}, "200", "32", "232");
    line("2", "CUADERNO", "1", "200", {{"COSTO", dec("120")}});
    sale("3", {{"STATUS", "C"}, {"FCANCELADA", june3}}, "50", "8", "58");
    line("3", "TUERCA", "1", "50", {{"COSTO", dec("10")}});
    sale("4", {{"CONDICION", "R"}, {"MONEDA", "USD"}, {"TIPOCAMBIO", dec("17.5")}}, "10", "1.6", "11.6");
    line("4", "BROCA", "2", "5", {{"COSTO", dec("3")}});
    sale("5", {{"FECHA", june2}}, "300", "48", "348");
    line("5", "TALADRO", "3", "100", {{"COSTO", dec("50")}, {"DESCUENTO", dec("30")}});
    sale("6", {{"FECHA", may31}, {"STATUS", "C"}, {"FCANCELADA", june1}}, "40", "6.4", "46.4");
    sale("7", {{"CONDICION", "R"}, {"STATUS", "S"}, {"FCANCELADA", june1}}, "20", "3.2", "23.2");
  }
  // Clears the installed rights so a Rights stub from one test does not reach the next.
  void TearDown() override {
    ui::installUserRights(nullptr);
    InvoiceFolderTest::TearDown();
  }
  // Amounts are stored exactly as given and are never recomputed, so each call must pass a
  // subtotal and IVA that add up to the total; CLIENTE defaults to 00011 unless the overrides name
  // one.
  void sale(const std::string& folio, testing::Fields over, const char* subtotal, const char* iva,
            const char* total) {
    if (std::none_of(over.begin(), over.end(),
                     [](const auto& f) { return std::string(f.first) == "CLIENTE"; }))
      over.push_back({"CLIENTE", "00011"});
    over.push_back({"SUBTOTAL", dec(subtotal)});
    over.push_back({"IVA", dec(iva)});
    over.push_back({"TOTAL", dec(total)});
    invoice(folio, over);
  }
};

// The cases trace the fixture: on 1 June credit is 200 plus the dollar invoice at 17.5 (10→175,
// 1.6→28, 11.6→203), giving 375, 60, 435; cancelled is 50+20, 8+3.2, 58+23.2; the lines sold are
// cost 60+120+105=285 and price 100+200+175=475, leaving a profit of 190.
TEST_F(InvoiceCut, TheFormatCutTotalsTheRangeInPesosCancelledApart) {
  struct Case {
    const char* name;
    CutOptions cut;
    std::vector<std::string> folios;
    // cash, credit and cancelled: subtotal, IVA, total; then cost, price, profit of the lines sold.
    std::vector<const char*> contado, credito, cancelado, lineas;
    const char *primero, *ultimo;
  };
  const std::vector<Case> cases = {
      // The dollar invoice counts at 17.5; the one cancelled on the 3rd and the one at the SAT count
      // as cancelled on their own date; the one of the 31st cancelled on this day is not of this date.
      {"one day",
       day(Date(2026, 6, 1)),
       {"000001", "000002", "000003", "000004", "000007"},
       {"100", "16", "116"},
       {"375", "60", "435"},
       {"70", "11.2", "81.2"},
       {"285", "475", "190"},
       "A000001",
       "A000007"},
      // The next day's sale has a discounted line: priced at 3 × 100 − 30.
      {"two days",
       day(Date(2026, 6, 1), Date(2026, 6, 2)),
       {"000001", "000002", "000003", "000004", "000007", "000005"},
       {"400", "64", "464"},
       {"375", "60", "435"},
       {"70", "11.2", "81.2"},
       {"435", "745", "310"},
       "A000001",
       "A000005"},
      {"only a cancelled invoice",
       day(Date(2026, 5, 31)),
       {"000006"},
       {"0", "0", "0"},
       {"0", "0", "0"},
       {"40", "6.4", "46.4"},
       {"0", "0", "0"},
       "A000006",
       "A000006"},
      {"a day without invoices",
       day(Date(2026, 6, 9)),
       {},
       {"0", "0", "0"},
       {"0", "0", "0"},
       {"0", "0", "0"},
       {"0", "0", "0"},
       "",
       ""},
  };
  // Each case runs formatCut on the same source, so the cases are independent and share no state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FormatCut cut = formatCut(source, c.cut);
    std::vector<std::string> folios;
    for (const auto& r : cut.rows) folios.push_back(r.folio);
    EXPECT_EQ(folios, c.folios);
    const FormatCutTotals& t = cut.totals;
    // Comparing three totals as one vector shows all three figures in a failure message instead of
    // stopping at the first one.
    auto three = [](const Decimal& a, const Decimal& b, const Decimal& d) {
      return std::vector<Decimal>{a, b, d};
    };
    auto expected = [](const std::vector<const char*>& v) {
      return std::vector<Decimal>{dec(v[0]), dec(v[1]), dec(v[2])};
    };
    EXPECT_EQ(three(t.contadoSubtotal, t.contadoIva, t.contadoTotal), expected(c.contado));
    EXPECT_EQ(three(t.creditoSubtotal, t.creditoIva, t.creditoTotal), expected(c.credito));
    EXPECT_EQ(three(t.canceladoSubtotal, t.canceladoIva, t.canceladoTotal), expected(c.cancelado));
    EXPECT_EQ(three(t.costoVendido, t.precioVendido, t.utilidad), expected(c.lineas));
    // The folio limits carry the series letter in front of the folio; with no invoices in range
    // both stay empty.
    EXPECT_EQ(t.folioInicial, c.primero);
    EXPECT_EQ(t.folioFinal, c.ultimo);
  }
  // The rows show the dollar invoice in pesos and name the customers.
  const FormatCut june1 = formatCut(source, day(Date(2026, 6, 1)));
  // The rows follow the order of the folios list, so index 3 is folio 000004, the dollar invoice,
  // whose 11.6 × 17.5 gives 203.
  ASSERT_EQ(june1.rows.size(), 5u);
  EXPECT_EQ(june1.rows[1].nombre, "PAPELERIA EL LAPIZ");
  EXPECT_TRUE(june1.rows[3].dolares);
  EXPECT_EQ(june1.rows[3].total, dec("203"));
  EXPECT_TRUE(june1.rows[4].cancelada) << "cancellation at the SAT";

  EXPECT_EQ(formatCutJob(day(Date(2026, 6, 1))), "Corte de Facturas: 01/06/2026");
  EXPECT_EQ(formatCutJob(day(Date(2026, 6, 1), Date(2026, 6, 2))),
            "Corte de Facturas: de 01/06/2026 al 02/06/2026");
  // A range that ends before it starts is rejected by throwing core::Error, not by returning an
  // empty cut.
  EXPECT_THROW(formatCut(source, day(Date(2026, 6, 2), Date(2026, 6, 1))), core::Error)
      << "an end before the start";
}

// Unlike the format cut, the fixed cut leaves invoice 3 out of 1 June: an invoice cancelled on a
// later day is listed in the second pass of the day it was cancelled, marked by atrasada.
TEST_F(InvoiceCut, TheFixedCutListsTheDayThenTheInvoicesCancelledFromOtherDays) {
  struct Case {
    const char* name;
    CutOptions cut;
    std::vector<std::string> rows;  // folio, "*" when listed in the second pass
    const char *inicio, *final_;
  };
  // separarFechas over 1–3 June puts each day's passes in one list; invoice 6 (dated 31 May,
  // cancelled 1 June) and invoice 3 (cancelled 3 June) come out as second-pass rows.
  CutOptions byDays = day(Date(2026, 6, 1), Date(2026, 6, 3));
  byDays.separarFechas = true;
  const std::vector<Case> cases = {
      // Active, then at the SAT on its own day (status order); the 31st's invoice cancelled today last.
      {"one day",
       day(Date(2026, 6, 1)),
       {"000001", "000002", "000004", "000007", "000006*"},
       "A000001",
       "A000007"},
      // The invoice of the 1st cancelled on the 3rd belongs to the 3rd's cut, in the second pass.
      {"the cancellation's day", day(Date(2026, 6, 3)), {"000003*"}, "", ""},
      {"separated days",
       byDays,
       {"000006*", "000001", "000002", "000004", "000007", "000003*", "000005"},
       "A000001",
       "A000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto facturas = open("Facturas");
    // Each case gets a new work table, which is destroyed at the end of the iteration, so rows
    // filled by fixedCut in one case cannot show up in the next.
    CutWorkTable work(*facturas, cutTempFolder());
    const FixedCut cut = fixedCut(source, work.table(), c.cut);
    std::vector<std::string> rows;
    for (const auto& r : cut.rows) rows.push_back(r.folio + (r.atrasada ? "*" : ""));
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cut.folioInicio, c.inicio);
    EXPECT_EQ(cut.folioFinal, c.final_);
  }
  EXPECT_EQ(fixedCutJob(day(Date(2026, 6, 1))), "Corte Diario: 01/06/2026");
}

// The inner block makes the work table's destructor run before the checks that its file and every
// Temp file are gone.
TEST_F(InvoiceCut, TheWorkTableHasTheInvoicesStructureAndGoesWithTheCut) {
  auto facturas = open("Facturas");
  fs::path file;
  {
    CutWorkTable work(*facturas, cutTempFolder());
    file = work.file();
    EXPECT_EQ(file.parent_path(), dir / "temp");
    EXPECT_TRUE(work.name().starts_with("Temp"));
    // The work table copies the structure of Facturas but starts with no records.
    EXPECT_EQ(work.table().Fields().size(), facturas->Fields().size());
    EXPECT_EQ(work.table().RecCount(), 0u);
    // Two tables open at the same time must get different names, so two cuts running together do
    // not share rows.
    CutWorkTable second(*facturas, cutTempFolder());
    EXPECT_NE(second.name(), work.name()) << "each cut has a table of its own";
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(tempTables(dir / "temp").empty());
  // A folder that cannot take the table.
  noravik::testing::writeFile(dir / "no_folder", "x");
  // try/catch instead of EXPECT_THROW, because the error's description must also equal
  // kCutTableBusy.
  try {
    CutWorkTable bad(*facturas, dir / "no_folder");
    ADD_FAILURE() << "made a table in a file";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), kCutTableBusy);
  }
}

TEST_F(InvoiceCut, BothCutsPrintToPdf) {
  // Both PDFs are read back through pdftotext; without it the test is skipped rather than failed.
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "falta pdftotext";
  // The format cut through the shipped format (copied into an empty formats folder).
  const printing::FormatFolders folders{dir / "formatos", dir / "drivers"};
  const FormatCut data = formatCut(source, day(Date(2026, 6, 1)));
  const auto printed = printFormatCut(data, day(Date(2026, 6, 1)), printing::DocumentOutput::Pdf, {},
                                      dir / "pdf" / "corte.pdf", folders);
  ASSERT_TRUE(printed.ok) << printed.error;
  const std::string format = pdfText(printed.pdf);
  for (const char* expected :
       {"CORTE DIARIO DE FACTURAS", "Folios: A000001 a A000007", "FERRETERIA LA TUERCA", "PAPELERIA EL LAPIZ",
        "203.00", "116.00", "435.00", "81.20", "551.00", "USD a 17.5000",
        "los documentos en dólares se convierten al tipo de cambio"})
    EXPECT_NE(format.find(expected), std::string::npos) << expected << "\n" << format;

  // The fixed cut: groups by status, condition and series, then the second pass and the closing line;
  // the dollar invoice in pesos (both cuts say so, and at what rate), the cancelled ones listed but not
  // summed.
  auto facturas = open("Facturas");
  CutWorkTable work(*facturas, cutTempFolder());
  CutOptions cut = day(Date(2026, 6, 1));
  const FixedCut fixed = fixedCut(source, work.table(), cut);
  // writeFixedCutPdf reports success as a bool; an empty FixedCut gives false and writes nothing.
  ASSERT_TRUE(writeFixedCutPdf(fixed, cut, dir / "fijo.pdf"));
  const std::string text = pdfText(dir / "fijo.pdf");
  for (const char* expected :
       {"Corte de Facturas", "1 de Junio de 2026", "Serie: A ACTIVAS CONTADO:", "Serie: A ACTIVAS CREDITO:",
        "Serie: A CANCELADAS CREDITO:", "Serie: A CANCELADAS CONTADO DE OTROS DIAS:", "01.06.26",
        "Nota.Crédito", "Folio Inicio: A000001", "Folio Final: A000007", "Total de Folios: 5", "203.00",
        "(no suman)", "Tipos de cambio: A000004 a 17.5000"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Searching from "Sumas Totales:" keeps 551.00 from matching anywhere earlier in the report.
  const size_t sums = text.find("Sumas Totales:");
  ASSERT_NE(sums, std::string::npos) << text;
  EXPECT_NE(text.find("551.00", sums), std::string::npos) << "116 cash + 435 credit\n" << text;
  EXPECT_FALSE(writeFixedCutPdf(FixedCut{}, cut, dir / "vacio.pdf")) << "nothing to print";
}

// Every printed row of the fixed cut adds up as printed: its subtotal and IVA make its total (each
// rounded as the voucher rounds it, not the stored four decimals apart), the sums under the rows are
// the sums of the printed figures, and the two cancelled statuses make one group with one heading.
TEST_F(InvoiceCut, TheFixedCutAddsUpAsPrintedWithOneGroupOfCancelled) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "falta pdftotext";
  // Invoice 8 is credit, status C and cancelled on its own day, while invoice 7 is credit with
  // status S; the single heading counted below shows both statuses share one group.
  sale("8", {{"CONDICION", "R"}, {"STATUS", "C"}, {"FCANCELADA", Date(2026, 6, 1)}}, "30", "4.8", "34.8");
  // A dollar invoice at a four-decimal rate, so converting each figure separately and converting
  // the total can differ by a cent.
  sale("9", {{"CONDICION", "C"}, {"MONEDA", "USD"}, {"TIPOCAMBIO", dec("17.2345")}}, "10.01", "1.60",
       "11.61");
  auto facturas = open("Facturas");
  CutWorkTable work(*facturas, cutTempFolder());
  const CutOptions cut = day(Date(2026, 6, 1));
  const FixedCut fixed = fixedCut(source, work.table(), cut);
  ASSERT_TRUE(writeFixedCutPdf(fixed, cut, dir / "fijo.pdf"));
  const std::string text = pdfText(dir / "fijo.pdf");
  size_t headings = 0;
  // ++at moves the search past each match; without it find would hit the same heading forever.
  for (size_t at = 0; (at = text.find("Serie: A CANCELADAS CREDITO:", at)) != std::string::npos; ++at)
    ++headings;
  EXPECT_EQ(headings, 1u) << text;
  // The figures of each document row: subtotal, IVA, total.
  const std::regex amount(R"(-?[0-9][0-9,]*\.[0-9]{2}\b)");
  const auto figures = [&](const std::string& line) {
    std::vector<Decimal> out;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), amount); it != std::sregex_iterator();
         ++it) {
      std::string n = it->str();
      n.erase(std::remove(n.begin(), n.end(), ','), n.end());
      out.push_back(dec(n.c_str()));
    }
    return out;
  };
  std::istringstream lines(text);
  int rows = 0;
  Decimal subtotal, iva, total;
  for (std::string line; std::getline(lines, line);) {
    const size_t first = line.find_first_not_of(' ');
    // Document rows start with a digit after the indentation; headings, labels and blank lines are
    // skipped.
    if (first == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[first]))) continue;
    const auto f = figures(line);
    // Lines with fewer than three amounts are not document rows and are skipped.
    if (f.size() < 3) continue;
    ++rows;
    EXPECT_EQ(f[0] + f[1], f[2]) << line;
    // Only the active rows ("Act") go into the running sums, since cancelled rows are printed but
    // not added up; every row must still satisfy subtotal plus IVA equals total.
    if (line.find("Act") != std::string::npos) {
      subtotal += f[0];
      iva += f[1];
      total += f[2];
    }
  }
  // Seven rows on 1 June: invoices 1, 2, 4, 7 and 6 from the fixture, plus 8 and 9.
  EXPECT_EQ(rows, 7) << text;
  // At 17.2345, 10.01 gives 172.52 and 1.60 gives 27.58, which add to 200.10, while 11.61
  // converted directly rounds to 200.09.
  EXPECT_NE(text.find("200.10"), std::string::npos) << "172.52 + 27.58, not 11.61 at the rate\n" << text;
  const size_t sums = text.find("Sumas Totales:");
  ASSERT_NE(sums, std::string::npos) << text;
  // Takes only the figures on the "Sumas Totales:" line and compares them with the sums of the
  // printed active rows.
  const auto printed = figures(text.substr(sums, text.find('\n', sums) - sums));
  ASSERT_GE(printed.size(), 3u) << text.substr(sums);
  EXPECT_EQ(printed[0], subtotal);
  EXPECT_EQ(printed[1], iva);
  EXPECT_EQ(printed[2], total);
}

TEST_F(InvoiceCut, TheRegistersItemOpensTheDialogOnlyWithItsRight) {
  std::map<std::string, noravik::testing::SatTable> catalogs;
  catalogs["catFormaPago.txt"] = {{"clave", "descripcion"}, {{"01", "Efectivo"}}};
  noravik::testing::satWriteCatalogs(dir / "catSAT", catalogs);
  foundation::ZSETAPPDATA("DIR_CATSAT", (dir / "catSAT").string() + "/");
  foundation::ZSETAPPDATA("dFechadeTrabajo", Date(2026, 6, 1));
  int opened = 0;
  // The driver intercepts each form the register would show, counts it and checks it is the cut
  // dialog set up for invoices and the working day; it returns 2 in every path.
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    ++opened;
    auto* dialog = dynamic_cast<receivables::TCortes*>(&form);
    EXPECT_TRUE(dialog);
    if (!dialog) return 2;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Corte Diario de Facturación"));
    EXPECT_EQ(dialog->oTitulo->text(), QStringLiteral("Corte de Facturas"));
    EXPECT_EQ(dialog->cTipoDoc, "f");
    EXPECT_EQ(dialog->Options().range(), std::make_pair(Date(2026, 6, 1), Date(2026, 6, 1)))
        << "the working day";
    EXPECT_EQ(dialog->oFileFormat->text(), QStringLiteral("Factura-CorteDiario.z"));
    EXPECT_FALSE(dialog->oCBxSinNotaVenta->isHidden()) << "the invoices offer to exclude sales notes";
    // While the dialog is open, dir/temp must hold exactly two Temp files.
    EXPECT_EQ(tempTables(dir / "temp").size(), 2u) << "the work table and its memo file";
    // A screenshot is saved only when NORAVIK_SHOTS_DIR is set; without it the test saves no
    // image.
    if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
      dialog->show();
      QApplication::processEvents();
      EXPECT_TRUE(
          dialog->grab().save(QString::fromUtf8(shots) + QStringLiteral("/corte_diario_facturas.png")));
    }
    return 2;
  });
  // The refused case runs first, so opened must still be 0 before the granted case adds its two
  // openings.
  for (const bool granted : {false, true}) {
    SCOPED_TRACE(granted ? "granted" : "refused");
    ui::installUserRights(std::make_shared<Rights>(granted));
    TFacturas w(source);
    w.New(nullptr);
    wireInvoiceRegister(w);
    ui::TOptionItem* item = w.oOptionList2->Item(QStringLiteral("Corte Diario"));
    ASSERT_TRUE(item);
    // Item states are refreshed from the installed rights before isDisabled is read.
    w.oOptionList2->RequestStates();
    EXPECT_EQ(!item->isDisabled(), granted);
    // Click reports whether the item's action ran, so a refused click must neither open the dialog
    // nor return true.
    EXPECT_EQ(w.oOptionList2->Click(item), granted);
    EXPECT_EQ(opened, granted ? 1 : 0);
    // Calling the handler directly is gated by the same right as the menu item.
    EXPECT_EQ(OL2CorteDiarioClick(&w, source), granted);
    EXPECT_EQ(opened, granted ? 2 : 0);
    // The work table and its memo file are removed when the dialog closes; in the refused case
    // none are created.
    EXPECT_TRUE(tempTables(dir / "temp").empty()) << "the work table goes with the dialog";
  }
}

}  // namespace
}  // namespace noravik::invoices
