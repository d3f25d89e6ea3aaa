// A saved receipt of two payments (one invoice paid on both, a dollar invoice paid in pesos) stamped at
// the fake provider (tests/fakes/pac_server.py): the voucher passes the SAT's schemas with Pagos 2.0,
// its seal verifies with openssl over the SAT's own cadena original, and its installments, balances,
// equivalence and taxes are the rows the save wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "fake_provider.h"
#include "payments/receipt_cancel.h"
#include "platform/xml/document.h"
#include "receipt_fixture.h"

namespace noravik::payments::testing {
namespace {

namespace fs = std::filesystem;
using core::Value;

// The stored receipt with every data set the voucher builders read.
class ReceiptDocument : public cfdi_services::StoredCfdiSource {
 public:
  ReceiptDocument(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                  const std::string& folio)
      : StoredCfdiSource(source, cfdi_services::paymentReceiptKind(), serie, folio) {
    const uint32_t recno = src_.oDataSet->RecNo();
    src_ = cfdi_services::documentSets(source, cfdi_services::paymentReceiptKind());
    irADocumento(recno);
  }
};

// Prints that end without a stamp: a lost answer and a fault of the provider's service leave the stamp
// pending; a refusal does not.
struct Unsettled {
  const char* script;
  bool pending;
};
constexpr Unsettled kUnsettled[] = {{"corta", true}, {"500", true}, {"700", false}};

class ReceiptStamp : public ReceiptTest, protected invoices::testing::FakeProvider {
 protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    useTestIssuer();
    startProvider(dir.path());
    stampableCustomer();
    ReceiptStoreOptions o;
    o.workingDate = core::Date(2021, 6, 5);
    receipts = std::make_unique<ReceiptStore>(source, o);
  }
  // A saved receipt of 100 on `invoice` whose print ended without a stamp, the provider answering
  // `script`; its folio.
  std::string unsettled(const std::string& invoice, const char* script) {
    ReceiptDraft d = paying(*receipts, invoice, "100");
    d.model.payment(0).fecha = core::Date(2021, 6, 4);
    const std::string folio = receipts->save(d).folio;
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(script));
    ReceiptDocument doc(source, "P", folio);
    EXPECT_FALSE(cfdi_services::GENERADOCTOELECTRONICO(doc, ctx));
    return folio;
  }
  // The receipt stamped at the fake provider: its stamped file, which passes the SAT's schemas.
  fs::path stamp(const SavedReceipt& saved) {
    ReceiptDocument doc(source, saved.serie, saved.folio);
    EXPECT_TRUE(cfdi_services::GENERADOCTOELECTRONICO(doc, ctx)) << ::testing::PrintToString(messages);
    doc.reposition();
    const std::optional<fs::path> xmlFile = cfdi_services::stampedXmlOf(doc);
    if (!xmlFile) {
      ADD_FAILURE() << "no stamped file";
      return {};
    }
    const auto lint = noravik::testing::lintStamped40(*xmlFile, tmp.path(), true);
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    return *xmlFile;
  }
};

TEST_F(ReceiptStamp, TheStampedVoucherPassesTheSchemasAndCarriesTheSavedRows) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string u = ppdInvoice("00010", "86.206897", true);
  ReceiptDraft d = twoPayments(x, u, "400", "300", "50");
  d.fecha = core::Date(2021, 6, 5);
  d.model.payment(0).fecha = core::Date(2021, 6, 4);
  const SavedReceipt saved = receipts->save(d);
  const fs::path xmlFile = stamp(saved);
  ASSERT_FALSE(xmlFile.empty());

  const xml::Document stamped = xml::Document::parse(noravik::testing::readFile(xmlFile));
  const xml::Element root = stamped.root();
  EXPECT_EQ(root.attributeOr("TipoDeComprobante"), "P");
  const auto pagos = root.findAll("Pago");
  ASSERT_EQ(pagos.size(), 2u) << noravik::testing::readFile(xmlFile);
  EXPECT_EQ(pagos[0].attributeOr("Monto"), "400.00");
  EXPECT_EQ(pagos[1].attributeOr("Monto"), "1150.00");
  const auto docs = root.findAll("DoctoRelacionado");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0].attributeOr("NumParcialidad"), "1");
  EXPECT_EQ(docs[1].attributeOr("NumParcialidad"), "2");
  EXPECT_EQ(docs[1].attributeOr("ImpSaldoAnt"), "760.00");
  EXPECT_EQ(docs[2].attributeOr("MonedaDR"), "USD");
  EXPECT_FALSE(docs[2].attributeOr("EquivalenciaDR").empty());
  EXPECT_EQ(docs[2].attributeOr("ObjetoImpDR"), "02") << "a proposed amount carries its taxes";

  EXPECT_EQ(noravik::testing::verifySeal40(xmlFile, root.attributeOr("Sello"), sat / "eku9003173c9_csd.cer",
                                           tmp.path()),
            "Verified OK\n");
}

// A receipt of one payment edited before stamping into two (its amount changed, a dollar invoice paid
// on a second payment) is stamped as the edit left it: Pagos 2.0 with its taxes, installment 1.
TEST_F(ReceiptStamp, AnEditedReceiptIsStampedAsTheEditLeftIt) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string u = ppdInvoice("00010", "86.206897", true);
  ReceiptDraft first = paying(*receipts, x, "100");
  first.model.payment(0).fecha = core::Date(2021, 6, 4);
  receipts->save(first);
  ReceiptDraft d = receipts->load("P", "000001");
  d.model.setAmount(0, 0, dec("400"));
  const size_t second = d.model.addPayment();
  d.model.addInvoice(second, receipts->invoice("A", u));
  d.model.setAmount(second, 0, dec("50"));
  const fs::path xmlFile = stamp(receipts->save(d));
  ASSERT_FALSE(xmlFile.empty());
  const xml::Document stamped = xml::Document::parse(noravik::testing::readFile(xmlFile));
  const auto pagos = stamped.root().findAll("Pago");
  ASSERT_EQ(pagos.size(), 2u);
  EXPECT_EQ(pagos[0].attributeOr("Monto"), "400.00");
  const auto docs = stamped.root().findAll("DoctoRelacionado");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].attributeOr("NumParcialidad"), "1");
  EXPECT_EQ(docs[0].attributeOr("ImpSaldoAnt"), "1160.00");
  EXPECT_EQ(docs[0].attributeOr("ImpPagado"), "400.00");
  EXPECT_EQ(docs[0].attributeOr("ObjetoImpDR"), "02");
  EXPECT_EQ(docs[1].attributeOr("MonedaDR"), "USD");
}

// A print whose stamp did not end as asked. While the provider may have stamped the sealed voucher (the
// connection dropped after the stamp, a fault of its service) the receipt is not edited, nothing of it
// changes, and the next print ends with the stamp of the rows as they were; a refusal discards the
// sealed voucher, the edit goes on and the next print stamps the edited rows. Stamped, it is refused
// as such.
TEST_F(ReceiptStamp, AReceiptTheProviderMayHaveStampedIsNotEditedUntilItsPrintSettlesIt) {
  const std::string x = ppdInvoice("00010", "1000");
  for (const Unsettled& k : kUnsettled) {
    SCOPED_TRACE(k.script);
    const std::string folio = unsettled(x, k.script);
    const size_t stampsBefore = noravik::testing::lineas(pac->stamps()).size();
    EXPECT_EQ(receipts->stampPending("P", folio), k.pending);

    // The edit: refused with nothing changed while the stamp is pending, saved after a refusal.
    const auto edit = [&](const char* expected) {
      const std::string rows = dump(folio);
      const core::Decimal saldo = invoiceSaldo(x);
      ReceiptDraft e = receipts->load("P", folio);
      e.model.setAmount(0, 0, dec("150"));
      try {
        receipts->save(e);
        if (expected) ADD_FAILURE() << "rewritten, not refused with: " << expected;
      } catch (const core::Error& err) {
        EXPECT_EQ(err.description(), expected ? expected : "") << err.what();
        EXPECT_EQ(dump(folio), rows);
        EXPECT_EQ(invoiceSaldo(x), saldo);
      }
    };
    edit(k.pending ? kReciboPorTimbrar : nullptr);

    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(""));
    const fs::path xmlFile = stamp({"P", folio, 0, {}});
    ASSERT_FALSE(xmlFile.empty());
    const xml::Document stamped = xml::Document::parse(noravik::testing::readFile(xmlFile));
    // The stamp is of the rows as they stand.
    const std::string paid = k.pending ? "100" : "150";
    EXPECT_EQ(stamped.root().findFirst("DoctoRelacionado").attributeOr("ImpPagado"), paid + ".00");
    EXPECT_NE(dump(folio).find("pagado=" + paid + " "), std::string::npos) << dump(folio);
    // A stamp the provider made before is the one recorded, never a second.
    const auto stamps = noravik::testing::lineas(pac->stamps());
    EXPECT_EQ(stamps.size(), std::string(k.script) == "corta" ? stampsBefore : stampsBefore + 1);
    EXPECT_EQ(stamps.back().substr(0, 36),
              stamped.root().findFirst("TimbreFiscalDigital").attributeOr("UUID"));
    EXPECT_FALSE(receipts->stampPending("P", folio));
    edit(kReciboTimbrado);
  }
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

// The same lost answers: cancelled here, the stamp the provider may have made would stay in force at the
// SAT. The cancellation is refused with nothing changed and the sealed voucher kept; once the next
// print settles the stamp the receipt is cancelled as any stamped one, to "S". A refused stamp leaves
// nothing pending, and the receipt is cancelled here at once.
TEST_F(ReceiptStamp, AReceiptTheProviderMayHaveStampedIsNotCancelledUntilItsPrintSettlesIt) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptCancelOptions o;
  o.workingDate = core::Date(2021, 6, 5);
  for (const Unsettled& k : kUnsettled) {
    SCOPED_TRACE(k.script);
    const std::string folio = unsettled(x, k.script);
    ASSERT_EQ(receipts->stampPending("P", folio), k.pending);
    if (!k.pending) {
      EXPECT_EQ(ReceiptCancellation(source, "P", folio, o).reverse("Pago equivocado").status, "C");
      continue;
    }
    const std::string rows = dump(folio);
    const core::Decimal saldo = invoiceSaldo(x);
    try {
      ReceiptCancellation(source, "P", folio, o).reverse("Pago equivocado");
      ADD_FAILURE() << "cancelled, not refused";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.description(), "El recibo de pago P-" + folio +
                                     " tiene su timbrado pendiente con el PAC; no se puede cancelar. "
                                     "Imprímalo primero para concluir su timbrado.");
    }
    EXPECT_EQ(dump(folio), rows);
    EXPECT_EQ(invoiceSaldo(x), saldo);
    {
      ReceiptDocument doc(source, "P", folio);
      EXPECT_TRUE(cfdi_services::CFDXMLSINTIMBRE(doc).found) << "the sealed voucher is kept";
    }

    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(""));
    ASSERT_FALSE(stamp({"P", folio, 0, {}}).empty());
    ReceiptCancellation c(source, "P", folio, o);
    EXPECT_EQ(c.uuid().size(), 36u);
    EXPECT_EQ(c.reverse("Pago equivocado").status, "S");
  }
  EXPECT_EQ(invariants(), "");
}
}  // namespace
}  // namespace noravik::payments::testing
