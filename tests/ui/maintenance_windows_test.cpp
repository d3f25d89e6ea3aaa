/*
 * Drives the reindex, installer and search-and-replace windows against throw-away DBF tables in a
 * temporary folder. A recording Shell is passed in place of the host's hooks. Each test builds its
 * tables with makeTable, opens a window, and starts the work by a click or by Run. runToEnd then
 * waits for runFinished. A scoped answerAll replies to every message box, so no dialog blocks. It
 * also keeps the questions, so the tests can check what was asked and the order of the Shell's
 * events.
 */
#include "ui/maintenance_windows.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace fs = std::filesystem;
using noravik::core::Value;
using noravik::testing::TempDir;

namespace {

// Gives the table one character field six wide and appends one flushed record per value, in list
// order, so {"B", "A"} puts "B" in record 1.
void makeTable(const fs::path& file, const std::string& field, std::initializer_list<const char*> values) {
  auto t = dbf::Table::create(file, {{field, 'C', 6, 0}});
  for (const char* v : values) {
    t->append();
    t->setValue(field, std::string(v));
    t->flushRecord();
  }
}

// The shell's side of a maintenance window, recorded.
struct Shell {
  // Each hook pushes a fixed word, so the vector records the order in which the window called the
  // shell around its work.
  std::vector<std::string> events;
  // Returned by usersOnLine; 1 counts only this session, and the second test sets 2 to make the
  // reindex window refuse to run.
  int users = 1;
  // Every hook captures this, so the Shell must outlive the returned struct and any window holding
  // it; the tests keep the shell outside the window's scope.
  ui::MaintenanceShell hooks() {
    ui::MaintenanceShell s;
    s.usersOnLine = [this] { return users; };
    s.closeTables = [this] { events.push_back("close tables"); };
    s.openTables = [this] { events.push_back("open tables"); };
    s.pauseTimers = [this](bool pause) { events.push_back(pause ? "timers off" : "timers on"); };
    s.processFlag.raise = [this] { events.push_back("raise"); };
    s.processFlag.lower = [this] { events.push_back("lower"); };
    return s;
  }
};

// While the returned object lives, every message box gets `option` as its answer, and the requests
// are kept for asked(). The tests use 1 where the run must go on and 2 where it must stop.
auto answerAll(int option) {
  return nf::ScopedMsgAnswers::answering([option](const nf::MsgRequest&) {
    return nf::MsgAnswer{option, {}};
  });
}

// The spy is attached before start() runs, so a runFinished emitted during start is still caught.
// The result is false on a 60-second timeout or when the signal's first argument is false.
template <class Window, class Start>
bool runToEnd(Window& window, Start start) {
  QSignalSpy done(&window, &Window::runFinished);
  start();
  return done.wait(60000) && done.front().front().toBool();
}

TEST(MaintenanceWindows, ReindexRunsTheChosenTableOnAWorkerWithTheFlagUpAndReopensTablesOnClose) {
  noravik::testing::guiApp();
  TempDir dir;
  makeTable(dir / "Almacens.dbf", "CLAVE", {"B", "A"});
  Shell shell;
  {
    ui::TFrmReindex window(nullptr, dir.path(), {}, shell.hooks());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Reindexar Datos..."));
    window.show();
    // The table is chosen by lowercase name while the file on disk is "Almacens.dbf".
    ASSERT_TRUE(window.SetIndexFromDBF("almacens"));
    ASSERT_TRUE(runToEnd(window, [&] { QTest::mouseClick(window.oAction, Qt::LeftButton); }));
    EXPECT_TRUE(fs::exists(dir / "Almacens.nvx"));
    // After a successful run the table list is left with no selection.
    EXPECT_TRUE(window.oItems->selectedItems().isEmpty());
    EXPECT_NE(window.oLog->toPlainText().indexOf(QStringLiteral("Creando Indice.... Datos de la Sucursal.")),
              -1)
        << window.oLog->toPlainText().toStdString();
    window.close();
    EXPECT_FALSE(window.isVisible());
  }
  // Checked after the inner block so that closing and destroying the window have run; the shell's
  // order is undone in reverse, with the flag lowered before tables reopen and timers restart.
  const std::vector<std::string> expected = {"timers off", "close tables", "raise",
                                             "lower",      "open tables",  "timers on"};
  EXPECT_EQ(shell.events, expected);
}

TEST(MaintenanceWindows, WithOtherUsersOnLineTheActionIsOffAndSaysWhy) {
  noravik::testing::guiApp();
  TempDir dir;
  Shell shell;
  shell.users = 2;
  auto answers = answerAll(1);
  ui::TFrmReindex window(nullptr, dir.path(), {}, shell.hooks());
  window.show();
  // The refusal comes without any click: the window asks the message as it is built or shown and
  // leaves oAction disabled.
  EXPECT_FALSE(window.oAction->isEnabled());
  ASSERT_FALSE(answers.asked().empty());
  EXPECT_EQ(answers.asked().back().text.rfind("Existen conexiones de usuario al Sistema", 0), 0u);
}

// One table, Almacens, with two character fields and one data row, so the installer's last run
// expects exactly one record.
std::string tinyStructure() {
  return std::string(78, '-') +
         "\r\n{C+}\r\n{B+}\r\nAlmacens\r\nCLAVE C 4 0\r\nNOMBRE C 20 0\r\n{B-}\r\n{D+}\r\n"
         "A1,Central\r\n{D-}\r\n";
}

// Three passes share one folder. With no structure file, only the error box is asked. With the
// file but answer 2, runFinished reports false and no table is made. With answer 1, the table is
// created and the log names each step.
TEST(MaintenanceWindows, InstallerAsksFirstThenCreatesTheTablesAndLogsEachStep) {
  noravik::testing::guiApp();
  TempDir dir;
  fs::create_directories(dir / "datos");
  Shell shell;
  {
    auto answers = answerAll(1);
    ui::ZDBFInstall window(nullptr, dir / "datos", dir / "Instalar.Tolv", {}, shell.hooks());
    window.Run();
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].text.rfind("Archivo de Normalización o Instalación no Existe", 0), 0u);
    EXPECT_EQ(answers.asked()[0].title, "Error de Sistema");
  }
  // Written only after the first window is gone, so that window saw no file.
  noravik::testing::writeFile(dir / "Instalar.Tolv", tinyStructure());
  {
    auto no = answerAll(2);
    ui::ZDBFInstall window(nullptr, dir / "datos", dir / "Instalar.Tolv", {}, shell.hooks());
    QSignalSpy done(&window, &ui::ZDBFInstall::runFinished);
    window.Run();
    ASSERT_EQ(done.size(), 1);
    EXPECT_FALSE(done.front().front().toBool());
    // The warning's default answer is 2, so pressing Enter on it does not destroy data.
    EXPECT_EQ(no.asked().back().defaultOption, 2);
    EXPECT_FALSE(fs::exists(dir / "datos" / "Almacens.dbf"));
  }
  auto yes = answerAll(1);
  ui::ZDBFInstall window(nullptr, dir / "datos", dir / "Instalar.Tolv", {}, shell.hooks());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Instalación de Datos"));
  ASSERT_TRUE(runToEnd(window, [&] { window.Run(); }));
  EXPECT_EQ(yes.asked().front().text.rfind("Este Proceso puede Eliminar Toda su información Actual.", 0), 0u);
  auto t = dbf::Table::open(dir / "datos" / "Almacens.dbf");
  ASSERT_EQ(t->recordCount(), 1u);
  const QString log = window.oLog->toPlainText();
  EXPECT_NE(log.indexOf(QStringLiteral("Creando: Almacens.")), -1) << log.toStdString();
  EXPECT_NE(log.indexOf(QStringLiteral("Instalación Finalizada")), -1) << log.toStdString();
  // After the run the cancel button becomes the closing button.
  EXPECT_EQ(window.oCancel->text(), QStringLiteral("Cerrar"));
}

// UNO holds ABC, ABCD and X; DOS holds ABC; PARAMS holds ABC. Only the two exact "ABC" values
// outside PARAMS match, which gives 2 matches and 2 replacements. ABCD stays because the search
// matches whole values, and PARAMS stays because it is not offered in the tree.
TEST(MaintenanceWindows, SearchAndReplaceChangesTheCheckedFieldsOfEveryTableAndSaysHowMany) {
  noravik::testing::guiApp();
  nf::resetAppData();
  TempDir dir;
  makeTable(dir / "UNO.dbf", "NOMBRE", {"ABC", "ABCD", "X"});
  makeTable(dir / "DOS.dbf", "NOMBRE", {"ABC"});
  makeTable(dir / "PARAMS.dbf", "NOMBRE", {"ABC"});
  auto source = std::make_shared<data::TDataSource>(dir.path());
  std::vector<std::shared_ptr<data::TDBFDataSet>> tables;
  for (const char* name : {"UNO", "DOS", "PARAMS"}) {
    tables.push_back(data::TDBFDataSet::make(source, name));
    tables.back()->Create(true);
  }
  ui::TDBFReplaceWindow window(nullptr, tables);
  ASSERT_EQ(window.oTree->topItems().size(), 2u);  // not the parameters
  EXPECT_FALSE(window.oProcess->isEnabled());
  window.SelectField("nombre");
  EXPECT_EQ(window.cIndexName, "nombre");
  window.oSearch->setText(QStringLiteral("ABC"));
  // The process button enables only once a field is selected and search text is present.
  EXPECT_TRUE(window.oProcess->isEnabled());
  window.oReplace->setChecked(true);
  // "=1+1" is stored as typed text, as the value checks below show.
  window.oReplaceWith->setText(QStringLiteral("=1+1"));
  auto answers = answerAll(1);
  ASSERT_TRUE(runToEnd(window, [&] { QTest::mouseClick(window.oProcess, Qt::LeftButton); }));
  EXPECT_EQ(window.result().matches, 2u);
  EXPECT_EQ(window.result().replacements, 2u);
  ASSERT_FALSE(answers.asked().empty());
  EXPECT_EQ(answers.asked().back().text.rfind("Se realizaron 2 reemplazos", 0), 0u);
  // Reopens the file after the run and trims the padding that fills character fields to their
  // width of six.
  auto value = [&](const char* table, uint32_t recno) {
    auto t = dbf::Table::open(dir / (std::string(table) + ".dbf"));
    t->goTo(recno);
    std::string v = t->value(0).asText();
    return v.substr(0, v.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(value("UNO", 1), "=1+1");
  EXPECT_EQ(value("UNO", 2), "ABCD");
  EXPECT_EQ(value("DOS", 1), "=1+1");
  EXPECT_EQ(value("PARAMS", 1), "ABC");
  // The progress group is hidden again once the run ends.
  EXPECT_FALSE(window.oProgressGroup->isVisible());
}

}  // namespace
