#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/document_mail.h"
#include "documents/register_printer.h"
#include "printing/forms/document_printer.h"

// The print of a transfer, without windows: the stamp of a transfer not stamped yet, the print and
// the PDF through a DocumentPrinter, the printed mark and the mail.
namespace noravik::transfers {

// The transfers' kind of stored CFDI: header "Traslado", lines "TrasPar", CFDDocs tag "Traslado".
cfdi_services::StoredCfdiKind transferKind();

// One stored transfer as the CFDI services and the print read it, positioned by seek(); its lines
// are keyed by warehouse, series and folio.
class TransferDocument : public documents::RegisterDocument {
 public:
  explicit TransferDocument(std::shared_ptr<data::TDataSource> source)
      : RegisterDocument(std::move(source), transferKind(), true) {}
  data::TDBFDataSet& traslado() { return header(); }
  // A Carta Porte is kept for the transfer ("T" + warehouse + serie + folio).
  bool cartaPorte();
  // LPT_Traslados and FORMS_Traslados ("TrasladosCFDi10.z"); the mail carries "CFDi.Tipo" "Traslado".
  static const documents::RegisterPrintKind& printKind();
};

// The settings key of the transfers' mail account.
inline constexpr const char* kTransferMailKind = "CFD";

// DocPrint stamps a transfer not stamped yet and prints it, from the stamped XML when it is filed,
// else from the rows; the Carta Porte include is on when the transfer keeps one.
class TransferPrinter : public documents::RegisterPrinter<TransferDocument> {
 public:
  using RegisterPrinter::RegisterPrinter;
  void fill(printing::FormatoDoctos& form) override;

 protected:
  void completeRequest(printing::DocumentPrintRequest& request) override;
};

}  // namespace noravik::transfers
