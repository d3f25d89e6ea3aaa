/*
 * Writes the taxes of a sales document to the per-line table ImpParts and the per-document table
 * ImpDoctos inside one transaction, then reads them back through the same module and through the
 * DBF files directly. The fixture opens both tables and derives the stored document key for series
 * A, folio 00012, which the readers take. Further tests check that an amount too wide for its
 * field rolls the whole save back, and that document rows of one key merge into a single entry.
 * The last test builds line tax tables and lines from stored rows of notes, invoices and articles.
 */
#include "sales/tax_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "sales/line_sources.h"
#include "sales/sales_document.h"
#include "sales_testing.h"

namespace noravik::sales {
namespace {

using core::Decimal;
using data::TDBFDataSet;
using testing::dec;

// Every line is taxed at 16 percent IVA.
SalesLine line(const char* codigo, const char* cantidad, const char* precio) {
  SalesLine l = PARTIDANUEVA(dec(cantidad));
  l.codigo = codigo;
  l.precio = dec(precio);
  l.tasaIVA = dec("16");
  return l;
}

// An installed company folder with its tax tables open.
class TaxRows : public testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    impParts = open("ImpParts");
    impDoctos = open("ImpDoctos");
    // The readers look documents up by this stored key, while the writers take the series and
    // folio separately.
    key = storedDocumentKey(*impParts, "", "A", "00012");
  }

  // Two lines of one SAT key, a line of quantity 0 and a line of another key.
  SalesDocument invoice() {
    SalesDocument doc;
    // The line of quantity 0 is third, so the stored line numbers skip from 2 to 4.
    doc.aPartidas = {line("84111506", "2", "100.005"), line("84111506", "1", "50"),
                     line("84111506", "0", "70"), line("80141600", "3", "10.10")};
    doc.aPartidas[3].tasaRetIVA = dec("10.6667");
    doc.CalculaTotal();
    return doc;
  }

  // A throw from the save rolls back everything it wrote before it is rethrown, so a failed save
  // leaves both tables as they were.
  void save(const SalesDocument& doc) {
    source->BeginTrans();
    try {
      saveDocumentTaxes("F", "A", "00012", *impParts, *impDoctos, doc);
    } catch (...) {
      source->RollBackTrans();
      throw;
    }
    source->CommitTrans();
  }

  std::shared_ptr<TDBFDataSet> impParts, impDoctos;
  std::string key;
};

TEST_F(TaxRows, AnInvoiceWrittenAndReadBackKeepsEveryLinesTaxesAndItsTotals) {
  const SalesDocument doc = invoice();
  save(doc);

  SalesDocument reopened = doc;
  for (int i : {0, 1, 3}) {
    TaxTable read = TaxTable::forLine();
    ASSERT_TRUE(
        LEEIMPUESTOSXPARTIDA("F", key, *impParts, read, doc.aPartidas[static_cast<size_t>(i)].codigo, i + 1));
    const auto& want = doc.aPartidas[static_cast<size_t>(i)].impuestos.entries();
    ASSERT_EQ(read.size(), want.size()) << i;
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(read.entries()[k].key, want[k].key);
      EXPECT_EQ(read.entries()[k].trasRet, want[k].trasRet);
      // Stored amounts carry 6 decimals. Each read line holds only its own amount, although the
      // first two lines share a key.
      EXPECT_EQ(read.entries()[k].monto, want[k].monto.round(6)) << i;  // not the other line's too
      EXPECT_EQ(read.entries()[k].base, want[k].base);
    }
  }
  // The skipped line has no rows, and its table stays as the caller had it.
  TaxTable untouched = TaxTable::forLine();
  AGREGAPARTIMPUESTO(untouched, "X", 'T', 'F', "002", dec("0.16"), dec("1"));
  EXPECT_FALSE(LEEIMPUESTOSXPARTIDA("F", key, *impParts, untouched, "84111506", 3));
  EXPECT_EQ(untouched.size(), 1u);

  TaxTable docTaxes;
  ASSERT_TRUE(LEEIMPUESTOSXDOCS("F", key, *impDoctos, docTaxes));
  ASSERT_EQ(docTaxes.size(), doc.aImpuestos.size());
  // Each document entry is read back as base times rate.
  for (const TaxEntry& e : docTaxes.entries()) EXPECT_EQ(e.monto, e.base * e.tasa);
  // The read taxes together with the net subtotal give back the document's total.
  EXPECT_EQ(CALCTOTALIMPUESTOS(docTaxes, doc.totals.subtotalNeto), doc.totals.total);

  // What another reader finds in the files.
  foundation::ZDATASOURCECLOSEALL();
  const std::string script = R"(
import sys, os
from decimal import Decimal
from dbfread import DBF
parts = DBF(os.path.join(sys.argv[1], 'impparts.dbf'), encoding='cp1252')
for r in parts:
    print('P', r['PARTIDA'], r['CODIGO'].strip(), r['TRASLRETEN'], r['CLAVE'])
docs = DBF(os.path.join(sys.argv[1], 'impdoctos.dbf'), encoding='cp1252')
for r in docs:
    base, tasa = Decimal(str(r['BASE'])), Decimal(str(r['TASA']))
    print('D', r['TRASLRETEN'], r['CLAVE'], Decimal(str(r['MONTO'])) == (base * tasa).quantize(Decimal('0.000001')))
)";
  const auto r =
      noravik::testing::runCommand({noravik::testing::systemPython(), "-c", script, dir.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output,
            "P 00001 84111506 T 002\n"
            "P 00002 84111506 T 002\n"
            "P 00004 80141600 R 002\n"
            "P 00004 80141600 T 002\n"
            "D T 002 True\n"
            "D R 002 True\n");
}

TEST_F(TaxRows, AnAmountTooWideForItsFieldAbortsTheSaveAndWritesNothing) {
  SalesDocument doc = invoice();
  // An amount of 123456789012 does not fit its field, and the save of the whole document has to
  // fail.
  doc.aPartidas.push_back(line("01010101", "1", "123456789012"));
  doc.CalculaTotal();
  EXPECT_THROW(save(doc), core::NumericError);
  // Neither table keeps the rows of the lines written before the failure.
  EXPECT_EQ(impParts->KeyCount(), 0u);
  EXPECT_EQ(impDoctos->KeyCount(), 0u);
}

TEST_F(TaxRows, DocumentRowsOfOneKeyReadAsOneEntryOfBaseTimesRate) {
  TaxTable a, b;
  // Both tables carry an amount of 99 that is not base x rate, so the read cannot have used the
  // stored amounts.
  AGREGAPARTIMPUESTO(a, "", 'T', 'F', "002", dec("0.16"), dec("99"), 'T', 1, dec("100"));
  AGREGAPARTIMPUESTO(b, "", 'T', 'F', "002", dec("0.16"), dec("99"), 'T', 1, dec("50.50"));
  source->BeginTrans();
  GRABAIMPUESTOS("F", "A", "00012", *impDoctos, a);
  GRABAIMPUESTOS("F", "A", "00012", *impDoctos, b);
  // The row for 00013 has another key and is not read under `key`.
  GRABAIMPUESTOS("F", "A", "00013", *impDoctos, b);
  source->CommitTrans();
  TaxTable read;
  ASSERT_TRUE(LEEIMPUESTOSXDOCS("F", key, *impDoctos, read));
  ASSERT_EQ(read.size(), 1u);
  // 100 + 50.50, and 150.5 x 0.16 = 24.08.
  EXPECT_EQ(read.entries()[0].base, dec("150.5"));
  EXPECT_EQ(read.entries()[0].monto, dec("24.08"));  // the stored 99 + 99 is not used
  TaxTable none;
  // No rows are stored for document type N, so the read gives false.
  EXPECT_FALSE(LEEIMPUESTOSXDOCS("N", key, *impDoctos, none));
}

// A small table of one row with the given numeric fields (and EXENTO), opened as a data set.
std::shared_ptr<TDBFDataSet> oneRow(const std::shared_ptr<data::TDataSource>& source, const std::string& name,
                                    const std::vector<std::pair<std::string, std::string>>& numbers,
                                    const std::vector<std::pair<std::string, std::string>>& texts = {}) {
  std::vector<dbf::FieldSpec> fields;
  // Numeric fields come first, then text fields, then EXENTO, and the values below are set by that
  // same index order.
  for (const auto& [f, v] : numbers) fields.push_back({f, 'N', 16, 6});
  for (const auto& [f, v] : texts) fields.push_back({f, 'C', 20, 0});
  fields.push_back({"EXENTO", 'L', 1, 0});
  auto t = dbf::Table::create(source->folder() / (name + ".dbf"), fields);
  t->append();
  int i = 0;
  for (const auto& [f, v] : numbers) t->setValue(i++, dec(v));
  for (const auto& [f, v] : texts) t->setValue(i++, v);
  t->setValue(i, false);
  t->close();
  auto ds = TDBFDataSet::make(source, name);
  // Opens the file just written as a data set of the fixture's source.
  ds->Create(true);
  return ds;
}

TEST_F(TaxRows, LineTablesAndLinesFromStoredRows) {
  auto nota =
      oneRow(source, "NVPAR", {{"PRECIO", "10"}, {"CANTIDAD", "3"}, {"DESCUENTO", "5"}, {"IVA", "16"}});
  TaxTable t = TaxTable::forLine();
  // 3 x 10 less the 5 discount gives a base of 25, and 16 percent of it is 4.
  IMPUESTOSXVENTAS("A", t, *nota);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.entries()[0].base, dec("25"));
  EXPECT_EQ(t.entries()[0].monto, dec("4"));

  ArticleTaxes articulo{"ART-1", dec("16"), dec("0.08"), dec("3"),      false,
                        true,    true,      dec("10"),   dec("10.6667")};
  TaxTable fromArticle = TaxTable::forLine();
  IMPUESTOSXCATALOGO(fromArticle, articulo);
  std::vector<std::string> keys;
  for (const TaxEntry& e : fromArticle.entries()) keys.push_back(e.trasRet + e.key);
  // The entries come out in this order: ISH, ISR retention, IVA retention, IEPS, then IVA.
  EXPECT_EQ(keys, (std::vector<std::string>{"TISHT0.030000", "R001T0.100000", "R002T0.106667",
                                            "T003T0.080000", "T002T0.160000"}));

  auto factPar = open("FactPar");
  ASSERT_TRUE(factPar->FastAddNew());
  factPar->FieldPut("CVEPROSER", std::string("84111506"));
  factPar->FieldPut("UNIMEDCVE", std::string("E48"));
  factPar->FieldPut("CODIGO", std::string("SERV-1"));
  factPar->FieldPut("CANTIDAD", dec("2"));
  factPar->FieldPut("PRECIO", dec("150"));
  factPar->FieldPut("IVA", dec("16"));
  factPar->FieldPut("ISH", dec("0.03"));
  factPar->FastUpdate();
  factPar->GoTop();
  // The line's code is read from CVEPROSER, its unit from UNIMEDCVE, and the stored ISH of 0.03 is
  // read as a percent of 3. The minimum price is the stored price, and the amount is 2 x 150.
  SalesLine l = LEEFACTURAPARTIDAS(*factPar);
  EXPECT_EQ(l.codigo, "84111506");
  EXPECT_EQ(l.unidad, "E48");
  EXPECT_EQ(l.clave, "");
  EXPECT_EQ(l.tasaISH, dec("3"));
  EXPECT_EQ(l.precioMinimo, dec("150"));
  EXPECT_EQ(l.importe, dec("300"));
  EXPECT_FALSE(l.precioPendiente);
  // Only with Config_ClavePartida on does the line's `clave` take the row's CODIGO.
  foundation::ZSETAPPDATA("Config_ClavePartida", true);
  EXPECT_EQ(LEEFACTURAPARTIDAS(*factPar).clave, "SERV-1");

  TaxTable fromRow = TaxTable::forLine();
  // The rates are read from the row as percents: ISH 3 percent of 300 is 9, and IVA 16 percent is
  // 48.
  CARGAIMPUESTOSDBFPARTIDA("84111506", fromRow, *factPar);
  ASSERT_EQ(fromRow.size(), 2u);
  EXPECT_EQ(fromRow.entries()[0].key, "ISHT3.000000");  // the cuts read percents
  EXPECT_EQ(fromRow.entries()[0].monto, dec("9"));
  EXPECT_EQ(fromRow.entries()[1].monto, dec("48"));

  // A header of subtotal 1000 with a first discount of 100 and an IVA rate of 0.16.
  auto header = oneRow(source, "NOTAS", {{"SUBTOTAL", "1000"}, {"DESC1_IMP", "100"}, {"IVATASA", "0.16"}},
                       {{"SERIE", " NVMOSTR "}, {"FOLIO", "000123"}});
  SalesLine g = PARTIDANOTAGLOBAL(*header, "CFDV4.0");
  // 100 / 1000 gives 0.1, and the IVA rate is read as a percent of 16.
  EXPECT_EQ(g.descuento, dec("0.1"));
  EXPECT_EQ(g.montoDescuento, dec("100"));
  EXPECT_EQ(g.tasaIVA, dec("16"));
  // The series is trimmed to NVMOSTR and cut to its first six characters, and then the folio is
  // appended.
  EXPECT_EQ(g.codigo, "NVMOST000123");
  EXPECT_EQ(g.claveProdServ, "01010101");
  EXPECT_EQ(g.claveUnidad, "ACT");
}

}  // namespace
}  // namespace noravik::sales
