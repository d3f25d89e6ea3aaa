// Credit notes and payment receipts typed as a clerk types them, in the registers the program opens
// from its menu: a return whose quantities are lowered and whose lines are taken out in the grid, with
// the payment form of the refund chosen; a new receipt's customer from the pick-list by its button, F2
// or F3, and its related receipt chosen among the customer's stamped receipts, never typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cfdi_services/registro_cfdi.h"
#include "credit_notes/credit_note_store.h"
#include "credit_notes/nota_credito_page.h"
#include "credit_notes/notas_credito_register.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "invoice_save_fixture.h"
#include "invoices/invoice_store.h"
#include "payments/multi_pagos_page.h"
#include "payments/pagos_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/zformquery.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;
using testing::ModalCatcher;

std::shared_ptr<data::TDataSource> dataSource() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

void addCustomer(const std::string& clave, const std::string& nombre) {
  auto c = data::ZDBUSE("Clientes", true, dataSource());
  c->AddNew();
  c->FieldPut("CLAVE", clave);
  c->FieldPut("NOMBRE", nombre);
  c->FieldPut("RFC", "XAXX010101000");
  c->FieldPut("STATUS", "A");
  c->FieldPut("CREDITO", true);
  c->Update(true);
}

// The register the main window opens from `item`.
template <class Register>
Register* openRegister(shell::KvoPrincipal& window, const QString& item) {
  QAction* a = window.findItem(item);
  if (!a || !a->isEnabled()) return nullptr;
  a->trigger();
  QApplication::processEvents();
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    if (auto* r = qobject_cast<Register*>(sub->widget())) return r;
  ADD_FAILURE() << window.oMdi->subWindowList().size() << " windows open";
  return nullptr;
}

// NORAVIK_SHOTS_DIR keeps a picture of the main window as the clerk sees it.
void shot(QWidget& window, const std::string& name) {
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    QApplication::processEvents();
    window.grab().save(QString::fromStdString((std::filesystem::path(shots) / (name + ".png")).string()));
  }
}

// The page's tab captioned `caption` brought to the front (for the pictures).
void showTab(QWidget& page, const QString& caption) {
  for (QTabWidget* tabs : page.findChildren<QTabWidget*>())
    for (int i = 0; i < tabs->count(); ++i)
      if (tabs->tabText(i) == caption) tabs->setCurrentIndex(i);
}

// Types `keys` into the grid's cell (1-based row, 0-based column) and leaves it with Enter.
void typeInCell(ui::TArrayBrowse& grid, int row, int column, const char* keys) {
  grid.setFocus();
  grid.setCurrentIndex(grid.model()->index(row - 1, column));
  QTest::keyClicks(&grid, QString::fromLatin1(keys));
  QWidget* editor = grid.CurrentEditor();
  ASSERT_NE(editor, nullptr) << "the cell does not take what is typed";
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

// A clerk who may credit (level 3, right 117) logged in on the main window, every box answered Yes and
// kept, and the notes register opened from the menu for a new note.
struct NoteEntry {
  explicit NoteEntry(InstalledProgram& program)
      : ingreso((program.logIn("CAJA", 3, {117}), program.lastLogIn.ok)),
        answers(foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
          boxes.push_back(r.title + ": " + r.text);
          return foundation::MsgAnswer{1, {}};
        })),
        window(program.registry, *program.session) {
    window.resize(1366, 768);
    window.show();
  }
  // "Nuevo" of the register the menu opens: its page; nothing (the failure added) when either fails.
  credit_notes::TNotaCredito* nueva() {
    w = openRegister<credit_notes::tNotasCredito>(window, QStringLiteral("Notas de Crédito"));
    if (!w || !w->oOptionList1->Click(QStringLiteral("Nuevo"))) return nullptr;
    return qobject_cast<credit_notes::TNotaCredito*>(w->oPagina.data());
  }

  bool ingreso;
  std::vector<std::string> boxes;
  foundation::ScopedMsgAnswers answers;
  shell::KvoPrincipal window;
  credit_notes::tNotasCredito* w = nullptr;
};

TEST(CreditNoteEntry, AReturnIsTypedInTheGridAndTheRefundCarriesTheFormChosen) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  addCustomer("00010", "CLIENTE A CREDITO");
  // A credit invoice of two lines whose payment form was left to be defined (paid in instalments).
  invoices::InvoiceDraft draft = invoices::testing::makeDraft(
      "00010", 'R', {{"01010101", "5", "100", "Servicio A"}, {"01010102", "2", "50", "Servicio B"}});
  draft.pago.concepto = "99 Por definir";
  const invoices::SavedInvoice invoice =
      invoices::InvoiceStore(dataSource(), invoices::testing::storeOptions()).save(draft);

  NoteEntry entry(program);
  ASSERT_TRUE(entry.ingreso) << program.lastLogIn.message;
  auto& [ingreso, boxes, answers, window, w] = entry;
  credit_notes::TNotaCredito* p = entry.nueva();
  ASSERT_NE(p, nullptr);

  // The invoice typed in the document field.
  p->oDocumento->setFocus();
  QTest::keyClicks(p->oDocumento, QString::fromStdString(invoice.serie + invoice.folio));
  QTest::keyClick(p->oDocumento, Qt::Key_Return);
  ASSERT_EQ(p->oModelo.lines().size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(p->oTotal->text().toStdString(), "696.00");

  // 2 of the 5 units of the first line returned; the second line taken out with Delete.
  typeInCell(*p->oBrwPartidas, 1, 1, "2");
  EXPECT_EQ(p->oModelo.lines()[0].cantidad, core::Decimal(2));
  p->oBrwPartidas->setCurrentIndex(p->oBrwPartidas->model()->index(1, 1));
  QTest::keyClick(p->oBrwPartidas, Qt::Key_Delete);
  QApplication::processEvents();
  ASSERT_EQ(p->oModelo.lines().size(), 1u);
  EXPECT_EQ(p->oSubtotal->text().toStdString(), "200.00");
  EXPECT_EQ(p->oTotal->text().toStdString(), "232.00") << "taxes follow the lines";

  // The refund's form: not the invoice's "99"; the clerk picks a transfer.
  auto* forma = p->findChild<QComboBox*>(QStringLiteral("formaPago"));
  ASSERT_NE(forma, nullptr);
  EXPECT_TRUE(forma->currentText().startsWith(QStringLiteral("15"))) << forma->currentText().toStdString();
  bool offers99 = false;
  for (int i = 0; i < forma->count(); ++i) offers99 |= forma->itemText(i).startsWith(QStringLiteral("99"));
  EXPECT_FALSE(offers99);
  forma->setCurrentIndex(forma->findText(QStringLiteral("03"), Qt::MatchStartsWith));
  ASSERT_GE(forma->currentIndex(), 0);

  ASSERT_TRUE(p->oBtnGrabar->isEnabled());
  shot(window, "nota_devolucion");
  showTab(*p, QStringLiteral("Relación CFDi"));
  shot(window, "nota_forma_pago");
  {
    ModalCatcher modal;  // the register's print preview after the save
    QTest::keyClick(p, Qt::Key_F12);
    QApplication::processEvents();
  }
  const auto source = dataSource();
  auto caja = data::ZDBUSE("CajaPago", true, source);
  std::string concepto;
  for (caja->GoTop(); !caja->Eof(); caja->Skip())
    if (data::textField(*caja, "TIPODOC") == "R") concepto = data::textField(*caja, "CONCEPTO");
  EXPECT_EQ(concepto.substr(0, 2), "03") << ::testing::PrintToString(boxes);
  auto cfd = data::ZDBUSE("CFDDocs", true, source);
  std::vector<std::string> metodos;
  for (cfd->GoTop(); !cfd->Eof(); cfd->Skip()) metodos.push_back(data::textField(*cfd, "METODOPAGO"));
  EXPECT_EQ(metodos, (std::vector<std::string>{"PPD", "PUE"})) << "the invoice's, the note's";
  auto partidas = data::ZDBUSE("NCredPar", true, source);
  std::vector<std::string> lines;
  for (partidas->GoTop(); !partidas->Eof(); partidas->Skip())
    lines.push_back(data::textField(*partidas, "CODIGO") + " x " +
                    foundation::ZNUM2SRT(data::numberField(*partidas, "CANTIDAD"), "999.99"));
  EXPECT_EQ(lines, (std::vector<std::string>{"01010101 x 2.00"}));
  // The stored note shows the form it was refunded with.
  w->DocQuery();
  auto* stored = qobject_cast<credit_notes::TNotaCredito*>(w->oPagina.data());
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->oFormaPago->currentText().startsWith(QStringLiteral("03")))
      << stored->oFormaPago->currentText().toStdString();
  window.oMdi->closeAllSubWindows();
}

// A note made to substitute a stamped note of the customer: "C.F.D.i." of "Relación CFDi" lists the
// customer's stamped notes (each marked with its status), and the one picked is related "04" in the saved note's CFDI row,
// so that the earlier note can be cancelled with motive "01" naming this one.
TEST(CreditNoteEntry, TheRelationsCfdiButtonMakesTheNoteTheSubstituteOfAStampedNote) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  addCustomer("00010", "CLIENTE A CREDITO");
  invoices::InvoiceDraft draft =
      invoices::testing::makeDraft("00010", 'R', {{"01010101", "5", "100", "Servicio A"}});
  const invoices::SavedInvoice invoice =
      invoices::InvoiceStore(dataSource(), invoices::testing::storeOptions()).save(draft);
  // The note to substitute, saved and stamped (its CFDI row holds its UUID).
  const std::string uuid = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11";
  {
    credit_notes::CreditNoteStore store(dataSource());
    credit_notes::CreditNoteDraft d;
    d.model = credit_notes::CreditNoteModel(store.invoice(invoice.serie, invoice.folio),
                                            credit_notes::NoteKind::Devolucion);
    d.cliente = "00010";
    d.cfdi.usoCfdi = "G02: Devoluciones, descuentos o bonificaciones";
    ASSERT_EQ(d.model.setCantidad(0, core::Decimal(1)), "");
    const credit_notes::SavedNote first = store.save(d);
    auto c = data::ZDBUSE("CFDDocs", true, dataSource());
    for (c->GoTop(); !c->Eof() && data::textField(*c, "COMPROBANT") != "E";) c->Skip();
    ASSERT_FALSE(c->Eof()) << "the note's CFDI row " << first.serie << first.folio;
    ASSERT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", uuid);
    ASSERT_TRUE(c->Update(true));
  }

  NoteEntry entry(program);
  ASSERT_TRUE(entry.ingreso) << program.lastLogIn.message;
  auto& [ingreso, boxes, answers, window, w] = entry;
  credit_notes::TNotaCredito* p = entry.nueva();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->oBtnSustituye->isEnabled()) << "no invoice, no customer yet";
  p->oDocumento->setFocus();
  QTest::keyClicks(p->oDocumento, QString::fromStdString(invoice.serie + invoice.folio));
  QTest::keyClick(p->oDocumento, Qt::Key_Return);
  ASSERT_EQ(p->oModelo.lines().size(), 1u) << ::testing::PrintToString(boxes);
  typeInCell(*p->oBrwPartidas, 1, 1, "1");
  EXPECT_EQ(p->oTipoRelacion->text().toStdString(), "01") << "the note relates its invoice";

  // "C.F.D.i.": the picker lists the customer's stamped note; the clerk takes it.
  showTab(*p, QStringLiteral("Relación CFDi"));
  ASSERT_TRUE(p->oBtnSustituye->isEnabled());
  QStringList listed;
  QTimer::singleShot(0, [&listed, &window] {
    auto* picker = qobject_cast<documents::TEligeSustituto*>(QApplication::activeModalWidget());
    if (!picker) return;
    for (int r = 0; r < picker->oLista->rowCount(); ++r)
      listed << picker->oLista->item(r, 4)->text() + QLatin1Char(' ') + picker->oLista->item(r, 5)->text();
    shot(window, "nota_sustituye");
    picker->oLista->selectRow(0);
    picker->accept();
  });
  p->oBtnSustituye->click();
  EXPECT_EQ(listed, QStringList{QString::fromStdString(uuid) + QStringLiteral(" Vigente")});
  EXPECT_EQ(p->oTipoRelacion->text().toStdString(), "04");
  EXPECT_EQ(p->oFolioFiscal->text().toStdString(), uuid);
  shot(window, "nota_relacion_04");
  {
    ModalCatcher modal;  // the register's print preview after the save
    QTest::keyClick(p, Qt::Key_F12);
    QApplication::processEvents();
  }
  auto cfd = data::ZDBUSE("CFDDocs", true, dataSource());
  std::vector<std::string> relations;
  for (cfd->GoTop(); !cfd->Eof(); cfd->Skip())
    if (data::textField(*cfd, "COMPROBANT") == "E")
      relations.push_back(data::textField(*cfd, "FOLFISTREL").substr(0, 2) + ":" +
                          data::textField(*cfd, "FOLFISREL"));
  ASSERT_EQ(relations.size(), 2u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(relations[1], "04:" + uuid) << "the new note substitutes the stamped one";
  window.oMdi->closeAllSubWindows();
}

// A receipt stored with the CFDI row `uuid` gives it (empty: never stamped).
void addReceipt(const std::string& folio, const std::string& cliente, const std::string& uuid,
                const std::string& status = "A") {
  auto h = data::ZDBUSE("FacPagos", true, dataSource());
  h->AddNew();
  h->FieldPut("SERIE", "P");
  h->FieldPut("FOLIO", folio);
  h->FieldPut("CLIENTE", cliente);
  h->FieldPut("FECHA",
              core::Value(foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today())));
  h->FieldPut("STATUS", status);
  h->Update(true);
  auto c = data::ZDBUSE("CFDDocs", true, dataSource());
  cfdi_services::CfdiRowData row;
  row.serie = "P";
  row.folio = folio;
  row.cDoctoCFD = "P";
  row.cComprobante = "P";
  cfdi_services::GRABANUEVODOCTO(*c, row);
  c->Edit();
  c->FieldPut("FOLFISCAL", uuid);
  c->Update(true);
}

TEST(PaymentReceiptEntry, TheCustomerComesFromItsPickListAndTheRelatedReceiptFromTheStampedOnes) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  addCustomer("00010", "CLIENTE CON RECIBOS");
  addCustomer("00020", "OTRO CLIENTE");
  const std::string stamped = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  addReceipt("000001", "00010", stamped);
  addReceipt("000002", "00010", "");
  addReceipt("000003", "00020", "0E3F7E2A-1111-4222-8333-444455556666");
  const std::string cancelled = "7A1C0D3E-2222-4333-8444-555566667777";
  addReceipt("000004", "00010", cancelled, "C");
  program.logIn("CAJA", 3, {144});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  std::vector<foundation::MsgRequest> lists;
  auto answers = foundation::ScopedMsgAnswers::answering([&lists](const foundation::MsgRequest& r) {
    if (r.kind == foundation::MsgKind::Array) lists.push_back(r);
    return foundation::MsgAnswer{1, {}};
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  window.resize(1366, 768);
  window.show();
  auto* w = openRegister<payments::TPagosCFDi>(window, QStringLiteral("Pagos"));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->oOptionList1->Click(QStringLiteral("Nuevo")));
  auto* p = qobject_cast<payments::TMultiPagos*>(w->oPagina.data());
  ASSERT_NE(p, nullptr);

  // The pick-list answers the key it stands on: chosen with Enter in its grid.
  int pickLists = 0;
  std::string wanted;
  QTimer pick;
  pick.setInterval(5);
  QObject::connect(&pick, &QTimer::timeout, [&] {
    auto* list = qobject_cast<ui::zFormQuery*>(QApplication::activeModalWidget());
    if (!list) return;
    ++pickLists;
    list->oDBBrowse1->Seek(QString::fromStdString(wanted));
    QTest::keyClick(list->oDBBrowse1, Qt::Key_Return);
  });
  pick.start();
  struct Way {
    const char* name;
    std::function<void()> open;
    const char* key;
  };
  const std::vector<Way> ways = {
      {"F2", [&] { QTest::keyClick(p->oCliente, Qt::Key_F2); }, "00020"},
      {"F3", [&] { QTest::keyClick(p->oCliente, Qt::Key_F3); }, "00010"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const int before = pickLists;
    wanted = way.key;
    p->oCliente->setFocus();
    way.open();
    QApplication::processEvents();
    EXPECT_EQ(pickLists, before + 1);
    EXPECT_EQ(p->oModelo.cliente, way.key);
    EXPECT_EQ(p->oCliente->text().toStdString(), way.key);
  }
  pick.stop();

  // The related receipt: never typed; picked for the relation type of the SAT's catalog.
  EXPECT_TRUE(p->oUuidRelacionado->isReadOnly());
  auto* tipo = p->findChild<QComboBox*>(QStringLiteral("tipoRelacion"));
  ASSERT_NE(tipo, nullptr);
  const int sustitucion = tipo->findText(QStringLiteral("04"), Qt::MatchStartsWith);
  ASSERT_GE(sustitucion, 0);
  tipo->setCurrentIndex(sustitucion);
  QPushButton* cfdi = nullptr;
  for (QPushButton* b : p->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("C.F.D.i.")) cfdi = b;
  ASSERT_NE(cfdi, nullptr);
  ASSERT_TRUE(cfdi->isEnabled());
  cfdi->click();
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_TRUE(lists[0].value.isArray());
  // Only the customer's stamped receipts: the cancelled one first, each marked.
  std::vector<std::string> listed;
  for (const core::Value& row : lists[0].value.asArray())
    listed.push_back(row.asArray()[0].asText() + " " + row.asArray()[3].asText() + " " + row.asArray()[4].asText());
  EXPECT_EQ(listed, (std::vector<std::string>{"P000004 Cancelado " + cancelled, "P000001 Vigente " + stamped}));
  EXPECT_EQ(p->oUuidRelacionado->text().toStdString(), cancelled);
  showTab(*p, QStringLiteral("CFDi Relacionados"));
  shot(window, "recibo_relacionado");
  // No relation type, no related receipt.
  tipo->setCurrentIndex(0);
  EXPECT_TRUE(p->oUuidRelacionado->text().isEmpty());
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
