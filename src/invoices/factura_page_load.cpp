#include "foundation/text/chars.h"
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"
#include "platform/core/letter_case.h"

// The invoice page opening a stored invoice, for query, edit or copy.

namespace noravik::invoices {

using sales::SalesLine;
using namespace factura_parts;

void TFactura::Carga(const InvoiceDraft& d) {
  loading_ = true;
  if (!lCopia) {  // a copy keeps the series and folio it will take
    cSerie = d.serie;
    cFolio = d.folio;
    oSerie->setText(qs(d.serie));
    oFolio->setText(qs(d.folio));
  }
  cDoctoCFD = subtipoLetra(subtipoIndice(d.cDoctoCFD));
  oSubtipo->setCurrentIndex(subtipoIndice(cDoctoCFD) - 1);
  if (!lCopia) {
    if (d.fecha.isEmpty() == false) oFecha->setDate(toQDate(d.fecha));
    oHora->setText(qs(d.hora));
    oFolioRelacionado->setText(qs(d.cfdi.folFisRel.value_or("")));
  }
  oCancelada->setVisible(d.status == "C");
  // "Dolares" as the page stores it, "D..." or "USD" as older rows hold it.
  const std::string moneda = core::asciiUpper(std::string(foundation::trimBlanks(d.moneda)));
  oMoneda->setCurrentIndex(moneda == "USD" || (!moneda.empty() && moneda[0] == 'D') ? 1 : 0);
  oTipoCambio->SetNumber(d.tipoCambio);
  oMotivoDesc->setText(qs(d.motivoDesc));
  oDescuento1->SetNumber(d.doc.nDescuento1);
  oDescuento2->SetNumber(d.doc.nDescuento2);
  oComentario->setPlainText(qs(d.comentario));
  oImpComenta->setChecked(d.impComenta);
  oCuenta->setText(qs(d.pago.documento));
  // A deferred payment (PPD) is stamped with the form "99" whatever form its cash row kept: the page
  // shows what was stamped.
  const bool ppd = d.cfdi.metodoPago && qs(*d.cfdi.metodoPago).trimmed().left(3) == QStringLiteral("PPD");
  fillFormasPago(d.condicion == 'R' || ppd);
  const QString concepto = ppd ? QStringLiteral("99") : qs(d.pago.concepto);
  for (int i = 0; i < oFormaPago->count(); ++i)
    if (!concepto.isEmpty() && oFormaPago->itemText(i).left(2) == concepto.left(2))
      oFormaPago->setCurrentIndex(i);
  // The due date stored, never one made up: a cash sale falls due on its date, a credit one whose due
  // date was never stored shows none.
  if (!lCopia) {
    const core::Date vence = d.condicion == 'R' ? d.vence : d.fecha;
    if (vence.isEmpty()) {
      oVence->setSpecialValueText(QStringLiteral(" "));
      oVence->setDate(oVence->minimumDate());
    } else {
      oVence->setDate(toQDate(vence));
    }
  }
  if (d.cfdi.metodoPago)
    for (int i = 0; i < oMetodoPago->count(); ++i)
      if (oMetodoPago->itemText(i).left(3) == qs(*d.cfdi.metodoPago).left(3)) oMetodoPago->setCurrentIndex(i);
  if (d.cfdi.tipoRelacion)
    for (int i = 0; i < oTipoRelacion->count(); ++i)
      if (!d.cfdi.tipoRelacion->empty() &&
          oTipoRelacion->itemText(i).left(2) == qs(*d.cfdi.tipoRelacion).left(2))
        oTipoRelacion->setCurrentIndex(i);
  // The retention switches and rates the invoice was written with.
  estado = subtipoEstado(cDoctoCFD, SubtipoContexto::fromAppData(false));
  estado.tasaISRRet = d.isrRetTasa;
  estado.tasaIVARet = d.ivaRetTasa;
  estado.tasaIVACampo = d.ivaTasa * kCien;
  bool retISR = false, retIVA = false;
  for (const SalesLine& l : d.doc.aPartidas) {
    retISR = retISR || !l.tasaRetISR.isZero();
    retIVA = retIVA || !l.tasaRetIVA.isZero();
  }
  estado.retISR = retISR;
  estado.retIVA = retIVA;
  // The customer, then the lines as stored.
  editor.cProcede = d.cProcede;
  oCliente->setText(qs(d.cliente));
  sales::zDoctoVenta::ClienteExit();
  if (!d.nombreMostrador.empty()) oNombre->setText(qs(d.nombreMostrador));
  editor.nCondicion = d.condicion == 'R' ? 2 : 1;
  oCondicion->setCurrentIndex(editor.nCondicion - 1);
  doc() = d.doc;
  doc().nLinea = doc().aPartidas.empty() ? 0 : 1;
  editor.recalculate();
  if (d.ine) readIne(*d.ine);
  if (d.leyendas) setLeyendas(*d.leyendas);
  loading_ = false;
  showLocalTaxes();
  applyEstado();
  ineRules();
  RefreshLines();
  if (lConsulta || lEdicion) setWindowTitle(qs("Factura: " + d.folio));
  if (lConsulta) setConsulta();
  oSubtipo->setEnabled(!lConsulta && !lEdicion);
  oCondicion->setEnabled(!lConsulta && !lEdicion && editor.lCredito);
  KeepAsOpened();
}

void TFactura::setConsulta() {
  clock_.stop();
  oBrwPartidas->lAllowEdit = false;
  oBrwPartidas->lAllowAppend = false;
  oBrwPartidas->lAllowDelete = false;
  for (auto& c : oBrwPartidas->Columns()) c.lEditable = false;
  oBrwPartidas->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (QTableWidget* grid : {oRetLocales, oTrasLocales, oLeyendas})
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oBtnGrabar->hide();
  oBtnF5->hide();
  oCliente->setReadOnly(true);
  for (QWidget* w : std::initializer_list<QWidget*>{oSubtipo, oCondicion, oMoneda, oTipoCambio, oPredial,
                                                    oExento, oISHSw, oIEPSSw, oRetIVA, oRetISR, oTasaIVARet,
                                                    oTasaISRRet, oTasaISH, oTasaIVA, oPropina, oFormaPago,
                                                    oMetodoPago, oTipoRelacion, oBtnRelacionado})
    w->setEnabled(false);
  oComentario->setReadOnly(true);
  oCuenta->setReadOnly(true);
  oMotivoDesc->setReadOnly(true);
}

}  // namespace noravik::invoices
