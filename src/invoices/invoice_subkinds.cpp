/*
 * Implements the invoice editor page's rules without its widgets. It maps the sub-kind combo's
 * items to letters and turns a letter, the configured IVA rate and the customer's own retentions
 * into the page's switches and rates. cambiaSubtipo applies that choice to a draft by chaining
 * subtipoIndice and subtipoLetra, then subtipoEstado (which ends with retencionesDelCliente), then
 * aplicaRetenciones and CalculaTotal. The other functions check a customer for electronic
 * invoicing, choose cash or credit from the customers and invoices data sets, vet a related
 * document, find an invoice's UUID and collapse blanks in line text.
 */
#include "invoices/invoice_subkinds.h"

#include "catalogs/customer_rules.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/row_fields.h"
#include "documents/document_checks.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using data::textField;

namespace {

// Converts between the fractions held in the state and the draft (0.16) and the percents shown on
// lines and in the IVA field (16).
const Decimal kCien(100);

// A key part as stored: padded with blanks to the field's width.
std::string keyOf(const data::TDBFDataSet& ds, const char* field, const std::string& value) {
  // Pads the value so Seek and SetScope compare against fixed-width stored keys; for example, "A1"
  // in a 10-wide field gets eight trailing blanks. resize also cuts a longer value down to the
  // width. When the field is absent, the value is returned unchanged.
  std::string s = value;
  if (ds.IsField(field)) s.resize(static_cast<size_t>(ds.FieldObject(field).length), ' ');
  return s;
}

}  // namespace

// ---- sub-kinds ----

std::string subtipoLetra(int index) {
  // Any index out of range, including 0 and negatives, falls back to "F", which is item 1.
  if (index < 1 || index > static_cast<int>(kSubtipoLetras.size())) return "F";
  return kSubtipoLetras[static_cast<size_t>(index - 1)];
}

// The match is exact and case sensitive, so "f" gives 1 like any unknown letter;
// subtipoLetra(subtipoIndice(x)) therefore always yields a known letter.
int subtipoIndice(std::string_view letra) {
  for (size_t i = 0; i < kSubtipoLetras.size(); ++i)
    if (letra == kSubtipoLetras[i]) return static_cast<int>(i) + 1;
  return 1;
}

SubtipoContexto SubtipoContexto::fromAppData(bool rfcMoral) {
  SubtipoContexto c;
  // Both rates are read as fractions. With no setting, the IVA rate is 0.16 and the retained IVA
  // rate is Decimal().
  c.nImpuesto = foundation::appdataNumber("CONFIG_TasaIVA", Decimal::fromText("0.16"));
  c.tasaIVARetenido = foundation::appdataNumber("CONFIG_TasaIVA_Retenido", Decimal());
  c.rfcMoral = rfcMoral;
  // Only the 3.3 and 4.0 version texts count as CFDI. The default "CFDV2" and any other text leave
  // cfdi false, so the transport sub-kind keeps voucher "I".
  const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV2");
  c.cfdi = version == "CFDV3.3" || version == "CFDV4.0";
  return c;
}

Decimal tasaISRRetencion(bool rfcMoral) {
  return Decimal::fromText(rfcMoral ? "0.10" : "0.04");
}

Decimal tasaIVARetencion(const Decimal& nImpuesto) {
  // Example: nImpuesto 0.16 gives 0.32 / 3 = 0.106667 at six places.
  return Decimal::divide(nImpuesto * Decimal(2), Decimal(3), 6);
}

std::string comprobanteDelSubtipo(std::string_view letra) {
  return letra == "C" ? "T" : "I";
}

SubtipoEstado subtipoEstado(std::string_view letra, const SubtipoContexto& ctx) {
  // The common reset: every switch off, the IVA retention locked, rates and fields at 0.
  SubtipoEstado e;
  // Every branch starts from the configured retained-IVA rate; V, H and A replace it with two
  // thirds of the IVA.
  e.tasaIVARet = ctx.tasaIVARetenido;
  e.comprobante = "I";
  // The field is in percent, so 0.16 gives 16. The H, A, T and E branches never assign it.
  const Decimal ivaCampo = ctx.nImpuesto * kCien;
  if (letra == "V") {
    e.tasaIVARet = tasaIVARetencion(ctx.nImpuesto);
    e.tasaIVACampo = ivaCampo;
  } else if (letra == "H" || letra == "A") {
    e.predial = letra == "A";
    e.retIVA = e.retIVAHabilitado = true;
    e.tasaIVARet = tasaIVARetencion(ctx.nImpuesto);
    e.retISR = true;
    e.tasaISRRet = tasaISRRetencion(ctx.rfcMoral);
  } else if (letra == "T") {
    e.ish = e.ishHabilitado = true;
  } else if (letra == "C") {
    e.retIVA = e.retIVAHabilitado = true;
    e.tasaIVARet = ctx.tasaIVARetenido;
    e.tasaIVACampo = ivaCampo;
    if (ctx.cfdi) e.comprobante = comprobanteDelSubtipo(letra);
  } else if (letra == "E") {
    e.columnaAlumno = true;
  } else {  // "F", "G" and anything unknown: the plain invoice
    e.tasaIVACampo = ivaCampo;
    // The plain branch presets an ISR rate but leaves retISR off. aplicaRetenciones therefore puts
    // 0 on the lines unless the customer retains ISR, and in that case retencionesDelCliente
    // overwrites this rate.
    e.tasaISRRet = tasaISRRetencion(ctx.rfcMoral);
    e.columnaIEPSGas = letra == "G";
  }
  // Runs last so that a sub-kind's own retentions win; the customer can only add retentions that
  // are still switched off.
  retencionesDelCliente(e, ctx);
  return e;
}

void retencionesDelCliente(SubtipoEstado& e, const SubtipoContexto& ctx) {
  if (ctx.clienteRetieneIVA && !e.retIVA) {
    e.retIVA = true;
    // The customer's rates are percents, stored here as fractions: 10.6667 becomes 0.106667. A
    // zero rate falls back to the default rate.
    e.tasaIVARet = ctx.clienteTasaIVARet.isZero() ? tasaIVARetencion(ctx.nImpuesto)
                                                  : Decimal::divide(ctx.clienteTasaIVARet, kCien, 6);
  }
  if (ctx.clienteRetieneISR && !e.retISR) {
    e.retISR = true;
    e.tasaISRRet = ctx.clienteTasaISRRet.isZero() ? tasaISRRetencion(ctx.rfcMoral)
                                                  : Decimal::divide(ctx.clienteTasaISRRet, kCien, 6);
  }
}

void aplicaRetenciones(sales::SalesDocument& doc, const SubtipoEstado& estado) {
  for (sales::SalesLine& l : doc.aPartidas) {
    // A switched-off retention writes 0 over any earlier line rate. A switched-on one becomes
    // percent, so 0.04 becomes 4.
    l.tasaRetISR = estado.retISR ? estado.tasaISRRet * kCien : Decimal();
    l.tasaRetIVA = estado.retIVA ? estado.tasaIVARet * kCien : Decimal();
  }
}

SubtipoEstado cambiaSubtipo(InvoiceDraft& draft, std::string_view letra, const SubtipoContexto& ctx) {
  // Normalizes the letter: any unknown text becomes "F", and that known letter is what cDoctoCFD
  // stores.
  const std::string known = subtipoLetra(subtipoIndice(letra));
  SubtipoEstado e = subtipoEstado(known, ctx);
  draft.cDoctoCFD = known;
  draft.isrRetTasa = e.tasaISRRet;
  draft.ivaRetTasa = e.tasaIVARet;
  // The draft holds the IVA rate as a fraction, so a field of 16 gives 0.16.
  draft.ivaTasa = e.tasaIVACampo / kCien;
  // The ISH rate is cleared only for sub-kinds without ISH; for "T" the existing rate is kept.
  if (!e.ish) draft.ishTasa = Decimal();
  draft.cfdi.cComprobante = e.comprobante;
  // The previous local taxes and tip are dropped before the lines are re-rated, so CalculaTotal
  // works only from the new choice.
  draft.doc.aRetenciones.clear();
  draft.doc.aTraslados.clear();
  draft.doc.nPropina = Decimal();
  aplicaRetenciones(draft.doc, e);
  if (!e.ish)
    for (sales::SalesLine& l : draft.doc.aPartidas) l.tasaISH = Decimal();
  draft.doc.CalculaTotal();
  return e;
}

// ---- customer checks ----

std::string clienteValidar(const ClienteFiscal& c, bool facturaElectronica, bool mostrador) {
  // Companies without electronic invoicing and walk-in customers skip every check and get an empty
  // text.
  if (!facturaElectronica || mostrador) return {};
  std::string message;
  // The catalog's missing-data check runs only after the RFC passes, so just the first failure is
  // reported, with the retry suffix added.
  if (!documents::rfcValido(foundation::trimBlanks(c.rfc)))
    message = "Dato R.F.C. Mal estructurado (XXXX999999XXX).";
  else if (const auto missing = catalogs::invoiceDatumMissing(c))
    message = missing->message;
  if (!message.empty()) return message + "\r\nCorrija y Reintente.";
  // With all data present, the answer is the catalog's refusal text for the name and regime key;
  // an empty text means the customer passes.
  return catalogs::customerRefusalText(c.nombre, catalogs::regimenKey(c.regimen), {});
}

// ---- credit condition ----

CondicionVenta condicionVenta(data::TDBFDataSet& clientes, data::TDBFDataSet& facturas,
                              const std::string& clave, int pedida, const core::Date& hoy, bool forzar) {
  CondicionVenta r;
  // Any request other than 2 is treated as cash.
  r.condicion = pedida == 2 ? 2 : 1;
  bool found = false, credito = false;
  int dias = 0;
  Decimal saldo, limite;
  {
    // Scope, filter and order change only for this Seek and are restored when keep leaves the
    // block. An empty key skips the search, so found stays false.
    data::ScopedDataSetState keep(clientes);
    clientes.ClearScope();
    clientes.ClearFilter();
    clientes.OrdSetFocus("Clave");
    found = !clave.empty() && clientes.Seek(Value(clave));
    if (found) {
      credito = data::logicalField(clientes, "CREDITO");
      dias = data::numberField(clientes, "DIASCREDIT").toInt();
      saldo = data::numberField(clientes, "SALDO");
      limite = data::numberField(clientes, "LIMCREDITO");
    }
  }
  // Cash returns before any credit check, due today.
  if (r.condicion == 1) {
    r.vence = hoy;
    r.texto = "Contado";
    return r;
  }
  // Uses the customer's days, or 0 when the customer is not found: 30 days gives "CREDITO 30 Días"
  // and a due date of hoy + 30.
  r.vence = hoy.addDays(dias);
  r.texto = "CREDITO " + std::to_string(dias) + " Días";
  // The limit check applies only to customers flagged for credit with a positive limit; a saldo of
  // 5000 against a limite of 5000 already refuses. The overdue scan runs only when this check
  // passes and the customer has days.
  if (found && credito && limite > Decimal() && saldo >= limite) {
    r.mensaje = "El Saldo Sobrepasa el Crédito Disponible.\r\nSólo Aplica Ventas de Contado";
  } else if (found && dias > 0) {
    data::ScopedDataSetState keep(facturas);
    facturas.ClearFilter();
    facturas.OrdSetFocus("SinSaldar");
    // The scope covers the padded customer key on the SinSaldar order. A row refuses credit when
    // its condition is "R" and its due date is set and before today.
    const Value key(keyOf(facturas, "CLIENTE", clave));
    facturas.SetScope(key, key);
    for (facturas.GoTop(); !facturas.Eof(); facturas.Skip()) {
      const core::Date vence = data::dateField(facturas, "FVENCE");
      if (textField(facturas, "CONDICION") == "R" && !vence.isEmpty() && vence < hoy) {
        r.mensaje = "El Cliente tiene Facturas vencidas.\r\nSólo Aplica Ventas de Contado";
        break;
      }
    }
    facturas.ClearScope();
  }
  // With forzar, the refusal text stays in mensaje but credit is kept, along with its due date.
  if (!r.mensaje.empty() && !forzar) {
    r.condicion = 1;
    r.vence = hoy;
    r.texto = "Contado";
  }
  // "99" (to be defined) belongs to a deferred payment only: a sale that fell back to cash has its form.
  r.conCodigo99 = r.condicion == 2;
  return r;
}

// ---- related documents ----

bool relacionConDocumento(std::string_view tipoRelacion) {
  // Only the first two characters count, so text such as "07 - ..." matches.
  const std::string_view key = tipoRelacion.substr(0, 2);
  return key == "07" || key == "04";
}

std::string relacionadoValidar(std::string_view tipoRelacion, std::string_view status,
                               std::string_view clienteDocto, std::string_view cliente) {
  // The status check applies only to relation 07. The customer check applies to every relation and
  // compares trimmed values.
  if (tipoRelacion.substr(0, 2) == "07" && status != "A") return "El Documento se encuentra Cancelado.";
  if (foundation::trimBlanks(clienteDocto) != foundation::trimBlanks(cliente))
    return "El Documento No pertenece al Cliente.";
  return {};
}

std::string folioFiscal(data::TDBFDataSet& cfdDocs, const std::string& serie, const std::string& folio) {
  data::ScopedDataSetState keep(cfdDocs);
  cfdDocs.ClearScope();
  cfdDocs.ClearFilter();
  cfdDocs.OrdSetFocus("Folios");
  // The invoice's own row: a credit note or a transfer may carry the same series and folio.
  if (!cfdi_services::buscaFilaCfdi(cfdDocs, cfdi_services::invoiceKind(),
                                    keyOf(cfdDocs, "SERIE", serie) + keyOf(cfdDocs, "FOLIO", folio)))
    return {};
  return textField(cfdDocs, "FOLFISCAL");
}

// ---- lines ----

std::string validaEspacios(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return std::string(foundation::trimBlanks(out));
}

}  // namespace noravik::invoices
