// The credit-note register and its editor page offscreen over an installed company with invoices:
// the save button's states, a note typed on the page and saved through the register, which prints
// it, and the register's list and lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "credit_note_fixture.h"
#include "credit_notes/nota_credito_mas.h"
#include "credit_notes/nota_credito_page.h"
#include "credit_notes/notas_credito_register.h"
#include "foundation/boxes/answers.h"
#include "printing/forms/shipped_formats.h"
#include "register_printer.h"
#include "support/gui_app.h"
#include "ui/user_rights.h"

namespace noravik::credit_notes::testing {
namespace {

using core::Decimal;
using invoices::testing::makeDraft;

class Supervisor : public ui::UserRights {
 public:
  std::string userName() const override { return "ANA"; }
  int level() const override { return 5; }
  bool isSupervisor() const override { return true; }
  bool itemEnabled(int) const override { return true; }
};

class CreditNoteWindows : public CreditNoteTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    CreditNoteTest::SetUp();
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
    foundation::ZSETAPPDATA("DIR_Usuarios", (dir.path() / "Usuarios").string() + "/");
    ui::installUserRights(std::make_shared<Supervisor>());
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
  }
  void TearDown() override {
    ui::installUserRights(nullptr);
    CreditNoteTest::TearDown();
  }

  // A page on its own, its boxes recorded.
  std::unique_ptr<TNotaCredito> page() {
    auto p = std::make_unique<TNotaCredito>(source);
    p->OnAviso = [this](const std::string& text) { avisos.push_back(text); };
    p->OnPregunta = [](const std::string&) { return true; };
    p->CreateForm(true);
    return p;
  }

  printing::FormatFolders formats;
  std::vector<std::string> avisos;
};

// The save button follows the page: a checked invoice, the kind's amount, a total above 0.
TEST_F(CreditNoteWindows, TheSaveButtonFollowsThePage) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  auto p = page();
  struct Step {
    const char* name;
    std::function<void()> act;
    bool enabled;
  };
  const std::vector<Step> steps = {
      {"a new page", [] {}, false},
      {"an invoice that does not exist", [&] { p->DocumentoTecleado("A999999"); }, false},
      {"the invoice picked: its 5 units returned", [&] { p->DocumentoTecleado("A" + folio); }, true},
      {"percentage kind, no percentage yet", [&] { p->oPorcentaje->setChecked(true); }, false},
      {"10 %",
       [&] {
         p->oDescuento->SetNumber(dec("10"));
         p->DescuentoChange();
       },
       true},
      {"amount kind, no amount yet", [&] { p->oMonto->setChecked(true); }, false},
      {"an amount above the invoice",
       [&] {
         p->oImporte->SetNumber(dec("600"));
         p->ImporteExit();
       },
       false},
      {"an amount of 50",
       [&] {
         p->oImporte->SetNumber(dec("50"));
         p->ImporteExit();
       },
       true},
      {"a save under way",
       [&] {
         p->lGrabando = true;
         p->BtnGrabarCheckState();
       },
       false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_EQ(p->oBtnGrabar->isEnabled(), s.enabled);
  }
  EXPECT_EQ(avisos, (std::vector<std::string>{"No existe la factura A999999.", kMontoMaximo}));
}

// An invoice older than the days allowed needs a supervisor's authorisation (right 269).
TEST_F(CreditNoteWindows, AnOldInvoiceNeedsASupervisor) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  foundation::ZSETAPPDATA("CONFIG_NCreditoAplica", core::Value(30));
  foundation::ZSETAPPDATA("dFechadeTrabajo", core::Value(core::Date(2026, 7, 15)));
  auto p = page();
  std::vector<int> asked;
  EXPECT_FALSE(p->DocumentoTecleado(folio)) << "nobody to authorise";
  p->OnAutoriza = [&](int right, const std::string&) {
    asked.push_back(right);
    return asked.size() > 1;
  };
  EXPECT_FALSE(p->DocumentoTecleado(folio)) << "refused";
  EXPECT_TRUE(p->DocumentoTecleado(folio)) << "authorised";
  EXPECT_EQ(asked, (std::vector<int>{kDerechoNotaFueraDePlazo, kDerechoNotaFueraDePlazo}));
  foundation::ZSETAPPDATA("CONFIG_NCreditoAplica", core::Value(0));
  auto q = page();
  EXPECT_TRUE(q->DocumentoTecleado(folio)) << "no limit, no question";
}

// A credit invoice its note settled is refused while that note is not stamped; once it is, the page
// takes the invoice for a note that substitutes it: nothing is left to return until "C.F.D.i." names
// that note, which gives back its 5 units, and the substitute is saved.
TEST_F(CreditNoteWindows, ASettledInvoiceTakesTheSubstituteOfItsStampedNote) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  CreditNoteDraft primera = draftFor(folio, NoteKind::Devolucion);
  ASSERT_EQ(primera.model.setCantidad(0, dec("5")), "");
  const SavedNote n1 = notes->save(primera);
  EXPECT_FALSE(page()->DocumentoTecleado("A" + folio));
  EXPECT_EQ(avisos, (std::vector<std::string>{kSaldado}));

  const std::string uuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C";
  {
    auto c = open("CFDDocs");
    c->OrdSetFocus("NCredito", {}, false);
    ASSERT_TRUE(c->Seek(core::Value(padded(*c, "SERIE", "A") + padded(*c, "FOLIO", n1.folio))));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", uuid);
    ASSERT_TRUE(c->Update(true));
  }
  auto p = page();
  ASSERT_TRUE(p->DocumentoTecleado("A" + folio)) << ::testing::PrintToString(avisos);
  EXPECT_TRUE(p->oModelo.lines().empty());
  EXPECT_FALSE(p->oBtnGrabar->isEnabled());
  QTimer::singleShot(0, [] {
    if (auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget())) picker->accept();
  });
  p->EligeSustituida();
  EXPECT_EQ(p->cSustituye, uuid);
  ASSERT_EQ(p->oModelo.lines().size(), 1u);
  EXPECT_EQ(p->oModelo.lines().front().cantidad, dec("5"));
  EXPECT_TRUE(p->oBtnGrabar->isEnabled());
  // A saved page closes itself and is deleted later.
  TNotaCredito* grabada = p.release();
  grabada->BtnGrabarClick();
  EXPECT_TRUE(grabada->lGrabado) << ::testing::PrintToString(avisos);
  EXPECT_EQ(notes->invoice("A", folio).notes.size(), 2u);
}

// "Nuevo" on the register, the invoice typed, 2 of its 5 units returned in the grid, "Grabar": the note
// is saved, the register stands on it with its lines and prints it once.
TEST_F(CreditNoteWindows, ANoteTypedOnThePageIsSavedAndPrintedByTheRegister) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  auto paper = std::make_shared<invoices::testing::PaperlessPrinter>(formats);
  auto w = std::make_unique<tNotasCredito>(source);
  w->oPrinter = paper;
  w->New(nullptr);
  w->resize(1280, 720);
  w->show();
  QApplication::processEvents();
  w->DocNew();
  auto* p = qobject_cast<TNotaCredito*>(w->oPagina.data());
  ASSERT_NE(p, nullptr);
  p->OnAviso = [this](const std::string& text) { avisos.push_back(text); };
  EXPECT_EQ(p->oFolio->text().toStdString(), "000001");
  ASSERT_TRUE(p->DocumentoTecleado(folio));
  ASSERT_EQ(p->oModelo.lines().size(), 1u);
  p->oBrwPartidas->SetValue(2, core::Value(dec("7")), 1);
  p->CantidadChange(1);
  EXPECT_EQ(avisos.back(), "La Cantidad del Artículo ha sido Sobrepasada.\r\nDisponibles: 5");
  p->oBrwPartidas->SetValue(2, core::Value(dec("2")), 1);
  p->CantidadChange(1);
  EXPECT_EQ(p->oTotal->text().toStdString(), "232.00");
  ASSERT_TRUE(p->oBtnGrabar->isEnabled());
  {
    // Nobody answers a box here: each is answered and kept, so a failed print fails the test.
    auto boxes = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
      return foundation::MsgAnswer{1, {}};
    });
    p->BtnGrabarClick();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.asked().empty()) << boxes.asked().front().text;
  }

  EXPECT_EQ(count("NotaCred"), 1u);
  EXPECT_EQ(w->GetDataRow(), "A000001");
  ASSERT_EQ(w->oBrwPartidas->Array().asArray().size(), 1u);
  // Printed once, on paper or in the preview, after its PDF (on unless turned off): an unstamped note
  // prints with the shipped format, marked as without its stamp.
  EXPECT_EQ(paper->outputs.size(), 2u) << "the PDF and one print";
  EXPECT_EQ(paper->outputs.front(), printing::DocumentOutput::Pdf);
  EXPECT_EQ(customerSaldo("00010"), dec("348"));
  // The action log names the note and who saved it.
  bool logged = false;
  for (const auto& f : std::filesystem::directory_iterator(dir.path() / "Usuarios" / "Bitacoras"))
    logged = logged || (f.path().filename().string().rfind("ANA(", 0) == 0 &&
                        noravik::testing::readFile(f.path()).find("Nota de Crédito A 000001 00010 232") !=
                            std::string::npos);
  EXPECT_TRUE(logged);
  EXPECT_TRUE(w->PreSeek(QStringLiteral("1")));

  // The list's menu: the XML tools only for a CFDI note (electronic invoicing is off here) and the SAT's
  // status only for a stamped one.
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_TRUE(menu);
  std::map<std::string, bool> items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items[a->text().toStdString()] = a->isEnabled();
  EXPECT_TRUE(items.at("Más Datos.."));
  EXPECT_EQ(items.at("Asignar XML"), false);
  EXPECT_EQ(items.at("Corregir XML"), false);
  EXPECT_EQ(items.at("Estatus en el SAT"), false);

  // "Consultar" shows the stored note read-only.
  w->DocQuery();
  auto* q = qobject_cast<TNotaCredito*>(w->oPagina.data());
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->lConsulta);
  EXPECT_FALSE(q->oBtnGrabar->isVisible());
  EXPECT_FALSE(q->oCancelado->isVisible());
  EXPECT_EQ(q->oTotal->text().toStdString(), "232.00");
  ASSERT_EQ(q->oBrwPartidas->Array().asArray().size(), 1u);
  EXPECT_EQ(q->oBrwPartidas->GetValue(2, 1).asNumber(), dec("2"));
  EXPECT_TRUE(q->Close()) << "a query closes without asking";
}

// "Más Datos" lists the mails of this note only (not those of another note or of the invoice of the
// same folio), and its cancellation once it is cancelled. NORAVIK_SHOTS_DIR keeps a picture of it.
TEST_F(CreditNoteWindows, MoreDataListsOnlyThisNotesMails) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  for (int i = 0; i < 2; ++i) {
    CreditNoteDraft d = draftFor(folio, NoteKind::Devolucion);
    d.model.setCantidad(0, dec("1"));
    notes->save(d);
  }
  const auto mail = [&](const char* serie, const char* folioMail, const char* address) {
    add("CFDMail", {{"SERIE", serie},
                    {"FOLIO", folioMail},
                    {"FECHA", core::Date(2026, 6, 15)},
                    {"HORA", "10:15:00"},
                    {"CORREO", address},
                    {"USUARIO", "ANA"}});
  };
  mail("A", "000001", "compras@cliente.mx");
  mail("A", "000001", "pagos@cliente.mx");
  mail("A", "000002", "otra@cliente.mx");
  mail("A", folio.c_str(), "factura@cliente.mx");

  TNotaCredMasDatos dialog(source, "A", "000001");
  dialog.CreateForm();
  const core::Array& rows = dialog.oBrwRelacionados->Array().asArray();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].asArray()[1].asText(), "compras@cliente.mx");
  EXPECT_EQ(rows[1].asArray()[1].asText(), "pagos@cliente.mx");
  EXPECT_EQ(dialog.oBanda->text().toStdString(), "Folio: A000001\r\nCliente: CLIENTE 00010");
  EXPECT_FALSE(dialog.oPagCancelacion->isEnabled());
  EXPECT_TRUE(dialog.oCxC->isEnabled()) << "the invoice was sold on credit";
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    dialog.resize(760, 420);
    dialog.show();
    QApplication::processEvents();
    dialog.grab().save(
        QString::fromStdString((std::filesystem::path(shots) / "nota_credito_mas.png").string()));
  }
}

}  // namespace
}  // namespace noravik::credit_notes::testing
