/*
 * Sets up and runs the lines grid of the invoice page. adaptLineGrid renames the code and unit
 * columns for CFDI and hooks their F3 buttons to the SAT catalog pickers. It also sets column
 * editability from settings, adds a hidden student column and sends every cell edit through
 * PartidaPostEdit. PartidaPostEdit checks product and unit keys before passing the value to the
 * base zDoctoVenta handler. BrwPartidasPastEof appends a line filled with default keys and the
 * current tax and retention rates. keyPressEvent and gridKey map F12, F9, F3, Insert, Down, Enter
 * and Delete on the page and its grids.
 */
#include <QKeyEvent>

#include "catalogs/catalogo_sat.h"
#include "data/catsat_readers.h"
#include "documents/document_checks.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"

// The invoice page's lines grid: its columns, the new line, the cell rules with the SAT keys and their
// pick windows, the student of a line, and the keys of the page's grids.

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using foundation::appdataGet;
using sales::SalesLine;
using namespace factura_parts;

// The invoice's line grid: SAT keys, the student and the comment columns.
void TFactura::adaptLineGrid() {
  auto& columns = oBrwPartidas->Columns();
  const bool cfdi = SubtipoContexto::fromAppData(false).cfdi;
  for (auto& c : columns) {
    if (c.nIndex == SalesLine::kCodigo && cfdi) {
      c.cHeader = QStringLiteral("Cve.Prod/Ser");
      // Runs the picker, then returns the current line's code so the grid shows the chosen key.
      // With no current line it returns the value it was given.
      c.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
        FactLibreCveProdSer();
        return doc().nLinea > 0 ? Value(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].codigo) : v;
      };
    }
    if (c.nIndex == SalesLine::kUnidad && cfdi) {
      c.cHeader = QStringLiteral("Cve.Uni.Med.");
      // The unit column works the same way, returning the line's unit.
      c.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
        FactLCveUniMedida();
        return doc().nLinea > 0 ? Value(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].unidad) : v;
      };
    }
    // The VAT-rate and comment columns are editable only when their settings are on. The discount
    // setting applies only outside CFDI; under CFDI the column keeps the editability the grid gave
    // it.
    if (c.nIndex == SalesLine::kTasaIVA) c.lEditable = appdataGet<bool>("CONFIG_CambiaIVA", false);
    if (c.nIndex == SalesLine::kComentario) c.lEditable = appdataGet<bool>("CONFIG_ComentarioVentas", false);
    if (c.nIndex == SalesLine::kDescuento && !cfdi)
      c.lEditable = appdataGet<bool>("CONFIG_CambiaDescto", false);
  }
  ui::TArrayBrwColumn alumno;
  alumno.cHeader = QStringLiteral("Alumno");
  alumno.nIndex = SalesLine::kAlumno;
  alumno.cType = 'C';
  alumno.lEditable = false;
  alumno.lFilter = false;
  // Hidden and not editable. The student is set only through its F3 button.
  alumno.lVisible = false;
  alumno.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value& v) {
    BrwPartidasColumn15BtnClick();
    return doc().nLinea > 0 ? Value(doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].alumno) : v;
  };
  oBrwPartidas->AddColumn(std::move(alumno));
  // The grid's cells go through the invoice's rules first (they run before the page's own).
  oBrwPartidas->OnPostEdit = [this](ui::TArrayBrowse& grid, int row, int column, const Value& value) {
    // Edits made while loading_ is set are ignored. The grid's column is one-based, so column 1
    // maps to Columns()[0], whose nIndex names the line field.
    if (loading_) return;
    PartidaPostEdit(row, grid.Columns()[static_cast<size_t>(column - 1)].nIndex, value);
  };
}

void TFactura::BrwPartidasColumn15BtnClick() {
  // Only sub-kind E invoices with a current line take a student. The CURP comes from
  // OnBuscaAlumno, searched by the customer's RFC, and when no handler is set or no answer comes
  // back the line is unchanged.
  if (cDoctoCFD != "E" || doc().nLinea < 1) return;
  std::optional<std::string> curp;
  if (OnBuscaAlumno) curp = OnBuscaAlumno(editor.cliente.rfc);
  if (!curp) return;
  doc().aPartidas[static_cast<size_t>(doc().nLinea - 1)].alumno = *curp;
  RefreshLines();
}

// ---- lines ----

bool TFactura::BrwPartidasPastEof() {
  if (lConsulta) return false;
  // The limit is 0 when the setting is absent. partidaPermitida decides from the current line
  // count.
  const int limit = appdataGet<int>("Partidas_Factura", 0);
  if (!documents::partidaPermitida(doc().aPartidas.size(), limit)) {
    foundation::showSystemMessage(documents::kMsgPartidasExcedidas);
    return false;
  }
  if (!BrwPartidasAgrega()) return false;
  SalesLine& l = doc().aPartidas.back();
  // The code and SAT product key both start as the configured default, as do the unit and the SAT
  // unit key.
  l.codigo = l.claveProdServ = appdataGet<std::string>("DEFAULT_FactCveProdServ", "");
  l.unidad = l.claveUnidad = appdataGet<std::string>("DEFAULT_FactUniMedida", "");
  // A zero VAT field falls back to the configured tax, multiplied by kCien to the scale the lines
  // use.
  l.tasaIVA =
      oTasaIVA->Value().isZero() ? SubtipoContexto::fromAppData(false).nImpuesto * kCien : oTasaIVA->Value();
  l.exento = oExento->isChecked();
  // Retention rates are kept on estado unscaled and on the lines multiplied by kCien. A retention
  // that is switched off leaves zero.
  l.tasaRetISR = estado.retISR ? estado.tasaISRRet * kCien : Decimal();
  l.tasaRetIVA = estado.retIVA ? estado.tasaIVARet * kCien : Decimal();
  if (estado.ish) l.tasaISH = oTasaISH->Value();
  RefreshLines();
  // The new line opens for editing at once.
  oBrwPartidas->Edit(true);
  return true;
}

bool TFactura::PartidaPostEdit(int nRow, int nElement, const Value& value) {
  if (lConsulta) return false;
  Value v = value;
  // Description and comment text goes through validaEspacios before any other rule.
  if ((nElement == SalesLine::kDescripcion || nElement == SalesLine::kComentario) && v.isText())
    v = Value(validaEspacios(v.asText()));
  const bool cfdi = SubtipoContexto::fromAppData(false).cfdi;
  // A CFDI product key is trimmed and checked. On refusal the message is shown and the grid
  // redrawn. Otherwise the base handler runs first, and only if it accepts the key are the SAT
  // key, the exemption and the current retention rates written to the line.
  if (cfdi && nElement == SalesLine::kCodigo && v.isText()) {
    const std::string key(foundation::trimBlanks(v.asText()));
    const std::string refusal = documents::claveProdServValidar(key);
    if (!refusal.empty()) {
      foundation::showSystemMessage(refusal);
      RefreshLines();
      return false;
    }
    if (!sales::zDoctoVenta::BrwPartidasPostEdit(nRow, nElement, Value(key))) return false;
    // nRow is one-based, so row 1 is aPartidas[0].
    SalesLine& l = doc().aPartidas[static_cast<size_t>(nRow - 1)];
    l.claveProdServ = key;
    l.exento = oExento->isChecked();
    if (estado.retISR) l.tasaRetISR = estado.tasaISRRet * kCien;
    if (estado.retIVA) l.tasaRetIVA = estado.tasaIVARet * kCien;
    // An empty description is filled with the SAT catalog text for the key.
    if (foundation::trimBlanks(l.descripcion).empty())
      l.descripcion = std::string(foundation::trimBlanks(data::SQLPRODSERVICIOLEE(Value(key))));
    editor.recalculate();
    RefreshLines();
    return true;
  }
  if (cfdi && nElement == SalesLine::kUnidad && v.isText()) {
    const std::string key(foundation::trimBlanks(v.asText()));
    const std::string refusal = documents::claveUnidadValidar(key);
    if (!refusal.empty()) {
      foundation::showSystemMessage(refusal);
      RefreshLines();
      return false;
    }
    // The trimmed unit key becomes both the value passed on and the line's SAT unit key, before
    // the base handler runs.
    v = Value(key);
    doc().aPartidas[static_cast<size_t>(nRow - 1)].claveUnidad = key;
  }
  return sales::zDoctoVenta::BrwPartidasPostEdit(nRow, nElement, v);
}

std::optional<std::string> TFactura::pickCatalog(const std::string& catalogo) {
  // A handler set on OnCatalogoSAT replaces the built-in picker entirely.
  if (OnCatalogoSAT) return OnCatalogoSAT(catalogo);
  catalogs::TQCatalogoSAT pick(this);
  pick.cTableName = catalogo;
  const bool products = catalogo == "catCveProdServicio.txt";
  pick.cFields = products ? "claveprodserv,descrip" : "clave,nombre,simbolo,descripcion";
  pick.SetBanner(products ? QStringLiteral("Clave Producto o Servicio")
                          : QStringLiteral("Clave de Unidad de Medida"));
  if (products) pick.setWindowTitle(QStringLiteral("Clave de Productos o Servicios"));
  // The product catalog is keyed by claveprodserv and the unit catalog by clave. A row without a
  // text key gives no result.
  pick.OnGetData = [products](catalogs::TQCatalogoSAT& w, const Value& row) {
    const Value key =
        row.isObject() ? row.asObject().get(products ? "claveprodserv" : "clave", Value()) : Value();
    w.xDataResult = key.isText() ? Value(std::string(foundation::trimBlanks(key.asText()))) : Value();
  };
  // Cancelling or a keyless row gives nullopt, and the callers then leave the line unchanged.
  if (pick.exec() != 1 || !pick.xDataResult.isText()) return std::nullopt;
  return pick.xDataResult.asText();
}

void TFactura::FactLibreCveProdSer() {
  if (lConsulta || doc().nLinea < 1) return;
  // The picked key goes through PartidaPostEdit, so it is checked exactly as if it had been typed.
  if (const auto key = pickCatalog("catCveProdServicio.txt"))
    PartidaPostEdit(doc().nLinea, SalesLine::kCodigo, Value(*key));
}

void TFactura::FactLCveUniMedida() {
  if (lConsulta || doc().nLinea < 1) return;
  if (const auto key = pickCatalog("catUniMedida.txt"))
    PartidaPostEdit(doc().nLinea, SalesLine::kUnidad, Value(*key));
}

// ---- keys ----

void TFactura::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F12) {
    // A cell still being typed counts: it goes into its line before Grabar is asked.
    if (!lConsulta && editor.commitEditor) editor.commitEditor();
    // When the save button is hidden or disabled, as in query mode, F12 only commits the pending
    // cell.
    if (oBtnGrabar->isEnabled() && !oBtnGrabar->isHidden()) oBtnGrabar->click();
    return;
  }
  // F9 asks for a new folio only when the PAC setting is ProFact; otherwise the key goes to the
  // base page.
  if (event->key() == Qt::Key_F9 && appdataGet<std::string>("CFD_PAC", "") == "ProFact") {
    SerieCreate();
    return;
  }
  sales::zDoctoVenta::keyPressEvent(event);
}

bool TFactura::gridKey(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only events on this page or its children are handled. Anything else passes on.
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    // F12 anywhere, and F9 anywhere except the lines grid, are sent to keyPressEvent. The event is
    // consumed only when that key acts here.
    if (key->key() == Qt::Key_F12 || (key->key() == Qt::Key_F9 && watched != oBrwPartidas)) {
      const bool acted = key->key() == Qt::Key_F12 || appdataGet<std::string>("CFD_PAC", "") == "ProFact";
      if (acted) keyPressEvent(key);
      return acted;
    }
    // F3 on the quantity, typed or not: the lines invoiced before (amount cells take no look-up of
    // their own).
    if (key->key() == Qt::Key_F3 && (watched == oBrwPartidas || oBrwPartidas->isAncestorOf(widget)) &&
        appdataGet<bool>("lNkConceptos", false)) {
      const QModelIndex at = oBrwPartidas->currentIndex();
      // Only a valid current cell in the quantity column starts the look-up; otherwise the key
      // passes on.
      if (!at.isValid() ||
          oBrwPartidas->Columns()[static_cast<size_t>(at.column())].nIndex != SalesLine::kCantidad)
        return false;
      BrwPartidasCodigoBtnClick();
      return true;
    }
    // With the lines grid not editing, Insert, Down on the last line, or Enter on an empty grid
    // adds a line. The row is compared with the line count to decide that it is the last one.
    if (watched == oBrwPartidas && !oBrwPartidas->Editing()) {
      const bool atEnd =
          doc().aPartidas.empty() || oBrwPartidas->CurrentRow() == static_cast<int>(doc().aPartidas.size());
      if (key->key() == Qt::Key_Insert || (key->key() == Qt::Key_Down && atEnd) ||
          ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && doc().aPartidas.empty())) {
        BrwPartidasPastEof();
        return true;
      }
    }
    // Any QTableWidget being watched gets the same append keys, and Delete removes its current
    // row.
    auto* grid = qobject_cast<QTableWidget*>(watched);
    if (grid && !lConsulta) {
      const bool append =
          key->key() == Qt::Key_Insert ||
          ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && grid->rowCount() == 0) ||
          (key->key() == Qt::Key_Down && grid->currentRow() == grid->rowCount() - 1);
      if (append) {
        grid->insertRow(grid->rowCount());
        grid->setCurrentCell(grid->rowCount() - 1, 0);
        grid->editItem(grid->item(grid->rowCount() - 1, 0));
        return true;
      }
      if (key->key() == Qt::Key_Delete && grid->currentRow() >= 0) {
        grid->removeRow(grid->currentRow());
        // Deleting from a grid other than the legends re-reads the local taxes from the grids.
        if (grid != oLeyendas) readLocalTaxes();
        return true;
      }
    }
  }
  return false;
}

}  // namespace noravik::invoices
