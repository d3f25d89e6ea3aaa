// The invoice's line grid typed as the clerk types it: each cell is started by a key, typed and left
// by a key or a click, and what the line stores is what was typed, whichever way the cell was left.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "foundation/logs/message_hook.h"
#include "gui_app.h"
#include "invoice_editor_fixture.h"
#include "invoices/factura_page.h"

namespace noravik::invoices {
namespace {

using core::Value;
using sales::SalesLine;
using testing::dec;

// Qt's complaints about editors the view no longer has (a grid reset under an open editor).
std::vector<std::string>& editorWarnings() {
  static std::vector<std::string> warnings;
  return warnings;
}

void keepEditorWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (text.contains(QStringLiteral("Editor"), Qt::CaseInsensitive))
    editorWarnings().push_back(text.toStdString());
}

class FacturaLinesKeysTest : public testing::InvoiceEditorTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    InvoiceEditorTest::SetUp();
    electronicInvoiceSettings();
    addCliente({.clave = "00012"});
    foundation::setMessageHook(
        [this](std::string_view, std::string_view text) { messages.push_back(std::string(text)); });
    editorWarnings().clear();
    previousHandler = qInstallMessageHandler(keepEditorWarnings);
  }
  void TearDown() override {
    qInstallMessageHandler(previousHandler);
    foundation::setMessageHook({});
    delete page.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InvoiceEditorTest::TearDown();
  }

  void openPage() {
    delete page.data();
    page = new TFactura({clientes, facturas, cfdDocs, nullptr}, InvoiceMode::Nueva);
    page->OnFolio = [] { return FolioMostrado{"A", "000042", true}; };
    page->OnGrabar = [this](InvoiceDraft& d) {
      saved.push_back(d);
      return SavedInvoice{"A", "000042", 7, d.fecha};
    };
    page->CreateForm(true);
    page->resize(1100, 760);
    page->show();
    QApplication::setActiveWindow(page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    page->oCliente->setFocus();
    QTest::keyClicks(page->oCliente, QStringLiteral("12"));
    QTest::keyClick(page->oCliente, Qt::Key_Return);
    // Enter on the empty grid gives the first line.
    page->oBrwPartidas->setFocus();
    QTest::keyClick(page->oBrwPartidas, Qt::Key_Return);
    ASSERT_EQ(page->doc().aPartidas.size(), 1u);
  }

  int column(int element) const {
    const auto& columns = page->oBrwPartidas->Columns();
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].nIndex == element) return static_cast<int>(c);
    return -1;
  }
  QModelIndex cell(int element) const { return page->oBrwPartidas->model()->index(0, column(element)); }
  // Goes to the cell (closing an editor nobody typed in) and types into it: the first character
  // starts the edit in place of the cell's text.
  void typeInto(int element, const QString& text) {
    ui::TArrayBrowse& grid = *page->oBrwPartidas;
    if (QWidget* open = grid.CurrentEditor()) QTest::keyClick(open, Qt::Key_Escape);
    grid.setFocus();
    grid.setCurrentIndex(cell(element));
    QTest::keyClicks(&grid, text.left(1));
    QWidget* editor = grid.CurrentEditor();
    ASSERT_TRUE(editor) << element;
    QTest::keyClicks(editor, text.mid(1));
  }

  QPointer<TFactura> page;
  std::vector<std::string> messages;
  std::vector<InvoiceDraft> saved;
  QtMessageHandler previousHandler = nullptr;
};

TEST_F(FacturaLinesKeysTest, WhatIsTypedInACellIsWhatTheLineStoresHoweverTheCellIsLeft) {
  struct Case {
    const char* name;
    std::function<void(QWidget* editor)> leave;
    bool kept = true;  // Esc gives the cell back its value
  };
  const auto key = [](Qt::Key k) { return [k](QWidget* editor) { QTest::keyClick(editor, k); }; };
  const Case cases[] = {
      {"Tab", key(Qt::Key_Tab)},
      {"Shift+Tab", [](QWidget* editor) { QTest::keyClick(editor, Qt::Key_Tab, Qt::ShiftModifier); }},
      {"Enter", key(Qt::Key_Return)},
      {"Down", key(Qt::Key_Down)},
      {"Up", key(Qt::Key_Up)},
      {"a click on another cell of the grid",
       [this](QWidget*) {
         ui::TArrayBrowse& grid = *page->oBrwPartidas;
         QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                           grid.visualRect(cell(SalesLine::kImporte)).center());
       }},
      {"a click on another control", [this](QWidget*) { QTest::mouseClick(page->oCuenta, Qt::LeftButton); }},
      {"Esc", key(Qt::Key_Escape), false},
  };
  const struct {
    int element;
    QString typed;
  } cells[] = {{SalesLine::kCodigo, QStringLiteral("84111506")},
               {SalesLine::kCantidad, QStringLiteral("3")},
               {SalesLine::kDescripcion, QStringLiteral("ASESORIA FISCAL")},
               {SalesLine::kPrecioNeto, QStringLiteral("250")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openPage();
    const SalesLine before = page->doc().aPartidas[0];
    for (const auto& typed : cells) {
      typeInto(typed.element, typed.typed);
      if (HasFatalFailure()) return;
      c.leave(page->oBrwPartidas->CurrentEditor());
      // The event loop runs between two things the user does (Enter commits from it).
      QApplication::processEvents();
    }
    QApplication::processEvents();
    const SalesLine& l = page->doc().aPartidas[0];
    EXPECT_EQ(l.codigo, c.kept ? "84111506" : before.codigo);
    EXPECT_EQ(l.cantidad, c.kept ? dec("3") : before.cantidad);
    EXPECT_EQ(l.descripcion, c.kept ? "ASESORIA FISCAL" : before.descripcion);
    EXPECT_EQ(l.precioNeto, c.kept ? dec("250") : before.precioNeto);
    // The grid shows the line, and the totals count it.
    EXPECT_EQ(page->oBrwPartidas->GetValue(column(SalesLine::kCantidad) + 1, 1), Value(l.cantidad));
    EXPECT_EQ(page->doc().totals.subtotal, c.kept ? dec("750") : before.cantidad * before.precioNeto);
    EXPECT_EQ(page->oBtnGrabar->isEnabled(), c.kept);
  }
  EXPECT_EQ(editorWarnings(), std::vector<std::string>{});
}

TEST_F(FacturaLinesKeysTest, F12InAnOpenCellSavesWhatWasTypedAndALineWithoutKeyQuantityOrPriceIsRefused) {
  openPage();
  // Each cell is left by F12: the cell goes into the line; the save waits for a total.
  const struct {
    int element;
    QString typed;
  } steps[] = {{SalesLine::kCodigo, QStringLiteral("84111506")},
               {SalesLine::kDescripcion, QStringLiteral("ASESORIA")},
               {SalesLine::kCantidad, QStringLiteral("2")},
               {SalesLine::kPrecioNeto, QStringLiteral("99.5")}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.typed.toStdString());
    typeInto(s.element, s.typed);
    if (HasFatalFailure()) return;
    QTest::keyClick(page->oBrwPartidas->CurrentEditor(), Qt::Key_F12);
    if (page) {
      EXPECT_EQ(page->oBrwPartidas->GetValue(column(s.element) + 1, 1).toDisplay(),
                Value(page->doc().aPartidas[0].get(s.element)).toDisplay());
      EXPECT_FALSE(page->oBrwPartidas->Editing());
    }
  }
  ASSERT_EQ(saved.size(), 1u) << (messages.empty() ? "" : messages.front());
  const SalesLine& l = saved.front().doc.aPartidas.at(0);
  EXPECT_EQ(l.codigo, "84111506");
  EXPECT_EQ(l.descripcion, "ASESORIA");
  EXPECT_EQ(l.cantidad, dec("2"));
  EXPECT_EQ(l.precioNeto, dec("99.5"));

  // A line without its key, quantity or price is named, and nothing is saved.
  const struct {
    std::function<void(SalesLine&)> empty;
    const char* refusal;
  } lacking[] = {
      {[](SalesLine& l) { l.codigo.clear(); },
       "La Partida 2 no tiene Clave de Producto o Servicio.\r\nVerifique y reintente."},
      {[](SalesLine& l) { l.cantidad = dec("0"); },
       "La Partida 2 no tiene Cantidad.\r\nVerifique y reintente."},
      {[](SalesLine& l) { l.precio = l.precioNeto = dec("0"); },
       "La Partida 2 no tiene Precio.\r\nVerifique y reintente."},
  };
  for (const auto& c : lacking) {
    SCOPED_TRACE(c.refusal);
    saved.clear();
    messages.clear();
    openPage();
    for (int row = 1; row <= 2; ++row) {
      if (row == 2) ASSERT_TRUE(page->BrwPartidasPastEof());
      ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCodigo, Value(std::string("84111506"))));
      ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(dec("10"))));
    }
    c.empty(page->doc().aPartidas.at(1));
    page->editor.recalculate();
    page->RefreshStates();
    QTest::keyClick(page->oCliente, Qt::Key_F12);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(messages, std::vector<std::string>{c.refusal});
  }
  EXPECT_EQ(editorWarnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace noravik::invoices
