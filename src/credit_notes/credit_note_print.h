#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/document_mail.h"
#include "documents/register_printer.h"
#include "printing/forms/document_printer.h"

// The print of a credit note, without windows: the stamp of a note not stamped yet, the print and
// the PDF through a DocumentPrinter, and the printed mark.
namespace noravik::credit_notes {

// One stored note as the CFDI services and the print read it, positioned by seek(); its lines are
// keyed by series and folio alone.
class NoteDocument : public documents::RegisterDocument {
 public:
  explicit NoteDocument(std::shared_ptr<data::TDataSource> source)
      : documents::RegisterDocument(std::move(source), cfdi_services::creditNoteKind(), false) {}
  data::TDBFDataSet& nota() { return header(); }
  // LPT_NotaCredito, FORMS_NotaCredito ("NotaCreditoCFDi40.z"), the stamped XML's format
  // ("NotaCredito.z"), and the mail's "NotaCrédito".
  static const documents::RegisterPrintKind& printKind();
};

// The notes' mail account: kind "CFDNC", falling back to "CFD".
inline constexpr const char* kNoteMailKind = "CFDNC";

// DocPrint stamps a note not stamped yet and prints it, from the stamped XML when it is filed, else
// from the rows; DocPrintCFD prints with the stamped XML's format.
class CreditNotePrinter : public documents::RegisterPrinter<NoteDocument> {
 public:
  using RegisterPrinter::RegisterPrinter;
  // The print data of the current note (the stamped XML's when filed, the note's own rows).
  void fill(printing::FormatoDoctos& form) override;
};

}  // namespace noravik::credit_notes
