#pragma once

// An installed company with stamped invoices saved by the invoice store (series "A" from folio 42),
// and the credit-note store over it; notes drafted as the editor page leaves them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "credit_notes/credit_note_store.h"
#include "credit_notes/note_rows.h"
#include "invoices/invoice_save_fixture.h"

namespace noravik::credit_notes::testing {

using sales::testing::dec;

inline noravik::testing::CommandResult noteCheck(std::vector<std::string> args) {
  std::vector<std::string> argv = {
      noravik::testing::systemPython(),
      (noravik::testing::sourceDir() / "tests/credit_notes/credit_note_check.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return noravik::testing::runCommand(argv);
}

class CreditNoteTest : public invoices::testing::InvoiceSaveTest {
 protected:
  void SetUp() override {
    InvoiceSaveTest::SetUp();
    foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    // Notes numbered in the invoices' series "A", as a company made before notes had a series of
    // their own: a note and an invoice may share a series and folio.
    {
      auto p = open("Params");
      p->GoTop();
      ASSERT_TRUE(p->Edit());
      p->FieldPut("SERIENCRED", std::string());
      ASSERT_TRUE(p->Update(true));
    }
    notes = std::make_unique<CreditNoteStore>(source, noteOptions());
  }
  void TearDown() override {
    notes.reset();
    InvoiceSaveTest::TearDown();
  }
  static CreditNoteStoreOptions noteOptions() {
    CreditNoteStoreOptions o;
    o.workingDate = core::Date(2026, 6, 15);
    return o;
  }

  // A stamped invoice (its CFDI row given a UUID) of `lines`, answering its folio.
  std::string stampedInvoice(invoices::InvoiceDraft d) {
    const invoices::SavedInvoice saved = store->save(d);
    auto c = open("CFDDocs");
    c->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(c->Seek(core::Value(padded(*c, "SERIE", saved.serie) + padded(*c, "FOLIO", saved.folio))));
    EXPECT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", "6F0C1C3A-0000-4000-8000-" + std::string(6, '0') + saved.folio);
    EXPECT_TRUE(c->Update(true));
    return saved.folio;
  }
  // A draft over invoice A-`folio` of `kind`, its header as the page fills it.
  CreditNoteDraft draftFor(const std::string& folio, NoteKind kind) {
    CreditNoteDraft d;
    d.model = CreditNoteModel(notes->invoice("A", folio), kind);
    d.cliente = d.model.invoice().cliente;
    d.cfdi.usoCfdi = "G02: Devoluciones, descuentos o bonificaciones";
    return d;
  }
  // The customer's mail addresses.
  void customerMails(const std::string& cliente, const std::string& correos) {
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(c->Seek(core::Value(cliente)));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("CORREOS", correos);
    ASSERT_TRUE(c->Update(true));
  }
  std::string dump(const std::string& folio) {
    const auto r = noteCheck({"dump", dir.path().string(), "A", folio});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  void expectNotesWhole(int first, const std::string& context = {}) {
    const auto r = noteCheck({"check", dir.path().string(), std::to_string(first)});
    EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.output;
  }

  std::unique_ptr<CreditNoteStore> notes;
};

}  // namespace noravik::credit_notes::testing
