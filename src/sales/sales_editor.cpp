/*
 * Holds the sales page's logic apart from its widgets. It looks up the customer in the customers
 * data set and copies the customer's block, retentions and credit into the editor. It applies the
 * grid keys to the current row of `doc`, moves prices between their with-taxes and without-taxes
 * forms, and answers the state rules. Each line command first calls `commitEditor` so that typed
 * cell text reaches `doc.aPartidas`, then changes the current line, then calls `recalculate` so
 * that `doc.totals` stays in step.
 */
#include "sales/sales_editor.h"

#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "foundation/text/price_taxes.h"
#include "sales/row_fields.h"

namespace noravik::sales {

using core::Decimal;
using foundation::appdataGet;

namespace {
const Decimal kPercent = Decimal::fromParts(1, 2);
}

SalesEditor::SalesEditor(std::shared_ptr<data::TDBFDataSet> clientes) : clientes_(std::move(clientes)) {}

// Text made only of blanks gives an empty key, which callers read as no customer. Any other text
// is zero-filled, so "42" with the default 5 digits becomes "00042".
std::string SalesEditor::customerKey(std::string_view typed) {
  const std::string_view t = foundation::trimBlanks(typed);
  if (t.empty()) return {};
  return foundation::ZFILLZERO(t, foundation::appdataNumber("nClienteDigs", 5).toInt());
}

// With `keepKey` the typed key survives the reset. The flags, the credit limit, the available
// credit and the credit days all go back to zero, so a previous customer's credit cannot carry
// over.
void SalesEditor::clearCustomer(bool keepKey) {
  const std::string key = cliente.clave;
  cliente = {};
  if (keepKey) cliente.clave = key;
  lClienteOk = lCredito = lRFCMoral = false;
  nLimCredito = nDisponible = Decimal();
  nDiasCredito = 0;
}

std::optional<bool> SalesEditor::ClienteExit(std::string_view typed) {
  const std::string key = customerKey(typed);
  // The same key with a name already loaded answers true without reading the table again, so
  // leaving the field unchanged does not run `OnClienteExit` a second time.
  if (!key.empty() && key == cliente.clave && !cliente.nombre.empty()) return true;
  if (key.empty() || !clientes_) {
    clearCustomer(false);
    return std::nullopt;
  }
  // Scope, filter and order are cleared under the guard so that the Seek on "Clave" can reach
  // every customer.
  data::ScopedDataSetState keep(*clientes_);
  clientes_->ClearScope();
  clientes_->ClearFilter();
  clientes_->OrdSetFocus("Clave");
  if (!clientes_->Seek(core::Value(key))) {
    clearCustomer(false);
    return std::nullopt;
  }
  // Only status "A" passes. "B" and "S" have their own messages, and any other value gets the
  // missing-status message. The block is cleared before the message is shown.
  const std::string status = textField(*clientes_, "STATUS");
  if (status != "A") {
    clearCustomer(false);
    foundation::showSystemMessage(status == "B"   ? "El Cliente se encuentra dado de Baja."
                                  : status == "S" ? "El Cliente se encuentra Suspendido."
                                                  : "El Cliente no tiene Asignado un Estatus.");
    return false;
  }
  const auto& c = *clientes_;
  cliente = {key,
             textField(c, "NOMBRE"),
             textField(c, "RFC"),
             textField(c, "REGFISCAL"),
             textField(c, "USOCFDI"),
             textField(c, "DIRECCION"),
             textField(c, "COLONIA"),
             textField(c, "LOCALIDAD"),
             textField(c, "CIUDAD"),
             textField(c, "ESTADO"),
             textField(c, "PAIS"),
             textField(c, "CODPOSTAL"),
             textField(c, "NOEXTERIOR"),
             textField(c, "NOINTERIOR"),
             textField(c, "REFERENCIA"),
             {}};
  // The first address of the list, blanks left out.
  std::string correos = textField(c, "CORREOS");
  std::erase(correos, ' ');
  cliente.correo = correos.substr(0, correos.find_first_of(",;"));
  // A customer without a stored use gets "S01" when CFD_VersionXML is "CFDV4.0", and "P01"
  // otherwise, including the "CFDV2" default.
  if (cliente.usoCFDI.empty())
    cliente.usoCFDI = appdataGet<std::string>("CFD_VersionXML", "CFDV2") == "CFDV4.0" ? "S01" : "P01";
  lClienteOk = true;
  // An RFC of 12 characters after trimming sets the moral-person flag.
  lRFCMoral = foundation::trimBlanks(cliente.rfc).size() == 12;

  lRetieneISR = logicalField(c, "RET_ISR");
  lRetieneIVA = logicalField(c, "RET_IVA");
  nValorISR = numberField(c, "RET_ISRTAS");
  nValorRetIVA = numberField(c, "RET_IVATAS");
  // A customer who retains IVA but has no stored rate gets the fixed rate below.
  if (nValorRetIVA.isZero() && lRetieneIVA) nValorRetIVA = Decimal::fromText("10.6667");
  // On a direct document, lines typed before the customer was chosen take the customer's retention
  // rates and the totals are recomputed. Any other `cProcede` leaves the lines' rates alone.
  if (cProcede == "D" && !doc.aPartidas.empty()) {
    for (SalesLine& l : doc.aPartidas) {
      l.tasaRetISR = nValorISR;
      l.tasaRetIVA = nValorRetIVA;
    }
    recalculate();
  }

  nLimCredito = numberField(c, "LIMCREDITO");
  lCredito = logicalField(c, "CREDITO");
  nDiasCredito = numberField(c, "DIASCREDIT").toInt();
  // Available credit is the limit less SALDO, and it can be negative.
  nDisponible = nLimCredito - numberField(c, "SALDO");
  // Only a new document takes the default condition: a credit customer with
  // DEFAULT_FacturaCondicion "R" gives 2, anything else 1. An edited document keeps its condition.
  if (!lEdicion) {
    const std::string condicion = appdataGet<std::string>("DEFAULT_FacturaCondicion", "C");
    nCondicion = lCredito && condicion == "R" ? 2 : 1;
  }
  // In consultation, or when no hook is set, the answer is true.
  return OnClienteExit && !lConsulta ? OnClienteExit() : true;
}

std::string SalesEditor::caption(std::string_view folio) const {
  return ":" + std::string(folio) + " :" +
         std::string(foundation::trimBlanks(foundation::leftChars(cliente.nombre, 20))) + "...";
}

// Null when `nLinea` is 0 or past the end, so every grid key does nothing without a valid row.
SalesLine* SalesEditor::current() {
  if (doc.nLinea < 1 || static_cast<size_t>(doc.nLinea) > doc.aPartidas.size()) return nullptr;
  return &doc.aPartidas[static_cast<size_t>(doc.nLinea - 1)];
}

void SalesEditor::recalculate() {
  doc.CalculaTotal();
}

// Stock is checked for the quantity plus one before anything changes. A shortfall refuses and
// leaves the line as it was.
bool SalesEditor::BrwPartidasSumaCantidad() {
  if (commitEditor) commitEditor();
  SalesLine* l = current();
  if (!l || doc.ProdValidaExistencia(l->codigo, l->cantidad + 1).lFaltante) return false;
  l->cantidad += 1;
  recalculate();
  return true;
}

bool SalesEditor::BrwPartidasRestaCantidad() {
  if (commitEditor) commitEditor();
  SalesLine* l = current();
  // This key never takes a quantity below 1; a line at 1 or less refuses.
  if (!l || l->cantidad <= 1) return false;
  l->cantidad -= 1;
  doc.ProdValidaExistencia(l->codigo, l->cantidad);
  recalculate();
  return true;
}

// This command has no stock check and no lower bound: any quantity, zero included, is stored and
// recalculated.
bool SalesEditor::BrwPartidasCambiaCantidad(const Decimal& cantidad) {
  if (commitEditor) commitEditor();
  SalesLine* l = current();
  if (!l) return false;
  l->cantidad = cantidad;
  recalculate();
  return true;
}

bool SalesEditor::BrwPartidasEliminar() {
  if (commitEditor) commitEditor();
  SalesLine* l = current();
  if (!l || !l->editable) return false;
  // Authorisation is asked only when the setting is on and the user holds right 265. It is then
  // refused unless the `authorise` hook exists and grants it.
  if (appdataGet<bool>("DEFAULT_PermisoEliminaPartida", false) && right(265) &&
      !(authorise && authorise("Solicite Autorización para Eliminar Partida de Venta", 266)))
    return false;
  doc.aPartidas.erase(doc.aPartidas.begin() + (doc.nLinea - 1));
  // After deleting the last row, the current row moves to the new last row, or to 0 when the list
  // is empty.
  if (static_cast<size_t>(doc.nLinea) > doc.aPartidas.size())
    doc.nLinea = static_cast<int>(doc.aPartidas.size());
  recalculate();
  return true;
}

Decimal SalesEditor::precioDialogo(const Decimal& typed) const {
  return doc.lIncImpuestos ? doc.RestaImpuestos(typed) : doc.SumaImpuestos(typed);
}

bool SalesEditor::BrwPartidasCambiaPrecio(const Decimal& entered) {
  if (commitEditor) commitEditor();
  // Needs either the MODIPRECIO switch or right 199.
  if (!modiPrecio && !right(199)) return false;
  SalesLine* l = current();
  if (!l) return false;
  l->precio = l->precioNeto;
  // A line with an empty tax table gets one built from its code, so the price and the totals are
  // computed with its taxes.
  if (l->impuestos.empty()) SalesDocument::CARGAIMPUESTOSPARTIDA(l->codigo, *l);
  // With the switch on, the entered price is rounded to 2 places first; 115.456 becomes 115.46.
  SetPrecio(doc.nLinea, doc.lIncImpuestos ? entered.round(2) : entered);
  recalculate();
  return true;
}

void SalesEditor::SetPrecio(int nPos, const Decimal& nPrecio) {
  // Positions outside the list are ignored. `precio` takes the value as given. `precioNeto` equals
  // it with the switch off, or is that price with the line's IVA, IEPS, ISH and quota added with
  // the switch on.
  if (nPos < 1 || static_cast<size_t>(nPos) > doc.aPartidas.size()) return;
  SalesLine& l = doc.aPartidas[static_cast<size_t>(nPos - 1)];
  l.precio = nPrecio;
  Decimal shown = nPrecio;
  if (doc.lIncImpuestos) {
    const LineTaxRates t = doc.GetTaxs(nPos);
    shown = foundation::SUMAIMPUESTOS(nPrecio, t.iva, t.ieps, t.ish, t.cuota);
  }
  l.precioNeto = shown;
}

std::string SalesEditor::CalcValidaDescto(const Decimal& nDescuento) const {
  const SalesLine* l = const_cast<SalesEditor*>(this)->current();
  // The answer is empty, meaning accepted, when there is no current row, the discount is zero, the
  // line allows no discount, or DEFAULT_ProdPrecioCero is set.
  if (!l || nDescuento.isZero() || !l->descuentoPermitido) return {};
  if (appdataGet<bool>("DEFAULT_ProdPrecioCero", false)) return {};
  // In mode 2 the discount per unit is taken as typed. Otherwise it is a percent of the net price
  // rounded to 2 places: price 200 at 10 percent gives 20.00.
  const Decimal d = doc.nTipoDescuento == 2 ? nDescuento : (l->precioNeto * nDescuento * kPercent).round(2);
  const std::string product = "\r\n" + l->codigo + " - " + l->descripcion + "\r\n";
  std::string message;
  // The cost check subtracts the discount: with a cost of 185, 200 − 20 = 180 is refused. The
  // minimum-price check compares the net price without the discount, and runs only when the cost
  // check passes.
  if (l->costo > 0 && l->precioNeto - d < l->costo)
    message = "Precio de Venta menor al Costo" + product;
  else if (l->precioMinimo > 0 && l->precioNeto < l->precioMinimo)
    message = "Precio de Venta menor al Precio Mínimo" + product;
  if (!message.empty()) foundation::showSystemMessage(message);
  return message;
}

void SalesEditor::CkBIVAChange(bool on) {
  if (commitEditor) commitEditor();
  doc.lIncImpuestos = on;
  // Each net price is rebuilt from `precio`, which itself never changes, so switching on and off
  // repeatedly does not drift.
  for (size_t i = 0; i < doc.aPartidas.size(); ++i) {
    SalesLine& l = doc.aPartidas[i];
    l.precioNeto = l.precio;
    if (on) {
      const LineTaxRates t = doc.GetTaxs(static_cast<int>(i + 1));
      l.precioNeto = foundation::SUMAIMPUESTOS(l.precio, t.iva, t.ieps, t.ish, t.cuota);
    }
  }
  recalculate();
}

std::string SalesEditor::PartidaIncompleta(bool conClave) const {
  const bool ceros = appdataGet<bool>("DEFAULT_CotizaCeros", false);
  // Lines are checked in order, and the first failure is named by its 1-based number. A zero price
  // passes only with DEFAULT_CotizaCeros; a negative price always fails.
  for (size_t i = 0; i < doc.aPartidas.size(); ++i) {
    const SalesLine& l = doc.aPartidas[i];
    const char* falta = nullptr;
    if (conClave && foundation::trimBlanks(l.codigo).empty())
      falta = "Clave de Producto o Servicio";
    else if (l.cantidad <= 0)
      falta = "Cantidad";
    else if (l.precioNeto <= 0 && !(ceros && l.precioNeto.isZero()))
      falta = "Precio";
    if (falta)
      return "La Partida " + std::to_string(i + 1) + " no tiene " + falta + ".\r\nVerifique y reintente.";
  }
  return {};
}

bool SalesEditor::BtnGrabarCheckState() const {
  if (lConsulta) return false;
  // With DEFAULT_CotizaCeros, any document with lines can be saved, even without a customer or
  // with a total of 0.
  if (appdataGet<bool>("DEFAULT_CotizaCeros", false) && !doc.aPartidas.empty()) return true;
  return lClienteOk && doc.totals.total > 0 && !doc.aPartidas.empty() && lFolioValido;
}

bool SalesEditor::DescuentoActivo() const {
  // Discounts are offered only on a positive subtotal.
  return doc.totals.subtotal > 0 && !lConsulta && right(176);
}

bool SalesEditor::FechaCheckState() const {
  return (modiFecha || right(194)) && !lConsulta;
}

bool SalesEditor::CkBIVACheckState() const {
  return modiDesglo && !lConsulta;
}

}  // namespace noravik::sales
