// A document's CFDI row and stamped files as the program's registers find them: by the document's own
// kind and by the file's content, never by a series and folio another kind may share. A new company
// gives credit notes, receipts and transfers series of their own; a credit note that shares an
// invoice's series and folio is never taken for the invoice, and an invoice of the transport sub-kind
// is stamped or refused, never printed as if stamped.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "credit_notes/notas_credito_register.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"
#include "test_support.h"

namespace noravik::app::testing {
namespace {

namespace fs = std::filesystem;
using core::Value;
using Fields = std::vector<std::pair<std::string, Value>>;

const std::string kRfc = "EKU9003173C9";
const std::string kInvoiceUuid = "6F0C1C3A-0000-4000-8000-000000000042";

void add(const char* table, const Fields& fields) {
  auto t = data::ZDBUSE(table, true, data::registeredDataSource(data::DataSourceRole::Data));
  ASSERT_TRUE(t && t->AddNew()) << table;
  for (const auto& [name, value] : fields) t->FieldPut(name, value);
  ASSERT_TRUE(t->Update(true)) << table;
}

// A field of the row of `table` with that series and folio (and, in CFDDocs, that voucher type).
std::string field(const char* table, const std::string& serie, const std::string& folio, const char* name,
                  const std::string& comprobante = {}) {
  auto t = data::ZDBUSE(table, true, data::registeredDataSource(data::DataSourceRole::Data));
  for (t->GoTop(); !t->Eof(); t->Skip())
    if (data::textField(*t, "SERIE") == serie && data::textField(*t, "FOLIO") == folio &&
        (comprobante.empty() || data::textField(*t, "COMPROBANT") == comprobante))
      return data::textField(*t, name);
  return "(no existe)";
}

core::Date workingDate() {
  return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
}

// A stamped voucher as the provider files it.
std::string stampedVoucher(const std::string& tipo, const std::string& serie, const std::string& folio,
                           const std::string& total, const std::string& uuid) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\" Serie=\"" +
         serie + "\" Folio=\"" + folio + "\" Fecha=\"" + workingDate().toIso() +
         "T10:00:00\" TipoDeComprobante=\"" + tipo + "\" Total=\"" + total +
         "\"><cfdi:Complemento><tfd:TimbreFiscalDigital "
         "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" UUID=\"" +
         uuid + "\" FechaTimbrado=\"" + workingDate().toIso() +
         "T10:00:05\"/></cfdi:Complemento></cfdi:Comprobante>\n";
}

// The program over a new company with electronic invoicing on and a seal certificate valid for
// years; the boxes it shows are answered yes and noted.
class DocumentCfdiFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    const fs::path sat = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
    noravik::testing::writeFile(sat / "SAT.VQ",
                                "[SAT]\r\nCertificado=csd.cer\r\nLlave=csd.key\r\nDias=15\r\n");
    foundation::ZSETAPPDATA("EMPRESA_RFC", kRfc);
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    foundation::ZSETAPPDATA("CFD_NotasCredito", "Si");
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    foundation::ZSETAPPDATA("SAT_Certificado", "csd.cer");
    window.resize(1200, 800);
    window.show();
  }
  void TearDown() override { window.oMdi->closeAllSubWindows(); }

  // The boxes shown so far, "title: text".
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const foundation::MsgRequest& r : answers.asked()) out.push_back(r.title + ": " + r.text);
    return out;
  }
  bool anyBox(const std::string& part) const {
    const auto boxes = shown();
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const std::string& b) { return b.find(part) != std::string::npos; });
  }

  // Invoice A000001, stamped, its voucher filed where the provider files it.
  fs::path stampedInvoice() {
    add("Facturas", {{"SERIE", Value("A")},
                     {"FOLIO", Value("000001")},
                     {"CLIENTE", Value("00001")},
                     {"FECHA", Value(workingDate())},
                     {"HORA", Value("10:00:00")},
                     {"STATUS", Value("A")},
                     {"CFDTIPO", Value("2")},
                     {"COMPROBANT", Value("I")},
                     {"CFDDOCTO", Value("F")},
                     {"TOTAL", Value(core::Decimal(116))},
                     {"IMPRESO", Value(true)}});
    add("CFDDocs", {{"SERIE", Value("A")},
                    {"FOLIO", Value("000001")},
                    {"CFDTIPO", Value("2")},
                    {"COMPROBANT", Value("I")},
                    {"CFDDOCTO", Value("F")},
                    {"CFDVERSION", Value("4.0")},
                    {"FOLFISCAL", Value(kInvoiceUuid)},
                    {"TIMBRAFECH", Value(workingDate())},
                    {"TIMBRAHORA", Value("10:00:05")}});
    const fs::path folder = cfdi_services::ZDIRORGANIZA(cfdi_services::carpetaTimbrados(), workingDate());
    const fs::path file = folder / (kRfc + "_A_000001_" + kInvoiceUuid + ".xml");
    noravik::testing::writeFile(file, stampedVoucher("I", "A", "000001", "116.00", kInvoiceUuid));
    return file;
  }

  InstalledProgram program;
  shell::KvoPrincipal window{program.registry, *program.session};
  foundation::ScopedMsgAnswers answers =
      foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest& r) {
        foundation::MsgAnswer a;
        a.option = 1;
        if (r.kind == foundation::MsgKind::Edit) a.value = Value(std::string("Devolución capturada de más"));
        return a;
      });
};

TEST_F(DocumentCfdiFiles, ANewCompanyGivesNotesReceiptsAndTransfersSeriesOfTheirOwn) {
  auto params = data::ZDBUSE("Params", true, data::registeredDataSource(data::DataSourceRole::Data));
  params->GoTop();
  ASSERT_FALSE(params->Eof());
  const std::pair<const char*, const char*> series[] = {
      {"SERIE", "A"}, {"SERIENCRED", "NC"}, {"SERIEPAGO", "P"}, {"SERIETRAS", "TR"}};
  for (const auto& [name, serie] : series) EXPECT_EQ(data::textField(*params, name), serie) << name;
}

// A company whose notes take the invoices' series: its first note is A000001 like its first invoice,
// whose stamped voucher starts with the note's file name. The note is never taken for stamped by that
// file: it can be cancelled, and its print stamps it (here the provider is not reachable, and says so)
// instead of comparing the invoice's voucher with the note.
TEST_F(DocumentCfdiFiles, ANoteWithAnInvoicesSeriesAndFolioIsNeverTakenForTheInvoicesStampedFile) {
  {
    auto params = data::ZDBUSE("Params", true, data::registeredDataSource(data::DataSourceRole::Data));
    params->GoTop();
    ASSERT_TRUE(params->Edit());
    params->FieldPut("SERIENCRED", Value(std::string()));
    ASSERT_TRUE(params->Update(true));
  }
  const fs::path invoiceXml = stampedInvoice();
  const std::string invoiceText = noravik::testing::readFile(invoiceXml);
  add("NotaCred", {{"SERIE", Value("A")},
                   {"FOLIO", Value("000001")},
                   {"CLIENTE", Value("00001")},
                   {"FECHA", Value(workingDate())},
                   {"HORA", Value("11:00:00")},
                   {"STATUS", Value("A")},
                   {"CFDTIPO", Value("2")},
                   {"COMPROBANT", Value("E")},
                   {"TIPO", Value("D")},
                   {"DOCTOSERIE", Value("A")},
                   {"DOCTOFOLIO", Value("000001")},
                   {"TOTAL", Value(core::Decimal(58))}});
  add("CFDDocs", {{"SERIE", Value("A")},
                  {"FOLIO", Value("000001")},
                  {"CFDTIPO", Value("2")},
                  {"COMPROBANT", Value("E")},
                  {"CFDDOCTO", Value("N")}});

  auto* notes = qobject_cast<credit_notes::tNotasCredito*>(window.Launch("tNotasCredito"));
  ASSERT_NE(notes, nullptr) << ::testing::PrintToString(shown());
  ASSERT_FALSE(notes->oDataSet->Eof());
  notes->DocPrint("A", "000001");
  EXPECT_FALSE(anyBox("no corresponde")) << ::testing::PrintToString(shown());
  EXPECT_TRUE(anyBox("Mensaje del PAC")) << ::testing::PrintToString(shown());
  EXPECT_TRUE(field("CFDDocs", "A", "000001", "FOLFISCAL", "E").empty());

  notes->oDataSet->GoTop();
  notes->Cancelacion();
  EXPECT_FALSE(anyBox("timbrado pendiente")) << ::testing::PrintToString(shown());
  EXPECT_EQ(field("NotaCred", "A", "000001", "STATUS"), "C") << ::testing::PrintToString(shown());
  // The invoice and its voucher are as they were.
  EXPECT_EQ(field("Facturas", "A", "000001", "STATUS"), "A");
  EXPECT_EQ(noravik::testing::readFile(invoiceXml), invoiceText);
}

// An invoice of the transport sub-kind is a "T" voucher with a CFDI row of its own kind: its print goes
// to the provider (not reachable here: a stop box, nothing printed), never prints it as stamped.
TEST_F(DocumentCfdiFiles, ATransportInvoiceIsStampedOrRefusedNeverPrintedAsStamped) {
  add("Facturas", {{"SERIE", Value("A")},
                   {"FOLIO", Value("000002")},
                   {"CLIENTE", Value("00001")},
                   {"FECHA", Value(workingDate())},
                   {"HORA", Value("10:00:00")},
                   {"STATUS", Value("A")},
                   {"CFDTIPO", Value("2")},
                   {"COMPROBANT", Value("T")},
                   {"CFDDOCTO", Value("C")},
                   {"CAJAPAGO", Value(core::Decimal(116))},
                   {"TOTAL", Value(core::Decimal(116))}});
  add("CFDDocs", {{"SERIE", Value("A")},
                  {"FOLIO", Value("000002")},
                  {"CFDTIPO", Value("2")},
                  {"COMPROBANT", Value("T")},
                  {"CFDDOCTO", Value("C")}});

  auto* invoices = qobject_cast<invoices::TFacturas*>(window.Launch("TFacturas"));
  ASSERT_NE(invoices, nullptr) << ::testing::PrintToString(shown());
  ASSERT_TRUE(invoices->lCertificadoValido) << ::testing::PrintToString(shown());
  ModalCatcher modal;
  EXPECT_FALSE(invoices->DocPrint("A", "000002", false, false));
  QApplication::processEvents();
  EXPECT_TRUE(std::none_of(modal.classes.begin(), modal.classes.end(), [](const std::string& c) {
    return c.find("PrintPreview") != std::string::npos;
  })) << ::testing::PrintToString(modal.classes);
  EXPECT_TRUE(anyBox("Mensaje del PAC")) << ::testing::PrintToString(shown());
  EXPECT_TRUE(field("CFDDocs", "A", "000002", "FOLFISCAL", "T").empty());
}

}  // namespace
}  // namespace noravik::app::testing
