#pragma once

#include <array>
#include <string>
#include <string_view>

#include "catalogs/customer_rules.h"
#include "data/dataset_dbf.h"
#include "invoices/invoice_draft.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// The rules of the invoice editor page apart from its widgets: the invoice sub-kinds and the rates
// each presets, the customer checks, the credit condition, the related-document pick and the small
// text check of the line grid (the RFC, line limit and SAT key checks are the documents').
namespace noravik::invoices {

// ---- sub-kinds ----

// The sub-kind combo's items and their letters, in the combo's order.
inline constexpr std::array<const char*, 8> kSubtipoLetras = {"F", "V", "H", "A", "T", "C", "E", "G"};
inline constexpr std::array<const char*, 8> kSubtipoNombres = {"Factura",       "Comisiones", "Honorarios",
                                                               "Arrendamiento", "Hoteles",    "Carta Porte",
                                                               "Factura Edu.",  "Gasolinas"};

// The letter of item `index` (1-based); "F" for an index outside the list.
std::string subtipoLetra(int index);
// The item (1-based) of a stored letter; 1 for an unknown one.
int subtipoIndice(std::string_view letra);

// What a sub-kind choice depends on.
struct SubtipoContexto {
  core::Decimal nImpuesto;        // the IVA rate as a fraction (CONFIG_TasaIVA)
  core::Decimal tasaIVARetenido;  // CONFIG_TasaIVA_Retenido, fraction
  bool rfcMoral = false;          // the customer is a legal person (12-character RFC)
  bool cfdi = true;               // CFDI 3.3 or 4.0
  // The customer's own retentions (its catalog's switches and rates, in percent).
  bool clienteRetieneIVA = false, clienteRetieneISR = false;
  core::Decimal clienteTasaIVARet{}, clienteTasaISRRet{};
  static SubtipoContexto fromAppData(bool rfcMoral);
};

// The page's switches and rates after a sub-kind choice.
struct SubtipoEstado {
  bool predial = false, ish = false, ishHabilitado = false, ieps = false;
  bool retISR = false, retIVA = false, retIVAHabilitado = false;
  bool propinaHabilitada = false;
  bool columnaAlumno = false, columnaIEPSGas = false;
  std::string comprobante = "I";         // CFDI voucher type: "T" for the transport sub-kind
  core::Decimal tasaISRRet, tasaIVARet;  // nTasaISR_Ret, nTasaIVA_Ret (fractions)
  core::Decimal tasaIVACampo;            // the IVA rate field (percent)
};

// ISR retention for the customer: 10 % for a legal person, else 4 % (fractions).
core::Decimal tasaISRRetencion(bool rfcMoral);
// Two thirds of the IVA rate (nImpuesto / 3 x 2), at the rate fields' six places.
core::Decimal tasaIVARetencion(const core::Decimal& nImpuesto);

// The customer's retentions on a sub-kind that switches none of its own on: the IVA retention at the
// customer's rate (two thirds of the IVA when it gives none), the ISR one at its rate (10 % or 4 % when
// it gives none).
void retencionesDelCliente(SubtipoEstado& e, const SubtipoContexto& ctx);
// The CFDI voucher type of a sub-kind: "T" for the transport sub-kind ("C"), "I" for every other.
std::string comprobanteDelSubtipo(std::string_view letra);
// The common reset, the choice of `letra`, then the customer's own retentions.
SubtipoEstado subtipoEstado(std::string_view letra, const SubtipoContexto& ctx);
// The choice applied to the draft: the letter, the retention rates, the voucher type and every line's
// retention rates by the switches; the local taxes emptied and the tip set to 0; totals recomputed.
SubtipoEstado cambiaSubtipo(InvoiceDraft& draft, std::string_view letra, const SubtipoContexto& ctx);
// Every line withholds the switched-on retentions at the document rates (percent on the line), and
// nothing of a switched-off one.
void aplicaRetenciones(sales::SalesDocument& doc, const SubtipoEstado& estado);

// ---- customer checks ----

using ClienteFiscal = catalogs::InvoiceCustomer;
// The first failing check of an electronic-invoice customer, with "\r\nCorrija y Reintente.", or an
// empty text: the RFC, the name, the address, and a regime that is there and in the SAT's catalog. The
// walk-in customer and companies without electronic invoicing pass unchecked.
std::string clienteValidar(const ClienteFiscal& c, bool facturaElectronica, bool mostrador);

// ---- credit condition ----

struct CondicionVenta {
  int condicion = 1;         // 1 cash, 2 credit
  std::string mensaje;       // the refusal shown, when credit was refused
  core::Date vence;          // due date
  std::string texto;         // "Contado" or "CREDITO n Días"
  bool conCodigo99 = false;  // the payment-form list offers "99 Por definir"
};
// The condition chosen on the radio (1 cash, 2 credit) for the customer `clave`: a credit refused for
// a balance over the limit or an overdue credit invoice falls back to cash unless `forzar`
// (CONFIG_CxC_Forzar). `facturas` is searched through its "SinSaldar" order; both data sets keep
// their state.
CondicionVenta condicionVenta(data::TDBFDataSet& clientes, data::TDBFDataSet& facturas,
                              const std::string& clave, int pedida, const core::Date& hoy, bool forzar);

// ---- related documents ----

// The refusal of a picked invoice as related document, or an empty text: for relation "07" an invoice
// that is not active; an invoice of another customer.
std::string relacionadoValidar(std::string_view tipoRelacion, std::string_view status,
                               std::string_view clienteDocto, std::string_view cliente);
// Whether the relation's pick button is offered: types "07" and "04".
bool relacionConDocumento(std::string_view tipoRelacion);
// The UUID of the invoice's CFDI row (empty when there is none); the data set keeps its state.
std::string folioFiscal(data::TDBFDataSet& cfdDocs, const std::string& serie, const std::string& folio);

// ---- lines ----

// Double blanks made single, then trimmed.
std::string validaEspacios(std::string_view text);

}  // namespace noravik::invoices
