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
};

// LPT_NotaCredito, FORMS_NotaCredito ("NotaCreditoCFDi40.z"), and the stamped XML's format.
struct NotePrintSettings : documents::RegisterPrintSettings {
  NotePrintSettings() { format = "NotaCreditoCFDi40.z"; }
  std::string formatXml = "NotaCredito.z";
  static NotePrintSettings fromSettings();
};

using NotePrintEnvironment = documents::RegisterPrintEnvironment<NoteDocument>;
using NotePrintResult = documents::RegisterPrintResult;

// The notes' mail account: kind "CFDNC", falling back to "CFD".
inline constexpr const char* kNoteMailKind = "CFDNC";

// DocPrint stamps a note not stamped yet and prints it, from the stamped XML when it is filed, else
// from the rows; DocPrintCFD prints with the stamped XML's format ("NotaCredito.z"); the mail
// carries "NotaCrédito".
class CreditNotePrinter : public documents::RegisterPrinter<NoteDocument> {
 public:
  CreditNotePrinter(std::shared_ptr<data::TDataSource> source, NotePrintEnvironment env);

  NotePrintSettings settings = NotePrintSettings::fromSettings();

  // The print request of the current note for one output.
  printing::DocumentPrintRequest printRequest(printing::DocumentOutput output, bool fromXml = false);
  // The print data of the current note (the stamped XML's when filed, the note's own rows).
  void fill(printing::FormatoDoctos& form);

 protected:
  printing::DocumentPrintRequest request(printing::DocumentOutput output, bool fromXml) override {
    return printRequest(output, fromXml);
  }
  const documents::RegisterPrintSettings& printSettings() const override { return settings; }
};

}  // namespace noravik::credit_notes
