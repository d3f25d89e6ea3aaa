// The cut windows as the program assembles them: opened by class name through the registry, each
// with its right, the others asking a supervisor's authorisation and refused without it.
#include "analyses/cut_windows.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMdiArea>
#include <string>
#include <vector>

#include "analyses/analysis_access.h"
#include "foundation/boxes/answers.h"
#include "program_fixture.h"

namespace noravik::app::testing {
namespace {

TEST(CutWindows, OpenByClassNameThroughTheProgramWithTheirRightsOnly) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  std::vector<std::string> boxes;
  // Every dialog that comes up while `driver` is in scope has its title recorded in `boxes`, so
  // each launch below can show whether it asked for authorisation and what it asked.
  auto driver = foundation::ScopedMsgAnswers::driving(
      [&](QDialog& box) { boxes.push_back(box.windowTitle().toStdString()); });
  QMdiArea area;

  // LUIS at level 1 holds only the receivables analyses right: enough for "TCorteGlobal", not for
  // the other two cut windows.
  program.logIn("LUIS", 1, {analyses::kRightReceivablesAnalyses});
  ASSERT_TRUE(program.lastLogIn.ok);
  auto* global = qobject_cast<analyses::TCorteGlobal*>(program.registry.Launch("TCorteGlobal", &area));
  ASSERT_NE(global, nullptr) << ::testing::PrintToString(boxes);
  EXPECT_TRUE(boxes.empty());
  global->Calcular();
  // Even a newly installed company with no movements yields a cut that has a "Total" row.
  EXPECT_NE(analyses::findCutRow(global->oResultado.rows, "Total"), nullptr) << "a new company's empty cut";
  for (const char* name : {"TCorteGeneral", "TCorteUtilidades"}) {
    boxes.clear();
    // Without its right, Launch returns null, and the first box raised is the authorisation
    // request.
    EXPECT_EQ(program.registry.Launch(name, &area), nullptr) << name;
    ASSERT_FALSE(boxes.empty()) << name;
    EXPECT_EQ(boxes.front(), "Autorización para Ingresar") << name;
  }
  area.closeAllSubWindows();

  // A level-5 supervisor with no listed rights opens both refused windows, and no box is raised.
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok);
  boxes.clear();
  EXPECT_NE(qobject_cast<analyses::TCorteGeneral*>(program.registry.Launch("TCorteGeneral", &area)), nullptr);
  EXPECT_NE(qobject_cast<analyses::TCorteUtilidades*>(program.registry.Launch("TCorteUtilidades", &area)),
            nullptr);
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  area.closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app::testing
