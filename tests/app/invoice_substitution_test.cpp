// An invoice replaced from the register as a clerk replaces one, with the program's own windows over a
// provider that really stamps and cancels (tests/fakes/pac_server.py): "Cancelar" on a stamped invoice,
// motive 01, and either "Nueva Sustituta" (a copy related 04 opens in the invoice page; once it is
// saved and stamped the original is cancelled with it, with no second pass) or the substitute picked
// from the list of the customer's stamped invoices. Every pass ends with a box saying what was done
// and what is left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../fakes/pac_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/cfd_connector.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_cancel.h"
#include "page_desk.h"
#include "platform/crypto/secret_store.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"
#include "test_support.h"
#include "ui/lists.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
using testing::insertAndType;
using testing::ModalCatcher;

// A field of the invoice (serie A, folio) or of its CFDI row.
std::string field(const char* table, const std::string& folio, const char* name) {
  auto t = data::ZDBUSE(table, true, data::registeredDataSource(data::DataSourceRole::Data));
  for (t->GoTop(); !t->Eof(); t->Skip())
    if (data::textField(*t, "FOLIO") == folio &&
        (std::string(table) != "CFDDocs" || data::textField(*t, "COMPROBANT") == "I"))
      return data::textField(*t, name);
  return "(no existe)";
}

// A picture of the window where screenshots are asked for (NORAVIK_SHOTS_DIR).
void keepPicture(QWidget& window, const std::string& name) {
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    QApplication::processEvents();
    window.grab().save(QString::fromStdString((fs::path(shots) / (name + ".png")).string()));
  }
}

// The text of the PDF the program made of the CFDI whose stamp is `uuid` (empty when none).
std::string paperOf(const fs::path& root, const std::string& uuid) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".pdf" && e.path().extension() != ".PDF") continue;
    const std::string text =
        noravik::testing::runCommand({"/usr/bin/pdftotext", "-raw", e.path().string(), "-"}).output;
    if (text.find("(UUID): " + uuid) != std::string::npos) return text;
  }
  return {};
}

// The folio of the invoice saved last.
std::string ultimaFactura() {
  auto t = data::ZDBUSE("Facturas", true, data::registeredDataSource(data::DataSourceRole::Data));
  std::string last;
  for (t->GoTop(); !t->Eof(); t->Skip()) last = std::max(last, data::textField(*t, "FOLIO"));
  return last;
}

// Runs `act` on every modal window as it shows (a print preview is closed), until the scope ends.
class ModalActor {
 public:
  explicit ModalActor(std::function<bool(QWidget*)> act) : act_(std::move(act)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || std::any_of(seen_.begin(), seen_.end(), [modal](const QPointer<QWidget>& w) { return w == modal; }))
        return;
      seen_.push_back(modal);
      const std::string name = modal->metaObject()->className();
      classes.push_back(name);
      if (act_(modal)) return;
      if (name.find("Preview") != std::string::npos) modal->close();
    });
    timer_.start();
  }
  std::vector<std::string> classes;

 private:
  std::function<bool(QWidget*)> act_;
  QTimer timer_;
  std::vector<QPointer<QWidget>> seen_;  // each acted on once
};

// A company with electronic invoicing on, a seal certificate valid for years and the fake provider
// in its settings; the SAT's status service left unset (not asked).
class InvoiceSubstitution : public ::testing::Test {
 protected:
  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    program.logIn("SUPERVISOR", 5, {116, invoices::kDerechoCancelarDocumentos, invoices::kDerechoCancelarOtroDia});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    using noravik::testing::sharedDir;
    const fs::path sat = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
    fs::create_directories(sat);
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
    crypto::SecretStore secrets(crypto::SecretStore::defaultKeyFile());
    cfdi_services::CertificadoSettings cs;
    cs.certificado = "csd.cer";
    cs.llave = "csd.key";
    cs.clave = crypto::Secret("12345678a");
    cfdi_services::grabarCertificadoSettings(sat, cs, secrets);
    certs = std::make_unique<noravik::testing::TlsCertificates>();
    pac = std::make_unique<noravik::testing::PacFakeServer>(program.dir.path() / "pac", certs->server.string(),
                                                            certs->serverKey.string());
    const std::vector<std::pair<const char*, core::Value>> settings = {
        {"DIR_XSLT", core::Value((sharedDir() / "sat").string() + "/")},
        {"EMPRESA_Nombre", core::Value("ESCUELA KEMPER URGATE")},
        {"EMPRESA_RFC", core::Value("EKU9003173C9")},
        {"EMPRESA_RegimenFiscal", core::Value("601 General de Ley Personas Morales")},
        {"EMPRESA_CodigoPostal", core::Value("42501")},
        {"CFD_FacturaElectronica", core::Value("Si")},
        {"CFD_VersionXML", core::Value("CFDV4.0")},
        {"SAT_Certificado", core::Value("csd.cer")},
        {"CFD_PAC", core::Value(cfdi_services::kFacturaLOPlus)},
        {"FacturaLOPlus_ArchivoCA", core::Value(certs->ca.string())},
        {"FacturaLOPlus_ApiKey", core::Value(secrets.protect("clave-api-9f3k", "FacturaLOPlus/ApiKey"))},
        {"FacturaLOPlus_URL33", core::Value(pac->endpoint())},
        {"SATWS_URL", core::Value(std::string())},
        {"SATWS_URL33", core::Value(std::string())},
    };
    for (const auto& [name, value] : settings) foundation::ZSETAPPDATA(name, value);
    auto c = data::ZDBUSE("Clientes", true, data::registeredDataSource(data::DataSourceRole::Data));
    ASSERT_TRUE(c->AddNew());
    const std::vector<std::pair<const char*, core::Value>> cliente = {
        {"CLAVE", core::Value("00010")},       {"NOMBRE", core::Value("UNIVERSIDAD ROBOTICA ESPAÑOLA")},
        {"RFC", core::Value("URE180429TM6")},   {"DIRECCION", core::Value("CALLE 5 DE MAYO")},
        {"NOEXTERIOR", core::Value("40")},      {"COLONIA", core::Value("CENTRO")},
        {"CIUDAD", core::Value("TENOSIQUE")},   {"ESTADO", core::Value("TABASCO")},
        {"PAIS", core::Value("MEXICO")},        {"CODPOSTAL", core::Value("86991")},
        {"REGFISCAL", core::Value("601")},      {"USOCFDI", core::Value("G03")},
        {"STATUS", core::Value("A")}};
    for (const auto& [name, value] : cliente) c->FieldPut(name, value);
    ASSERT_TRUE(c->Update(true));

    window = std::make_unique<shell::KvoPrincipal>(program.registry, *program.session);
    facturas = testing::registerFromMenu<invoices::TFacturas>(*window, QStringLiteral("Facturas"));
    ASSERT_NE(facturas, nullptr);
    ASSERT_TRUE(facturas->lCertificadoValido) << ::testing::PrintToString(boxes);
  }
  void TearDown() override {
    if (window) window->oMdi->closeAllSubWindows();
    window.reset();
  }

  // The page open last in the register's folder.
  invoices::TFactura* lastPage() const {
    QTabWidget* folder = facturas->folder();
    return qobject_cast<invoices::TFactura*>(folder->widget(folder->count() - 1));
  }
  // F12 on the page: saved, then printed by the register (which stamps it); the print preview closed.
  void grabar(invoices::TFactura& page) {
    ModalActor modals([](QWidget*) { return false; });
    QTest::keyClick(&page, Qt::Key_F12);
    QApplication::processEvents();
  }
  // A new invoice for the customer, one line, saved and stamped: its folio.
  std::string nueva(const char* precio, const std::string& sustituye = {}) {
    facturas->DocNew();
    invoices::TFactura* page = lastPage();
    if (!page) return {};
    window->activateWindow();  // back from the print preview of the invoice before
    QApplication::processEvents();
    page->oCliente->setText(QStringLiteral("10"));
    page->ClienteExit();
    page->oBrwPartidas->setFocus();
    insertAndType({"31161500", "2", "H87", "Tornillos", "", precio});
    if (!sustituye.empty()) page->Sustituye(sustituye);
    grabar(*page);
    return ultimaFactura();
  }
  // "Cancelar" from the register's action list on the invoice, the motive box answered; `dialog`
  // acts on the SAT's cancel dialog and on the picker it opens.
  void cancelar(const std::string& folio, std::function<bool(QWidget*)> dialog) {
    QApplication::processEvents();
    ASSERT_EQ(facturas->oFolder1->currentIndex(), 0) << "the register's list in front";
    ASSERT_TRUE(facturas->StandOn("A", folio));
    facturas->oDBBrowse1->setFocus();
    QApplication::processEvents();
    boxes.clear();
    ModalActor modals(std::move(dialog));
    ASSERT_TRUE(facturas->oOptionList1->Click(QStringLiteral("Cancelar"))) << ::testing::PrintToString(boxes);
    QApplication::processEvents();
    seen = modals.classes;
  }
  // The motive "01" chosen in the cancel dialog.
  static void motivoUno(cfdi_services::TCancelaCFDi& d) {
    d.oMotivo->setCurrentIndex(d.oMotivo->findData(QStringLiteral("01")));
  }
  // The last box whose text holds `part`, or nothing.
  std::string box(const std::string& part) const {
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
      if (it->find(part) != std::string::npos) return *it;
    return {};
  }

  testing::InstalledProgram program;
  std::unique_ptr<noravik::testing::TlsCertificates> certs;
  std::unique_ptr<noravik::testing::PacFakeServer> pac;
  std::vector<std::string> boxes, seen;
  foundation::ScopedMsgAnswers answers =
      foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
        boxes.push_back(r.title + ": " + r.text);
        foundation::MsgAnswer a;
        a.option = 1;
        if (r.kind == foundation::MsgKind::Edit) a.value = core::Value(std::string("Precio equivocado"));
        return a;
      });
  std::unique_ptr<shell::KvoPrincipal> window;
  QPointer<invoices::TFacturas> facturas;
};

TEST_F(InvoiceSubstitution, MotiveOneMakesTheSubstituteNowAndItsStampCancelsTheOriginal) {
  const std::string original = nueva("150.00");
  const std::string uuid = field("CFDDocs", original, "FOLFISCAL");
  ASSERT_EQ(uuid.size(), 36u) << ::testing::PrintToString(boxes);

  // Motive 01 and "Nueva Sustituta": the dialog closes, the copy opens related 04 to the original.
  cancelar(original, [](QWidget* modal) {
    auto* d = qobject_cast<cfdi_services::TCancelaCFDi*>(modal);
    if (!d) return false;
    motivoUno(*d);
    EXPECT_TRUE(d->oNuevoSustituto->isVisible() && d->oNuevoSustituto->isEnabled());
    keepPicture(*d, "sustitucion_nueva_dialogo");
    d->oNuevoSustituto->click();
    return true;
  });
  EXPECT_EQ(field("Facturas", original, "STATUS"), "S") << ::testing::PrintToString(boxes);
  EXPECT_NE(box("Se abrió una copia como Factura sustituta, relacionada (04) con su CFDi " + uuid), "")
      << ::testing::PrintToString(boxes);
  invoices::TFactura* copia = lastPage();
  ASSERT_NE(copia, nullptr) << ::testing::PrintToString(seen);
  EXPECT_TRUE(copia->oTipoRelacion->currentText().startsWith(QStringLiteral("04")));
  EXPECT_EQ(copia->oFolioRelacionado->text().toStdString(), uuid);
  ASSERT_EQ(copia->doc().aPartidas.size(), 1u) << "the original's line";
  keepPicture(*window, "sustitucion_nueva_copia");

  // Saved and stamped: the original is cancelled at the provider with it, by itself.
  boxes.clear();
  grabar(*copia);
  const std::string sustituta = ultimaFactura();
  ASSERT_NE(sustituta, original);
  const std::string nuevoUuid = field("CFDDocs", sustituta, "FOLFISCAL");
  ASSERT_EQ(nuevoUuid.size(), 36u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(field("CFDDocs", sustituta, "FOLFISREL"), uuid);
  EXPECT_EQ(field("Facturas", original, "STATUS"), "C") << ::testing::PrintToString(boxes);
  EXPECT_EQ(field("Facturas", sustituta, "STATUS"), "A");
  EXPECT_NE(box("quedó cancelada en el SAT con motivo 01, sustituida por el CFDi " + nuevoUuid), "")
      << ::testing::PrintToString(boxes);
  const std::string consola = noravik::testing::readFile(program.dir.path() / "pac" / "stamps.txt");
  EXPECT_NE(consola.find(nuevoUuid), std::string::npos) << consola;

  // On paper the substitute names the invoice it substitutes under its relation; the original, which
  // relates to nothing, has no such label.
  if (!fs::exists("/usr/bin/pdftotext")) return;
  const std::string papel = paperOf(program.dir.path(), nuevoUuid);
  const size_t relation = papel.find("04-Sustitución de los CFDI previos:");
  ASSERT_NE(relation, std::string::npos) << papel;
  EXPECT_LT(papel.find("CFDI relacionados:"), relation) << papel;
  EXPECT_GT(papel.find(uuid), relation) << papel;
  const std::string primero = paperOf(program.dir.path(), uuid);
  ASSERT_NE(primero, "");
  EXPECT_EQ(primero.find("relacionados"), std::string::npos) << primero;
}

TEST_F(InvoiceSubstitution, MotiveOnePicksTheStampedSubstituteFromTheListAndCancelsInOnePass) {
  const std::string original = nueva("150.00");
  const std::string uuid = field("CFDDocs", original, "FOLFISCAL");
  ASSERT_EQ(uuid.size(), 36u) << ::testing::PrintToString(boxes);
  const std::string otra = nueva("90.00");  // stamped, relating nothing
  const std::string sustituta = nueva("140.00", uuid);
  const std::string nuevoUuid = field("CFDDocs", sustituta, "FOLFISCAL");
  ASSERT_EQ(nuevoUuid.size(), 36u) << ::testing::PrintToString(boxes);

  // The picker lists the one that relates to the original first; it is picked and the request sent.
  std::vector<std::string> listed;
  cancelar(original, [&](QWidget* modal) {
    if (auto* d = qobject_cast<cfdi_services::TCancelaCFDi*>(modal)) {
      motivoUno(*d);
      QTimer::singleShot(0, d, [d] {
        d->oCFDi->click();
        if (!d->oSustituto->text().isEmpty()) d->oSolicitar->click();
      });
      return true;
    }
    if (auto* picker = qobject_cast<documents::TEligeSustituto*>(modal)) {
      for (int r = 0; r < picker->oLista->rowCount(); ++r)
        listed.push_back(picker->oLista->item(r, 1)->text().toStdString());
      picker->oLista->selectRow(0);
      picker->accept();
      return true;
    }
    return false;
  });
  EXPECT_EQ(listed, (std::vector<std::string>{sustituta, otra})) << ::testing::PrintToString(seen);
  EXPECT_EQ(field("Facturas", original, "STATUS"), "C") << ::testing::PrintToString(boxes);
  EXPECT_NE(box("La Factura A" + original + " quedó cancelada en el sistema y su CFDi en el SAT con motivo "
                "01, sustituido por el CFDi " + nuevoUuid),
            "")
      << ::testing::PrintToString(boxes);
}

}  // namespace
}  // namespace noravik::app
