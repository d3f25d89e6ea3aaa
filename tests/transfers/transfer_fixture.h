#pragma once

// An installed company with invoices saved by the invoice store (series "A" from folio 42), the
// transfer series "T" from folio 1, and the transfer store over it; transfers drafted as the editor
// page leaves them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/catsat_shipped.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "invoices/invoice_save_fixture.h"
#include "transfers/transfer_store.h"

namespace noravik::transfers::testing {

using sales::testing::dec;

inline noravik::testing::CommandResult transferCheck(std::vector<std::string> args) {
  std::vector<std::string> argv = {
      noravik::testing::systemPython(),
      (noravik::testing::sourceDir() / "tests/transfers/transfer_check.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return noravik::testing::runCommand(argv);
}

// A direct line of `cantidad` pieces of a SAT product.
inline TransferLine directLine(const char* codigo, const char* cantidad,
                               const char* descripcion = "Montacargas") {
  return {codigo, dec(cantidad), "Pieza", descripcion, "24101500", "H87", {}};
}

class TransferTest : public invoices::testing::InvoiceSaveTest {
 protected:
  void SetUp() override {
    InvoiceSaveTest::SetUp();
    foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    // The SAT catalogs the program ships (units, CFDI uses): the keys of direct lines are checked.
    data::installShippedSatFiles(dir.path() / "catSAT", {});
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string());
    auto p = open("Params");
    p->GoTop();
    ASSERT_TRUE(p->Edit());
    p->FieldPut("SERIETRAS", "T");
    p->FieldPut("FOLTRASLAD", "000000");
    ASSERT_TRUE(p->Update(true));
    transfers = std::make_unique<TransferStore>(source, transferOptions());
  }
  void TearDown() override {
    transfers.reset();
    InvoiceSaveTest::TearDown();
  }
  static TransferStoreOptions transferOptions() {
    TransferStoreOptions o;
    o.workingDate = core::Date(2026, 6, 15);
    return o;
  }

  // A stamped invoice (its CFDI row given a UUID), answering its folio.
  std::string stampedInvoice(invoices::InvoiceDraft d) {
    const invoices::SavedInvoice saved = store->save(d);
    auto c = open("CFDDocs");
    c->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(c->Seek(core::Value(documents::padded(*c, "SERIE", saved.serie) +
                                    documents::padded(*c, "FOLIO", saved.folio))));
    EXPECT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", "6F0C1C3A-0000-4000-8000-" + std::string(6, '0') + saved.folio);
    EXPECT_TRUE(c->Update(true));
    return saved.folio;
  }
  TransferDraft directDraft(std::vector<TransferLine> lines, const std::string& cliente = "00010") {
    TransferDraft d;
    d.cliente = cliente;
    d.lines = std::move(lines);
    return d;
  }
  // A draft over invoice A-`folio`, as the page fills it after the pick.
  TransferDraft invoiceDraft(const std::string& folio) {
    const SourceInvoice f = transfers->invoice("A", folio);
    TransferDraft d;
    d.origen = Origen::Factura;
    d.cliente = f.cliente;
    d.doctoSerie = f.serie;
    d.doctoFolio = f.folio;
    d.folFisRel = f.uuid;
    d.lines = f.lines;
    return d;
  }
  std::string folTraslado() {
    auto p = open("Params");
    p->GoTop();
    return data::textField(*p, "FOLTRASLAD");
  }
  std::string dumpTransfer(const std::string& folio) {
    const auto r = transferCheck({"dump", dir.path().string(), "T", folio});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  void expectTransfersWhole(int first, const std::string& context = {}) {
    const auto r = transferCheck({"check", dir.path().string(), std::to_string(first)});
    EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.output;
  }

  std::unique_ptr<TransferStore> transfers;
};

}  // namespace noravik::transfers::testing
