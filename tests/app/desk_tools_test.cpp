// The users window, the refusals and the data maintenance of a workstation as the program assembles
// them (`registerProgramWindows` over a company installed by the first start): the rights tree means
// what it shows, a refusal names the right it lacks, a clerk changes his own password, and the
// maintenance windows say who is connected, keep their mark in the shared data folder and back up
// before normalising when asked.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QTreeWidgetItem>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogs/clientes.h"
#include "catalogs/impo_excel.h"
#include "child_process.h"
#include "data/dataset_open.h"
#include "data/datasource_process_flag.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/ini_file.h"
#include "app/startup_checks.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "shell/user_control.h"
#include "shell/user_password.h"
#include "ui/maintenance_windows.h"
#include "ui/tform.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
namespace nf = noravik::foundation;

// The buffer starts zeroed and gethostname may fill one byte less than its size, so the name stays
// terminated even if it is cut short. A failure gives an empty string. Boxes are expected to show
// "<user> en <host>", and the child workstations run on this same machine.
std::string hostName() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
}

// Each test starts logged in as SUPERVISOR at level 5. `children` are other workstations run as
// separate processes, and `main` is the main window, built on first use.
class DeskTools : public ::testing::Test {
 protected:
  void SetUp() override { program.logIn("SUPERVISOR", 5, {}); }
  void TearDown() override {
    // Children a test did not end itself are killed and waited for here, so no process is left
    // holding a mark or a session. The main window goes before the program whose registry and
    // session it was built on.
    for (pid_t child : children) {
      ::kill(child, SIGKILL);
      noravik::testing::waitExit(child);
    }
    main.reset();
  }

  // A user saved with these rights (every right when `all`).
  void saveUser(const std::string& name, int level, const std::vector<int>& rights, bool all = false) {
    // The user is written through the session's user files, so later log-ins and reopens see it.
    shell::ZUser user(program.session->files());
    user.Reset(name);
    user.nLevel = level;
    // Rights 1 to 300 are each set to `all` first, and only then are the listed ones turned on.
    // With `all` false, the listed rights are the only ones set.
    for (int r = 1; r <= 300; ++r) user.ItemSet(r, all);
    for (int r : rights) user.ItemSet(r, true);
    // Every saved user gets this password, which the log-ins and password checks below rely on.
    user.SetPassword("Secreta.2024");
    user.Save();
  }
  // Another workstation that does `work` and stays until it is killed.
  void elsewhere(const std::function<void()>& work) {
    // The pipe makes the test wait until the child has finished `work`. The child then pauses for
    // ever, so whatever it holds stays in place until endElsewhere or TearDown kills it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    children.push_back(noravik::testing::spawn([&] {
      work();
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) throw std::runtime_error("pipe");
      for (;;) ::pause();
    }));
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
  }
  void endElsewhere() {
    ::kill(children.back(), SIGKILL);
    noravik::testing::waitExit(children.back());
    children.pop_back();
  }
  shell::KvoPrincipal& mainWindow() {
    // The window is built on first use, so it belongs to whoever is logged in at that moment.
    // Tests that log in as CAJERO do so before calling this.
    if (!main) main = std::make_unique<shell::KvoPrincipal>(program.registry, *program.session);
    return *main;
  }
  template <class W>
  std::unique_ptr<W> make(const std::string& windowClass) {
    // The window comes from the registry's factory for that class, with the main window as parent,
    // and the unique_ptr owns it. A wrong type records a failure and yields null.
    QWidget* w = program.registry.Find(windowClass)->factory(&mainWindow());
    auto* typed = qobject_cast<W*>(w);
    EXPECT_TRUE(typed) << windowClass;
    return std::unique_ptr<W>(typed);
  }
  fs::path dataFolder() const { return program.startup->dataFolder(); }

  testing::InstalledProgram program;
  std::unique_ptr<shell::KvoPrincipal> main;
  std::vector<pid_t> children;
};

TEST_F(DeskTools, UntickingAnItemInTheUsersWindowTakesAwayEveryRightBelowIt) {
  // CAJERO starts with every right, so the whole tree is ticked. Every box is answered with 1.
  saveUser("CAJERO", 1, {}, true);
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  auto window = make<shell::ZUserControl>("ZUserControl");
  const int index = window->oUsuario->findText(QStringLiteral("CAJERO"));
  ASSERT_GT(index, 0);
  window->oUsuario->setCurrentIndex(index);
  // The change handler is called directly after the index is set, so the tree shows CAJERO's
  // rights.
  window->Combobox2Change(index);
  // Starting at size() means "not found". The assertion below then proves that the "m2Clientes"
  // row exists.
  size_t customers = window->aOptions.size();
  for (size_t k = 0; k < window->aOptions.size(); ++k)
    if (window->aOptions[k].code == "m2Clientes") customers = k;
  ASSERT_LT(customers, window->aOptions.size());
  QTreeWidgetItem* node = window->itemOfRow(customers);
  ASSERT_GT(node->childCount(), 0);
  EXPECT_EQ(node->checkState(0), Qt::Checked);

  node->setCheckState(0, Qt::Unchecked);
  // The node and all its descendants are gathered breadth-first. The index loop is used because
  // `below` grows while it is being walked.
  std::vector<QTreeWidgetItem*> below = {node};
  for (size_t i = 0; i < below.size(); ++i)
    for (int c = 0; c < below[i]->childCount(); ++c) below.push_back(below[i]->child(c));
  for (QTreeWidgetItem* item : below)
    EXPECT_EQ(item->checkState(0), Qt::Unchecked) << item->text(0).toStdString();
  // A single row ticked again brings back what leads to it, and only that.
  below.back()->setCheckState(0, Qt::Checked);
  EXPECT_EQ(node->checkState(0), Qt::Checked);
  // Both ticks are undone before saving, so what is stored is the whole branch unticked.
  below.back()->setCheckState(0, Qt::Unchecked);
  node->setCheckState(0, Qt::Unchecked);
  ASSERT_TRUE(window->BtnGrabarClick());

  // The user is reopened from the files, so the check is on what BtnGrabarClick wrote, not on the
  // window's state.
  shell::ZUser saved(program.session->files());
  ASSERT_TRUE(saved.Open("CAJERO"));
  // The customers, their tool and the customers' rights; the other catalogs and the invoices stay.
  for (int right : {108, 9, 186, 187, 188, 172, 179, 271}) EXPECT_FALSE(saved.ItemEnabled(right)) << right;
  for (int right : {104, 110, 116}) EXPECT_TRUE(saved.ItemEnabled(right)) << right;
}

TEST_F(DeskTools, ARefusedOptionNamesTheRightItLacksAndAClerkChangesHisOwnPassword) {
  saveUser("CAJERO", 1, {116, 5});  // invoices, and the tool bar's "Salir" with its menu
  // The test logs out and back in as CAJERO before mainWindow is first used, so the window is
  // built for him.
  program.session->logOut();
  ASSERT_TRUE(program.session->logIn("CAJERO", "Secreta.2024").ok);
  shell::KvoPrincipal& window = mainWindow();
  {
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    EXPECT_EQ(window.Launch("ZUserControl"), nullptr);
    // The refusal is the only box raised, and it names the missing right together with its number.
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_NE(answers.asked()[0].text.find("Falta el derecho \"Control de Usuarios\" (258)."),
              std::string::npos)
        << answers.asked()[0].text;
  }

  // "Cambiar Contraseña" is there for him, and asks his current password first.
  bool offered = false;
  // `offered` stays false if the caption is missing, so an absent item fails just as a disabled
  // one does.
  for (const auto& [caption, enabled] : window.ItemStates())
    if (caption == "Barra: Cambiar Contraseña") offered = enabled;
  EXPECT_TRUE(offered);
  std::vector<std::string> told;
  {
    // The new-password fields start disabled and are enabled by EditModCheckState once the current
    // password is typed. BtnIngresarCheckState runs after both new fields are filled and before
    // Aplicar.
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
      auto* change = qobject_cast<shell::TUserPassw*>(&box);
      if (!change) return;
      EXPECT_FALSE(change->oCurrPass2->isEnabled());
      change->oCurrPass->setText(QStringLiteral("Secreta.2024"));
      change->EditModCheckState();
      change->oCurrPass2->setText(QStringLiteral("Nueva.Clave.2025"));
      change->oCurrPass3->setText(QStringLiteral("Nueva.Clave.2025"));
      change->BtnIngresarCheckState();
      change->oBtnAplicar->click();
    });
    window.CambiaContrasena();
    for (const auto& r : driver.asked()) told.push_back(r.text);
  }
  ASSERT_EQ(told.size(), 1u);
  // `rfind` at position 0 works as a starts-with check: the confirmation may go on after the name.
  EXPECT_EQ(told[0].rfind("Se cambió la contraseña del usuario CAJERO.", 0), 0u);
  shell::ZUser saved(program.session->files());
  ASSERT_TRUE(saved.Open("CAJERO"));
  EXPECT_TRUE(saved.PassWOk("Nueva.Clave.2025"));
  EXPECT_FALSE(saved.PassWOk("Secreta.2024"));
}

// Maintenance running on another workstation stops this one's start with a box that waits to be read,
// naming who runs it and where.
TEST_F(DeskTools, AnotherDesksMaintenanceStopsTheStartWithABoxThatWaitsToBeRead) {
  const fs::path data = dataFolder();
  // `data` is captured by value because the lambda runs in the child process.
  elsewhere([data] {
    // The flag is static, so it outlives the lambda and stays raised in the child until the child
    // is killed.
    static data::ZControlFlag flag(data);
    if (!flag.raise(data::ZControlFlag::kMaintenance, "ANA")) throw std::runtime_error("raise");
  });
  std::vector<nf::MsgRequest> asked;
  {
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
    // A fresh start over the same install folder, as another workstation's program would make.
    ProgramStart desk(program.dir.path() / "Noravik", testing::structureText());
    const auto prepared = desk.prepare();
    // Preparing still succeeds. Only opening the company is refused while the other workstation's
    // maintenance mark stands.
    ASSERT_TRUE(prepared == shell::StartupSequence::Prepared::Ready) << static_cast<int>(prepared);
    EXPECT_FALSE(desk.openCompany());
    asked = answers.asked();
  }
  endElsewhere();
  const auto box = std::find_if(asked.begin(), asked.end(), [](const nf::MsgRequest& r) {
    return r.text.starts_with("Existe un Proceso del Sistema en curso...");
  });
  ASSERT_NE(box, asked.end());
  EXPECT_EQ(box->seconds, 0) << "the box closes by itself";
  // The box names the user who raised the mark and the host of the process that raised it.
  EXPECT_NE(box->text.find("ANA en " + hostName()), std::string::npos) << box->text;
}

TEST_F(DeskTools, MaintenanceSaysWhoIsConnectedAndKeepsItsMarkWithTheSharedData) {
  saveUser("ANA", 1, {});
  const shell::UserFiles files = program.session->files();
  elsewhere([files] {
    // The session is static for the same reason as the flag: ANA stays logged in while the child
    // lives.
    static shell::UserSession session(files);
    if (!session.logIn("ANA", "Secreta.2024").ok) throw std::runtime_error("log-in");
  });
  {
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    auto window = make<ui::TFrmReindex>("TFrmReindex");
    window->show();
    // With ANA connected, the action stays disabled, and a single box lists every connection,
    // SUPERVISOR's marked as this session.
    EXPECT_FALSE(window->oAction->isEnabled());
    ASSERT_EQ(answers.asked().size(), 1u);
    const std::string& text = answers.asked()[0].text;
    EXPECT_EQ(text.rfind("Existen conexiones de usuario al Sistema", 0), 0u);
    EXPECT_NE(text.find("Usuarios conectados:\r\n  ANA en " + hostName()), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n  SUPERVISOR"), std::string::npos) << text;
    EXPECT_NE(text.find("(esta sesión)"), std::string::npos) << text;
    window->close();
  }
  endElsewhere();

  // Maintenance running on another workstation keeps this one from opening the company; its mark is
  // released with its process.
  const fs::path data = dataFolder();
  elsewhere([data] {
    static data::ZControlFlag flag(data);
    if (!flag.raise(data::ZControlFlag::kMaintenance, "ANA")) throw std::runtime_error("raise");
  });
  // processRunning sees the child's mark, and `program.stops` keeps what it reported, which names
  // ANA.
  EXPECT_TRUE(program.startup->processRunning());
  ASSERT_FALSE(program.stops.empty());
  EXPECT_NE(program.stops.back().find("ANA"), std::string::npos) << program.stops.back();
  endElsewhere();
  // Once its process is gone, the mark the child left reads as stale.
  EXPECT_TRUE(data::ZControlFlag(data).read().stale());

  // Alone now: the run raises the mark in the data folder, where every workstation looks.
  auto window = make<ui::TFrmReindex>("TFrmReindex");
  window->show();
  ASSERT_TRUE(window->oAction->isEnabled());
  // The first item is picked and run. The job is waited for, and events are processed so that its
  // completion reaches the window before the checks.
  window->oItems->item(0)->setSelected(true);
  window->btnReindexClick();
  window->job().wait();
  QCoreApplication::processEvents();
  // The mark lives in the shared data folder, not in the install folder. After the run it reads
  // process 0.
  EXPECT_TRUE(fs::exists(dataFolder() / data::ZControlFlag::kFile));
  EXPECT_EQ(data::ZControlFlag(dataFolder()).read().process, 0);
  EXPECT_FALSE(fs::exists(program.dir.path() / "Noravik" / data::ZControlFlag::kFile));
}

TEST_F(DeskTools, YesToABackupBeforeNormalisingMakesItBeforeAnythingChanges) {
  // The backups are found as entries named "Datos.*" two levels above the data folder.
  const auto copies = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dataFolder().parent_path().parent_path()))
      if (e.path().filename().string().rfind("Datos.", 0) == 0) found.push_back(e.path());
    return found;
  };
  // "No" (2) is answered first, then "Yes" (1). Because the "No" pass must leave no copy, the
  // single copy found in the "Yes" pass was made by it.
  for (const bool yes : {false, true}) {
    auto answers = nf::ScopedMsgAnswers::answering([yes](const nf::MsgRequest&) {
      return nf::MsgAnswer{yes ? 1 : 2, {}};
    });
    auto window = make<ui::TNormalize>("TNormalize");
    // The question comes while the window is being made, before any normalising.
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_NE(answers.asked()[0].text.find("¿ Desea generar un respaldo ?"), std::string::npos);
    const std::vector<fs::path> made = copies();
    if (!yes) {
      EXPECT_TRUE(made.empty());
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    // Either case of the table's file name is accepted.
    EXPECT_TRUE(fs::exists(made[0] / "Params.dbf") || fs::exists(made[0] / "params.dbf"));
    EXPECT_NE(window->oLog->toPlainText().toStdString().find("Respaldo de "), std::string::npos);
    EXPECT_TRUE(window->oAction->isEnabled());
  }
}

TEST_F(DeskTools, ACustomerImportTellsEveryRowsFateInOrdinaryHeadings) {
  // A workbook as an office keeps it: Spanish headings, no marks, and rows of every kind.
  const fs::path book = program.dir.path() / "clientes.xlsx";
  // 300 characters, beyond the 254 the NOMBRE field takes, so row 104 is refused.
  const std::string longName(300, 'N');
  const auto made = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c",
       "import sys\nfrom openpyxl import Workbook\nwb = Workbook()\nws = wb.active\n"
       "ws.append(['Clave', 'Razón Social', 'R.F.C.', 'Código Postal', 'Régimen Fiscal', 'Comentarios'])\n"
       "ws.append([101, 'FERRETERIA LOPEZ', 'FLO010101AB1', '64000', '601', 'buen cliente'])\n"
       "ws.append([102, 'MAL RFC', 'FLO-01', '64000', '601', ''])\n"
       "ws.append([103, 'SIN CP', 'SCP010101AB1', None, '612', ''])\n"
       "ws.append([101, 'REPETIDO', 'REP010101AB1', '64000', '601', ''])\n"
       "ws.append([104, '" +
           longName +
           "', 'LAR010101AB1', '64000', '601', ''])\n"
           "ws.append([105, 'CP CORTO', 'CPC010101AB1', '640', '601', ''])\n"
           // A name computed by a formula the workbook keeps without its value; codes the SAT lacks.
           "ws.append([106, '=UPPER(\"sin valor\")', 'SVA010101AB1', '64000', '601', ''])\n"
           "ws.append([107, 'REGIMEN INVENTADO', 'RIN010101AB1', '64000', '999', ''])\n"
           "ws.append([108, 'USO INVENTADO', 'UIN010101AB1', '64000', '601', '', 'ZZZ'])\n"
           "ws.append([109, 'USO VALIDO', 'UVA010101AB1', '64000', '601', '', 'G03'])\n"
           "ws['G1'] = 'Uso de CFDI'\n"
           "wb.save(sys.argv[1])\n",
       book.string()});
  // The workbook is written by the system Python with openpyxl, and a non-zero exit fails the test
  // with its output.
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // The import runs under a clerk's rights rather than the supervisor's, so it proves those rights
  // are enough.
  saveUser("CAJERO", 1, {108, 186, 187});
  program.session->logOut();
  ASSERT_TRUE(program.session->logIn("CAJERO", "Secreta.2024").ok);
  auto* customers = qobject_cast<catalogs::TClientes*>(mainWindow().Launch("TClientes"));
  ASSERT_TRUE(customers);

  // Every box is answered with 0, and the import's summary is the one box expected.
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{0, {}}; });
  // Only the import form is filled and sent. Every form, that one included, is closed with result
  // 2.
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto* import = qobject_cast<catalogs::TImpoProdExcel*>(&form);
    if (!import) return 2;
    import->oArchivo->setText(QString::fromStdString(book.string()));
    import->oBtnProceder->click();
    return 2;
  });
  customers->ImportFromExcel();
  ASSERT_EQ(answers.asked().size(), 1u);
  const nf::MsgRequest& summary = answers.asked()[0];
  // Rows for keys 101, 103 and 109 are added. The other seven data rows are refused.
  EXPECT_EQ(summary.title,
            "Importación de Clientes: 3 agregados, 0 actualizados, 0 sin cambios, 7 rechazados");
  std::vector<std::string> lines;
  // The summary carries its table as an array of rows, each an array of cells, joined here with "
  // | ".
  for (const core::Value& row : summary.value.asArray()) {
    std::string line;
    for (const core::Value& cell : row.asArray()) line += (line.empty() ? "" : " | ") + cell.asText();
    lines.push_back(line);
  }
  // Each line gives the sheet row, key, outcome and reason. Row 4 is added with a warning about
  // its missing postal code. Row 5 points back to row 2. The formula with no kept value counts as
  // no name. The skipped column comes last.
  const std::vector<std::string> expected = {
      "2 | 101 | Agregado | ",
      "3 | 102 | Rechazado | el RFC \"FLO-01\" no es válido (3 o 4 letras, 6 dígitos y 3 letras o dígitos)",
      "4 | 103 | Agregado | sin código postal: captúrelo antes de facturarle",
      "5 | 101 | Rechazado | la clave se repite: ya venía en el renglón 2",
      "6 | 104 | Rechazado | NOMBRE: el texto no cabe en 254 caracteres",
      "7 | 105 | Rechazado | el código postal \"640\" no es de 5 dígitos",
      "8 | 106 | Rechazado | sin nombre",
      "9 | 107 | Rechazado | el régimen fiscal \"999\" no está en el catálogo del SAT",
      "10 | 108 | Rechazado | el uso de CFDI \"ZZZ\" no está en el catálogo del SAT",
      "11 | 109 | Agregado | ",
      "1 | Comentarios | Columna omitida | el encabezado no es un dato del cliente",
  };
  EXPECT_EQ(lines, expected);
  auto clientes = data::ZDBUSE("Clientes");
  clientes->OrdSetFocus("Clave");
  // Keys are stored padded to five digits, so 101 is found as "00101".
  ASSERT_TRUE(clientes->Seek(core::Value("00101")));
  EXPECT_EQ(data::textField(*clientes, "NOMBRE"), "FERRETERIA LOPEZ");
  EXPECT_EQ(data::textField(*clientes, "CODPOSTAL"), "64000");
  EXPECT_EQ(data::textField(*clientes, "REGFISCAL"), "601");
  // Refused rows leave nothing behind in the table.
  EXPECT_FALSE(clientes->Seek(core::Value("00104")));
  for (const char* refused : {"00106", "00107", "00108"}) EXPECT_FALSE(clientes->Seek(core::Value(refused)));
  ASSERT_TRUE(clientes->Seek(core::Value("00109")));
  EXPECT_EQ(data::textField(*clientes, "USOCFDI"), "G03");

  // A file that is no workbook: the clerk is told so, in his words.
  noravik::testing::writeFile(program.dir.path() / "roto.xlsx", "no es un libro");
  ui::ScopedFormDriver again([&](ui::TForm& form) {
    auto* import = qobject_cast<catalogs::TImpoProdExcel*>(&form);
    if (!import) return 2;
    import->oArchivo->setText(QString::fromStdString((program.dir.path() / "roto.xlsx").string()));
    import->oBtnProceder->click();
    return 2;
  });
  customers->ImportFromExcel();
  // The second box is the refusal, which starts with the file's path and says in words that it is
  // not an Excel workbook, without the low-level "abrir libro" text.
  ASSERT_EQ(answers.asked().size(), 2u);
  const std::string& told = answers.asked()[1].text;
  EXPECT_EQ(told.rfind("No se importó ningún cliente de " + (program.dir.path() / "roto.xlsx").string(), 0),
            0u)
      << told;
  EXPECT_NE(told.find("no es un libro de Excel"), std::string::npos) << told;
  EXPECT_EQ(told.find("abrir libro"), std::string::npos) << told;
}

}  // namespace
}  // namespace noravik::app
