// The receipt register as the program assembles it (`registerProgramWindows`), opened from the main
// window: "Consultar" and "Editar" open the stored receipt on "Editar Pago", read-only or to edit,
// and "Más Datos" (side list and right-click menu) opens the receipt's more-data dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_open.h"
#include "foundation/boxes/answers.h"
#include "payments/cfd_pago_edit.h"
#include "payments/pagos_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/tform.h"

namespace noravik::app {
namespace {

using core::Value;

// Adds one row to `table` on the Data source and saves it. An ASSERT that fails here ends only
// this helper, so the test goes on with the row missing.
void addRow(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
  auto ds = data::ZDBUSE(table, true, data::registeredDataSource(data::DataSourceRole::Data));
  ASSERT_TRUE(ds && ds->AddNew());
  for (const auto& [name, value] : fields) ds->FieldPut(name, value);
  ASSERT_TRUE(ds->Update(true));
}

// The captions of `w` that show an "&" as it was written: a mnemonic without a field to go to.
std::vector<std::string> literalAmpersands(QWidget& w) {
  std::vector<std::string> shown;
  // A label counts when it is not rich text, holds an '&' but no "&&", and has no buddy. A
  // rich-text '&' is markup, a "&&" shows as a literal ampersand on purpose, and a buddy gives the
  // mnemonic a field to jump to.
  for (QLabel* label : w.findChildren<QLabel*>()) {
    const QString text = label->text();
    if (label->textFormat() != Qt::RichText && text.contains('&') && !text.contains(QStringLiteral("&&")) &&
        !label->buddy())
      shown.push_back(text.toStdString());
  }
  return shown;
}

TEST(PaymentsRegister, ConsultarEditarAndMasDatosOpenTheReceiptsWindows) {
  testing::InstalledProgram program;
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok);
  // The program's working date, or today when none is set, so the receipt and its payment carry a
  // date the register works with.
  const core::Date today = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  // An unstamped receipt of one payment of 100 on invoice A-000042.
  addRow("FacPagos", {{"SERIE", Value("P")},
                      {"FOLIO", Value("000001")},
                      {"CLIENTE", Value("00010")},
                      {"FECHA", Value(today)},
                      {"HORA", Value("10:00:00")},
                      {"CFDVERSION", Value("2.0")},
                      {"STATUS", Value("A")}});
  // The child rows share SERIE P and FOLIO 000001 with the FacPagos row, and CFDPagos and CFDPgRel
  // share PAGO " 1" with its leading space. The invoice's balance follows SALDOANT 500 minus
  // PAGADO 100, which gives SALDOINSOL 400.
  addRow("CFDDocs", {{"SERIE", Value("P")}, {"FOLIO", Value("000001")}, {"COMPROBANT", Value("P")}});
  addRow("CFDPagos", {{"SERIE", Value("P")},
                      {"FOLIO", Value("000001")},
                      {"PAGO", Value(" 1")},
                      {"FECHA", Value(today)},
                      {"FORMAPAGOP", Value("03")},
                      {"MONEDAP", Value("MXN")},
                      {"MONTO", Value(core::Decimal(100))}});
  addRow("CFDPgRel", {{"SERIE", Value("P")},
                      {"FOLIO", Value("000001")},
                      {"PAGO", Value(" 1")},
                      {"RELSERIE", Value("A")},
                      {"RELFOLIO", Value("000042")},
                      {"PARCIALIDD", Value(core::Decimal(1))},
                      {"SALDOANT", Value(core::Decimal(500))},
                      {"PAGADO", Value(core::Decimal(100))},
                      {"SALDOINSOL", Value(core::Decimal(400))}});

  shell::KvoPrincipal main(program.registry, *program.session);
  auto* w = qobject_cast<payments::TPagosCFDi*>(main.Launch("TPagosCFDi"));
  ASSERT_NE(w, nullptr);
  // Puts the register's current row on P-000001, so "Consultar", "Editar" and "Más Datos" act on
  // this receipt.
  ASSERT_TRUE(w->StandOn("P", "000001"));

  // Opens the same receipt once per option. Only "Consultar" sets `lConsulta`, and both land on
  // the "Editar Pago" tab showing MONTO 100 as "100.00".
  for (const char* item : {"Consultar", "Editar"}) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(w->oOptionList1->Click(QString::fromUtf8(item)));
    auto* page = qobject_cast<payments::TCFDPagoEdit*>(w->oPagina.data());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->lConsulta, std::string(item) == "Consultar");
    EXPECT_EQ(w->oFolder1->tabText(w->oFolder1->indexOf(page)).toStdString(), "Editar Pago");
    EXPECT_EQ(page->oFolio->text().toStdString(), "000001");
    EXPECT_EQ(page->oMontoTotal->text().toStdString(), "100.00");
    EXPECT_EQ(literalAmpersands(*page), std::vector<std::string>{});
    // Answers any box that closing the page shows with option 1. The scope ends with each pass, so
    // the second pass gets a fresh handler.
    auto boxes = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
      return foundation::MsgAnswer{1, {}};
    });
    EXPECT_TRUE(page->Close());
  }

  std::vector<std::string> forms;
  // Every form opened from here on is recorded by class and title and closed with result 2, so
  // neither opening waits for a user.
  ui::ScopedFormDriver driver([&](ui::TForm& f) {
    forms.push_back(std::string(f.metaObject()->className()) + " " + f.windowTitle().toStdString());
    return 2;
  });
  ASSERT_TRUE(w->oOptionList2->Click(QStringLiteral("Más Datos")));
  // The list's right-click menu offers it too.
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, QPoint(10, 10)));
  ASSERT_NE(menu, nullptr);
  QAction* masDatos = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == QStringLiteral("Más Datos..")) masDatos = a;
  ASSERT_NE(masDatos, nullptr);
  masDatos->trigger();
  // Two identical entries: the side list's "Más Datos" and the menu's "Más Datos.." each opened
  // the same more-data dialog once.
  EXPECT_EQ(forms, std::vector<std::string>(2, "noravik::payments::TPagosMasDatos Más Información..."));
}

}  // namespace
}  // namespace noravik::app
