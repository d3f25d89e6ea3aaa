#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"

namespace noravik::receivables {

// The print data of one sales document as a print format reads it: name-keyed structures (members
// added at run time, names case-insensitive), the lines, and the tax sections (5 local retentions,
// 6 local transfers, 7 every federal tax, 8 federal retentions, 9 federal transfers). A member whose
// source field cannot be read stays unset.
struct DocumentPrintData {
  core::Object documento;  // the document structure
  core::Object cliente;    // the customer structure
  core::Object timbre;     // the stamped-data structure (its tax flags)
  std::vector<core::Object> partidas;
  std::map<int, std::vector<core::Object>> impuestos;
};

// "name=value" lines of a structure, in the order its members were added (a golden dump).
std::string dumpStructure(const core::Object& o);
std::string dumpPrintData(const DocumentPrintData& d);

// The cash-register row of the document's payment (received and change), when the caller has one.
struct CashRow {
  core::Decimal recibido, cambio;
};

// The document's header: serie, folio, dates, condition, amounts and rates, currency. `version` is
// the configured CFDI version ("CFDV4.0" ...): the old discount rates only outside 4.0 and 3.3.
void REPENCABEZADO(core::Object& documento, const data::TDBFDataSet& row, const std::string& version,
                   const std::optional<CashRow>& caja = std::nullopt);

// One print line from the document's line row; `desglosaIva` false ("N") prints the price with tax.
void REPPARTIDAS(core::Object& partida, const data::TDBFDataSet& line, bool desglosaIva,
                 const std::string& version);

// An education invoice's line: the student's block appended to the line's comment and its members.
// `alumnos` is sought on its "CURP" order; a student not found still gets the labels, empty.
void REPCFDIEDUCACION(core::Object& partida, const data::TDBFDataSet& line, data::TDBFDataSet& alumnos);

// The customer: its row's data, then the document's own address (Direccns) when it has one, then,
// for the counter customer, the walk-in name (Mostrado) and the issuer's address (`params`), and for
// a counter sales note its "K" address. Any table may be null (that step is skipped).
struct CustomerSources {
  data::TDBFDataSet* clientes = nullptr;  // sought on "Clave"
  data::TDBFDataSet* direccns = nullptr;
  data::TDBFDataSet* mostrado = nullptr;
  data::TDBFDataSet* params = nullptr;
  std::string claveMostrador;  // CONFIG_CLAVEMOSTRADOR
};
void REPDATOSCLIENTE(core::Object& cliente, const std::string& clave, const CustomerSources& sources,
                     const std::string& kind, const std::string& almacen, const std::string& serie,
                     const std::string& folio);

// The document's local taxes of kind "T" or "R" into section 5; answers their sum.
core::Decimal REPIMPUESTOSLOCALES(DocumentPrintData& data, data::TDBFDataSet& cfdRtLoc,
                                  const std::string& kind, const std::string& almacen,
                                  const std::string& serie, const std::string& folio);

// The document's tax rows (ImpDoctos, its "Folios" order) into the sections and flags; `satName`
// gives a tax key's name from the SAT catalogue when it is loaded (empty: the built-in names).
struct TaxEntry {
  std::string clave, nombre;
  core::Decimal tasa, porcentaje, monto;
  bool retencion = false, local = false;
};
std::vector<TaxEntry> DOCREPIMPUESTOS(DocumentPrintData& data, data::TDBFDataSet& impDoctos,
                                      const std::string& kind, const std::string& almacen,
                                      const std::string& serie, const std::string& folio,
                                      const std::function<std::string(const std::string&)>& satName = {});

}  // namespace noravik::receivables
