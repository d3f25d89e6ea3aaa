// The register's print in its earlier form: the register's own print steps on the printer and format
// the settings name now, whatever the register's printer was switched to, through the shipped format
// to a real PDF.
#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoices/invoice_dormant.h"
#include "printing/forms/shipped_formats.h"
#include "test_support.h"

namespace noravik::invoices {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::fieldLogical;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using noravik::testing::runCommand;

// Paper and preview have no printer here: those requests are only kept; PDF requests go to the real
// format printer.
class KeepingPrinter : public printing::DocumentPrinter {
 public:
  explicit KeepingPrinter(printing::FormatFolders folders) : real_(std::move(folders)) {}
  printing::DocumentPrintResult print(const printing::DocumentPrintRequest& r) override {
    requests.push_back(r);
    if (r.output == printing::DocumentOutput::Pdf) return real_.print(r);
    return {true, {}, {}};
  }
  std::vector<printing::DocumentPrintRequest> requests;

 private:
  printing::FormatDocumentPrinter real_;
};

class EarlierPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "falta pdftotext";
    const fs::path work = folder.dir.path();
    noravik::testing::guiApp();
    folder.writeSatCatalogs();
    cfdi_services::testing::setCfdiFolders(work);
    foundation::ZSETAPPDATA("CFD_PDF", "Si");
    foundation::ZSETAPPDATA("DIR_PDF", (work / "PDF").string() + "/");
    foundation::ZSETAPPDATA("LPT_Factura", "Default;No;2");
    foundation::ZSETAPPDATA("FORMS_Factura", "");
    foundation::ZSETAPPDATA("GRAL_TipoEnvio", "Directo");
    foundation::ZSETAPPDATA("GRAL_Dialogo", "Sí");
    fs::create_directories(work / "PDF");

    auto clientes = folder.table("Clientes");
    ASSERT_TRUE(cfdi_xml::seekKey(clientes.get(), "Clave", "00002"));
    ASSERT_TRUE(clientes->Edit());
    clientes->FieldPut("CORREOS", core::Value("cliente@ejemplo.com"));
    ASSERT_TRUE(clientes->Update());
    // A000101 paid at the register; A000102 not paid.
    const core::Decimal total = folder.write(Documento{});
    Documento unpaid;
    unpaid.folio = "000102";
    folder.write(unpaid);
    auto facturas = folder.table("Facturas");
    ASSERT_TRUE(cfdi_xml::seekKey(facturas.get(), "Folios", "A         000101"));
    ASSERT_TRUE(facturas->Edit());
    facturas->FieldPut("CAJAPAGO", core::Value(total));
    ASSERT_TRUE(facturas->Update());

    const printing::FormatFolders formats{work / "formatos", work / "drivers"};
    printing::installShippedFormats(formats, work / "imagenes");
    paper = std::make_unique<KeepingPrinter>(formats);

    InvoicePrintEnvironment env;
    env.printer = paper.get();
    // The stamp the register would ask for; the provider's own road is the register print's test.
    env.stamp = [this](InvoiceDocument& d) {
      stamped.push_back(d.serie() + d.folio());
      // The stamp recorded in the invoice's CFDI row, as the provider's road leaves it.
      data::TDBFDataSet& cfd = d.cfdDocs();
      if (d.hasCfdRow() && cfd.Edit()) {
        cfd.FieldPut("FOLFISCAL", core::Value("5FB2822E-396D-4725-8521-CDC4BDD20CCF"));
        cfd.FieldPut("TIMBRAFECH", core::Value(core::Date(2021, 6, 5)));
        cfd.Update();
        cfdi_services::testing::Voucher v;
        v.folio = d.folio();
        cfdi_services::testing::archivaTimbrado(d, v, core::Date(2021, 6, 5));
      }
      return true;
    };
    env.stop = [this](const std::string& t) { stops.push_back(t); };
    env.mailDialog = [this](const documents::StoredMail& m) -> std::optional<std::vector<std::string>> {
      mailed.push_back(m.serie + m.folio);
      return m.recipients;
    };
    env.usuario = "CAJERO";
    env.fechaTrabajo = [] { return core::Date(2021, 6, 5); };
    printer = std::make_unique<InvoicePrinter>(folder.data, std::move(env));
    // The register's printer was switched for this session to another printer and format.
    printer->settings.printer = "Etiquetas";
    printer->settings.preview = true;
    printer->settings.copies = 5;
    printer->settings.format = "Ticket.z";
  }

  bool stored(const char* folio, const char* field) {
    auto f = data::ZDBUSE("Facturas", true, folder.data);
    EXPECT_TRUE(cfdi_xml::seekKey(f.get(), "Folios", std::string("A         ") + folio));
    return fieldLogical(f.get(), field);
  }

  CfdiFolder folder;
  std::unique_ptr<KeepingPrinter> paper;
  std::unique_ptr<InvoicePrinter> printer;
  std::vector<std::string> stamped, stops, mailed;
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
};

TEST_F(EarlierPrint, TakesTheRegistersStepsOnTheConfiguredPrinterAndFormat) {
  const InvoicePrintResult r = DOCPRINTFACTURAS(*printer, "A", "000101");
  ASSERT_TRUE(r.printed) << r.error << ::testing::PrintToString(stops);
  EXPECT_EQ(stamped, std::vector<std::string>{"A000101"});

  // The PDF and the paper copies, both on the configured printer and the default format.
  ASSERT_EQ(paper->requests.size(), 2u);
  EXPECT_EQ(paper->requests[0].output, printing::DocumentOutput::Pdf);
  EXPECT_EQ(paper->requests[1].output, printing::DocumentOutput::Printer);
  for (const auto& q : paper->requests) {
    EXPECT_EQ(q.format, "FacturaCFDi40.z");
    EXPECT_EQ(q.printer, "");
    EXPECT_EQ(q.copies, 2);
  }
  ASSERT_TRUE(fs::exists(r.pdf)) << r.pdf;
  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
  EXPECT_NE(text.find("UNIVERSIDAD ROBOTICA ESPAÑOLA"), std::string::npos) << text;

  // Mailed once, marked printed and mailed; the register's own settings are as they were.
  EXPECT_EQ(r.mail, MailResult::Sent);
  EXPECT_EQ(mailed, std::vector<std::string>{"A000101"});
  EXPECT_TRUE(stored("000101", "IMPRESO"));
  EXPECT_TRUE(stored("000101", "CORREO"));
  EXPECT_EQ(data::ZDBUSE("CFDMail", true, folder.data)->RecCount(), 1u);
  EXPECT_EQ(printer->settings.printer, "Etiquetas");
  EXPECT_EQ(printer->settings.format, "Ticket.z");
  EXPECT_EQ(printer->settings.copies, 5);
  EXPECT_TRUE(printer->settings.preview);

  // Printed again: one copy, no second mail; a configured format list gives its first format.
  foundation::ZSETAPPDATA("FORMS_Factura", "FacturaCFDi40.z;Ticket.z");
  foundation::ZSETAPPDATA("LPT_Factura", "Caja;Sí;3");
  paper->requests.clear();
  const InvoicePrintResult again = DOCPRINTFACTURAS(*printer, "A", "000101");
  ASSERT_TRUE(again.printed) << again.error;
  EXPECT_EQ(again.mail, MailResult::NotTried);
  EXPECT_EQ(mailed.size(), 1u);
  ASSERT_EQ(paper->requests.size(), 2u);
  EXPECT_EQ(paper->requests[1].output, printing::DocumentOutput::Preview);
  EXPECT_EQ(paper->requests[1].printer, "Caja");
  EXPECT_EQ(paper->requests[1].copies, 1);
  EXPECT_EQ(paper->requests[1].format, "FacturaCFDi40.z");
}

TEST_F(EarlierPrint, TheRegistersGateStopsAnUnpaidInvoice) {
  const InvoicePrintResult r = DOCPRINTFACTURAS(*printer, "A", "000102");
  EXPECT_FALSE(r.printed);
  EXPECT_EQ(stops, std::vector<std::string>{kUnpaidInvoice});
  EXPECT_TRUE(stamped.empty());
  EXPECT_TRUE(paper->requests.empty());
  EXPECT_TRUE(mailed.empty());
  EXPECT_FALSE(stored("000102", "IMPRESO"));
  EXPECT_EQ(printer->settings.format, "Ticket.z");
}

// The register's print from the stamped XML has a format of its own unless FORMS_Factura names one.
TEST_F(EarlierPrint, ThePrintFromTheStampedXmlHasItsOwnDefaultFormat) {
  struct Case {
    const char* forms;
    const char *fromRows, *fromXml;
  };
  for (const Case& c : {Case{"", "FacturaCFDi40.z", "FacturaCFDi40(XML).z"},
                        Case{"Propia.z;Otra.z", "Propia.z", "Propia.z"}}) {
    SCOPED_TRACE(c.forms);
    foundation::ZSETAPPDATA("FORMS_Factura", c.forms);
    printer->settings = InvoicePrintSettings::fromSettings();
    ASSERT_TRUE(printer->document().seek("A", "000101"));
    EXPECT_EQ(printer->printRequest(printing::DocumentOutput::Printer, false, false).format, c.fromRows);
    EXPECT_EQ(printer->printRequest(printing::DocumentOutput::Printer, true, false).format, c.fromXml);
  }
}

}  // namespace
}  // namespace noravik::invoices
