// The sales analyses and receivable journals as the program assembles them: no menu reaches them,
// the registry opens each by class name for a supervisor or a user with its right, asks a user
// without it for an authorisation to enter, and opens nothing when none is given.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/boxes/answers.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "shell/user_authorize.h"

namespace noravik::app::testing {
namespace {

struct AnalysisWindow {
  const char* name;
  const char* caption;
  int right;
};
const AnalysisWindow kWindows[] = {{"TClientexMes", "Compras Mensuales", 121},
                                   {"TCxCDiario", "Diario de CxC", 121},
                                   {"TQCuenxCobxMovs", "Consulta de Movimientos de Cuentas por Cobrar", 121},
                                   {"TClieCalcCompras", "Compras por Cliente", 119},
                                   {"TClieVencidos", "Documentos Vencidos", 121},
                                   {"TFactsRelVentas", "Relación de Ventas", 119},
                                   {"TFactVencidas", "Documentos Vencidos", 121}};

TEST(AnalysisWindows, OpenByClassNameOnlyWithTheirRightOrAnAuthorisation) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok);
  shell::KvoPrincipal main(program.registry, *program.session);
  main.setWindowState(Qt::WindowNoState);
  main.setGeometry(QRect(0, 0, 1366, 728));
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  for (const auto& [caption, enabled] : main.ItemStates())
    for (const AnalysisWindow& w : kWindows)
      EXPECT_NE(caption, w.caption) << "no menu item reaches " << w.name;

  const auto open = [&](const AnalysisWindow& w) -> QWidget* {
    QWidget* shown = main.Launch(w.name);
    if (!shown) return nullptr;
    EXPECT_EQ(shown->windowTitle().toStdString(), w.caption) << w.name;
    return shown;
  };
  // Closed and gone, so that the next launch makes the window again (one window per class).
  const auto closeIt = [&](QWidget* shown) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(shown->parentWidget()))
      sub->close();
    else
      shown->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const AnalysisWindow& w : kWindows)
      ASSERT_EQ(program.registry.OpenWindow(w.name), nullptr) << w.name;
  };
  for (const AnalysisWindow& w : kWindows) {
    QWidget* shown = open(w);
    ASSERT_NE(shown, nullptr) << w.name << " for a supervisor";
    closeIt(shown);
  }
  // NORAVIK_SHOTS_DIR keeps a picture of the main window with each analysis and cut window open.
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    std::vector<std::string> names = {"TCorteGlobal", "TCorteGeneral", "TCorteUtilidades"};
    for (const AnalysisWindow& w : kWindows)
      if (std::string(w.name) != "TClientexMes") names.push_back(w.name);
    for (const std::string& name : names) {
      QWidget* shown = main.Launch(name);
      ASSERT_NE(shown, nullptr) << name;
      QApplication::processEvents();
      main.grab().save(QString::fromStdString((std::filesystem::path(shots) / (name + ".png")).string()));
      closeIt(shown);
    }
  }

  // A user without the rights: asked for an authorisation to enter; refused, nothing opens.
  program.logIn("GERENTE", 1, {221});  // may authorise an entry
  program.logIn("CAJERO", 1, {});
  ASSERT_TRUE(program.lastLogIn.ok);
  std::vector<std::string> asked;
  bool authorise = false;
  auto driver = foundation::ScopedMsgAnswers::driving([&](QDialog& box) {
    auto* authorization = qobject_cast<shell::TAuthorization*>(&box);
    if (!authorization) return box.reject();
    asked.push_back(box.windowTitle().toStdString());
    if (!authorise) return box.reject();
    authorization->oNameUser->setText(QStringLiteral("GERENTE"));
    authorization->oPassword->setText(QStringLiteral("Secreta.2024"));
    authorization->oBtnOk->click();
  });
  for (const AnalysisWindow& w : kWindows) {
    asked.clear();
    EXPECT_EQ(open(w), nullptr) << w.name << " opened without right or authorisation";
    EXPECT_EQ(asked, std::vector<std::string>{"Autorización para Ingresar"}) << w.name;
  }
  // An authorisation lets the user in.
  authorise = true;
  for (const AnalysisWindow& w : kWindows) {
    QWidget* shown = open(w);
    ASSERT_NE(shown, nullptr) << w.name << " with an authorisation"
                              << ::testing::PrintToString(
                                     driver.asked().empty() ? std::string() : driver.asked().back().text);
    closeIt(shown);
  }

  // The right alone opens each window, without asking; the other analyses' right does not.
  authorise = false;
  for (const int right : {119, 121}) {
    program.logIn(right == 119 ? "VENTAS" : "COBRANZA", 1, {right});
    ASSERT_TRUE(program.lastLogIn.ok);
    for (const AnalysisWindow& w : kWindows) {
      asked.clear();
      QWidget* shown = open(w);
      EXPECT_EQ(shown != nullptr, w.right == right) << w.name << " with right " << right;
      if (shown) {
        EXPECT_TRUE(asked.empty()) << w.name;
        closeIt(shown);
      }
    }
  }
}

}  // namespace
}  // namespace noravik::app::testing
