#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cfdi_services/cfdi_source.h"
#include "data/datasource_dbf.h"

namespace noravik::cfdi_services {

// The kind of a stored CFDI document: where its header and its CFDDocs row are, and its letters.
struct StoredCfdiKind {
  std::string header;       // the header table: "Facturas", "NotaCred"
  std::string cfdTag;       // the CFDDocs tag of the kind: "Facturas", "NCredito"
  std::string comprobante;  // "I", "E"
  std::string doctoCfd;     // "F", "N"
  std::string tipoDocCfd;   // the files' prefix: "Fact_", "NCred_"
  std::string ausente;      // the start of the message for a document not stored: "No existe la factura "
  std::string titulo;       // the operation the errors name
};

// A stored document of a kind, as the cancellations read it: its header, its CFDDocs row and the
// customers, opened on `source` and positioned on the document by series and folio.
class StoredCfdiSource : public CfdiSource {
 public:
  // Throws core::Error (the kind's `ausente` + series and folio) when the document is not stored.
  StoredCfdiSource(const std::shared_ptr<data::TDataSource>& source, StoredCfdiKind kind,
                   const std::string& serie, const std::string& folio);
  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return kind_.tipoDocCfd; }
  bool irADocumento(uint32_t recno) override;
  // Puts the header and the CFDI row back on the document (after others moved them).
  void reposition();
  data::TDBFDataSet& header() { return *src_.oDataSet; }

 protected:
  cfdi_xml::CfdiDocumentSource src_;

 private:
  StoredCfdiKind kind_;
  std::string key_;
};

}  // namespace noravik::cfdi_services
