#include "cfdi_services/stored_cfdi_source.h"

#include <utility>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"

namespace noravik::cfdi_services {

namespace {

std::string padded(const data::TDBFDataSet& ds, const char* field, const std::string& text) {
  const size_t width = static_cast<size_t>(ds.FieldObject(field).length);
  std::string s = text.substr(0, width);
  s.resize(width, ' ');
  return s;
}

}  // namespace

StoredCfdiSource::StoredCfdiSource(const std::shared_ptr<data::TDataSource>& source, StoredCfdiKind kind,
                                   const std::string& serie, const std::string& folio)
    : kind_(std::move(kind)) {
  auto use = [&](const std::string& table) {
    auto ds = data::ZDBUSE(table, true, source);
    if (!ds) throw core::Error("No se pudo abrir la tabla " + table + ".", kind_.titulo);
    return ds;
  };
  src_.cComprobante = kind_.comprobante;
  src_.cDoctoCFD = kind_.doctoCfd;
  src_.oDataSet = use(kind_.header);
  src_.oDBFCFDDocumentos = use("CFDDocs");
  src_.oDBFClientes = use("Clientes");
  key_ = padded(*src_.oDataSet, "SERIE", serie) + padded(*src_.oDataSet, "FOLIO", folio);
  src_.oDataSet->OrdSetFocus("Folios", {}, false);
  if (!src_.oDataSet->Seek(core::Value(key_)))
    throw core::Error(kind_.ausente + std::string(foundation::trimBlanks(serie)) +
                          std::string(foundation::trimBlanks(folio)) + ".",
                      kind_.titulo);
  reposition();
}

void StoredCfdiSource::reposition() {
  data::TDBFDataSet& h = *src_.oDataSet;
  h.OrdSetFocus("Folios", {}, false);
  h.Seek(core::Value(key_));
  data::TDBFDataSet& c = *src_.oDBFCFDDocumentos;
  c.OrdSetFocus(kind_.cfdTag, {}, false);
  if (!c.Seek(core::Value(key_))) {  // no CFDI row: an empty one
    c.GoBottom();
    c.Skip();
  }
}

bool StoredCfdiSource::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  if (src_.oDataSet->Eof()) return false;
  key_ = data::storedText(*src_.oDataSet, "SERIE") + data::storedText(*src_.oDataSet, "FOLIO");
  reposition();
  return true;
}

}  // namespace noravik::cfdi_services
