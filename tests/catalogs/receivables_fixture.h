/*
 * Builds on CompanyTest. SetUp opens six data sets into the tables map by table name, and every
 * helper reaches its data set through that map. The add helper appends one row, field by field,
 * and returns its record number; customer, invoice, document and movement fill the columns that
 * each table's tests need, with defaults for the rest. The at and cliente helpers reposition a
 * shared data set, so the reference they return follows any later navigation on that table. The
 * generate helper combines these to fill the folder the same way on every run, and copyFolder
 * duplicates its files.
 */
#pragma once

// An installed company folder with customers, invoices and receivables written through data sets,
// for the tests of the balance rebuild and the look-ups.

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/row_fields.h"
#include "foundation/text/numbers.h"
#include "platform/core/date.h"
#include "platform/core/value.h"
#include "sales/sales_testing.h"

namespace noravik::catalogs::testing {

using Fields = std::vector<std::pair<const char*, core::Value>>;

class ReceivablesTest : public sales::testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
    for (const char* t : {"Clientes", "Facturas", "CxCDocs", "CuenxCob", "Mostrado", "CliexMes"})
      tables[t] = open(t);
  }
  void TearDown() override {
    // The fixture's handles on the tables are dropped before the base class tears down the
    // company.
    tables.clear();
    CompanyTest::TearDown();
  }

  uint32_t add(const char* table, const Fields& fields) {
    data::TDBFDataSet& ds = *tables.at(table);
    // Failures of AddNew or Update are only reported, so the test goes on and the returned number
    // is whatever record the data set then stands on.
    EXPECT_TRUE(ds.AddNew());
    for (const auto& [name, value] : fields) ds.FieldPut(name, value);
    EXPECT_TRUE(ds.Update(true));
    return ds.RecNo();
  }
  // The name is derived from the key, so "CLIENTE " followed by the key; the balance defaults to
  // zero.
  void customer(const std::string& clave, bool credito, int dias, const char* saldo = "0") {
    add("Clientes", {{"CLAVE", clave},
                     {"NOMBRE", "CLIENTE " + clave},
                     {"STATUS", "A"},
                     {"CREDITO", credito},
                     {"DIASCREDIT", dias},
                     {"SALDO", sales::testing::dec(saldo)}});
  }
  void invoice(const std::string& serie, const std::string& folio, const std::string& cliente,
               const core::Date& fecha, const char* total, const char* saldo, const char* condicion = "R",
               const char* status = "A") {
    add("Facturas", {{"SERIE", serie},
                     {"FOLIO", folio},
                     {"CLIENTE", cliente},
                     {"FECHA", fecha},
                     {"CONDICION", condicion},
                     {"STATUS", status},
                     {"TOTAL", sales::testing::dec(total)},
                     {"SALDO", sales::testing::dec(saldo)}});
  }
  // A receivable document of type "f" on credit, whose balance starts equal to its amount.
  void document(const std::string& serie, const std::string& folio, const std::string& cliente,
                const core::Date& aplica, const char* monto) {
    add("CxCDocs", {{"TIPO", "f"},
                    {"SERIE", serie},
                    {"FOLIO", folio},
                    {"CLIENTE", cliente},
                    {"CONDICION", "R"},
                    {"APLICA", aplica},
                    {"MONTO", sales::testing::dec(monto)},
                    {"SALDO", sales::testing::dec(monto)}});
  }
  // Returns the new row's record number so the caller can come back and edit it, as generate does
  // for VENCE; it defaults to pesos at an exchange rate of 1.
  uint32_t movement(const std::string& serie, const std::string& folio, const std::string& cliente,
                    const char* concepto, const char* movto, const core::Date& aplica, const char* monto,
                    const char* moneda = "P", const char* tipoCambio = "1") {
    return add("CuenxCob", {{"TIPO", "f"},
                            {"SERIE", serie},
                            {"FOLIO", folio},
                            {"CLIENTE", cliente},
                            {"CONCEPTO", concepto},
                            {"MOVTO", movto},
                            {"APLICA", aplica},
                            {"MONTO", sales::testing::dec(monto)},
                            {"MONEDA", moneda},
                            {"TIPOCAMBIO", sales::testing::dec(tipoCambio)}});
  }
  data::TDBFDataSet& at(const char* table, uint32_t recno) {
    tables.at(table)->Goto(recno);
    return *tables.at(table);
  }
  // The customer's row, sought by key in the "Clave" order.
  data::TDBFDataSet& cliente(const std::string& clave) {
    data::TDBFDataSet& c = *tables.at("Clientes");
    c.OrdSetFocus("Clave", {}, false);
    // A failed seek is only reported, and the data set is returned on whatever record it reached.
    EXPECT_TRUE(c.Seek(core::Value(clave)));
    return c;
  }

  // A folder of `count` customers with random documents: dollar movements, documents settled with
  // "10" and with "01", open credit invoices without receivable rows, cash and cancelled invoices,
  // due dates empty, equal to the date or set apart. Fixed seed: every run builds the same folder.
  void generate(int count) {
    std::mt19937 random(20261214);
    // Yields 0 through n-1; for example, pick(3) * 15 gives credit days of 0, 15 or 30.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // "10" appears twice, so it is drawn with odds of 2 in 7 and every other concept with odds of
    // 1 in 7.
    const char* concepts[] = {"01", "10", "05", "22", "04", "11", "10"};
    int folio = 0;
    for (int c = 2; c < count + 2; ++c) {
      const std::string clave = foundation::ZFILLZERO(core::Decimal(c), 5);
      // Credit is given in 3 cases of 4 (pick(4) != 0), and half the customers start with a
      // balance of 123.45.
      customer(clave, pick(4) != 0, pick(3) * 15, pick(2) ? "123.45" : "0");
      for (int d = pick(5); d > 0; --d) {
        // The folio counter runs across all customers, so folios never repeat between them; the
        // first one is "100001".
        const std::string f = std::to_string(100000 + ++folio).substr(0, 6);
        // Days stop at 28, so every month up to October has a valid date.
        const core::Date fecha(2026, 1 + pick(10), 1 + pick(28));
        // Kind 0 is an open credit invoice of 50.10, kind 3 is cancelled, kind 4 has condition
        // "C", kind 5 writes no invoice row but keeps its receivables, and kinds 1 and 2 are
        // plain.
        const int kind = pick(6);
        const char* total = kind == 0 ? "50.10" : "100.00";
        if (kind != 5)
          invoice("A", f, clave, fecha, total, pick(2) ? total : "0", kind == 4 ? "C" : "R",
                  kind == 3 ? "C" : "A");
        if (kind == 0) continue;  // an open credit invoice without receivable rows
        document("A", f, clave, fecha, total);
        // Zero to three movements per document; only the last one (m == 1) can be "A", in half of
        // the cases.
        for (int m = pick(4); m > 0; --m) {
          const bool dollars = pick(4) == 0;
          const core::Date aplica = fecha.addDays(pick(40));
          const uint32_t r =
              movement("A", f, clave, concepts[pick(7)], m == 1 && pick(2) ? "A" : "C", aplica,
                       dollars ? "10.33" : "100.00", dollars ? "D" : "P", dollars ? "18.5037" : "1");
          // One movement in three gets a due date, either equal to its application date or seven
          // days later; the rest keep it empty.
          if (pick(3) == 0) {
            data::TDBFDataSet& mv = at("CuenxCob", r);
            mv.Edit();
            mv.FieldPut("VENCE", pick(2) ? aplica : aplica.addDays(7));
            mv.Update(true);
          }
        }
      }
    }
  }

  // Copies the folder's tables (and their indexes) to `to`.
  void copyFolder(const std::filesystem::path& to) const {
    std::filesystem::create_directories(to);
    // Copies only the top-level regular files. copy_file with default options throws if a target
    // file already exists, so `to` must not already hold them.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.is_regular_file()) std::filesystem::copy_file(e.path(), to / e.path().filename());
  }

  // Keyed by the names opened in SetUp; tables.at throws std::out_of_range for any other name.
  std::map<std::string, std::shared_ptr<data::TDBFDataSet>> tables;
};

}  // namespace noravik::catalogs::testing
