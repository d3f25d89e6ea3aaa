/*
 * Tests the receivables reports over a ledger fixture: overdue buckets, statements, collection
 * reports, the report work table, invoice-history tabs and the receipt helpers. Each fixture test
 * first builds customers, invoices, payments and notes through the LedgerTest helpers. It then
 * reads them back through a ReceivablesReader opened over the same source, so the reader is taken
 * only after the postings. The last test needs no ledger and checks the stand-alone helpers for
 * receipt paths, receipt data and phone numbers.
 */
#include "receivables/reports.h"

#include <gtest/gtest.h>

#include "foundation/text/chars.h"
#include "ledger_fixture.h"

namespace noravik::receivables {
namespace {

using core::Date;
using core::Decimal;
using testing::dec;

class Reports : public testing::LedgerTest {
 protected:
  // Opens the ledger tables anew from the fixture's source on each call, so a reader made after
  // the postings sees all of them.
  ReceivablesReader reader() { return ReceivablesReader(LedgerTables::open(source)); }
};

TEST_F(Reports, OverdueBucketsByDaysLate) {
  customer("00010", true);
  const Date today(2026, 6, 15);
  struct Case {
    long late;
    const char* bucket;
  };
  // Boundaries these cases pin down: 0 days late has no bucket, 1 through 30 fall in "30", 31 in
  // "60", 61 in "90" and 91 in "91". Each case also gets its own invoice of 100, due that many
  // days before today.
  const Case cases[] = {{0, ""}, {1, "30"}, {30, "30"}, {31, "60"}, {61, "90"}, {91, "91"}};
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(overdueBucket(c.late), c.bucket) << c.late;
    // Folios "1" to "6" follow the case order, and the detailed rows below come out in that same
    // order.
    const std::string folio = std::to_string(++n);
    invoice(folio, "00010", "100");
    dueOn(folio, today.addDays(-c.late));
  }
  // Only the top bucket's caption gets the "Mas de" wording; the others read as their day count.
  EXPECT_EQ(overdueCaption("91"), "Mas de 91 Días");
  EXPECT_EQ(overdueCaption("60"), "60 Días");
  auto r = reader();
  // With no option: one row per bucket counting its documents; the document due today is left out.
  const auto counted = overdueRows(r, {"00010"}, {}, today);
  // Six invoices, less the one due today, leave five late documents in four buckets. The 1-day and
  // 30-day ones share "30", which gives a count of 2 and a balance of 200.
  ASSERT_EQ(counted.size(), 4u);
  EXPECT_EQ(counted[0].dias, "30");
  EXPECT_EQ(counted[0].retraso, 2);
  EXPECT_EQ(counted[0].saldo, dec("200"));
  EXPECT_EQ(counted[3].dias, "91");
  // With "Documentos": one row per document with its days late.
  const auto detailed = overdueRows(r, {"00010"}, {false, false, true}, today);
  // Five rows, one for every late document; the one due today is still excluded.
  ASSERT_EQ(detailed.size(), 5u);
  std::vector<std::pair<std::string, long>> got;
  for (const auto& row : detailed) got.emplace_back(row.dias, row.retraso);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, long>>{
                     {"30", 1}, {"30", 30}, {"60", 31}, {"90", 61}, {"91", 91}}));
}

TEST_F(Reports, StatementAndCollectionRowsFollowTheLedger) {
  customer("00010", true);
  invoice("1", "00010", "100", false, "1", Date(2026, 6, 1));
  invoice("2", "00010", "50", true, "18", Date(2026, 6, 2));
  invoice("3", "00010", "70", false, "1", Date(2026, 6, 20));
  // Pays 30 on document 1, dated June 5, so its running balance goes 100, then 90 after the note,
  // then 60.
  ledger->capturePayment({"A", "1", "10", dec("30"), Date(2026, 6, 5), Date(2026, 6, 5), "", "abono", 0});
  MovementPosting note;
  note.serie = "A";
  note.folio = "1";
  note.concepto = "52";
  note.monto = dec("10");
  note.aplica = Date(2026, 6, 1);
  // The note applies on June 1, before the June 5 payment, although it is posted after that
  // payment.
  ledger->postCreditNote(note);
  // Pays document 3 in full, so it has no balance and drops out of the statement.
  ledger->capturePayment({"A", "3", "10", dec("70"), Date(2026, 6, 21), {}, "", "", 0});
  auto r = reader();
  const Date today(2026, 6, 30);
  const auto statement = statementRows(r, "00010", today);
  // Documents 1 and 2 are open; each one's last Saldo is its CxCDocs.SALDO, in its own currency.
  std::map<std::string, Decimal> last;
  // Folios are trimmed before keying. Later rows overwrite earlier ones, so the map keeps each
  // document's final running balance.
  for (const ReportRow& row : statement) last[std::string(foundation::trimBlanks(row.folio))] = row.saldo;
  EXPECT_EQ(last.size(), 2u);
  EXPECT_EQ(last["1"], docSaldo("1"));
  EXPECT_EQ(last["2"], docSaldo("2"));
  EXPECT_EQ(statement[1].concepto, "52 DEVOLUCION") << "the back-dated note comes second";
  EXPECT_EQ(statement[1].monto, dec("-10"));
  EXPECT_EQ(statement[2].saldo, dec("60"));
  // 25 is June 30 less June 5, the later date given with document 1's payment.
  EXPECT_EQ(statement[0].retraso, 25) << "working date - the last movement's due date";

  // Collection report: paid documents only when asked; a range leaves out documents and movements.
  EXPECT_EQ(collectionRows(r, "00010", {}, today).size(), 2u);
  // With the second flag set, paid document 3 is included too, giving three rows.
  EXPECT_EQ(collectionRows(r, "00010", {std::nullopt, true, false}, today).size(), 3u);
  // June 1 to 4 keeps document 1's charge and its back-dated note, plus document 2's June 2
  // charge. Document 1's June 5 payment and document 3, dated June 20, fall outside the range.
  const auto ranged =
      collectionRows(r, "00010", {std::make_pair(Date(2026, 6, 1), Date(2026, 6, 4)), true, true}, today);
  ASSERT_EQ(ranged.size(), 3u) << "two movements of document 1 and the charge of document 2";
  EXPECT_EQ(ranged[1].saldo, dec("90"));
  const auto summary = collectionRows(r, "00010", {}, today);
  EXPECT_EQ(summary[0].saldo, dec("60")) << "one row per document, with the balance after the last movement";

  // The work table is the process's own, ordered by customer, folio and date.
  data::TMemDataSet table;
  // Loads the statement rows into the in-memory table, one key per row.
  fillReportTable(table, statement);
  EXPECT_EQ(table->KeyCount(), statement.size());
  // The table's first row is document 1's charge, whose concept text carries its code and name.
  EXPECT_EQ(data::textField(table.dataSet(), "CONCEPTO"), "01 VENTA");
}

TEST_F(Reports, InvoiceHistoryTabsAreMonthsThenYearsWithLiteralFilters) {
  customer("00010", true);
  // Folios are the dtos text less its first two characters, so each date gives a distinct folio.
  for (const Date& d : {Date(2026, 3, 2), Date(2026, 1, 9), Date(2025, 7, 7), Date(2023, 1, 1)})
    add("Facturas",
        {{"SERIE", "A"}, {"FOLIO", d.dtos().substr(2)}, {"CLIENTE", "00010"}, {"FECHA", d}, {"STATUS", "A"}});
  auto f = open("Facturas");
  std::vector<std::string> captions;
  for (const auto& t : invoiceHistoryTabs(*f, "00010", Date(2026, 4, 10))) captions.push_back(t.caption);
  // Months come first, only those of the working year before the working month that have invoices,
  // newest first. Years then run back from the working year and stop at the first year with no
  // invoices.
  EXPECT_EQ(captions, (std::vector<std::string>{"Marzo", "Enero", "2026", "2025"}))
      << "2024 has none: the years stop";
  captions.clear();
  for (const auto& t : invoiceHistoryTabs(*f, "00010", Date(2026, 1, 20))) captions.push_back(t.caption);
  // A January working date has no earlier month in its year, so only the year tabs remain.
  EXPECT_EQ(captions, (std::vector<std::string>{"2026", "2025"})) << "in January only years";
  // A key with a quote stays a literal.
  const auto tabs = invoiceHistoryTabs(*f, "00010' .or. .t. .or. '", Date(2026, 4, 10));
  f->SetFilter(tabs.front().filter);
  f->GoTop();
  EXPECT_TRUE(f->Eof());
}

TEST(StatementPieces, ReceiptNamesStayInTheirFolderAndWhatsappGetsDigitsOnly) {
  ReceivableDocument doc;
  doc.tipo = "d";
  doc.serie = "directa   ";
  doc.folio = "77";
  doc.aplica = Date(2026, 2, 3);
  EXPECT_EQ(receiptPdfPath("/pdf", doc, "00010"),
            std::filesystem::path("/pdf/Abonos/2026/02/ABONO_00010_Directa_directa77"));
  for (const char* bad : {"../x", "a/b", "a\\b", "x:y", "a\tb"}) {
    doc.folio = bad;
    // Folios with path separators, a drive colon, a parent step or a tab are refused with
    // core::Error rather than built into a path.
    EXPECT_THROW(receiptPdfPath("/pdf", doc, "00010"), core::Error) << bad;
  }
  LedgerMovement m;
  m.folioMovto = "000007";
  m.monto = dec("150");
  m.aplica = Date(2026, 2, 4);
  m.comentario = "  abono  ";
  doc.folio = "77";
  doc.monto = dec("300");
  doc.saldo = dec("150");
  // The customer key and the movement comment come back trimmed.
  const ReceiptData r = receiptData(doc, m, "00010 ", "CLIENTE 10", "PAGO");
  EXPECT_EQ(r.documento.get("cTipoNota").asText(), "Directa");
  EXPECT_EQ(r.documento.get("cFolio").asText(), "directa77");
  EXPECT_EQ(r.documento.get("nSaldo").asNumber(), dec("150"));
  EXPECT_EQ(r.cliente.get("cClave").asText(), "00010");
  EXPECT_EQ(r.movimiento.get("cConcepto").asText(), "PAGO");
  EXPECT_EQ(r.movimiento.get("mComentario").asText(), "abono");
  // Non-digits and trailing text are dropped. In these cases a ten-digit number gets "52" in
  // front, an eleven-digit "+1" number is kept as it is, and three digits give an empty result.
  EXPECT_EQ(whatsappPhone("(55) 1234-5678; rm -rf"), "525512345678");
  EXPECT_EQ(whatsappPhone("+1 (212) 555-0100 ext"), "12125550100");
  EXPECT_EQ(whatsappPhone("123"), "");
}

}  // namespace
}  // namespace noravik::receivables
