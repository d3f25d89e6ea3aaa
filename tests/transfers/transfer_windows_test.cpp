// The transfer register and its editor page offscreen over an installed company with invoices: a
// direct transfer typed on the page and saved through the register, which prints it; one from an
// invoice; the list, its lines, its menu and the read-only query; the more-data dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "complements/carta_porte.h"
#include "complements/carta_porte_windows.h"
#include "complements_fixture.h"
#include "foundation/boxes/answers.h"
#include "printing/forms/shipped_formats.h"
#include "register_printer.h"
#include "support/gui_app.h"
#include "transfer_fixture.h"
#include "transfers/traslado_page.h"
#include "transfers/traslados_register.h"
#include "ui/user_rights.h"

namespace noravik::transfers::testing {
namespace {

using invoices::testing::makeDraft;

class Supervisor : public ui::UserRights {
 public:
  std::string userName() const override { return "ANA"; }
  int level() const override { return 5; }
  bool isSupervisor() const override { return true; }
  bool itemEnabled(int) const override { return true; }
};

class TransferWindows : public TransferTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    TransferTest::SetUp();
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
    foundation::ZSETAPPDATA("DIR_Usuarios", (dir.path() / "Usuarios").string() + "/");
    ui::installUserRights(std::make_shared<Supervisor>());
    // Nobody answers a box here: each is answered and kept, so a failed print fails the test instead
    // of waiting for nobody.
    boxes.reset(new foundation::ScopedMsgAnswers(
        foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
          return foundation::MsgAnswer{1, {}};
        })));
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
    paper = std::make_shared<invoices::testing::PaperlessPrinter>(formats);
    w = std::make_unique<TTraslados>(source);
    w->oPrinter = paper;
    w->New(nullptr);
    w->resize(1280, 720);
    w->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    for (const foundation::MsgRequest& box : boxes->asked()) ADD_FAILURE() << "box: " << box.text;
    w.reset();
    boxes.reset();
    ui::installUserRights(nullptr);
    TransferTest::TearDown();
  }
  TTraslado* newPage() {
    w->DocNew();
    auto* p = qobject_cast<TTraslado*>(w->oPagina.data());
    if (p) {
      p->OnAviso = [this](const std::string& text) { avisos.push_back(text); };
      p->OnPregunta = [](const std::string&) { return true; };
    }
    return p;
  }

  printing::FormatFolders formats;
  std::shared_ptr<invoices::testing::PaperlessPrinter> paper;
  std::unique_ptr<TTraslados> w;
  std::unique_ptr<foundation::ScopedMsgAnswers> boxes;
  std::vector<std::string> avisos;
};

TEST_F(TransferWindows, ADirectTransferTypedOnThePageIsSavedAndPrintedByTheRegister) {
  TTraslado* p = newPage();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->oFolio->text().toStdString(), "000001");
  EXPECT_EQ(p->oOrigen->count(), 2) << "only the origins this edition has tables for";
  EXPECT_FALSE(p->oBtnCartaPorte->isEnabled());
  EXPECT_FALSE(p->oDocumento->isEnabled()) << "a direct transfer picks no document";
  // The walk-in customer is not on file here: no customer, no save.
  EXPECT_FALSE(p->oBtnGrabar->isEnabled());
  p->oCliente->setText(QStringLiteral("10"));
  p->ClienteExit();
  EXPECT_EQ(p->oCliente->text().toStdString(), "00010");
  EXPECT_EQ(p->oNombre->text().toStdString(), "CLIENTE 00010");

  // One line typed in the grid (a new row holds no quantity where quantities are typed, as the new
  // company's parameters say), a second added and left empty.
  ASSERT_EQ(p->aPartidas.size(), 1u);
  EXPECT_EQ(p->aPartidas[0].cantidad, core::Decimal());
  EXPECT_FALSE(p->oBtnGrabar->isEnabled());
  p->oBrwPartidas->SetValue(2, core::Value(dec("2")), 1);
  p->oBrwPartidas->OnPostEdit(*p->oBrwPartidas, 1, 2, core::Value(dec("2")));
  const std::pair<int, const char*> cells[] = {
      {1, "MONT-1"}, {3, "Pieza"}, {4, "Montacargas"}, {5, "24101500"}, {6, "H87"}};
  for (const auto& [column, value] : cells) {
    p->oBrwPartidas->SetValue(column, core::Value(std::string(value)), 1);
    p->oBrwPartidas->OnPostEdit(*p->oBrwPartidas, 1, column, core::Value(std::string(value)));
  }
  p->AgregaPartida();
  ASSERT_EQ(p->aPartidas.size(), 2u);
  p->aPartidas[1].cantidad = core::Decimal();
  ASSERT_TRUE(p->oBtnGrabar->isEnabled());
  p->BtnGrabarClick();
  QApplication::processEvents();
  EXPECT_TRUE(avisos.empty()) << ::testing::PrintToString(avisos);

  EXPECT_EQ(count("Traslado"), 1u);
  EXPECT_EQ(count("TrasPar"), 1u);
  EXPECT_EQ(w->GetDataRow(), "T000001");
  EXPECT_EQ(paper->outputs.size(), 2u) << "the PDF and one print";
  EXPECT_EQ(paper->outputs.front(), printing::DocumentOutput::Pdf);
  ASSERT_EQ(w->oBrwPartidas->Array().asArray().size(), 1u);
  EXPECT_EQ(w->oBrwPartidas->GetValue(1, 1).asNumber(), dec("2"));
  EXPECT_EQ(w->oBrwPartidas->GetValue(4, 1).asText(), "MONT-1");
  expectTransfersWhole(1);

  // The list's menu: no Carta Porte submenu without a Carta Porte; the XML tools only for a CFDI.
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_TRUE(menu);
  std::map<std::string, bool> items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items[a->text().toStdString()] = a->isEnabled();
  EXPECT_TRUE(items.at("Más Datos.."));
  EXPECT_FALSE(items.at("Asignar XML"));
  EXPECT_FALSE(items.at("Estatus en el SAT"));
  EXPECT_EQ(items.count("Carta Porte"), 0u);

  // "Consultar" shows the stored transfer read-only.
  w->DocQuery();
  auto* q = qobject_cast<TTraslado*>(w->oPagina.data());
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->lConsulta);
  EXPECT_FALSE(q->oBtnGrabar->isVisible());
  EXPECT_EQ(q->oBrwPartidas->GetValue(1, 1).asText(), "MONT-1");
  EXPECT_TRUE(q->Close()) << "a query closes without asking";

  // The more-data dialog of the transfer.
  TTrasladoMas dialog(source, "T", "000001");
  dialog.FormInitialize();
  EXPECT_EQ(dialog.oBanda->text().toStdString(), "Folio: T000001\r\nCliente: CLIENTE 00010");
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    w->grab().save(QString::fromStdString((std::filesystem::path(shots) / "traslados.png").string()));
  }
}

// From an invoice: the origin "Factura", the invoice typed, its lines, customer and UUID; a refused
// invoice is told and nothing changes.
TEST_F(TransferWindows, ATransferFromAnInvoiceTakesItsLines) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "4", "100", "Cuadernos"}}));
  TTraslado* p = newPage();
  ASSERT_NE(p, nullptr);
  p->oOrigen->setCurrentIndex(1);
  EXPECT_TRUE(p->aPartidas.empty());
  EXPECT_TRUE(p->oDocumento->isEnabled());
  EXPECT_FALSE(p->DocumentoTecleado("A999999"));
  EXPECT_EQ(avisos, std::vector<std::string>{"No existe la factura A999999."});
  ASSERT_TRUE(p->DocumentoTecleado("A-" + folio));
  EXPECT_EQ(p->oFolioFiscal->text().toStdString(), "6F0C1C3A-0000-4000-8000-000000" + folio);
  EXPECT_EQ(p->oTipoRelacion->text().toStdString(), "05");
  EXPECT_FALSE(p->oOrigen->isEnabled());
  ASSERT_EQ(p->oBrwPartidas->Array().asArray().size(), 1u);
  EXPECT_EQ(p->oBrwPartidas->GetValue(4, 1).asText(), "Cuadernos");
  ASSERT_TRUE(p->oBtnGrabar->isEnabled());
  p->BtnGrabarClick();
  QApplication::processEvents();
  EXPECT_NE(dumpTransfer("000001").find("docto=f:A-" + folio), std::string::npos);
}

// The Carta Porte submenu of a transfer with a Carta Porte: its actions enabled while the CFDI is not
// stamped, "Actualizar IdCCP" renewing the identifier; once stamped every action is disabled, and an
// item still shown does nothing.
TEST_F(TransferWindows, TheCartaPorteActionsRunOnlyBeforeTheStamp) {
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
  TransferDraft d = directDraft({directLine("MONT-1", "1")});
  const std::string folio = transfers->save(d).folio;
  complements::CartaPorteTablas tablas = complements::CartaPorteTablas::open(source);
  const complements::DocumentoClave clave{"T", "", "T", folio};
  complements::grabarCartaPorte(tablas, clave, complements::testing::cartaPorteDePrueba());
  const std::string idccp = complements::leerCartaPorte(tablas, clave).encabezado.idCCP;
  w->oDBBrowse1->Refresh();
  ASSERT_TRUE(w->StandOn("T", folio));

  const auto submenu = [&](QMenu& menu) -> QMenu* {
    for (QAction* a : menu.actions())
      if (a->menu() && a->text() == QStringLiteral("Carta Porte")) return a->menu();
    return nullptr;
  };
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_TRUE(menu);
  QMenu* cp = submenu(*menu);
  ASSERT_NE(cp, nullptr);
  std::vector<std::string> items;
  for (QAction* a : cp->actions()) {
    items.push_back(a->text().toStdString());
    EXPECT_TRUE(a->isEnabled()) << items.back();
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Actualizar IdCCP", "Actualizar Transporte Vehícular",
                                             "Actualizar Figura de Transporte", "Editar Ubicaciones",
                                             "Editar Mercancías"}));
  cp->actions().front()->trigger();
  const std::string renewed = complements::leerCartaPorte(tablas, clave).encabezado.idCCP;
  EXPECT_NE(renewed, idccp);
  EXPECT_EQ(renewed.substr(0, 3), "CCC");

  // Stamped meanwhile: the item still shown does nothing, and the menu drawn again offers nothing.
  auto c = open("CFDDocs");
  c->OrdSetFocus("Traslado", {}, false);
  ASSERT_TRUE(
      c->Seek(core::Value(documents::padded(*c, "SERIE", "T") + documents::padded(*c, "FOLIO", folio))));
  ASSERT_TRUE(c->Edit());
  c->FieldPut("FOLFISCAL", "3A41AB5F-A8A8-471E-8091-36105090BC35");
  ASSERT_TRUE(c->Update(true));
  cp->actions().front()->trigger();
  EXPECT_EQ(complements::leerCartaPorte(tablas, clave).encabezado.idCCP, renewed);
  std::unique_ptr<QMenu> after(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_TRUE(after);
  QMenu* stamped = submenu(*after);
  ASSERT_NE(stamped, nullptr);
  for (QAction* a : stamped->actions()) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
}

}  // namespace
}  // namespace noravik::transfers::testing
