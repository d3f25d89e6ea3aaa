/*
 * Fills the company folder for the cut tests. SetUp first writes the small SAT catalogues, then
 * writes each table through helpers. Each helper lays down default fields, appends the caller's
 * overrides and hands the list to add. add runs FieldPut in list order, so an override given after
 * a default replaces it, such as FECHA or STATUS on an invoice, STATUS on a note, or CONDICION on
 * a movement.
 */
#pragma once

// A company's day of sales for the cuts, written row by row as the saves leave them: cash and credit
// invoices, invoices cancelled on the day, a later day and the day before, an exempt invoice, an
// older one paid twice on the day; cash and credit credit notes; receivable charges and collections
// (concept "04" and a cash-sale movement among them); cash payments in three forms, one to a cancelled
// invoice, one to a sales note and one to an invoice not on file; the next day's sale.

#include <filesystem>
#include <string>

#include "analyses/cuts.h"
#include "analyses_fixture.h"
#include "support/sat_catalog_files.h"

namespace noravik::analyses::testing {

// The day under test, and the default date for invoices, notes, movements and payments.
inline const core::Date kDay(2026, 6, 1);

class CutFolderTest : public AnalysesFolderTest {
 protected:
  void SetUp() override {
    AnalysesFolderTest::SetUp();
    // Goes into the catSAT folder that AnalysesFolderTest pointed DIR_CATSAT at.
    noravik::testing::satWriteCatalogs(dir.path() / "catSAT", noravik::testing::satSmallCatalogs());
    const core::Date d2(2026, 6, 2), d3(2026, 6, 3), may31(2026, 5, 31), may20(2026, 5, 20);
    // Cash invoice: 100 plus 16% gives 116. Its line sells 2 at 50 costing 30 each, so SUBTCOSTO
    // is 2 × 30 = 60.
    invoice("000001", {{"SUBTOTAL", dec("100")},
                       {"SUBTNETO", dec("100")},
                       {"TOTAL", dec("116")},
                       {"SUBTCOSTO", dec("60")}});
    line("FactPar", "A", "000001", "TORNILLO", "2", "50", "30", {{"IVA", dec("16")}});
    // Transferred tax for that line: base 100 × rate 0.16 = 16.
    add("ImpParts", {{"DOCUMENTO", "F"},
                     {"SERIE", "A"},
                     {"FOLIO", "000001"},
                     {"CODIGO", "TORNILLO"},
                     {"PARTIDA", "00001"},
                     {"TRASLRETEN", "T"},
                     {"FEDLOC", "F"},
                     {"CLAVE", "002"},
                     {"TASA", dec("0.16")},
                     {"FACTOR", "T"},
                     {"BASE", dec("100")},
                     {"MONTO", dec("16")}});
    // Credit invoice: subtotal 200 less a discount of 10 gives 190 net, and 190 × 1.16 = 220.40.
    invoice("000002", {{"CONDICION", "R"},
                       {"SUBTOTAL", dec("200")},
                       {"SUBTNETO", dec("190")},
                       {"TOTAL", dec("220.40")},
                       {"SUBTCOSTO", dec("120")}});
    line("FactPar", "A", "000002", "CUADERNO", "1", "200", "120",
         {{"DESCUENTO", dec("10")}, {"IVA", dec("16")}});
    // Cancelled on June 3, after the day of the cut. The next one is cancelled on the day itself.
    invoice("000003", {{"STATUS", "C"}, {"FCANCELADA", d3}, {"SUBTOTAL", dec("50")}, {"TOTAL", dec("58")}});
    invoice("000004",
            {{"STATUS", "C"}, {"FCANCELADA", kDay}, {"SUBTOTAL", dec("40")}, {"TOTAL", dec("46.40")}});
    // Dated May 31 but cancelled on the day; only TOTAL is given, so SUBTOTAL keeps whatever the
    // table leaves.
    invoice("000005", {{"FECHA", may31}, {"STATUS", "C"}, {"FCANCELADA", kDay}, {"TOTAL", dec("34.80")}});
    // Next day's sale: 3 × 100 = 300, plus 16% gives 348.
    invoice("000006",
            {{"FECHA", d2}, {"SUBTOTAL", dec("300")}, {"SUBTNETO", dec("300")}, {"TOTAL", dec("348")}});
    line("FactPar", "A", "000006", "TALADRO", "3", "100", "50", {{"IVA", dec("16")}});
    // Exempt credit invoice: TOTAL equals SUBTOTAL at 50 and its line is marked EXENTO.
    invoice("000007",
            {{"CONDICION", "R"}, {"SUBTOTAL", dec("50")}, {"SUBTNETO", dec("50")}, {"TOTAL", dec("50")}});
    line("FactPar", "A", "000007", "LIBRO", "1", "50", "20", {{"EXENTO", true}});
    // Older credit invoice from May 20: 2 × 500 = 1000, plus 16% gives 1160.
    invoice("000008", {{"FECHA", may20},
                       {"CONDICION", "R"},
                       {"SUBTOTAL", dec("1000")},
                       {"SUBTNETO", dec("1000")},
                       {"TOTAL", dec("1160")}});
    line("FactPar", "A", "000008", "MESA", "2", "500", "200", {{"IVA", dec("16")}});

    // Arguments are folio, condition, type, subtotal, total and cost; 50 plus 16% gives 58.
    note("000001", "C", "D", "50", "58", "30");
    line("NCredPar", "N", "000001", "TORNILLO", "1", "50", "30");
    note("000002", "R", "B", "20", "23.20", "0");
    line("NCredPar", "N", "000002", "BONIF", "1", "20", "0");
    // STATUS C is appended after the default A, so this note is written cancelled.
    note("000003", "C", "D", "10", "11.60", "5", {{"STATUS", "C"}});

    // Collection concepts that the movements below refer to.
    for (const auto& [clave, desc] : std::vector<std::pair<const char*, const char*>>{
             {"03", "Intereses"}, {"04", "Descuento"}, {"05", "Pago"}, {"22", "Anticipo"}})
      add("Concepto", {{"TIPO", "C"}, {"CLAVE", clave}, {"DESCRIP", desc}});
    // The charge equals invoice 000002's total of 220.40, plus a separate charge of 15 under
    // concept 03.
    movement("000002", "C", "01", "220.40");
    movement("000002", "C", "03", "15");
    // Two movements on invoice 000008 on the day: 580 + 700 = 1280.
    movement("000008", "A", "05", "580");
    movement("000008", "A", "10", "700");
    // Concept 04 for 30 and concept 05 for 20 add up to invoice 000007's total of 50.
    movement("000007", "A", "04", "30");
    movement("000007", "A", "05", "20");
    // Folio 000999 has no invoice in Facturas.
    movement("000999", "A", "22", "116");
    // Condition C overrides the default R: the cash-sale movement.
    movement("000001", "A", "05", "116", kDay, "C");
    movement("000002", "A", "05", "100", d2);

    // Arguments are document type, folio, form, amount and change; this payment of 120 gives 4 in
    // change.
    payment("f", "000001", "01", "120", "4");
    payment("f", "000001", "99", "10", "0");
    payment("f", "000003", "01", "58", "0");
    payment("f", "000002", "04", "50", "0");
    // Type "n" writes series N, so this payment goes to a sales note.
    payment("n", "000001", "01", "30", "0");
    payment("f", "000999", "01", "20", "0");
    // Dated the next day, so it lies outside the cut.
    payment("f", "000006", "01", "348", "0", d2);
  }

  void invoice(const char* folio, const Fields& over) {
    Fields f = {{"SERIE", "A"},     {"FOLIO", folio}, {"FECHA", kDay},         {"CLIENTE", "00001"},
                {"CONDICION", "C"}, {"STATUS", "A"},  {"IVATASA", dec("0.16")}};
    // Overrides come after the defaults, so each one wins on FieldPut.
    f.insert(f.end(), over.begin(), over.end());
    add("Facturas", f);
  }
  void line(const char* table, const char* serie, const char* folio, const char* codigo, const char* cantidad,
            const char* precio, const char* costo, const Fields& extra = {}) {
    // Every line is partida 00001, and quantity, price and cost go in as decimals.
    Fields f = {{"SERIE", serie},
                {"FOLIO", folio},
                {"PARTIDA", "00001"},
                {"CODIGO", codigo},
                {"CANTIDAD", dec(cantidad)},
                {"PRECIO", dec(precio)},
                {"COSTO", dec(costo)}};
    f.insert(f.end(), extra.begin(), extra.end());
    add(table, f);
  }
  void note(const char* folio, const char* condicion, const char* tipo, const char* subtotal,
            const char* total, const char* costo, const Fields& extra = {}) {
    // Every note refers to invoice A 000001, and DOCTOCONDI takes the condition passed in.
    Fields f = {{"SERIE", "N"},
                {"FOLIO", folio},
                {"FECHA", kDay},
                {"STATUS", "A"},
                {"DOCTOSERIE", "A"},
                {"DOCTOFOLIO", "000001"},
                {"DOCTOCONDI", condicion},
                {"TIPO", tipo},
                {"SUBTOTAL", dec(subtotal)},
                {"TOTAL", dec(total)},
                {"SUBTCOST", dec(costo)}};
    f.insert(f.end(), extra.begin(), extra.end());
    add("NotaCred", f);
  }
  void movement(const char* folio, const char* movto, const char* concepto, const char* monto,
                const core::Date& aplica = kDay, const char* condicion = "R") {
    add("CuenxCob", {{"TIPO", "F"},
                     {"SERIE", "A"},
                     {"FOLIO", folio},
                     {"CLIENTE", "00001"},
                     {"CONCEPTO", concepto},
                     {"MOVTO", movto},
                     {"APLICA", aplica},
                     {"MONTO", dec(monto)},
                     {"CONDICION", condicion}});
  }
  void payment(const char* tipo, const char* folio, const char* forma, const char* monto, const char* cambio,
               const core::Date& fecha = kDay) {
    add("CajaPago", {{"TIPODOC", tipo},
                     {"SERIE", tipo[0] == 'n' ? "N" : "A"},
                     {"FOLIO", folio},
                     {"FECHA", fecha},
                     {"CAJA", "001"},
                     {"CONCEPTO", forma},
                     {"MONTO", dec(monto)},
                     {"CAMBIO", dec(cambio)}});
  }
};

}  // namespace noravik::analyses::testing
