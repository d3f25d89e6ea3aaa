#pragma once

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_open.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/docs_maintenance.h"

namespace noravik::app::testing {

// The program logged in with a supervisor on its main window, electronic invoicing off, its boxes
// installed as the program installs them; every box is noted and answered by `answer` (Yes at first).
struct PageDesk {
  PageDesk() {
    foundation::installMessageBoxHook();
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
    program.logIn("SUPERVISOR", 5, {});
    window.resize(1366, 768);
    window.show();
    exposed = QTest::qWaitForWindowExposed(&window);
  }
  ~PageDesk() {
    foundation::setMessageHook({});
    foundation::setWarningHook({});
    foundation::setQuestionHook({});
  }
  bool ready() const { return program.lastLogIn.ok && exposed; }
  std::shared_ptr<data::TDataSource> source() const {
    return data::registeredDataSource(data::DataSourceRole::Data);
  }
  // The customer 00010, on credit.
  void addCustomer() const {
    auto c = data::ZDBUSE("Clientes", true, source());
    c->AddNew();
    c->FieldPut("CLAVE", "00010");
    c->FieldPut("NOMBRE", "CLIENTE A CREDITO");
    c->FieldPut("RFC", "XAXX010101000");
    c->FieldPut("STATUS", "A");
    c->FieldPut("CREDITO", true);
    c->Update(true);
  }
  // "Nuevo" in the register of that class (opened when it is not): its new page.
  template <class Page>
  Page* nuevo(const char* registerClass) {
    auto* w = qobject_cast<ui::ZDocsMaintenance*>(window.Launch(registerClass));
    if (!w || !w->oOptionList1->Click(QStringLiteral("Nuevo"))) return nullptr;
    return qobject_cast<Page*>(w->oFolder1->widget(w->oFolder1->count() - 1));
  }

  InstalledProgram program;
  bool exposed = false;
  std::vector<std::string> boxes;
  bool answer = true;
  foundation::ScopedMsgAnswers answers =
      foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
        boxes.push_back(r.text);
        return foundation::MsgAnswer{answer ? 1 : 2, {}};
      });
  shell::KvoPrincipal window{program.registry, *program.session};
};

// Insert where the focus is, then each cell typed (an empty one left as it is) and left with Tab.
inline void insertAndType(const std::vector<const char*>& cells) {
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
  for (const char* cell : cells) {
    if (*cell) QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(cell));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
  }
}

}  // namespace noravik::app::testing
