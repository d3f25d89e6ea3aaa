#include <QApplication>

#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"
#include "receivables/ledger.h"

// The invoice page's draft, as the save takes it, and "Grabar".

namespace noravik::invoices {

using core::Decimal;
using foundation::appdataGet;
using sales::SalesLine;
using namespace factura_parts;

InvoiceDraft TFactura::Draft() {
  if (editor.commitEditor) editor.commitEditor();
  readLocalTaxes();
  InvoiceDraft d;
  d.mode = mode;
  d.serie = cSerie;
  d.folio = mode == InvoiceMode::Nueva || lCopia ? std::string() : cFolio;
  d.fecha = fromQDate(oFecha->date());
  if ((mode == InvoiceMode::Nueva || lCopia) && d.fecha == fechaInicial_) d.fecha = workingDate();
  d.hora = ss(oHora->text());
  d.cliente = editor.cliente.clave;
  const std::string walkIn =
      sales::SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  if (!d.cliente.empty() && d.cliente == walkIn) d.nombreMostrador = ss(oNombre->text());
  d.condicion = oCondicion->currentIndex() == 1 ? 'R' : 'C';
  d.cDoctoCFD = cDoctoCFD;
  d.moneda = oMoneda->currentIndex() == 1 ? "Dolares" : "Pesos";  // as the table keeps it, without accent
  d.tipoCambio = oTipoCambio->Value();
  d.motivoDesc = ss(oMotivoDesc->text());
  // The rate the lines charge: a sub-kind that leaves the rate field at 0 (fees, leasing, hotels,
  // schools) still gives its new lines the company's IVA rate, and the header must say so.
  d.ivaTasa =
      oTasaIVA->Value().isZero() ? SubtipoContexto::fromAppData(false).nImpuesto : oTasaIVA->Value() / kCien;
  d.isrRetTasa = estado.retISR ? estado.tasaISRRet : Decimal();
  d.ivaRetTasa = estado.retIVA ? estado.tasaIVARet : Decimal();
  d.ishTasa = estado.ish ? oTasaISH->Value() : Decimal();
  d.comentario = ss(oComentario->toPlainText());
  d.impComenta = oImpComenta->isChecked();
  editor.recalculate();
  d.doc = doc();
  if (cDoctoCFD == "A")
    for (const SalesLine& l : d.doc.aPartidas)
      if (d.ctaPredial.empty() && !l.predial.empty()) d.ctaPredial = l.predial;
  d.cProcede = editor.cProcede;
  d.pago.concepto = ss(oFormaPago->currentText());
  d.pago.documento = ss(oCuenta->text());
  d.pago.monto = d.pago.recibido = d.doc.totals.total;
  d.cfdi.serie = d.serie;
  d.cfdi.folio = d.folio;
  d.cfdi.cDoctoCFD = cDoctoCFD;
  d.cfdi.cComprobante = estado.comprobante;
  d.cfdi.moneda = d.moneda;
  d.cfdi.tipoCambio = d.tipoCambio;
  d.cfdi.metodoPago = ss(oMetodoPago->currentText());
  d.cfdi.condicion = d.condicion == 'R' ? 2 : 1;
  d.cfdi.usoCfdi = ss(oUsoCFDI->currentText());
  d.cfdi.condiPago = ss(oCondicionTexto->text());
  d.cfdi.folFisRel = ss(oFolioRelacionado->text());
  d.cfdi.tipoRelacion = ss(oTipoRelacion->currentText());
  d.ine = ineDatos();
  d.leyendas = complements::leyendasAGrabar(leyendas());
  return d;
}

void TFactura::BtnGrabarClick() {
  if (lGrabando || lConsulta) return;
  lGrabando = true;
  oBtnGrabar->setEnabled(false);
  QApplication::processEvents();
  if (editor.commitEditor) editor.commitEditor();
  const auto stop = [this] {
    lGrabando = false;
    RefreshStates();
  };
  if (doc().aPartidas.empty()) {
    foundation::showSystemMessage("El Documento no Contiene Partidas.\r\nVerifique y reintente.");
    stop();
    return;
  }
  // A line left without its key, quantity or price is never saved as an empty concept.
  if (const std::string falta = editor.PartidaIncompleta(SubtipoContexto::fromAppData(false).cfdi);
      !falta.empty()) {
    foundation::showSystemMessage(falta);
    stop();
    return;
  }
  if (oMoneda->currentIndex() == 1) {
    const Decimal rate = oTipoCambio->Value();
    if (rate.sign() <= 0 || rate == Decimal(1)) {
      foundation::showSystemMessage("Capture el Tipo de Cambio del Dólar.\r\nVerifique y reintente.");
      stop();
      return;
    }
  }
  // An invoice its customer keeps from being stamped takes no folio.
  if (!ClienteValidar()) {
    stop();
    return;
  }
  SavedInvoice saved;
  try {
    InvoiceDraft draft = Draft();
    // What its stamp would refuse is refused before a folio is drawn.
    if (!ReceptorSatValidar(draft) || (OnConfirmaTipoCambio && !OnConfirmaTipoCambio(draft))) {
      stop();
      return;
    }
    if (!OnGrabar) throw std::runtime_error("No se puede grabar la factura.");
    saved = OnGrabar(draft);
  } catch (const std::exception& e) {
    // Nothing was written: the page stays as it was typed, for the user to correct and save again.
    foundation::showSystemMessage(e.what());
    stop();
    return;
  }
  lGrabado = true;
  lGrabando = false;
  clock_.stop();
  receivables::ledgerChanged(editor.cliente.clave);
  if (OnGrabado) OnGrabado(saved);
  Close();
}

}  // namespace noravik::invoices
