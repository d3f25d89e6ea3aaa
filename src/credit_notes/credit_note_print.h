#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/cfdi_source.h"
#include "data/datasource_dbf.h"
#include "invoices/invoice_mail.h"
#include "printing/forms/document_printer.h"

// The print of a credit note, without windows: the stamp of a note not stamped yet, the print and
// the PDF through a DocumentPrinter, and the printed mark.
namespace noravik::credit_notes {

// One stored note as the CFDI services and the print read it, positioned by seek().
class NoteDocument : public cfdi_services::CfdiSource {
 public:
  explicit NoteDocument(std::shared_ptr<data::TDataSource> source);
  // False when the note is not stored.
  bool seek(const std::string& serie, const std::string& folio);

  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return "NCred_"; }
  bool irADocumento(uint32_t recno) override;

  data::TDBFDataSet& nota() { return *src_.oDataSet; }
  std::string serie() const;
  std::string folio() const;
  std::string uuid() const;
  std::optional<std::filesystem::path> stampedXml();

 private:
  void positionRows();

  std::shared_ptr<data::TDataSource> source_;
  cfdi_xml::CfdiDocumentSource src_;
  std::shared_ptr<data::TDBFDataSet> direccns_, params_;
  bool cfdFound_ = false;
};

// LPT_NotaCredito (printer ";" preview ";" copies), FORMS_NotaCredito, CFD_PDF, DIR_PDF and
// CFD_FacturaElectronica.
struct NotePrintSettings {
  std::string printer;
  bool preview = true;
  int copies = 1;
  std::string format = "NotaCreditoCFDi40.z";
  std::string formatXml = "NotaCredito.z";
  bool pdf = true;  // CFD_PDF, on unless "No"
  std::filesystem::path dirPdf;
  bool electronica = false;
  bool envioDirecto = false;  // GRAL_TipoEnvio "Directo": the first print mails the note
  static NotePrintSettings fromSettings();
};

struct NotePrintEnvironment {
  printing::DocumentPrinter* printer = nullptr;
  // The stamp (GENERADOCTOELECTRONICO); none: nothing is stamped.
  std::function<bool(NoteDocument&)> stamp;
  std::function<void(const std::string&)> stop;
  // Sends a mail directly; none: the mail service with the program's settings.
  std::function<messaging::MailOutcome(const messaging::DocumentMail&)> sendMail;
  // The interactive mail window: the addresses the mail went to, nothing when it was not sent.
  std::function<std::optional<std::vector<std::string>>(const invoices::InvoiceMail&)> mailDialog;
  std::string usuario;
  std::function<core::Date()> fechaTrabajo = [] { return core::Date::today(); };
};

// The notes' mail account: kind "CFDNC", falling back to "CFD".
inline constexpr const char* kNoteMailKind = "CFDNC";

struct NotePrintResult {
  bool printed = false;
  bool stamped = false;
  std::filesystem::path pdf;
  std::string error;
  bool mailed = false;
};

class CreditNotePrinter {
 public:
  CreditNotePrinter(std::shared_ptr<data::TDataSource> source, NotePrintEnvironment env);

  NotePrintSettings settings = NotePrintSettings::fromSettings();

  // DocPrint: with electronic invoicing on, a note not stamped yet is stamped first (a failure ends
  // the print); then the PDF (CFD_PDF, or a cancelled note) and the print, from the stamped XML when
  // it is filed, else from the rows; the note is marked printed.
  NotePrintResult DocPrint(const std::string& serie, const std::string& folio);
  // DocPrintCFD: the same print with the stamped XML's format ("NotaCredito.z"); nothing is printed
  // when the stamped XML is not filed.
  NotePrintResult DocPrintCFD(const std::string& serie, const std::string& folio);
  // The print request of the current note for one output.
  printing::DocumentPrintRequest printRequest(printing::DocumentOutput output, bool fromXml = false);
  // The print data of the current note (the stamped XML's when filed, the note's own rows).
  void fill(printing::FormatoDoctos& form);

  // Doc2eMail of an active note: its stamped files to the customer's addresses, through the mail
  // window when the environment has one, else directly; one CFDMail row per address and CORREO set
  // after a send. True when it was sent.
  bool Doc2eMail(const std::string& serie, const std::string& folio);
  // The mail of the current note (recipients, stamped files, logo, variables with "NotaCrédito").
  invoices::InvoiceMail mailOf();

  NoteDocument& document() { return doc_; }

 private:
  bool mail(bool dialogo, std::string& error);
  NotePrintResult print(const std::string& serie, const std::string& folio, bool fromXml);

  std::shared_ptr<data::TDataSource> source_;
  NoteDocument doc_;
  NotePrintEnvironment env_;
};

}  // namespace noravik::credit_notes
