/*
 * Checks and completes the invoice's customer once it is chosen. afterCustomerExit resets the
 * retention state. On a new invoice it takes the state from the sub-kind; on a stored one it
 * changes only the ISR rate. It then reapplies the state to the lines and refreshes the page.
 * ClienteValidar and ReceptorSatValidar refuse a customer by showing a message and moving focus
 * back to the customer field. The second check runs only for electronic invoicing under CFDI 4.0
 * and lists each fault that revisaReceptorSat finds. Both checks compare the customer's key with
 * the configured walk-in key.
 */
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/reglas_sat.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "invoices/factura_page.h"
#include "invoices/factura_page_parts.h"
#include "platform/core/letter_case.h"

// The invoice page's customer: the retentions that follow it, the checks of its exit and of the SAT's
// rules on the receiver, and its "Datos".

namespace noravik::invoices {

using foundation::appdataGet;
using namespace factura_parts;

void TFactura::afterCustomerExit() {
  // A new invoice is one that is neither in query nor in edit mode. It takes all four retention
  // values from subtipoEstado for the current sub-kind, applies them to the document and
  // recalculates the totals.
  if (editor.lClienteOk && !lConsulta && !lEdicion) {
    // A new invoice: the sub-kind's retentions, and the customer's own where the sub-kind sets none.
    const SubtipoEstado base = subtipoEstado(cDoctoCFD, contextoDe(editor));
    estado.retIVA = base.retIVA;
    estado.retISR = base.retISR;
    estado.tasaIVARet = base.tasaIVARet;
    estado.tasaISRRet = base.tasaISRRet;
    aplicaRetenciones(doc(), estado);
    editor.recalculate();
  } else if (editor.lClienteOk && !lConsulta && (estado.retISR || cDoctoCFD == "F" || cDoctoCFD == "G")) {
    // A stored invoice keeps its switches; only the ISR rate follows the customer's person type.
    estado.tasaISRRet = tasaISRRetencion(editor.lRFCMoral);
    // The lines are rewritten only when ISR retention is on. For sub-kinds F and G with it off,
    // only the rate is stored.
    if (estado.retISR) {
      aplicaRetenciones(doc(), estado);
      editor.recalculate();
    }
  }
  applyEstado();
  RefreshLines();
}

bool TFactura::ClienteValidar() {
  // Leaving through the exit button skips the check, so the page can close with an incomplete
  // customer.
  if (oBtnSalir && oBtnSalir->hasFocus()) return true;
  // The setting counts as SI in any letter case. Anything else, including the default No, means a
  // non-electronic invoice, which clienteValidar is told about.
  const bool electronica = core::asciiUpper(appdataGet<std::string>("CFD_FacturaElectronica", "No")) == "SI";
  const std::string walkIn =
      sales::SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  const sales::CustomerBlock& c = editor.cliente;
  const std::string message = clienteValidar({c.rfc, c.nombre, c.direccion, c.numExterior, c.colonia,
                                              c.ciudad, c.estado, c.pais, c.codPostal, c.regimen},
                                             electronica, c.clave == walkIn);
  if (!message.empty()) {
    foundation::showSystemMessage(message);
    oCliente->setFocus();
    return false;
  }
  return true;
}

bool TFactura::ReceptorSatValidar(const InvoiceDraft& draft) {
  if (core::asciiUpper(appdataGet<std::string>("CFD_FacturaElectronica", "No")) != "SI" ||
      appdataGet<std::string>("CFD_VersionXML", "CFDV4.0") != "CFDV4.0")
    return true;
  const std::string walkIn =
      sales::SalesEditor::customerKey(appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  const sales::CustomerBlock& c = editor.cliente;
  cfdi_xml::ReceptorSat receptor;
  receptor.mostrador = c.clave == walkIn;
  receptor.rfc = std::string(foundation::trimBlanks(c.rfc));
  // For the walk-in customer, a name typed on the draft replaces the catalog name.
  receptor.nombre = std::string(foundation::trimBlanks(
      receptor.mostrador && !draft.nombreMostrador.empty() ? draft.nombreMostrador : c.nombre));
  receptor.codigoPostal = std::string(foundation::trimBlanks(c.codPostal));
  receptor.regimen = cfdi_xml::catalogKey(c.regimen);
  // The draft's CFDI use comes first. When it is absent or catalogKey gives an empty key, the
  // customer's stored use is taken.
  receptor.uso = cfdi_xml::catalogKey(draft.cfdi.usoCfdi.value_or(std::string()));
  if (receptor.uso.empty()) receptor.uso = cfdi_xml::catalogKey(c.usoCFDI);
  const std::vector<cfdi_xml::FaltaSat> faltas = cfdi_xml::revisaReceptorSat(receptor);
  if (faltas.empty()) return true;
  std::string texto = "La factura no se grabó: el SAT no timbraría su receptor.";
  for (const cfdi_xml::FaltaSat& f : faltas) texto += "\r\n- " + f.mensaje;
  foundation::showSystemMessage(texto + "\r\nCorrija los datos del cliente y reintente.");
  oCliente->setFocus();
  return false;
}

void TFactura::GlassBtn1aClick() {
  // Does nothing when no handler is set or no customer key is chosen.
  if (OnClienteDatos && !editor.cliente.clave.empty()) OnClienteDatos(editor.cliente.clave);
}

}  // namespace noravik::invoices
