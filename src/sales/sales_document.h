#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "sales/sales_line.h"
#include "sales/tax_table.h"

namespace noravik::sales {

// The settings the calculation reads, each with its default when the INI lacks it.
struct SalesSettings {
  int precioDecimales = 2;        // CONFIG_PrecioDecimales
  int tasa33 = 6;                 // Config_Tasa33
  bool multiImpuestos = true;     // DEFAULT_MultiImpuestos
  std::string versionXML;         // CFD_VersionXML
  bool comisionTarjetas = false;  // CONFIG_COMTARJETAS
  core::Decimal comisionDebito;   // CONFIG_COMTDEBITOTASA
  core::Decimal comisionCredito;  // CONFIG_COMTCREDITOTASA

  static SalesSettings fromAppData();
  // A CFDI version (4.0, 3.3, 3, 3.2): line discounts are the document's discount.
  bool cfdi() const;
};

// What the page's totals fields show.
struct SalesTotals {
  core::Decimal subtotal, descuentos, subtotalNeto, iva, ieps, ish, isrRetenido, ivaRetenido, total;
  std::vector<TaxSummaryRow> resumen;  // the taxes summary grid
};

// The rates of a line that price conversions use: IVA and ISH as fractions, IEPS as it is, the fuel
// quota per unit.
struct LineTaxRates {
  core::Decimal iva, ieps, ish, cuota;
};

// A stock verdict; articles that keep no stock never fall short.
struct StockVerdict {
  bool lFaltante = false;
  core::Decimal nCantidad;
  std::string cMensaje;
};

// The figures of a sales document and the calculation of its lines and totals, apart from any window:
// the editor page keeps one, commits its open cell editor into `aPartidas`, and shows `totals`.
// Every amount is exact; r(x, n) rounds half away from zero. A step that cannot be computed throws
// (core::NumericError): a document is never saved with a smaller total.
class SalesDocument {
 public:
  SalesDocument();

  // ---- the document ----
  std::vector<SalesLine> aPartidas;
  int nLinea = 0;                          // current row, 1-based; 0 when there is none
  bool lIncImpuestos = false;              // the taxes-included switch
  bool lFacturaGlobal = false;             // the source selector stands on the global invoice
  int nTipoDescuento = 1;                  // 1 percent, 2 amount per unit (CONFIG_DescuentosToM)
  int nComsionxPrecio = 1;                 // 1 cash, 2 credit card, 3 debit card
  core::Decimal nDescuento1, nDescuento2;  // header discount percents (documents outside CFDI)
  core::Decimal nPropina;                  // tip typed on the page
  std::vector<LocalTax> aRetenciones, aTraslados;
  core::Decimal nCorteMontoDocto = 1999;  // cap of a global invoice built from sales notes

  // ---- what the calculation leaves ----
  core::Decimal nSubtNeto, nVentaExenta, nVentaGravada, nSubtCosto, nUtilidadMonto, nUtilidadTasa, nIVAMonto,
      nMontoIEPS, nTasaIEPS, nDescuento1_Importe, nDescuento2_Importe;
  TaxTable aImpuestos{6};
  SalesTotals totals;

  // Recomputes line nLinea (1-based; the current row when 0): amounts, taxes and its tax table.
  // `lIncImpuestos` defaults to the switch.
  void CalculaLinea(int nLinea = 0, bool lCanceled = false, std::optional<bool> lIncImpuestos = {});
  // The same with every amount per unit at the price decimals.
  void CalculaLineaImpuestos(int nLinea = 0, bool lCanceled = false, std::optional<bool> lIncImpuestos = {});
  // Recomputes every line (not those of a global invoice) and the totals. With `cError` empty or "0",
  // also validates the prices: "0" when they pass, else the first failing line's message.
  void CalculaTotal(std::string* cError = nullptr, std::optional<bool> lIncImpuestos = {});

  // Rebuilds a line's tax table from its rates (amounts and bases 0).
  static void CARGAIMPUESTOSPARTIDA(const std::string& cCodigo, SalesLine& aPartida);

  LineTaxRates GetTaxs(int nLinea) const;
  // A price with the current line's taxes added, or taken out.
  core::Decimal SumaImpuestos(const core::Decimal& value) const;
  core::Decimal RestaImpuestos(const core::Decimal& value) const;
  core::Decimal CalculaIEPSxLinea(int nLinea) const;
  core::Decimal CalculaISHxLinea(int nLinea) const;

  // Per line: code, description (30 characters), price with taxes, amount with taxes.
  struct IncludedTaxesRow {
    std::string codigo, descripcion;
    core::Decimal precioNeto, importe;
  };
  std::vector<IncludedTaxesRow> VENTAIMPUESTOSINCLUIDOS() const;

  // Removes the lines whose element nCol is 0 or less (each line recalculated first); the lines whose
  // element nCol is empty.
  void EliminaCeros(int nCol);
  void EliminaVacios(int nCol);
  // Loyalty points of the document, by `PTPREMIA_TIPO` and `PTPREMIA_NUMERO`.
  long long CalculaPuntos() const;

  // Stock and volume-price rules: the free concepts of this edition keep no stock and have no price
  // scales, so neither changes anything.
  StockVerdict ProdValidaExistencia(const std::string& cCodigo, const core::Decimal& nCantidad) const;
  void PrecioxVolumen(int nLinea) const;
  void PrecioxOferta(int nLinea) const;

 private:
  SalesLine& line(int nLinea);
  const SalesLine* lineAt(int nLinea) const;
  void calculateLine(SalesLine& l, bool incTaxes, const SalesSettings& s);
  void calculateLinePerUnit(SalesLine& l, bool incTaxes, const SalesSettings& s);
};

// The profit of a sale: its net subtotal less its cost, and the net subtotal over the cost less one
// (0 when the sale has no cost or makes no profit). A document's stored UTILIDAD_M and UTILIDAD_T.
struct Utilidad {
  core::Decimal monto, tasa;
};
Utilidad UTILIDADVENTA(const core::Decimal& subtNeto, const core::Decimal& costo);

// The first message of a line that cannot go into a CFDI, or an empty text when it can.
std::string CFDVALIDACONCEPTO(const SalesLine& aPartida);

// nSubtotal plus the line's transferred taxes less its withheld ones, each at nDecimales places.
core::Decimal IMPUESTOSPARTIDA(const SalesLine& aPartida, const core::Decimal& nSubtotal = {},
                               std::optional<int> nDecimales = {});

// A global invoice from sales notes: appends the note lines in order, leaving out each one that takes
// the total above the document's cap (`nCorteMontoDocto`), and answers the lines left out.
std::vector<SalesLine> AddNotesUnderCap(SalesDocument& doc, const std::vector<SalesLine>& notas);

}  // namespace noravik::sales
