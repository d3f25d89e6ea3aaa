/*
 * Moves the INE complement between its widgets and an IneDatos value, and the legends between the
 * three-column oLeyendas grid and a vector of Leyenda rows. readIne and setLeyendas write the
 * widgets, and ineDatos and leyendas read them back. ineRules then trims the data and enables each
 * field by what ineHabilitados allows. Each button handler opens a dialog seeded with the current
 * values and copies its result back only when it returns 1 outside query mode.
 */
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"

// The invoice page's INE complement and legends, and their dialogs.

namespace noravik::invoices {

using core::Value;
using namespace factura_parts;

// ---- INE and legends ----

void TFactura::ineRules() {
  const complements::IneHabilitados on =
      complements::ineHabilitados(ss(oINEProceso->currentText()), ss(oINEComite->currentText()));
  // Skipped while loading_ is set, so loading a stored invoice does not change it. The adjusted
  // data is written back with loading_ held true so the widget changes are not taken as user
  // edits.
  if (!loading_ && !on.comite) {
    // A campaign or pre-campaign clears what belongs to an ordinary process.
    const complements::IneDatos kept = complements::ineAjustaProceso(ineDatos());
    loading_ = true;
    readIne(kept);
    loading_ = false;
  }
  const bool edit = !lConsulta;
  oINEProceso->setEnabled(edit);
  oINEComite->setEnabled(edit && on.comite);
  oINEIdContable->setEnabled(edit && on.idContable);
  oINEEntidad->setEnabled(edit && on.entidad);
  oINEAmbito->setEnabled(edit && on.ambito);
  oINEIds->setEnabled(edit && on.entidad);
}

complements::IneDatos TFactura::ineDatos() const {
  complements::IneDatos d;
  d.proceso = ss(oINEProceso->currentText());
  d.comite = ss(oINEComite->currentText());
  d.idContable = ss(oINEIdContable->text());
  d.ambito = ss(oINEAmbito->currentText());
  // The entity is read from the bound values, not from the shown text. An index of -1 or one past
  // the list leaves entidad at its default.
  const int at = oINEEntidad->currentIndex();
  if (at >= 0 && static_cast<size_t>(at) < oINEEntidad->aItemsBound.size() &&
      oINEEntidad->aItemsBound[static_cast<size_t>(at)].isText())
    d.entidad = oINEEntidad->aItemsBound[static_cast<size_t>(at)].asText();
  d.idsTexto = ss(oINEIds->toPlainText());
  return d;
}

void TFactura::readIne(const complements::IneDatos& ine) {
  // The caller's loading_ value is restored, not cleared, so a call from ineRules or Carga leaves
  // their flag as it was.
  const bool was = loading_;
  loading_ = true;
  // When the text is not found, findText gives -1 and the first item is chosen.
  oINEProceso->setCurrentIndex(std::max(0, oINEProceso->findText(qs(ine.proceso))));
  oINEComite->setCurrentIndex(std::max(0, oINEComite->findText(qs(ine.comite))));
  oINEIdContable->setText(qs(ine.idContable));
  oINEAmbito->setCurrentIndex(std::max(0, oINEAmbito->findText(qs(ine.ambito))));
  const int entity = oINEEntidad->ScanBound(Value(ine.entidad));
  // ScanBound's result is treated as one-based, with 0 or less meaning no match. A result of 3
  // selects index 2, and no match selects the first item.
  oINEEntidad->setCurrentIndex(entity > 0 ? entity - 1 : 0);
  oINEIds->setPlainText(qs(ine.idsTexto));
  loading_ = was;
}

std::vector<complements::Leyenda> TFactura::leyendas() const {
  std::vector<complements::Leyenda> rows;
  for (int row = 0; row < oLeyendas->rowCount(); ++row)
    rows.push_back({cellText(oLeyendas, row, 0), cellText(oLeyendas, row, 1), cellText(oLeyendas, row, 2)});
  return rows;
}

void TFactura::setLeyendas(const std::vector<complements::Leyenda>& rows) {
  oLeyendas->setRowCount(0);
  for (const complements::Leyenda& l : rows) {
    const int row = oLeyendas->rowCount();
    oLeyendas->insertRow(row);
    setCell(oLeyendas, row, 0, qs(l.texto));
    setCell(oLeyendas, row, 1, qs(l.norma));
    setCell(oLeyendas, row, 2, qs(l.disposicion));
  }
}

// ---- complements: the dialog's rows are kept when it is confirmed, dropped when cancelled ----

void TFactura::GlassBtn4Click() {
  complements::TCompINE dialog(this);
  dialog.CargaEntidades();
  dialog.SetDatos(ineDatos());
  if (dialog.Activate() != 1 || lConsulta) return;
  readIne(dialog.Datos());
  // ineRules runs after the copy so that fields the new process or committee does not allow are
  // cleared and disabled.
  ineRules();
}

void TFactura::GlassBtn6Click() {
  complements::TCompLeyendas dialog(this);
  dialog.SetLeyendas(leyendas());
  if (dialog.Activate() != 1 || lConsulta) return;
  setLeyendas(dialog.Leyendas());
}

}  // namespace noravik::invoices
