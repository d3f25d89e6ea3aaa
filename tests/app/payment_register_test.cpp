// The receipts' register as the program assembles it: opened from the main window by a user who holds
// its right (and no supervisor), its document actions enabled where they apply, and each reaching the
// register's own code: a new receipt's page, the mail window, the print preview, the cancellation with
// its motive box, the list's menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "app/program.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "payments/multi_pagos_page.h"
#include "payments/pagos_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;

TEST(PaymentRegister, AUserWithTheRightReachesEveryActionThroughTheProgram) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  program.logIn("CAJA", 3, {144});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  // A receipt never stamped, in force, of today.
  {
    auto h = data::ZDBUSE("FacPagos", true, data::registeredDataSource(data::DataSourceRole::Data));
    ASSERT_TRUE(h && h->AddNew());
    h->FieldPut("SERIE", "P");
    h->FieldPut("FOLIO", "000001");
    h->FieldPut("CLIENTE", "00001");
    h->FieldPut("FECHA",
                core::Value(foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today())));
    h->FieldPut("STATUS", "A");
    ASSERT_TRUE(h->Update(true));
  }
  std::vector<std::string> boxes;
  auto answers = foundation::ScopedMsgAnswers::answering([&boxes](const foundation::MsgRequest& r) {
    boxes.push_back(r.title + ": " + r.text);
    foundation::MsgAnswer a;
    if (r.kind == foundation::MsgKind::Edit) {
      a.option = 1;
      a.value = core::Value(std::string("Captura de prueba"));
    } else if (r.text.rfind("¿", 0) == 0) {
      a.option = 1;
    }
    return a;
  });

  shell::KvoPrincipal window(program.registry, *program.session);
  window.resize(1200, 800);
  window.show();
  QAction* item = window.findItem(QStringLiteral("Pagos"));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  item->trigger();
  QApplication::processEvents();
  ASSERT_EQ(window.oMdi->subWindowList().size(), 1);
  auto* w = qobject_cast<payments::TPagosCFDi*>(window.oMdi->subWindowList().front()->widget());
  ASSERT_NE(w, nullptr);
  ASSERT_FALSE(w->oDataSet->Eof());
  w->oDBBrowse1->setFocus();
  QApplication::processEvents();

  w->oOptionList1->RequestStates();
  for (const char* name : {"Nuevo", "Cancelar", "Re-Emitir", "Enviar eCorreo"}) {
    ui::TOptionItem* option = w->oOptionList1->Item(QString::fromUtf8(name));
    ASSERT_NE(option, nullptr) << name;
    EXPECT_FALSE(option->isDisabled()) << name;
  }
  // The list's menu of a receipt never stamped: its more data and repairs, not the SAT's status.
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_NE(menu, nullptr);
  std::map<std::string, bool> items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items[a->text().toStdString()] = a->isEnabled();
  EXPECT_TRUE(items.count("Más Datos.."));
  EXPECT_TRUE(items.count("Asignar XML"));
  EXPECT_FALSE(items["Estatus en el SAT"]);

  // "Nuevo" opens the receipt's page in the register.
  ASSERT_TRUE(w->oOptionList1->Click(QStringLiteral("Nuevo")));
  EXPECT_NE(qobject_cast<payments::TMultiPagos*>(w->oPagina.data()), nullptr);
  w->oFolder1->setCurrentIndex(0);
  w->oDBBrowse1->setFocus();
  QApplication::processEvents();

  // "Enviar eCorreo" reaches the mail window, which asks first for the outgoing mail account; "Re-Emitir"
  // prints the receipt (as no CFDI) in the preview.
  boxes.clear();
  ASSERT_TRUE(w->oOptionList1->Click(QStringLiteral("Enviar eCorreo")));
  QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("No ha definido un correo saliente"), std::string::npos) << boxes[0];
  w->oDBBrowse1->setFocus();
  {
    testing::ModalCatcher modal;
    ASSERT_TRUE(w->oOptionList1->Click(QStringLiteral("Re-Emitir")));
    QApplication::processEvents();
    EXPECT_TRUE(std::any_of(modal.classes.begin(), modal.classes.end(), [](const std::string& c) {
      return c.find("PrintPreview") != std::string::npos;
    })) << ::testing::PrintToString(modal.classes);
  }
  w->oDBBrowse1->setFocus();
  QApplication::processEvents();

  // "Cancelar": the question, the motive box, and the receipt cancelled with its motive.
  boxes.clear();
  ASSERT_TRUE(w->oOptionList1->Click(QStringLiteral("Cancelar")));
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_NE(boxes[1].find("Indique el Motivo de la Cancelación"), std::string::npos) << boxes[1];
  auto h = data::ZDBUSE("FacPagos", true, data::registeredDataSource(data::DataSourceRole::Data));
  h->GoTop();
  EXPECT_EQ(data::textField(*h, "STATUS"), "C");
  EXPECT_EQ(data::textField(*h, "COMCANCELA"), "Captura de prueba");
  EXPECT_EQ(data::textField(*h, "USUACANCEL"), "CAJA");
  w->oOptionList1->RequestStates();
  EXPECT_TRUE(w->oOptionList1->Item(QStringLiteral("Cancelar"))->isDisabled()) << "cancelled";
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
