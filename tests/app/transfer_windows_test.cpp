// The transfer windows as the program assembles them: no menu or tool reaches them, the registry opens
// them by class name on a new company (the register opening the transfer tables itself), and the new
// transfer's page, the register's list and the more-data dialog come up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/boxes/answers.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "transfers/traslado_page.h"
#include "transfers/traslados_register.h"
#include "ui/tform.h"

namespace noravik::app::testing {
namespace {

TEST(TransferWindows, OpenByClassNameThroughTheProgramAndNoMenuReachesThem) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok);
  auto boxes = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });

  shell::KvoPrincipal main(program.registry, *program.session);
  main.setWindowState(Qt::WindowNoState);
  main.setGeometry(QRect(0, 0, 1366, 728));
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  for (const auto& [caption, enabled] : main.ItemStates())
    EXPECT_EQ(caption.find("Traslado"), std::string::npos) << caption;
  for (const char* name : {"TTraslados", "TTraslado", "TTrasladoMas"})
    EXPECT_NE(program.registry.Find(name), nullptr) << name;

  auto* list = qobject_cast<transfers::TTraslados*>(main.Launch("TTraslados"));
  ASSERT_NE(list, nullptr) << ::testing::PrintToString(boxes.asked().empty() ? ""
                                                                             : boxes.asked().back().text);
  EXPECT_EQ(list->windowTitle().toStdString(), "Traslados");
  EXPECT_TRUE(list->oDataSet->Eof()) << "a new company has no transfers";
  list->parentWidget()->close();

  // "TTraslado": the register with a new transfer's page, its folio the parameters' next one.
  auto* withPage = qobject_cast<transfers::TTraslados*>(main.Launch("TTraslado"));
  ASSERT_NE(withPage, nullptr);
  auto* page = qobject_cast<transfers::TTraslado*>(withPage->oPagina.data());
  ASSERT_NE(page, nullptr);
  // NORAVIK_SHOTS_DIR keeps a picture of the main window with the new transfer's page.
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    QApplication::processEvents();
    main.grab().save(QString::fromStdString((std::filesystem::path(shots) / "traslado_nuevo.png").string()));
  }
  EXPECT_EQ(page->oFolio->text().size(), 6);
  EXPECT_EQ(page->oOrigen->itemText(0).toStdString(), "Directa");
  EXPECT_EQ(page->oOrigen->itemText(1).toStdString(), "Factura");

  // "TTrasladoMas" for the transfer the launching window names.
  withPage->setProperty("cSerie", QStringLiteral("T"));
  withPage->setProperty("cFolio", QStringLiteral("000001"));
  std::string band;
  ui::ScopedFormDriver forms([&](ui::TForm& form) {
    if (auto* more = qobject_cast<transfers::TTrasladoMas*>(&form)) {
      band = more->oBanda->text().toStdString();
      if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
        more->show();
        QApplication::processEvents();
        more->grab().save(
            QString::fromStdString((std::filesystem::path(shots) / "traslado_mas.png").string()));
      }
    }
    return 2;
  });
  program.registry.Launch("TTrasladoMas", main.oMdi, withPage);
  EXPECT_EQ(band, "Folio: T000001");
}

}  // namespace
}  // namespace noravik::app::testing
