#pragma once

// "Relación de Facturas Canceladas": the invoices cancelled in a date range, read through the
// invoices' cancellation-date order, optionally with what the SAT says of each. Reading the tables and
// asking the SAT are separate steps: the second needs no table and runs on a worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfdi_services/sat_consulta.h"
#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::cfdi_services {

struct FilaCancelada {
  std::string status;       // the invoice's STATUS
  std::string estatusSAT;   // the SAT's state; empty until asked
  std::string estatusCFDi;  // the SAT's cancellation status
  std::string almacen, serie, folio, uuid;
  std::string cliente;    // key + "-" + name
  std::string condicion;  // "Contado" or "Crédito"
  std::string rfcReceptor;
  core::Decimal total;
  uint32_t recno = 0;
};

struct FiltroCanceladas {
  core::Date inicial;
  core::Date final;     // empty: the start date only
  std::string almacen;  // empty: every branch
};

// The cancelled invoices of the range in cancellation-date order; invoices whose CFDI row has no UUID
// are left out. The tables are put back where they stood.
std::vector<FilaCancelada> facturasCanceladas(const FiltroCanceladas& filtro, data::TDBFDataSet& facturas,
                                              data::TDBFDataSet& cfdDocs, data::TDBFDataSet* clientes);

// Asks the SAT for every row, one after another, without a box: "Estatus SAT" takes the state (or
// "SAT no disponible" when the SAT did not answer), "Estatus CFDi" the cancellation status. `consulta`
// answers the query of one row (by default one connector of the settings asks for every row); `avance` hears
// rows done and total; a set `cancelar` stops before the next row. Answers the rows asked.
using ConsultaSATFila = std::function<std::unique_ptr<WS_SAT>(const DatosConsultaSAT&)>;
size_t consultarSATCanceladas(std::vector<FilaCancelada>& filas, const std::string& rfcEmisor,
                              const std::atomic<bool>* cancelar = nullptr,
                              const std::function<void(size_t hechas, size_t total)>& avance = {},
                              const ConsultaSATFila& consulta = {});

}  // namespace noravik::cfdi_services
