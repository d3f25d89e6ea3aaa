// A second workstation of a company, started as `main` starts it (app::ProgramStart): it joins the
// company of the first, takes the company's identity from the shared data, and its invoices carry the
// same issuer; its backup restores on a third installation as a company of its own. With
// NORAVIK_TEST_SECOND_MOUNT="<first>:<second>" (two mounts of one share, each with a cache of its own) the
// first workstation works through <first> and the second through <second>.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/startup_checks.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "data/backup_engine.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/atomic.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoices/invoice_print.h"
#include "invoices/invoice_store.h"
#include "parameters/respaldo_datos.h"
#include "parameters/restaura_respaldo.h"
#include "platform/crypto/secret_store.h"
#include "program_fixture.h"
#include "backup_window.h"
#include "sales/sales_document.h"
#include "sales/sales_line.h"
#include "shell/companies.h"
#include "shell/company_identity.h"
#include "shell/company_join.h"
#include "shell/company_key.h"
#include "shell/kvo_principal.h"
#include "shell/user_session.h"
#include "test_support.h"
#include "ui/window_registry.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
namespace nf = noravik::foundation;
using core::Decimal;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;
using Prepared = shell::StartupSequence::Prepared;

const char* kSupervisor = "SUPERVISOR";
const char* kPassword = "Secreta.2024";
const char* kPhrase = "una frase de la empresa";

std::string structureText() {
  return readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
}

// The share as each workstation reaches it.
struct Share {
  fs::path first, second;
};

// The main window of a workstation whose company is open and whose user logged in, built over the
// program's windows as `main` builds it.
struct Desk {
  Desk(const fs::path& installation, ProgramStart& program, shell::UserSession& session) {
    shell::UserSession::install(&session);
    shell::CompanyContext context;
    context.installation = installation;
    context.structure = program.structure();
    context.session = &session;
    context.hooks = program.hooks();
    companies = std::make_unique<shell::Companies>(std::move(context));
    companies->setCurrent(installation);
    registerProgramWindows(registry, {*companies, session, &program.sequence(), program.structure()});
    window = std::make_unique<shell::KvoPrincipal>(registry, session);
  }
  ~Desk() {
    window->oMdi->closeAllSubWindows();
    window.reset();
    shell::UserSession::install(nullptr);
  }
  parameters::TRespaldoDatos* backupWindow() {
    return testing::registerFromMenu<parameters::TRespaldoDatos>(*window,
                                                                 QStringLiteral("Respaldo de Datos"));
  }

  std::unique_ptr<shell::Companies> companies;
  ui::WindowRegistry registry;
  std::unique_ptr<shell::KvoPrincipal> window;
};

class SecondDesk : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    reset();
    const char* mounts = std::getenv("NORAVIK_TEST_SECOND_MOUNT");
    const std::string both = mounts ? mounts : "";
    const size_t colon = both.find(':');
    const std::string name = "empresa-" + dir.path().filename().string();
    if (colon != std::string::npos) {
      share = {fs::path(both.substr(0, colon)) / name, fs::path(both.substr(colon + 1)) / name};
    } else {
      share = {dir / "servidor" / name, dir / "servidor" / name};
    }
    fs::create_directories(share.first.parent_path());
  }
  void TearDown() override {
    reset();
    std::error_code ec;
    fs::remove_all(share.first, ec);
  }
  static void reset() {
    nf::ZCLOSEDATABASES();
    nf::ZDATASOURCECLOSEALL();
    nf::resetAppData();
  }

  // A workstation's start up to its open company; `driver` acts on every box.
  Prepared start(ProgramStart& program, const std::function<void(QDialog&)>& driver) {
    auto answers = nf::ScopedMsgAnswers::driving(driver);
    const Prepared p = program.prepare();
    if (p == Prepared::Ready || p == Prepared::Installed) program.openCompany();
    for (const nf::MsgRequest& r : answers.asked()) said.push_back(r.text);
    return p;
  }

  // The first workstation: a new company on the share, its identity saved on its company page, its
  // supervisor, and its key exported for the others.
  void firstDesk() {
    noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "a-config").c_str()};
    ProgramStart program(share.first, structureText());
    ASSERT_EQ(start(program, [](QDialog& box) { click(box, "Sí, crear una empresa nueva"); }),
              Prepared::Installed);
    {
      auto params = data::ZDBUSE("Params");
      shell::CompanyIdentity id = shell::readCompanyIdentity(*params, share.first / "Noravik.Ini");
      id.rfc = "EKU9003173C9";
      id.nombre = "ESCUELA KEMPER URGATE";
      id.razonSocial = "KEMPER";
      id.regimenFiscal = "601-General de Ley Personas Morales";
      id.codigoPostal = "42501";
      ASSERT_EQ(shell::saveCompanyIdentity(*params, share.first / "Noravik.Ini", "", id), "");
    }
    shell::UserSession session(shell::UserFiles::fromSettings());
    ASSERT_EQ(session.createFirstSupervisor(kSupervisor, kPassword, kPassword), "");
    ASSERT_TRUE(session.logIn(kSupervisor, kPassword).ok);
    ASSERT_EQ(shell::exportCompanyKey(session, keyFile(), kPhrase, kPhrase), "");
    issuerA = issueInvoice();
    session.logOut();
    reset();
  }

  // An invoice saved by this workstation's store, and the issuer of its CFDI.
  std::string issueInvoice() {
    auto source = data::CDX_DATASOURCE(nf::appdataGet<std::string>("DIR_Datos", ""));
    {
      auto clientes = data::ZDBUSE("Clientes", true, source);
      clientes->OrdSetFocus("Clave");
      if (!clientes->Seek(core::Value("00020"))) {
        EXPECT_TRUE(clientes->AddNew());
        for (const auto& [field, value] :
             std::vector<std::pair<const char*, const char*>>{{"CLAVE", "00020"},
                                                              {"STATUS", "A"},
                                                              {"NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA"},
                                                              {"RFC", "URE180429TM6"},
                                                              {"CODPOSTAL", "86991"},
                                                              {"REGFISCAL", "601"},
                                                              {"USOCFDI", "G03"}})
          clientes->FieldPut(field, core::Value(std::string(value)));
        EXPECT_TRUE(clientes->Update(true));
      }
    }
    invoices::InvoiceDraft d;
    d.cliente = "00020";
    d.condicion = 'C';
    d.ivaTasa = Decimal::fromText("0.16");
    d.pago.concepto = "01 Efectivo";
    d.cfdi.usoCfdi = "G03: Gastos en general";
    d.cfdi.cDoctoCFD = "F";
    d.cfdi.cComprobante = "I";
    d.cfdi.moneda = "Pesos";
    d.cfdi.metodoPago = "PUE: Pago en una sola exhibición";
    sales::SalesLine l = sales::PARTIDANUEVA(Decimal(1));
    l.codigo = "84111506";
    l.unidad = "E48";
    l.descripcion = "Colegiatura";
    l.precio = l.precioNeto = Decimal(1000);
    l.tasaIVA = Decimal(16);
    sales::SalesDocument::CARGAIMPUESTOSPARTIDA(l.codigo, l);
    d.doc.aPartidas.push_back(l);
    d.doc.CalculaTotal();
    d.pago.monto = d.pago.recibido = d.doc.totals.total;
    invoices::InvoiceStore store(source);
    const invoices::SavedInvoice saved = store.save(d);

    // The voucher as the register's print builds it for the stamp.
    invoices::InvoiceDocument doc(source);
    EXPECT_TRUE(doc.seek(saved.serie, saved.folio));
    const cfdi_xml::CfdiBuild built = cfdi_xml::MAKEXML40(doc.documento());
    EXPECT_TRUE(built) << built.cErrorXML;
    if (!built) return {};
    const std::string text = built.xml->toString();
    std::smatch emisor;
    EXPECT_TRUE(std::regex_search(text, emisor, std::regex("<cfdi:Emisor [^>]*>"))) << text;
    std::smatch lugar;
    std::regex_search(text, lugar, std::regex("LugarExpedicion=\"[^\"]*\""));
    return emisor.str() + " " + lugar.str();
  }

  // The first start of a workstation answered as one that joins the company through the second
  // mount; `typed` acts on the filled join window before "Unirse".
  std::function<void(QDialog&)> joining(const std::function<void(shell::TUnirseEmpresa&)>& typed = {}) {
    return [this, typed](QDialog& box) {
      if (auto* join = qobject_cast<shell::TUnirseEmpresa*>(&box)) {
        join->oCarpeta->setText(QString::fromStdString(share.second.string()));
        join->oLlave->setText(QString::fromStdString(keyFile().string()));
        join->oFrase->setText(QString::fromUtf8(kPhrase));
        join->oSupervisor->setText(QStringLiteral("supervisor"));
        join->oClave->setText(QString::fromUtf8(kPassword));
        if (typed) typed(*join);
        join->oBtnUnirse->click();
        return;
      }
      click(box, "Unirse a una empresa existente");
    };
  }

  // Clicks the button of a box whose caption is `caption` (shortcut marks aside).
  static void click(QDialog& box, const QString& caption) {
    for (QPushButton* b : box.findChildren<QPushButton*>())
      if (b->text().remove(QLatin1Char('&')) == caption) {
        b->click();
        return;
      }
  }

  fs::path keyFile() const { return share.first.parent_path() / "llave-empresa.nvk"; }

  TempDir dir;
  noravik::testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  Share share;
  std::string issuerA;
  std::vector<std::string> said;
};

// Enter on the first start's question is the joining window, never a new company: closed, the question
// comes back, and only the explicit button would create.
TEST_F(SecondDesk, EnterOnTheFirstStartFoundsNoCompany) {
  noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "b-config").c_str()};
  ProgramStart program(share.second, structureText());
  std::vector<std::string> shown;
  const Prepared p = start(program, [&shown](QDialog& box) {
    shown.push_back(box.metaObject()->className());
    if (qobject_cast<shell::TUnirseEmpresa*>(&box) || shown.size() > 4) {
      box.reject();  // not joining after all
    } else if (std::count(shown.begin(), shown.end(), shown.front()) == 1) {
      QTest::keyClick(&box, Qt::Key_Return);
    } else {
      click(box, "Cancelar");
    }
  });
  EXPECT_NE(p, Prepared::Installed);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_NE(shown[1].find("TUnirseEmpresa"), std::string::npos) << shown[1];
  EXPECT_EQ(shown[2], shown[0]) << "the question comes back";
  EXPECT_FALSE(fs::exists(share.second / "Datos"));
  EXPECT_FALSE(fs::exists(share.second / "Usuarios"));
}

TEST_F(SecondDesk, JoinsTheCompanyOfTheFirstAndIssuesAsTheSameCompany) {
  firstDesk();
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(issuerA.find("Nombre=\"ESCUELA KEMPER URGATE\""), std::string::npos) << issuerA;
  EXPECT_NE(issuerA.find("RegimenFiscal=\"601\""), std::string::npos) << issuerA;

  // The second workstation: its own account and installation; the first start offers to join.
  noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "b-config").c_str()};
  const fs::path desk = dir / "caja2";
  std::vector<QString> windows;
  said.clear();
  ProgramStart program(desk, structureText());
  const auto join = joining([](shell::TUnirseEmpresa& window) {
    // A wrong password first: refused, and the window stays for another try.
    window.oClave->setText(QStringLiteral("otra.clave.1"));
    EXPECT_FALSE(window.Unirse());
    window.oClave->setText(QString::fromUtf8(kPassword));
  });
  const Prepared prepared = start(program, [&](QDialog& box) {
    windows.push_back(box.windowTitle());
    join(box);
  });
  ASSERT_EQ(prepared, Prepared::Ready) << ::testing::PrintToString(said);
  EXPECT_TRUE(std::find(windows.begin(), windows.end(), QStringLiteral("Unirse a una Empresa")) !=
              windows.end());
  ASSERT_GE(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("No hay ninguna empresa en " + desk.string(), 0), 0u) << said[0];
  EXPECT_NE(std::find_if(said.begin(), said.end(),
                         [](const std::string& s) { return s.find("no son válidos") != std::string::npos; }),
            said.end());

  // Its shared folders are the company's; its temporary folder is its own.
  const fs::path data = share.second / "Datos";
  EXPECT_EQ(fs::path(nf::appdataGet<std::string>("DIR_Datos", "")).lexically_normal(),
            (data / "").lexically_normal());
  EXPECT_EQ(fs::path(nf::appdataGet<std::string>("DIR_SAT", "")).lexically_normal(),
            (share.second / "SAT" / "").lexically_normal());
  EXPECT_EQ(fs::path(nf::appdataGet<std::string>("DIR_Temp", "")).lexically_normal(),
            (desk / "Temp" / "").lexically_normal());
  EXPECT_EQ(nf::appdataGet<std::string>("EMPRESA_RazonSocial", ""), "KEMPER");

  // Ready to invoice: the company's supervisor logs in under the key it holds now.
  shell::UserSession session(shell::UserFiles::fromSettings());
  EXPECT_EQ(shell::companyKeyState(session.files()), shell::CompanyKeyState::Ours);
  ASSERT_TRUE(session.logIn(kSupervisor, kPassword).ok);
  EXPECT_EQ(issueInvoice(), issuerA);
  session.logOut();
}

TEST_F(SecondDesk, TheCompanysIdentityWinsOverADesksOwnSettingsAndTheDeskIsToldSo) {
  firstDesk();
  ASSERT_FALSE(HasFailure());
  // A workstation set up by hand: the company's folders, and an [EMPRESA] of its own from long ago.
  const fs::path desk = dir / "caja3";
  fs::create_directories(desk);
  std::string ini = "[DIR]\r\n";
  for (const char* f : {"Datos", "Usuarios", "SAT", "Formatos", "Drivers", "XML", "PDF", "Imagenes"})
    ini += std::string(f) + "=" + (share.second / f).string() + "/\r\n";
  struct Case {
    const char* what;
    std::string empresa;
    std::vector<std::string> told;  // in the box, in this order
  } cases[] = {
      {"no [EMPRESA] of its own", "", {}},
      {"the same company",
       "Nombre=ESCUELA KEMPER URGATE\r\nRegimenFiscal=601 - General de Ley Personas Morales\r\n",
       {}},
      {"another name and regime",
       "Nombre=EMPRESA VIEJA\r\nRegimenFiscal=612-Personas Fisicas\r\nTelefonos=555\r\n",
       {"Nombre: en esta estación \"EMPRESA VIEJA\", en la empresa \"ESCUELA KEMPER URGATE\"",
        "RegimenFiscal: en esta estación \"612-Personas Fisicas\", en la empresa \"601-General de Ley "
        "Personas "
        "Morales\""}},
  };
  for (const Case& c : cases) {
    writeFile(desk / "Noravik.Ini", ini + (c.empresa.empty() ? "" : "[EMPRESA]\r\n" + c.empresa));
    said.clear();
    reset();
    ProgramStart program(desk, structureText());
    ASSERT_EQ(start(program, [](QDialog&) {}), Prepared::Ready) << c.what;
    EXPECT_EQ(nf::appdataGet<std::string>("EMPRESA_Nombre", ""), "ESCUELA KEMPER URGATE") << c.what;
    EXPECT_EQ(nf::appdataGet<std::string>("EMPRESA_RegimenFiscal", ""), "601-General de Ley Personas Morales")
        << c.what;
    EXPECT_EQ(nf::appdataGet<std::string>("EMPRESA_RFC", ""), "EKU9003173C9") << c.what;
    const auto box = std::find_if(said.begin(), said.end(), [](const std::string& s) {
      return s.find("no coincide con los datos de la empresa") != std::string::npos;
    });
    if (c.told.empty()) {
      EXPECT_EQ(box, said.end()) << c.what << ": " << *box;
      continue;
    }
    ASSERT_NE(box, said.end()) << c.what;
    size_t at = 0;
    for (const std::string& line : c.told) {
      at = box->find(line, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << line << "\n" << *box;
    }
    // A phone the company never gave stays the desk's, and is no disagreement.
    EXPECT_EQ(box->find("Telefonos"), std::string::npos);
  }
}

TEST_F(SecondDesk, ItsBackupRestoresOnAThirdInstallationThatWorksInItsOwnFoldersWithTheCompanysPhrase) {
  firstDesk();
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> asked;
  // Every box answered yes, the company's phrase where one is typed; the question about folders
  // outside the restored company answered no.
  const auto clerk = [&asked] {
    return nf::ScopedMsgAnswers::answering([&asked](const nf::MsgRequest& r) {
      asked.push_back(r.text);
      nf::MsgAnswer a{1, {}};
      if (r.kind == nf::MsgKind::Edit) a.value = core::Value(std::string(kPhrase));
      if (r.text.find("carpetas fuera de") != std::string::npos) a.option = 2;
      return a;
    });
  };
  const auto logIn = [](shell::UserSession& session, const char* name) {
    EXPECT_TRUE(session.logIn(name, kPassword).ok) << name;
    nf::ZSETAPPDATA("lConected", true);
  };

  // The second workstation joins the company.
  const fs::path deskB = dir / "caja2";
  {
    noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "b-config").c_str()};
    ProgramStart program(deskB, structureText());
    ASSERT_EQ(start(program, joining()), Prepared::Ready) << ::testing::PrintToString(said);
  }
  reset();

  // Then the first workstation keeps the company's backup passphrase.
  {
    noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "a-config").c_str()};
    ProgramStart program(share.first, structureText());
    ASSERT_EQ(start(program, [](QDialog&) {}), Prepared::Ready) << ::testing::PrintToString(said);
    shell::UserSession session(shell::UserFiles::fromSettings());
    logIn(session, kSupervisor);
    Desk desk(share.first, program, session);
    auto answers = clerk();
    auto* w = desk.backupWindow();
    ASSERT_NE(w, nullptr);
    w->oBtnFrase->click();
    EXPECT_NE(w->oLblFrase->text().toStdString().find("llevan la llave"), std::string::npos);
  }
  reset();

  // The second workstation backs up: its first backup asks for no phrase, the company has one.
  noravik::testing::TempDir backups;
  fs::path set;
  const fs::path clientes = nf::findFileIgnoringCase(share.first / "Datos" / "Clientes.dbf");
  {
    noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "b-config").c_str()};
    ProgramStart program(deskB, structureText());
    ASSERT_EQ(start(program, [](QDialog&) {}), Prepared::Ready) << ::testing::PrintToString(said);
    shell::UserSession session(shell::UserFiles::fromSettings());
    logIn(session, kSupervisor);
    Desk desk(deskB, program, session);
    asked.clear();
    auto answers = clerk();
    auto* w = desk.backupWindow();
    ASSERT_NE(w, nullptr);
    noravik::testing::backupFromWindow(*w, backups.path());
    ASSERT_TRUE(w->lastResult().ok()) << ::testing::PrintToString(w->lastResult().errors);
    set = w->lastResult().set;
    for (const std::string& a : asked) EXPECT_EQ(a.find("Frase de Respaldo"), std::string::npos) << a;
    EXPECT_EQ(data::checkBackupKey(set, kPhrase), "") << "the set opens with the company's phrase";
    session.logOut();
  }
  reset();
  const std::string sharedRows = readFile(clientes);

  // A third installation of its own, with a key of its own, restores the set into a new folder.
  noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "c-config").c_str()};
  const fs::path restored = dir / "restaurada";
  {
    const fs::path deskC = dir / "caja3";
    ProgramStart program(deskC, structureText());
    ASSERT_EQ(start(program, [](QDialog& box) { click(box, "Sí, crear una empresa nueva"); }),
              Prepared::Installed);
    shell::UserSession session(shell::UserFiles::fromSettings());
    ASSERT_EQ(session.createFirstSupervisor("OTRO", kPassword, kPassword), "");
    logIn(session, "OTRO");
    Desk desk(deskC, program, session);
    asked.clear();
    auto answers = clerk();
    auto* w = desk.backupWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(noravik::testing::restoreFromWindow(*w, set, restored, kPhrase)) << ::testing::PrintToString(asked);
    session.logOut();
  }
  // Told which folders of the second workstation's settings lie outside, and asked.
  const auto question = std::find_if(asked.begin(), asked.end(), [](const std::string& a) {
    return a.find("carpetas fuera de") != std::string::npos;
  });
  ASSERT_NE(question, asked.end()) << ::testing::PrintToString(asked);
  EXPECT_NE(question->find("Importados: " + (share.second / "Importados").string()), std::string::npos)
      << *question;
  EXPECT_EQ(question->find("Datos:"), std::string::npos) << "the data are in the set: " << *question;
  reset();

  // Started there, the program works on the restored copy: a row changed leaves the share as it was.
  ProgramStart program(restored, structureText());
  ASSERT_EQ(start(program, [](QDialog&) {}), Prepared::Ready) << ::testing::PrintToString(said);
  for (const char* member : {"DIR_Datos", "DIR_Usuarios", "DIR_SAT", "DIR_Importados", "DIR_FichaTec"}) {
    const std::string folder = nf::appdataGet<std::string>(member, "");
    EXPECT_EQ(folder.rfind(restored.string() + "/", 0), 0u) << member << " = " << folder;
  }
  shell::UserSession session(shell::UserFiles::fromSettings());
  ASSERT_TRUE(session.logIn(kSupervisor, kPassword).ok) << "the company's users, under its key";
  {
    auto rows =
        data::ZDBUSE("Clientes", true, data::CDX_DATASOURCE(nf::appdataGet<std::string>("DIR_Datos", "")));
    ASSERT_TRUE(rows);
    rows->OrdSetFocus("Clave");
    ASSERT_TRUE(rows->Seek(core::Value("00020")));
    ASSERT_TRUE(rows->Edit());
    rows->FieldPut("NOMBRE", core::Value(std::string("CAMBIADO EN LA RESTAURADA")));
    ASSERT_TRUE(rows->Update(true));
  }
  session.logOut();
  reset();
  EXPECT_NE(readFile(nf::findFileIgnoringCase(restored / "Datos" / "Clientes.dbf")).find("CAMBIADO EN LA"),
            std::string::npos);
  EXPECT_EQ(readFile(clientes), sharedRows) << "the share's data are untouched";
}

}  // namespace
}  // namespace noravik::app
