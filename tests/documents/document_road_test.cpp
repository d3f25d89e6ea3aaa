#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "documents/document_save.h"
#include "documents/stored_invoice.h"
#include "platform/core/check.h"
#include "platform/core/error.h"
#include "sales/sales_testing.h"

// A save of any kind of document is one transaction of named steps around its folio counter: a step
// that fails gives everything back (the counter too) and the draft as it came; the road's own rules
// stop the work as broken rules, never as a step's message.
namespace noravik::documents::testing {
namespace {

enum class Step { Folio, Filas, Confirmacion, Grabada };

struct Draft {
  std::string folio;
};

class DocumentRoad : public sales::testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    foundation::ZSETAPPDATA("nFolioDigs", core::Value(6));
    params = open("Params");
    notes = open("NotaCred");
    params->GoTop();
    if (params->Eof()) {
      ASSERT_TRUE(params->AddNew());
      ASSERT_TRUE(params->Update(true));
    }
    editRow(*params, params->RecNo(), {{"SERIENCRED", "N"}, {"FOLNOTACRD", "000007"}});
  }
  FolioCounter counter() { return {"SERIENCRED", nullptr, "FOLNOTACRD", notes.get(), "Sin folios", "Folio"}; }
  std::string stored() {
    params->GoTop();
    return data::textField(*params, "FOLNOTACRD");
  }

  std::shared_ptr<data::TDBFDataSet> params, notes;
};

// Each case fails at one step (or none): the steps told, the folio kept, the counter and the lock.
TEST_F(DocumentRoad, ASaveIsOneTransactionOfNamedStepsAndAFailureGivesEverythingBack) {
  struct Case {
    std::optional<Step> falla;
    std::vector<Step> contados;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {Step::Folio, Step::Filas, Step::Confirmacion, Step::Grabada}},
      {Step::Folio, {Step::Folio}},
      {Step::Filas, {Step::Folio, Step::Filas}},
      {Step::Confirmacion, {Step::Folio, Step::Filas, Step::Confirmacion}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.falla ? static_cast<int>(*c.falla) : -1);
    editRow(*params, params->RecNo(), {{"FOLNOTACRD", "000007"}});
    std::vector<Step> told;
    SaveRun<Step> run(*source, [&](Step s) {
      told.push_back(s);
      if (c.falla == s) throw core::Error("falla", "Prueba");
    });
    Draft draft{"borrador"};
    int released = 0;
    const auto save = [&] {
      return run.save(
          draft, {params.get(), notes.get()}, "Error al Confirmar",
          [&] {
            run.step(Step::Folio, "Error al Generar Folio",
                     [&] { draft.folio = documentFolio(*params, counter(), true).second; });
            run.step(Step::Filas, "Error en Grabación", [&] {
              appendRow(*notes, {{"SERIE", "N"}, {"FOLIO", draft.folio}});
            });
            return draft.folio;
          },
          [&] { ++released; });
    };
    if (!c.falla) {
      EXPECT_EQ(save(), "000008");
      EXPECT_EQ(draft.folio, "000008");
      EXPECT_EQ(stored(), "000008");
    } else {
      EXPECT_THROW(save(), core::Error);
      EXPECT_EQ(draft.folio, "borrador");
      EXPECT_EQ(stored(), "000007");
    }
    EXPECT_EQ(told, c.contados);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(source->inTransaction());
    // The counter's lock went with the transaction: another station takes it at once.
    auto other = data::ZDBUSE("Params", true, std::make_shared<data::TDataSource>(dir.path()));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->FilLock(1));
    other->FilUnlock();
  }
}

// A step or a folio outside the save's transaction, and a step that breaks a rule inside it, stop as
// broken rules; the transaction is rolled back and the counter left as it was.
TEST_F(DocumentRoad, TheRoadsRulesStopTheWorkAsBrokenRules) {
  SaveRun<Step> run(*source, {});
  EXPECT_THROW(run.step(Step::Filas, "Error en Grabación", [] {}), core::BrokenInvariant);
  EXPECT_THROW(documentFolio(*params, counter(), true), core::BrokenInvariant);
  EXPECT_EQ(documentFolio(*params, counter(), false).second, "000008");

  Draft draft{"borrador"};
  EXPECT_THROW(run.save(draft, {params.get()}, "Error al Confirmar",
                        [&] {
                          run.step(Step::Folio, "Error al Generar Folio", [&] {
                            draft.folio = documentFolio(*params, counter(), true).second;
                            NORAVIK_CHECK(draft.folio.empty(), "una regla rota");
                          });
                          return 0;
                        }),
               core::BrokenInvariant);
  EXPECT_EQ(draft.folio, "borrador");
  EXPECT_EQ(stored(), "000007");
  EXPECT_FALSE(source->inTransaction());
}

// The invoice a note, a receipt or a transfer is made from is read with the CFDI row of the invoice's
// own class: a row of another kind filed first under the same series and folio is passed over.
TEST_F(DocumentRoad, AnInvoiceIsReadWithTheCfdiRowOfItsOwnClass) {
  auto facturas = open("Facturas");
  auto cfd = open("CFDDocs");
  struct Case {
    const char* folio;
    const char* comprobante;  // of the row filed first
    const char* docto;
    const char* uuid;  // the one read
  };
  const std::vector<Case> cases = {
      {"000041", "", "N", "INVOICE"},   // a credit note's row of the versions that left its class empty
      {"000042", "", "P", "INVOICE"},   // likewise a receipt's
      {"000043", "E", "N", "INVOICE"},  // a credit note's
      {"000044", "T", "F", "FIRST"},    // the invoice's own, of the transport sub-kind
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folio);
    appendRow(*facturas, {{"SERIE", "A"},
                          {"FOLIO", c.folio},
                          {"CLIENTE", "00010"},
                          {"STATUS", "A"},
                          {"CFDTIPO", "2"},
                          {"TOTAL", core::Decimal(116)},
                          {"SALDO", core::Decimal(16)}});
    appendRow(*cfd, {{"SERIE", "A"},
                     {"FOLIO", c.folio},
                     {"COMPROBANT", c.comprobante},
                     {"CFDDOCTO", c.docto},
                     {"FOLFISCAL", "FIRST"}});
    appendRow(*cfd, {{"SERIE", "A"}, {"FOLIO", c.folio}, {"COMPROBANT", "I"}, {"FOLFISCAL", "INVOICE"}});
    const InvoiceHeader f = readInvoiceHeader(*facturas, *cfd, "A", c.folio, "Prueba");
    EXPECT_EQ(f.uuid, c.uuid);
    EXPECT_EQ(trimmed(f.folio), c.folio);
    EXPECT_TRUE(f.cfdi);
    EXPECT_EQ(f.tipoCambio, core::Decimal(1));  // none stored
    EXPECT_EQ(f.saldo, core::Decimal(16));
  }
  try {
    readInvoiceHeader(*facturas, *cfd, "A", "99", "Prueba");
    ADD_FAILURE() << "an invoice not stored was read";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), "No existe la factura A99.");
    EXPECT_EQ(e.operation(), "Prueba");
  }
}

}  // namespace
}  // namespace noravik::documents::testing
