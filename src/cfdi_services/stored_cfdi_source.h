#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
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
  std::string lines;        // the lines table: "FactPar", "NCredPar"
  std::string taxLetter;    // the letter of its tax rows: "F", "N"
  std::string cashType;     // TIPODOC of its cash rows: "f", "R"
};

// The invoices', the credit notes' and the payment receipts' kinds.
inline StoredCfdiKind invoiceKind() {
  return {"Facturas", "Facturas", "I", "F", "Fact_", "No existe la factura ", "Cancelación de Factura",
          "FactPar",  "F",        "f"};
}
inline StoredCfdiKind creditNoteKind() {
  return {"NotaCred",
          "NCredito",
          "E",
          "N",
          "NCred_",
          "No existe la Nota de Crédito ",
          "Cancelación de Nota de Crédito",
          "NCredPar",
          "N",
          "R"};
}

inline StoredCfdiKind paymentReceiptKind() {
  return {
      "FacPagos", "Pagos", "P", "P", "Pago_", "No existe el Recibo de Pago ", "Cancelación de Recibo de Pago",
      "FactPar",  "F",     "P"};
}

// Every data set the voucher builders and the print read for a document of `kind`, opened on `source`
// in the orders they seek (header "Folios", CFDDocs the kind's tag, customers "Clave"). Tables a
// company may lack stay unopened and leave their part of the voucher out. Throws core::Error naming
// a table every document needs when it cannot be opened.
cfdi_xml::CfdiDocumentSource documentSets(const std::shared_ptr<data::TDataSource>& source,
                                          const StoredCfdiKind& kind);

// Whether the CFDI row `cfd` stands on belongs to a document of `kind`, by its voucher type
// (COMPROBANT) and its document letter (CFDDOCTO): an invoice's row is "I", or "T" with the letter of
// an invoice sub-kind (the transport sub-kind "C"); a transfer's is "T" with the letter "T"; a credit
// note's "E", a receipt's "P". A row without a voucher type goes by its letter. Several kinds may share
// a series and folio, so a row found by them alone may be another document's.
bool filaCfdiDeClase(const data::TDBFDataSet& cfd, const StoredCfdiKind& kind);
// Moves `cfd` to the CFDI row of `kind` under `key` (serie + folio as stored), passing by the rows of
// other kinds under the same key; the data set keeps its order. None: past the end, and false.
bool buscaFilaCfdi(data::TDBFDataSet& cfd, const StoredCfdiKind& kind, const std::string& key);

// The stamped XML of the document `doc` stands on: in the folder of its stamp date, else where its
// date files it. Nothing when none is filed.
std::optional<std::filesystem::path> stampedXmlOf(CfdiSource& doc);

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
