#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "data/dataset_dbf.h"
#include "data/memdataset.h"

namespace noravik::cfdi_services {

// The monthly report of the former CFD scheme: the invoices and credit notes issued or cancelled in a
// month, and the text file "1" + RFC + month (two digits) + year + ".TXT" the SAT asked for. The
// working table is this run's own (in the user's private temporary folder), so workstations never
// share it.
class ReporteMensualFE {
 public:
  ReporteMensualFE();

  // Collects month `mes` (1-12) of `anio`: credit notes first (when given), then invoices. For each
  // kind, the documents cancelled in the month but issued in another (DelMes false), then those issued
  // in the month (DelMes true). `clientes` gives each row its customer's RFC. `progress` is told the
  // documents read so far and how many there are.
  void Buscar(int mes, int anio, data::TDBFDataSet* facturas, data::TDBFDataSet* notas,
              data::TDBFDataSet* clientes,
              const std::function<void(size_t done, size_t total)>& progress = {});

  // Writes the report file into `folder` (replacing one of the same name whole) and answers its path.
  // Throws core::Error with the text to show ("No tiene indicado el RFC" ... for an empty RFC).
  std::filesystem::path Exportar(const std::filesystem::path& folder, const std::string& rfc, int mes,
                                 int anio);

  // The report's text (lines ending in CR LF), as Exportar writes it.
  std::string texto();

  data::TDBFDataSet& tabla() { return temp_.dataSet(); }

 private:
  void agregar(data::TDBFDataSet& docs, const char* tipo, bool delMes, data::TDBFDataSet* clientes);

  data::TMemDataSet temp_;
};

}  // namespace noravik::cfdi_services
