#pragma once

#include <memory>
#include <string>

#include "analyses/cut_range.h"
#include "analyses/cut_rows.h"
#include "data/datasource_dbf.h"
#include "platform/core/decimal.h"

namespace noravik::analyses {

// The cuts read the company's invoices (Facturas, FactPar, ImpParts), credit notes (NotaCred,
// NCredPar), receivable movements (CuenxCob, Concepto) and cash payments (CajaPago) of a day or a
// range. This edition has no sales notes, vouchers or article catalogue: the sections that need them
// are not offered. Every work list is kept in memory.

// The choices of "Corte Global".
struct GlobalCutOptions {
  CutRange range;
  std::string almacen;  // a branch; empty: all of them
  bool facturasContado = true;
  bool facturasCredito = false;
  bool notasCredito = false;
  bool cuentasPorCobrar = false;
  bool caja = false;
  std::string cajaClave;  // a cash register; empty: all of them
  bool antesDeIva = false;
};

// The choices of "Corte General".
struct GeneralCutOptions {
  CutRange range;
  std::string almacen;
  bool facturasContado = true;
  bool facturasCredito = false;
  bool notasContado = false;
  bool notasCredito = false;
  bool cuentasPorCobrar = false;
  bool antesDeIva = false;
};

// The choices of "Utilidades".
struct ProfitCutOptions {
  CutRange range;
  std::string almacen;
  bool facturas = true;
  bool cuentasPorCobrar = true;
  bool notasCredito = true;
  bool incluyeImpuestos = true;
};

struct CutResult {
  CutRows rows;
  core::Decimal ingresos;  // cash sales, cash credit notes' totals and collections of the cut
};

// The concepts of a receivable credit that are money collected.
bool collectedConcept(const std::string& concepto);
// The payment forms that "Total Caja: " leaves out (to be defined, compensation, novation, ...).
bool outOfCashTotal(const std::string& forma);

// "Corte Global": sections "Facturas", "Notas de Credito", "Cuentas por Cobrar" and "Caja" as chosen,
// the "Total" row, the results (cost, sale before tax, profit and margin, profit with tax) and the
// "Desglose de Impuestos" of the invoices counted. Throws core::Error when a table cannot be opened.
CutResult corteGlobal(const std::shared_ptr<data::TDataSource>& source, const GlobalCutOptions& options);
// "Corte General": its documents, credit-notes and receivables sections, "Total" and the results.
CutResult corteGeneral(const std::shared_ptr<data::TDataSource>& source, const GeneralCutOptions& options);
// "Utilidades": the profit of the invoices, credit notes and collections of the cut, with each line's
// taxes when "Incluye Impuestos", and "Utilidad o Perdida:".
CutResult corteUtilidades(const std::shared_ptr<data::TDataSource>& source, const ProfitCutOptions& options);

}  // namespace noravik::analyses
