// The road every stored document walks, run as one table over every kind through the program's own
// registers (`registerProgramWindows`) on an installed company: the stores save, the fake provider
// (tests/fakes/pac_server.py) stamps and cancels, the fake SAT (tests/fakes/sat_status_server.py)
// answers the status, the local SMTP server (tests/fakes/smtp_server.py) takes the mail, and the print
// formats write real PDF files. A kind is one row (how to save one, its register, its tables); a case
// is one function run over every row, so a rule of the road holds for every kind or fails by name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../fakes/pac_fake_server.h"
#include "../fakes/sat_status_fake_server.h"
#include "../fakes/smtp_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/pac_config.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "credit_notes/credit_note_store.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "documents/register_windows.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "invoice_save_fixture.h"
#include "invoices/invoice_store.h"
#include "messaging/correo_window.h"
#include "payments/cfd_pago_edit.h"
#include "payments/pagos_register.h"
#include "payments/receipt_store.h"
#include "platform/crypto/secret_store.h"
#include "platform/xml/document.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"
#include "transfers/transfer_print.h"
#include "transfers/transfer_store.h"

namespace noravik::documents::testing {
namespace {

namespace fs = std::filesystem;
using app::testing::InstalledProgram;
using core::Decimal;
using core::Value;

const std::string kRfc = "EKU9003173C9";
const std::string kCliente = "00010";
const std::string kCorreo = "compras@universidad.mx";

core::Date workingDate() {
  return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
}
std::shared_ptr<data::TDataSource> dataSource() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

class Road;

// A stored document of a kind as the road leaves it: its header, its CFDI row of its own kind.
struct Stored {
  bool found = false;
  std::string status, uuid;
  bool impreso = false, correo = false, pendiente = false;
};

// One kind of document: how a saved one is made, its register and its tables.
struct Kind {
  const char* nombre = "";
  const char* ventana = "";   // the register's class, as the program launches it
  const char* contador = "";  // the folio counter in Params
  const char* lpt = "";       // its printer setting
  std::function<cfdi_services::StoredCfdiKind()> clase;
  // Saves a new document of the kind through its store; answers its series and folio.
  std::function<std::pair<std::string, std::string>(Road&)> graba;
  // The register's calls: stand on a document, print it (the first print stamps), and "Editar" on the
  // current one, answering whether an editor page opened to edit it (none: the kind is not edited).
  std::function<bool(ui::ZDocsMaintenance&, const std::string&, const std::string&)> situa, imprime;
  std::function<bool(ui::ZDocsMaintenance&)> edita;
  // Saves a document that substitutes the stamped one of UUID `uuid` (relation "04"), for a
  // cancellation with motive "01" (none: the kind offers no substitute).
  std::function<std::pair<std::string, std::string>(Road&, const std::string& uuid)> sustituto;
  // The relation a substitute keeps, before its "04", to the invoice it was made from (none: "").
  const char* relacionFactura = "";
};

// A kind's row with its names and tables; its register is a `Register`.
template <class Register>
Kind kindRow(const char* nombre, const char* ventana, const char* contador, const char* lpt,
             std::function<cfdi_services::StoredCfdiKind()> clase) {
  Kind k;
  k.nombre = nombre;
  k.ventana = ventana;
  k.contador = contador;
  k.lpt = lpt;
  k.clase = std::move(clase);
  k.situa = [](ui::ZDocsMaintenance& w, const std::string& serie, const std::string& folio) {
    return static_cast<Register&>(w).StandOn(serie, folio);
  };
  if constexpr (requires(Register & r, const std::string& x) { r.DocPrint(x, x); })
    k.imprime = [](ui::ZDocsMaintenance& w, const std::string& serie, const std::string& folio) {
      return static_cast<Register&>(w).DocPrint(serie, folio);
    };
  return k;
}

// The program over a new company issuing electronic documents: a seal certificate valid for years,
// the fake provider, the fake SAT and the SMTP server in its settings, the first print mailing the
// document (GRAL_TipoEnvio "Directo"), and a customer the documents go to. The boxes are answered yes
// and noted; the preview, and the SAT's cancel dialog with the motive the case asks, are answered as
// a clerk would.
class Road : public ::testing::Test {
 protected:
  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    const fs::path sat = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
    auto secrets = std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile());
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
    cfdi_services::CertificadoSettings cs;
    cs.certificado = "csd.cer";
    cs.llave = "csd.key";
    cs.clave = crypto::Secret("12345678a");
    cfdi_services::grabarCertificadoSettings(sat, cs, *secrets);
    for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
             {"EMPRESA_RFC", kRfc},
             {"EMPRESA_Nombre", "ESCUELA KEMPER URGATE"},
             {"EMPRESA_RegimenFiscal", "601 General de Ley Personas Morales"},
             {"EMPRESA_CodigoPostal", "42501"},
             {"CFD_FacturaElectronica", "Si"},
             {"CFD_NotasCredito", "Si"},
             {"CFD_VersionXML", "CFDV4.0"},
             {"SAT_Certificado", "csd.cer"},
             {"DIR_XSLT", (noravik::testing::sharedDir() / "sat").string() + "/"},
             {"DIR_PDF", (work.path() / "PDF").string() + "/"},
             {"GRAL_TipoEnvio", "Directo"},
             {"CONFIG_ClaveMostrador", "1"}})
      foundation::ZSETAPPDATA(name, value);
    pac = std::make_unique<noravik::testing::PacFakeServer>(work.path() / "pac", certs.server.string(),
                                                            certs.serverKey.string());
    foundation::ZSETAPPDATA("CFD_PAC", cfdi_services::kFacturaLOPlus);
    foundation::ZSETAPPDATA("FacturaLOPlus_ArchivoCA", certs.ca.string());
    foundation::ZSETAPPDATA("FacturaLOPlus_ApiKey",
                            secrets->protect("clave-api-9f3k", "FacturaLOPlus/ApiKey"));
    provider({});
    mailServer();
    customer();
    window.resize(1200, 800);
    window.show();
    modals.setInterval(5);
    QObject::connect(&modals, &QTimer::timeout, [this] { answerModal(); });
    modals.start();
  }
  void TearDown() override { window.oMdi->closeAllSubWindows(); }

  // The provider's stamping endpoint with a script ("corta": it stamps, then drops the connection).
  void provider(const std::string& script) {
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(script));
  }
  void mailServer() {
    noravik::testing::SmtpServerOptions o;
    o.tls = noravik::testing::SmtpServerOptions::Tls::None;
    o.user.clear();
    smtp = std::make_unique<noravik::testing::SmtpFakeServer>(work.path(), o);
    const std::string server = "Servidor=127.0.0.1\r\nPuerto=" + std::to_string(smtp->port()) +
                               "\r\nCorreo=ventas@empresa.mx\r\nAutenticado=.F.\r\nSSL=.F.\r\n"
                               "Asunto=Comprobante <CFDi.SerieFolio>\r\nMensaje=Se anexa su comprobante.\r\n";
    std::string ini;
    for (const char* page : {"Gral", "CFDFC", "CFDNC", "CFDPG", "CFD"})
      ini += "[" + std::string(page) + "]\r\n" + server;
    noravik::testing::writeFile(program.dir.path() / "Noravik" / "Blat.ini", ini);
  }
  // A customer on credit the SAT's test data knows, with a mail address.
  void customer() {
    auto c = data::ZDBUSE("Clientes", true, dataSource());
    ASSERT_TRUE(c && c->AddNew());
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, Value>>{{"CLAVE", Value(kCliente)},
                                                    {"NOMBRE", Value("UNIVERSIDAD ROBOTICA ESPAÑOLA")},
                                                    {"RFC", Value("URE180429TM6")},
                                                    {"CODPOSTAL", Value("86991")},
                                                    {"REGFISCAL", Value("601")},
                                                    {"STATUS", Value("A")},
                                                    {"CREDITO", Value(true)},
                                                    {"DIASCREDIT", Value(30)},
                                                    {"CORREOS", Value(kCorreo)}})
      c->FieldPut(name, value);
    ASSERT_TRUE(c->Update(true));
  }

 public:
  // A new invoice on credit, paid in parts, as its store saves it; with `sustituye`, it substitutes the
  // invoice of that UUID.
  invoices::SavedInvoice newInvoice(const std::string& sustituye = {}) {
    invoices::InvoiceStore store(dataSource(), invoices::testing::storeOptions());
    invoices::InvoiceDraft d =
        invoices::testing::makeDraft(kCliente, 'R', {{"01010101", "5", "100", "Montacargas"}});
    d.cfdi.metodoPago = "PPD: Pago en parcialidades o diferido";
    if (!sustituye.empty()) {
      d.cfdi.folFisRel = sustituye;
      d.cfdi.tipoRelacion = "04: Sustitución de los CFDI previos";
    }
    return store.save(d);
  }
  // Such an invoice marked stamped (the other kinds relate to it); answers its folio.
  std::string invoice() {
    const invoices::SavedInvoice saved = newInvoice();
    auto c = data::ZDBUSE("CFDDocs", true, dataSource());
    c->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(c->Seek(Value(padded(*c, "SERIE", saved.serie) + padded(*c, "FOLIO", saved.folio))));
    EXPECT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", "6F0C1C3A-0000-4000-8000-" + std::string(6, '0') + saved.folio);
    EXPECT_TRUE(c->Update(true));
    return saved.folio;
  }

 protected:
  // The kind's register as the program opens it.
  ui::ZDocsMaintenance* open(const Kind& k) {
    auto* w = qobject_cast<ui::ZDocsMaintenance*>(window.Launch(k.ventana));
    EXPECT_NE(w, nullptr) << k.ventana << " " << ::testing::PrintToString(shown());
    return w;
  }
  Stored stored(const Kind& k, const std::string& serie, const std::string& folio) {
    Stored s;
    try {
      cfdi_services::StoredCfdiSource doc(dataSource(), k.clase(), serie, folio);
      data::TDBFDataSet& h = *doc.documento().oDataSet;
      s.found = true;
      s.status = data::textField(h, "STATUS");
      s.impreso = data::logicalField(h, "IMPRESO");
      s.correo = data::logicalField(h, "CORREO");
      s.uuid = data::textField(*doc.documento().oDBFCFDDocumentos, "FOLFISCAL");
      s.pendiente = cfdi_services::timbrePendiente(doc);
    } catch (const core::Error&) {
    }
    return s;
  }
  std::string counter(const Kind& k) {
    auto p = data::ZDBUSE("Params", true, dataSource());
    p->GoTop();
    return data::textField(*p, k.contador);
  }
  // The boxes shown so far, "title: text".
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const foundation::MsgRequest& r : answers.asked()) out.push_back(r.title + ": " + r.text);
    return out;
  }
  // Whether a box shown after the first `from` says `part`.
  bool anyBox(const std::string& part, size_t from = 0) const {
    const auto boxes = shown();
    return std::any_of(boxes.begin() + static_cast<std::ptrdiff_t>(std::min(from, boxes.size())), boxes.end(),
                       [&](const std::string& b) { return b.find(part) != std::string::npos; });
  }
  // The stamps the provider made of a document.
  std::vector<std::string> stampsOf(const std::string& serie, const std::string& folio) {
    std::vector<std::string> out;
    for (const std::string& line : noravik::testing::lineas(pac->stamps()))
      if (line.find(" " + trimmed(serie) + " " + trimmed(folio) + " ") != std::string::npos)
        out.push_back(line);
    return out;
  }
  // The mails the server took for a document, as read back: "to", "subject", an "attachment" per file.
  std::vector<std::multimap<std::string, std::string>> mailsOf(const std::string& serie,
                                                               const std::string& folio) {
    std::vector<std::multimap<std::string, std::string>> out;
    for (const fs::path& eml : smtp->captures()) {
      auto mail = noravik::testing::readMail(eml);
      const auto subject = mail.find("subject");
      if (subject != mail.end() && subject->second == "Comprobante " + trimmed(serie) + trimmed(folio))
        out.push_back(std::move(mail));
    }
    return out;
  }
  // The names of a mail's attachments.
  static std::vector<std::string> attachments(const std::multimap<std::string, std::string>& mail) {
    std::vector<std::string> out;
    const auto [from, to] = mail.equal_range("attachment");
    for (auto it = from; it != to; ++it) out.push_back(it->second.substr(0, it->second.rfind(' ')));
    return out;
  }
  // The PDF files written of a document.
  std::vector<fs::path> pdfsOf(const std::string& serie, const std::string& folio) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(work.path() / "PDF", ec))
      if (e.path().extension() == ".pdf" &&
          e.path().filename().string().find(trimmed(serie) + "_" + trimmed(folio)) != std::string::npos)
        out.push_back(e.path());
    return out;
  }
  // The relation types of a document's stamped XML, in their order.
  std::vector<std::string> relaciones(const Kind& k, const std::string& serie, const std::string& folio) {
    cfdi_services::StoredCfdiSource doc(dataSource(), k.clase(), serie, folio);
    const std::optional<fs::path> file = cfdi_services::stampedXmlOf(doc);
    std::vector<std::string> out;
    if (!file) return out;
    const xml::Document stamped = xml::Document::parse(noravik::testing::readFile(*file));
    for (const xml::Element& g : stamped.root().children())
      if (g.localName() == "CfdiRelacionados") out.push_back(g.attributeOr("TipoRelacion"));
    return out;
  }
  // The cancellations the provider was asked for: "uuid motive substitute" each.
  std::vector<std::string> cancellations() {
    std::vector<std::string> out;
    for (int n = 1; fs::exists(pac->request(n)); ++n) {
      const std::string body = noravik::testing::readFile(pac->request(n));
      if (body.find("cancelar2") == std::string::npos) continue;
      const auto part = [&](const char* name) {
        const std::string text = noravik::testing::parteEnviada(pac->request(n), name);
        return text.starts_with("(sin ") ? std::string() : text;
      };
      out.push_back(part("uuid") + " " + part("motivo") + " " + part("folioSustitucion"));
    }
    return out;
  }

  // The modal windows a clerk answers: the preview is closed, the mail window sends, the SAT's cancel
  // dialog asks the motive
  // `motivo` with the substitute of UUID `sustituto` picked from its list (a window, or a list box);
  // any other is closed. The busy
  // window of a call to the provider is left to end by itself.
  void answerModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == foundation::busyWindow()) return;
    if (auto* correo = qobject_cast<messaging::ZeCorreo*>(modal)) {
      if (correo->oEnviar->isEnabled()) correo->oEnviar->click();
      return;
    }
    if (auto* cancel = qobject_cast<cfdi_services::TCancelaCFDi*>(modal)) {
      const auto& motivos = cancel->oModelo.motivos();
      for (size_t i = 0; i < motivos.size(); ++i)
        if (motivos[i].clave == motivo) cancel->oMotivo->setCurrentIndex(static_cast<int>(i));
      if (!sustituto.empty()) {
        // "C.F.D.i." lists the candidates: the substitute is picked by its UUID.
        QTimer::singleShot(0, [this] {
          auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
          auto* list = picker && !qobject_cast<cfdi_services::TCancelaCFDi*>(picker)
                           ? picker->findChild<QTableWidget*>()
                           : nullptr;
          if (!list) return;
          for (int r = 0; r < list->rowCount(); ++r)
            for (int c = 0; c < list->columnCount(); ++c)
              if (list->item(r, c) && list->item(r, c)->text().toStdString() == sustituto) list->selectRow(r);
          picker->accept();
        });
        cancel->ElegirSustituto();
      }
      cancel->Solicitar();
      if (cancel->isVisible()) cancel->reject();
      return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }

  noravik::testing::ScopedEnv noPrinters{"CUPS_SERVER", "/nonexistent/cups.sock"};
  InstalledProgram program;
  noravik::testing::TempDir work;
  noravik::testing::TlsCertificates certs;
  std::unique_ptr<noravik::testing::PacFakeServer> pac;
  std::unique_ptr<noravik::testing::SmtpFakeServer> smtp;
  shell::KvoPrincipal window{program.registry, *program.session};
  // Yes to every box; a list of documents answers the row of the substitute `sustituto`.
  foundation::ScopedMsgAnswers answers =
      foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
        foundation::MsgAnswer a;
        a.option = 1;
        if (r.kind == foundation::MsgKind::Edit) a.value = Value(std::string("Capturado por error"));
        if (r.kind == foundation::MsgKind::Array)
          for (size_t i = 0; i < r.value.asArray().size(); ++i)
            for (const Value& cell : r.value.asArray()[i].asArray())
              if (cell.isText() && cell.asText() == sustituto) a.option = static_cast<int>(i) + 1;
        return a;
      });
  QTimer modals;
  std::string motivo = "02", sustituto;
};

// The kinds. An invoice is saved on credit; a credit note returns one piece of a stamped invoice; a
// transfer carries that invoice's goods; a receipt pays 100 of it. Every kind is driven through the
// documents' register base.
std::vector<Kind> kinds() {
  std::vector<Kind> out;
  {
    Kind k = kindRow<DocumentRegister>("factura", "TFacturas", "FOLFACTURA", "LPT_Factura",
                                       cfdi_services::invoiceKind);
    k.graba = [](Road& road) {
      const invoices::SavedInvoice saved = road.newInvoice();
      return std::pair{saved.serie, saved.folio};
    };
    k.sustituto = [](Road& road, const std::string& uuid) {
      const invoices::SavedInvoice saved = road.newInvoice(uuid);
      return std::pair{saved.serie, saved.folio};
    };
    out.push_back(k);
  }
  {
    Kind k = kindRow<DocumentRegister>("nota de crédito", "tNotasCredito", "FOLNOTACRD", "LPT_NotaCredito",
                                       cfdi_services::creditNoteKind);
    // A note returning one piece of a new invoice; with `sustituye`, it substitutes the note of that UUID.
    const auto nota = [](Road& road, const std::string& sustituye) {
      credit_notes::CreditNoteStoreOptions o;
      o.workingDate = workingDate();
      credit_notes::CreditNoteStore store(dataSource(), o);
      credit_notes::CreditNoteDraft d;
      d.model = credit_notes::CreditNoteModel(store.invoice("A", road.invoice()),
                                              credit_notes::NoteKind::Devolucion);
      d.cliente = kCliente;
      d.cfdi.usoCfdi = "G02: Devoluciones, descuentos o bonificaciones";
      d.sustituye = sustituye;
      EXPECT_EQ(d.model.setCantidad(0, Decimal(1)), "");
      const credit_notes::SavedNote saved = store.save(d);
      return std::pair{saved.serie, saved.folio};
    };
    k.graba = [nota](Road& road) { return nota(road, {}); };
    k.sustituto = nota;
    k.relacionFactura = "01";
    out.push_back(k);
  }
  {
    Kind k = kindRow<DocumentRegister>("traslado", "TTraslados", "FOLTRASLAD", "LPT_Traslados",
                                       transfers::transferKind);
    // A transfer of a new invoice's goods; with `sustituye`, it substitutes the transfer of that UUID.
    const auto traslado = [](Road& road, const std::string& sustituye) {
      transfers::TransferStoreOptions o;
      o.workingDate = workingDate();
      transfers::TransferStore store(dataSource(), o);
      const transfers::SourceInvoice f = store.invoice("A", road.invoice());
      transfers::TransferDraft d;
      d.origen = transfers::Origen::Factura;
      d.cliente = f.cliente;
      d.doctoSerie = f.serie;
      d.doctoFolio = f.folio;
      d.folFisRel = f.uuid;
      d.sustituye = sustituye;
      d.lines = f.lines;
      const transfers::SavedTransfer saved = store.save(d);
      return std::pair{saved.serie, saved.folio};
    };
    k.graba = [traslado](Road& road) { return traslado(road, {}); };
    k.sustituto = traslado;
    k.relacionFactura = "05";
    out.push_back(k);
  }
  {
    Kind k = kindRow<DocumentRegister>("recibo de pago", "TPagosCFDi", "FOLCFDPAGO", "LPT_CFDPagos",
                                       cfdi_services::paymentReceiptKind);
    // A receipt paying 100 of a new invoice; with `sustituye`, it substitutes the receipt of that UUID.
    const auto recibo = [](Road& road, const std::string& sustituye) {
      payments::ReceiptStoreOptions o;
      o.workingDate = workingDate();
      payments::ReceiptStore store(dataSource(), o);
      const std::string x = road.invoice();
      payments::ReceiptDraft d;
      d.model.cliente = kCliente;
      payments::Payment& p = d.model.payment(0);
      p.fecha = workingDate();
      p.hora = "10:15:30";
      p.formaPago = "03";
      p.numOperacion = "OP-1";
      d.model.addInvoice(0, store.invoice("A", x));
      d.model.setAmount(0, 0, Decimal(100));
      if (!sustituye.empty()) {
        d.model.tipoRelacion = "04: Sustitución de los CFDI previos";
        d.model.uuidRelacionado = sustituye;
      }
      const payments::SavedReceipt saved = store.save(d);
      return std::pair{saved.serie, saved.folio};
    };
    k.graba = [recibo](Road& road) { return recibo(road, {}); };
    k.sustituto = recibo;
    k.edita = [](ui::ZDocsMaintenance& w) {
      auto& r = static_cast<payments::TPagosCFDi&>(w);
      r.DocEdit();
      auto* page = qobject_cast<payments::TCFDPagoEdit*>(r.oPagina.data());
      const bool editing = page && !page->isHidden() && !page->lConsulta;
      if (page && !page->isHidden()) page->Close();
      QApplication::processEvents();
      return editing;
    };
    out.push_back(k);
  }
  return out;
}

// Saved through its store: the folio is the counter's next, the header and a CFDI row of the kind's
// own are written, active, not printed, and the register lists it.
TEST_F(Road, ASavedDocumentTakesTheNextFolioAndItsRegisterListsIt) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.nombre);
    const std::string before = counter(k);
    const auto [serie, folio] = k.graba(*this);
    EXPECT_EQ(folio, counter(k));
    EXPECT_NE(folio, before);
    const Stored s = stored(k, serie, folio);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.status, "A");
    EXPECT_FALSE(s.impreso);
    EXPECT_TRUE(s.uuid.empty());
    ui::ZDocsMaintenance* w = open(k);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(k.situa(*w, serie, folio));
  }
}

// A print whose stamp answer was lost (the provider stamped, the connection dropped): the document
// stays unstamped and unprinted with its stamp pending; while it is, the register neither edits nor
// cancels it, and nothing of it changes; the next print settles the stamp the provider made, never a
// second one.
TEST_F(Road, ALostStampAnswerLeavesTheStampPendingAndTheNextPrintSettlesIt) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.nombre);
    const auto [serie, folio] = k.graba(*this);
    ui::ZDocsMaintenance* w = open(k);
    ASSERT_NE(w, nullptr);
    provider("corta");
    EXPECT_FALSE(k.imprime(*w, serie, folio));
    provider({});
    ASSERT_EQ(stampsOf(serie, folio).size(), 1u) << "the provider stamped it";
    Stored s = stored(k, serie, folio);
    EXPECT_TRUE(s.uuid.empty());
    EXPECT_TRUE(s.pendiente);
    EXPECT_FALSE(s.impreso);

    size_t mark = answers.asked().size();
    ASSERT_TRUE(k.situa(*w, serie, folio));
    if (k.edita) {
      EXPECT_FALSE(k.edita(*w));
      EXPECT_TRUE(anyBox("Timbrado Pendiente", mark)) << ::testing::PrintToString(shown());
    } else {
      EXPECT_EQ(w->oOptionList1->Item(QStringLiteral("Editar")), nullptr) << "the kind is never edited";
    }
    mark = answers.asked().size();
    ASSERT_TRUE(k.situa(*w, serie, folio));
    w->DocCancel();
    EXPECT_TRUE(anyBox("timbrado pendiente", mark)) << ::testing::PrintToString(shown());
    EXPECT_EQ(stored(k, serie, folio).status, "A");
    EXPECT_TRUE(cancellations().empty());

    EXPECT_TRUE(k.imprime(*w, serie, folio)) << ::testing::PrintToString(shown());
    s = stored(k, serie, folio);
    const std::vector<std::string> stamps = stampsOf(serie, folio);
    ASSERT_EQ(stamps.size(), 1u) << "no second stamp";
    EXPECT_FALSE(s.uuid.empty());
    EXPECT_EQ(stamps.front().substr(0, s.uuid.size()), s.uuid);
    EXPECT_FALSE(s.pendiente);
    EXPECT_TRUE(s.impreso);
  }
}

// The first print stamps the document, writes its PDF, prints it and mails it once with its stamped
// XML and its PDF; a reprint, and the register's re-issue, stamp and mail nothing again; the
// register's mail sends it once more.
TEST_F(Road, TheFirstPrintStampsAndMailsTheStampedDocumentOnce) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.nombre);
    const auto [serie, folio] = k.graba(*this);
    ui::ZDocsMaintenance* w = open(k);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(k.imprime(*w, serie, folio)) << ::testing::PrintToString(shown());
    const Stored s = stored(k, serie, folio);
    EXPECT_EQ(s.uuid.size(), 36u);
    EXPECT_TRUE(s.impreso);
    EXPECT_TRUE(s.correo);
    EXPECT_EQ(pdfsOf(serie, folio).size(), 1u);
    const auto mails = mailsOf(serie, folio);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails.front().find("to")->second, kCorreo);
    const std::vector<std::string> files = attachments(mails.front());
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    EXPECT_TRUE(
        std::any_of(files.begin(), files.end(),
                    [&](const std::string& f) { return core::asciiUpper(f).ends_with(s.uuid + ".XML"); }))
        << "the stamped XML: " << ::testing::PrintToString(files);
    EXPECT_TRUE(std::any_of(
        files.begin(), files.end(),
        [&](const std::string& f) { return f == pdfsOf(serie, folio).front().filename().string(); }))
        << "the PDF: " << ::testing::PrintToString(files);

    EXPECT_TRUE(k.imprime(*w, serie, folio));
    EXPECT_EQ(stampsOf(serie, folio).size(), 1u);
    EXPECT_EQ(mailsOf(serie, folio).size(), 1u);

    // "Re-Emitir" from the register prints it again (its PDF written anew), stamping and mailing
    // nothing; "Enviar por Correo" mails it once more through the mail window.
    const fs::path pdf = pdfsOf(serie, folio).front();
    fs::remove(pdf);
    ASSERT_TRUE(k.situa(*w, serie, folio));
    w->DocReprint();
    EXPECT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(shown());
    EXPECT_EQ(stampsOf(serie, folio).size(), 1u);
    EXPECT_EQ(mailsOf(serie, folio).size(), 1u);
    ASSERT_TRUE(k.situa(*w, serie, folio));
    w->Doc2eMail();
    const auto again = mailsOf(serie, folio);
    ASSERT_EQ(again.size(), 2u) << ::testing::PrintToString(shown());
    EXPECT_EQ(again.back().find("to")->second, kCorreo);
    EXPECT_EQ(attachments(again.back()).size(), 2u);
  }
}

// A paper print that fails after the PDF was written (no printer answers: the print service is not
// there): the PDF stays, the document is stamped but neither marked printed nor mailed; the next print
// that reaches the paper (here, the preview the clerk turns on) marks it and mails it.
TEST_F(Road, APrintThatFailsAfterThePdfLeavesTheDocumentUnprintedAndUnmailed) {
  for (const Kind& k : kinds()) {
    SCOPED_TRACE(k.nombre);
    const auto [serie, folio] = k.graba(*this);
    ui::ZDocsMaintenance* w = open(k);
    ASSERT_NE(w, nullptr);
    foundation::ZSETAPPDATA(k.lpt, "Default;No;1");
    EXPECT_FALSE(k.imprime(*w, serie, folio));
    Stored s = stored(k, serie, folio);
    EXPECT_FALSE(s.uuid.empty());
    EXPECT_FALSE(s.impreso);
    EXPECT_FALSE(s.correo);
    EXPECT_EQ(pdfsOf(serie, folio).size(), 1u) << "the PDF stays written";
    EXPECT_TRUE(mailsOf(serie, folio).empty());

    // The clerk turns the preview on and opens the register again.
    foundation::ZSETAPPDATA(k.lpt, "Default;Sí;1");
    window.oMdi->closeAllSubWindows();
    QApplication::processEvents();
    w = open(k);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(k.imprime(*w, serie, folio)) << ::testing::PrintToString(shown());
    s = stored(k, serie, folio);
    EXPECT_TRUE(s.impreso);
    EXPECT_TRUE(s.correo);
    EXPECT_EQ(mailsOf(serie, folio).size(), 1u);
  }
}

// A stamped document cancelled from its register with each motive of the SAT's cancel dialog: the
// SAT has it in force and cancellable, the provider gets one cancellation with that motive, the
// document's UUID and, with "01", the UUID of the stamped document that substitutes it (which keeps,
// before its "04", its relation to the invoice it was made from), and the document ends cancelled.
TEST_F(Road, AStampedDocumentIsCancelledAtTheProviderWithEachMotive) {
  struct Issued {
    const Kind* kind;
    ui::ZDocsMaintenance* w;
    std::string motivo, serie, folio, uuid, sustituto;
  };
  const std::vector<Kind> table = kinds();
  std::vector<Issued> issued;
  std::string escenarios;
  for (const Kind& k : table) {
    ui::ZDocsMaintenance* w = open(k);
    ASSERT_NE(w, nullptr);
    std::vector<std::string> motivos = {"02", "03", "04"};
    if (k.sustituto) motivos.insert(motivos.begin(), "01");
    for (const std::string& m : motivos) {
      const auto [serie, folio] = k.graba(*this);
      ASSERT_TRUE(k.imprime(*w, serie, folio)) << k.nombre << " " << ::testing::PrintToString(shown());
      const std::string uuid = stored(k, serie, folio).uuid;
      std::string nuevo;
      if (m == "01") {
        const auto [serie2, folio2] = k.sustituto(*this, uuid);
        ASSERT_TRUE(k.imprime(*w, serie2, folio2)) << k.nombre << " " << ::testing::PrintToString(shown());
        nuevo = stored(k, serie2, folio2).uuid;
        std::vector<std::string> esperadas = {"04"};
        if (*k.relacionFactura) esperadas.insert(esperadas.begin(), k.relacionFactura);
        EXPECT_EQ(relaciones(k, serie2, folio2), esperadas) << k.nombre;
      }
      issued.push_back({&k, w, m, serie, folio, uuid, nuevo});
      escenarios += std::string(escenarios.empty() ? "{" : ",") + "\"" + uuid +
                    "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}";
    }
  }
  noravik::testing::writeFile(work.path() / "sat.json", escenarios + "}");
  noravik::testing::SatStatusFakeServer sat(work.path() / "sat", work.path() / "sat.json");
  foundation::ZSETAPPDATA("SATWS_URL", sat.url("http", "/ConsultaCFDIService.svc"));

  for (const Issued& d : issued) {
    SCOPED_TRACE(std::string(d.kind->nombre) + " " + d.motivo);
    motivo = d.motivo;
    sustituto = d.sustituto;
    const size_t before = cancellations().size();
    // A receipt cancels in two steps (here, then at the provider): "Cancelar" until it is cancelled.
    for (int i = 0; i < 2 && stored(*d.kind, d.serie, d.folio).status != "C"; ++i) {
      ASSERT_TRUE(d.kind->situa(*d.w, d.serie, d.folio));
      d.w->DocCancel();
    }
    EXPECT_EQ(stored(*d.kind, d.serie, d.folio).status, "C") << ::testing::PrintToString(shown());
    const std::vector<std::string> sent = cancellations();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), d.uuid + " " + d.motivo + " " + d.sustituto);
  }
}

}  // namespace
}  // namespace noravik::documents::testing
