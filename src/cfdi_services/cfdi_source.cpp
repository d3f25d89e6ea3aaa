/*
 * Default CfdiSource hooks forward to the company-wide naming, filing and file-listing helpers.
 * enTransaccion runs work inside transactions of the document's data sources.
 */
#include "cfdi_services/cfdi_source.h"

#include <algorithm>
#include <memory>

#include "cfdi_services/archivos_cfdi.h"
#include "data/dataset_dbf.h"

namespace noravik::cfdi_services {

std::string CfdiSource::nombreArchivo(std::string_view pattern) {
  return ARCHIVOCFD(*this, pattern);
}

std::filesystem::path CfdiSource::carpetaPorFecha(const std::filesystem::path& root, const core::Date& date) {
  return ZDIRORGANIZA(root, date);
}

std::vector<std::filesystem::path> CfdiSource::ArchivosPAC(bool withXml, bool withAcuse, bool withPdf) {
  return ARCHIVOS_PAC(*this, withXml, withAcuse, withPdf);
}

void enTransaccion(CfdiSource& doc, const std::function<void()>& work) {
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  std::vector<std::shared_ptr<data::TDataSource>> sources;
  // The header and the CFDDocs row may share a data source. The find keeps each source once, so it
  // gets exactly one Begin/Commit pair. Null data sets are skipped.
  for (auto* ds : {d.oDataSet.get(), d.oDBFCFDDocumentos.get()})
    if (ds && std::find(sources.begin(), sources.end(), ds->oDataSource()) == sources.end())
      sources.push_back(ds->oDataSource());
  for (auto& s : sources) s->BeginTrans();
  try {
    work();
    for (auto& s : sources) s->CommitTrans();
  } catch (...) {
    // Any exception rolls back every source, then is rethrown unchanged.
    for (auto& s : sources) s->RollBackTrans();
    throw;
  }
}

}  // namespace noravik::cfdi_services
