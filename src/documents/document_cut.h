#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "printing/forms/document_printer.h"
#include "receivables/daily_cut.h"

namespace noravik::documents {

// The daily cut ("Corte Diario") of a register of documents, invoices or credit notes: the work
// table, the fixed-layout cut's rows and the print-format cut's rows and totals. No windows here;
// document_cut_windows.h opens the dialog and prints.

// What the cuts say when they add documents in dollars.
inline constexpr const char* kCutConversion =
    "Importes en pesos: los documentos en dólares se convierten al tipo de cambio de cada uno.";
inline constexpr const char* kCutTableBusy = "Existe Otro Proceso en Progreso...\r\nIntente mas tarde";

// What a cut reads: the documents' table, the field of their sale condition, their lines' table and
// whether the lines' key starts with the warehouse; the print-format cut's job and the format it
// prints through when the dialog names none (the first item of the setting, else the shipped file).
// The invoices', the cut's first kind, by default.
struct CutKind {
  std::string table = "Facturas";
  std::string condicion = "CONDICION";
  std::string lines = "FactPar";
  bool linesByWarehouse = true;
  std::string jobName = "Corte de Facturas";  // the print-format cut's job
  std::string formatSetting = "FORMS_FacturaCorte";
  std::string formatFile = "Factura-CorteDiario.z";
};

// The kind's print format: the first item of its setting, else its shipped file.
std::string cutFormatName(const CutKind& kind = {});

// Where the work table goes: DIR_TEMP, else the user's private temporary folder.
std::filesystem::path cutTempFolder();

// An empty table with the structure of the documents, "Temp" + a unique name in `folder`, opened by
// this process alone and removed with the object. Throws core::Error(kCutTableBusy) when it cannot
// be made.
class CutWorkTable {
 public:
  CutWorkTable(const data::TDBFDataSet& documents, const std::filesystem::path& folder);
  ~CutWorkTable();
  CutWorkTable(const CutWorkTable&) = delete;
  CutWorkTable& operator=(const CutWorkTable&) = delete;

  const std::string& name() const { return name_; }  // without extension
  const std::filesystem::path& file() const { return file_; }
  data::TDBFDataSet& table() { return *table_; }

 private:
  std::string name_;
  std::filesystem::path file_;
  std::shared_ptr<data::TDataSource> source_;
  std::shared_ptr<data::TDBFDataSet> table_;
};

// A document counts as cancelled in the cuts once it is cancelled ("C") or its cancellation is at
// the SAT ("S"): either way its sale and receivable have been reversed.
bool cutCancelled(const std::string& status);

// ---- the fixed-layout cut ----

// What both cuts read of a document; amounts in pesos (a dollar document at its exchange rate, to
// the centavo).
struct CutDocument {
  std::string serie, folio, nombre, status, condicion;
  core::Date fecha;
  bool dolares = false;
  core::Decimal tipoCambio{1};               // the rate its amounts were converted to pesos at (1 for pesos)
  core::Decimal subtotal, iva, ieps, total;  // total = subtotal + iva + ieps + the rest, each rounded
};

// One document of the fixed cut.
struct FixedCutRow : CutDocument {
  core::Date fcancelada;
  core::Decimal notaCredito;
  bool atrasada = false;  // cancelled in the range, on another day than its own date
  // The report's group: status (one for both cancelled statuses), condition and series.
  std::string groupKey() const;
};
struct FixedCut {
  // The "Fecha" pass (status, condition, series, folio; by date when the days are separated), then
  // the "Atrasadas" pass (when the days are not separated).
  std::vector<FixedCutRow> rows;
  std::string folioInicio, folioFinal;  // of the range's documents in date order
};
// Copies into the work table the range's active documents and those cancelled in the range
// (whatever their date), tags it "Fecha" (Status+Condicion+Serie+Folio of the rows active or
// cancelled on their own date), "Atrasadas" (the same key, cancelled on another date) and "Fechas"
// (their date), and reads the rows back in the report's order. `progress` is told the documents
// read so far and how many there are.
FixedCut fixedCut(const std::shared_ptr<data::TDataSource>& source, data::TDBFDataSet& work,
                  const receivables::CutOptions& cut, const CutKind& kind = {},
                  const std::function<void(size_t done, size_t total)>& progress = {});
// "Corte Diario: " + date, or "Corte Diario: de " + start + " al " + end.
std::string fixedCutJob(const receivables::CutOptions& cut);

// ---- the print-format cut ----

// One document of the range.
struct FormatCutRow : CutDocument {
  bool cancelada = false;
};
struct FormatCutTotals {
  core::Decimal contadoSubtotal, contadoIva, contadoTotal;
  core::Decimal creditoSubtotal, creditoIva, creditoTotal;
  core::Decimal canceladoSubtotal, canceladoIva, canceladoTotal;
  core::Decimal costoVendido, precioVendido, utilidad;  // of the active documents' lines
  std::string folioInicial, folioFinal;
};
struct FormatCut {
  std::vector<FormatCutRow> rows;  // date, series and folio order
  FormatCutTotals totals;
};
// The documents of the cut's date or range ("Fecha" order). A line sold is priced at quantity × price
// less its discount and costed at quantity × cost, each to the centavo.
FormatCut formatCut(const std::shared_ptr<data::TDataSource>& source, const receivables::CutOptions& cut,
                    const CutKind& kind = {});
// The kind's job name ("Corte de Facturas") + ": " + date, or ": de " + start + " al " + end.
std::string formatCutJob(const receivables::CutOptions& cut, const CutKind& kind = {});

// Fills the cut's print records (oDocumento, oTotales; oDocumento's amounts are the active
// documents') and one data row per document (cSerie, cFolio, cNombre, dFecha, nSubtotal, nIVA, nTotal,
// cStatus "Activa" or "Cancelada").
void fillCutForm(printing::ZPrintCutsForm& form, const FormatCut& data, const receivables::CutOptions& cut);

// Prints the cut through the dialog's format (the kind's when it names none): a PDF in `pdf` (its
// folder and name), a preview or the printer `printer` (empty: the default one).
printing::DocumentPrintResult printFormatCut(
    const FormatCut& data, const receivables::CutOptions& cut, printing::DocumentOutput output,
    const std::string& printer, const std::filesystem::path& pdf = {},
    printing::FormatFolders folders = printing::settingsFormatFolders(), const CutKind& kind = {});

}  // namespace noravik::documents
