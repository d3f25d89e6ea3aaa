/*
 * Sets up a company for the invoice save tests on top of the ledger fixture: six folio digits, a
 * fixed working date, series and last folio in Params, two customers, and an InvoiceStore over the
 * shared source. makeDraft builds drafts of 16 % lines whose payment equals their total. The
 * helper methods read Params back, count live rows and run the Python checker over the company
 * folder. Tests that change settings rebuild the store themselves, and TearDown releases it before
 * the base fixture's own teardown runs.
 */
#pragma once

// An installed company with invoice series "A" at folio 41, a customer with credit ("00010") and one
// without ("00020"), and the invoice store over it; drafts as the editor page leaves them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/row_fields.h"
#include "foundation/settings/appdata.h"
#include "invoice_rows.h"
#include "invoices/invoice_store.h"
#include "receivables/ledger_fixture.h"
#include "support/test_support.h"

namespace noravik::invoices::testing {

using sales::testing::dec;

struct LineSpec {
  const char* codigo;
  const char* cantidad;
  const char* precio;
  const char* descripcion = "Servicio";
};

inline InvoiceStoreOptions storeOptions() {
  InvoiceStoreOptions o;
  // Only the key "H87" gets a unit name; every other key maps to an empty string.
  o.unitName = [](const std::string& key) { return key == "H87" ? std::string("Pieza") : std::string(); };
  return o;
}

// A draft as the page fills it: lines at 16 % IVA, totals computed.
inline InvoiceDraft makeDraft(const std::string& cliente, char condicion,
                              const std::vector<LineSpec>& lines) {
  InvoiceDraft d;
  d.cliente = cliente;
  d.condicion = condicion;
  d.ivaTasa = dec("0.16");
  d.pago.concepto = "01 Efectivo";
  d.cfdi.usoCfdi = "G03: Gastos en general";
  for (const LineSpec& s : lines) {
    sales::SalesLine l = sales::PARTIDANUEVA(dec(s.cantidad));
    l.codigo = s.codigo;
    l.unidad = "H87";
    l.descripcion = s.descripcion;
    l.precio = dec(s.precio);
    l.tasaIVA = dec("16");
    d.doc.aPartidas.push_back(l);
  }
  d.doc.CalculaTotal();
  // This runs after CalculaTotal, so the amount paid and the amount received both equal the
  // computed total. A test that changes taxes afterwards must recompute and set monto again.
  d.pago.monto = d.pago.recibido = d.doc.totals.total;
  return d;
}

class InvoiceSaveTest : public receivables::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    foundation::ZSETAPPDATA("nFolioDigs", core::Value(6));
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Value(core::Date(2026, 6, 15)));
    setParams("A", "000041");
    customer("00010", true);
    customer("00020", false);
    store = std::make_unique<InvoiceStore>(source, storeOptions());
  }
  void TearDown() override {
    // The store is released before LedgerTest::TearDown, so it never outlives what the base
    // fixture set up.
    store.reset();
    LedgerTest::TearDown();
  }

  void setParams(const std::string& serie, const std::string& folio) {
    auto p = open("Params");
    p->GoTop();
    // An empty Params gets its first row. Otherwise the first row is edited in place, so a test
    // can call this again to move the folio.
    if (p->Eof()) {
      add("Params", {{"SERIE", serie}, {"FOLFACTURA", folio}});
      return;
    }
    ASSERT_TRUE(p->Edit());
    p->FieldPut("SERIE", serie);
    p->FieldPut("FOLFACTURA", folio);
    ASSERT_TRUE(p->Update(true));
  }
  std::string folFactura() {
    auto p = open("Params");
    p->GoTop();
    return data::textField(*p, "FOLFACTURA");
  }
  // Live rows of a table.
  uint32_t count(const char* table) {
    auto ds = open(table);
    uint32_t n = 0;
    for (ds->GoTop(); !ds->Eof(); ds->Skip()) ++n;
    return n;
  }
  noravik::testing::CommandResult python(const std::vector<std::string>& args) { return invoiceCheck(args); }
  std::string dump(const std::string& prefix = {}) { return invoiceRows(dir.path(), prefix); }
  void expectWhole(int firstFolio, const std::string& context = {}) {
    const auto r = python({"check", dir.path().string(), std::to_string(firstFolio)});
    EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.output;
  }
  // The ledger's balance check on a data source opened anew (which recovers what a killed station
  // left).
  std::string invariantsAfterReopen() {
    // The ledger is replaced by one over a new TDataSource on the same folder, so invariants()
    // reads the tables through a fresh open rather than the shared source.
    ledger = std::make_unique<receivables::ReceivablesLedger>(
        receivables::LedgerTables::open(std::make_shared<data::TDataSource>(dir.path())),
        core::Date(2026, 6, 15));
    return invariants();
  }

  std::unique_ptr<InvoiceStore> store;
};

}  // namespace noravik::invoices::testing
