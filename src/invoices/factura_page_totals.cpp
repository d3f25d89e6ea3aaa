/*
 * Mirrors the sub-kind state `estado` onto the page's tax switches, rate fields and line-grid
 * columns, and carries edits back the other way. Each switch handler writes the widget into
 * `estado` or the lines, re-runs `aplicaRetenciones`, has the editor recalculate, then repaints
 * through `applyEstado` and `RefreshLines`. `loading_` is raised while fields are filled from
 * code, and `TasasChange` ignores changes made during that time. Local taxes move between the
 * document's `aRetenciones`/`aTraslados` lists and either two grids or the local-tax dialog, and
 * those lists are replaced whole each time.
 */
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"

// The invoice page's totals: the tax switches and rates, the line columns they show, and the local
// taxes.

namespace noravik::invoices {

using core::Decimal;
using sales::SalesLine;
using namespace factura_parts;

// The switches, the rates and the line columns as the sub-kind's state has them.
void TFactura::applyEstado() {
  // `TasasChange` returns while this is set, so the fields filled below are not read back into the
  // state halfway through.
  loading_ = true;
  oPredial->setChecked(estado.predial);
  oISHSw->setChecked(estado.ish);
  oTasaISH->setEnabled(estado.ishHabilitado && !lConsulta);
  oIEPSSw->setChecked(estado.ieps);
  oRetISR->setChecked(estado.retISR);
  oRetIVA->setChecked(estado.retIVA);
  oRetISR->setEnabled(!lConsulta);
  oRetIVA->setEnabled(estado.retIVAHabilitado && !lConsulta);
  // The state keeps retention rates as fractions and the fields show percentages: a rate of 0.04
  // is shown as 4. With its switch off, the field shows 0.
  oTasaIVARet->SetNumber(estado.retIVA ? estado.tasaIVARet * kCien : Decimal());
  // For a `cDoctoCFD` of "F" or "G", the ISR field shows its rate even while the ISR retention is
  // switched off.
  oTasaISRRet->SetNumber(estado.retISR || cDoctoCFD == "F" || cDoctoCFD == "G" ? estado.tasaISRRet * kCien
                                                                               : Decimal());
  // The IVA field's value is stored unscaled, just as `TasasChange` reads it back, so it is not
  // multiplied by 100.
  oTasaIVA->SetNumber(estado.tasaIVACampo);
  oPropina->setEnabled(estado.propinaHabilitada && !lConsulta);
  // A disabled tip field still shows the document's tip, so it never displays a figure the
  // document does not hold.
  if (!estado.propinaHabilitada) oPropina->SetNumber(doc().nPropina);
  // Each pair joins a line-column element index to the state flag that decides whether it shows.
  const std::pair<int, bool> shown[] = {{SalesLine::kTasaRetIVA, estado.retIVA},
                                        {SalesLine::kTasaRetISR, estado.retISR},
                                        {SalesLine::kTasaIEPS, estado.ieps},
                                        {SalesLine::kTasaISH, estado.ish},
                                        {SalesLine::kCuotaIEPS, estado.columnaIEPSGas},
                                        {SalesLine::kPredial, estado.predial},
                                        {SalesLine::kAlumno, estado.columnaAlumno}};
  auto& columns = oBrwPartidas->Columns();
  // Columns are matched by `nIndex`, not by position. Both the column's own `lVisible` and the
  // grid's hidden flag are set, so they cannot disagree.
  for (const auto& [element, visible] : shown)
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].nIndex == element) {
        columns[c].lVisible = visible;
        oBrwPartidas->setColumnHidden(static_cast<int>(c), !visible);
      }
  loading_ = false;
}

// ---- switches ----

void TFactura::CbxExentoChange() {
  if (oExento->isChecked()) {
    // Checking exempt clears every tax switch and each line's ISH rate. Unchecking it restores
    // none of them and only clears the lines' `exento` flag.
    estado.ish = estado.ieps = estado.retISR = estado.retIVA = false;
    doc().lIncImpuestos = false;
    for (SalesLine& l : doc().aPartidas) l.tasaISH = Decimal();
  }
  for (SalesLine& l : doc().aPartidas) l.exento = oExento->isChecked();
  // Retentions are applied to the lines before the recalculation, so the totals include them;
  // `applyEstado` then shows the new state.
  aplicaRetenciones(doc(), estado);
  editor.recalculate();
  applyEstado();
  RefreshLines();
}

void TFactura::CbxRetencionesChange() {
  estado.retISR = oRetISR->isChecked();
  estado.retIVA = oRetIVA->isChecked();
  // A zero in the field keeps the earlier rate instead of clearing it.
  if (estado.retIVA && !oTasaIVARet->Value().isZero()) estado.tasaIVARet = oTasaIVARet->Value() / kCien;
  // The ISR rate is taken from `tasaISRRetencion` for the company's RFC kind only when none has
  // been set yet.
  if (estado.retISR && estado.tasaISRRet.isZero()) estado.tasaISRRet = tasaISRRetencion(editor.lRFCMoral);
  aplicaRetenciones(doc(), estado);
  editor.recalculate();
  applyEstado();
  RefreshLines();
}

void TFactura::CbxISHChange() {
  estado.ish = oISHSw->isChecked();
  // Switching ISH on leaves the lines as they are; they take the ISH field's rate only at the next
  // `TasasChange`.
  if (!estado.ish)
    for (SalesLine& l : doc().aPartidas) l.tasaISH = Decimal();
  editor.recalculate();
  applyEstado();
  RefreshLines();
}

void TFactura::TasasChange() {
  // Changes made by `applyEstado` or `showLocalTaxes` while filling fields are ignored here.
  if (loading_) return;
  // Only a switched-on retention takes the field's rate, converted from a percentage: 4 becomes
  // 0.04.
  if (estado.retIVA) estado.tasaIVARet = oTasaIVARet->Value() / kCien;
  if (estado.retISR) estado.tasaISRRet = oTasaISRRet->Value() / kCien;
  estado.tasaIVACampo = oTasaIVA->Value();
  doc().nPropina = oPropina->Value();
  aplicaRetenciones(doc(), estado);
  // The ISH rate goes to every line exactly as typed, with no division by 100.
  if (estado.ish)
    for (SalesLine& l : doc().aPartidas) l.tasaISH = oTasaISH->Value();
  editor.recalculate();
  RefreshLines();
}

// ---- local taxes ----

void TFactura::showLocalTaxes() {
  loading_ = true;
  // Retentions fill the first grid and transfers the second. Each row shows the name, the rate
  // with 6 decimals and the amount with 2.
  const std::pair<QTableWidget*, const std::vector<sales::LocalTax>*> grids[] = {
      {oRetLocales, &doc().aRetenciones}, {oTrasLocales, &doc().aTraslados}};
  for (const auto& [grid, taxes] : grids) {
    // Each grid is rebuilt from zero, so rows deleted from the lists disappear.
    grid->setRowCount(0);
    for (const sales::LocalTax& t : *taxes) {
      const int row = grid->rowCount();
      grid->insertRow(row);
      setCell(grid, row, 0, qs(t.name));
      setCell(grid, row, 1, qs(t.rate.toFixed(6)));
      setCell(grid, row, 2, qs(t.amount.toFixed(2)));
    }
  }
  loading_ = false;
}

// Rebuilds both document lists from the grids. `cellNumber` drops thousands commas and reads
// unparseable text as 0, so "1,250.00" becomes 1250.
void TFactura::readLocalTaxes() {
  const std::pair<QTableWidget*, std::vector<sales::LocalTax>*> grids[] = {{oRetLocales, &doc().aRetenciones},
                                                                           {oTrasLocales, &doc().aTraslados}};
  for (const auto& [grid, taxes] : grids) {
    taxes->clear();
    for (int row = 0; row < grid->rowCount(); ++row) {
      const std::string name = cellText(grid, row, 0);
      if (name.empty()) continue;  // a row without a name is no tax
      taxes->push_back({name, cellNumber(grid, row, 1), cellNumber(grid, row, 2)});
    }
  }
  // The totals are refreshed only after both lists are rebuilt.
  editor.recalculate();
  RefreshTotals();
}

void TFactura::GlassBtn5aClick() {
  complements::TCompImpLocales dialog(this);
  dialog.lConsulta = lConsulta;
  dialog.nSubTotalNeto = doc().nSubtNeto;
  std::vector<complements::ImpuestoLocal> current;
  // The dialog takes one list, with transfers tagged 'T' placed first and retentions tagged 'R'
  // after them.
  for (const sales::LocalTax& t : doc().aTraslados) current.push_back({'T', t.name, t.rate, t.amount});
  for (const sales::LocalTax& t : doc().aRetenciones) current.push_back({'R', t.name, t.rate, t.amount});
  dialog.SetImpuestos(current);
  // Only an answer of 1 applies the dialog. In query mode the answer is discarded even then.
  if (dialog.Activate() != 1 || lConsulta) return;
  // Both lists are replaced whole. Rows whose description is blank after trimming are dropped, and
  // any type other than 'R' counts as a transfer.
  doc().aRetenciones.clear();
  doc().aTraslados.clear();
  for (const complements::ImpuestoLocal& t : dialog.Impuestos()) {
    if (foundation::trimBlanks(t.descripcion).empty()) continue;
    (t.tipo == 'R' ? doc().aRetenciones : doc().aTraslados).push_back({t.descripcion, t.porcentaje, t.monto});
  }
  showLocalTaxes();
  editor.recalculate();
  RefreshLines();
}

}  // namespace noravik::invoices
