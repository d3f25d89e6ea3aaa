#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/register_printer.h"
#include "invoices/invoice_mail.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"

// The print of a payment receipt, without windows: the stamp of a receipt not stamped yet, the print
// and the PDF through a DocumentPrinter (from the stamped XML), the mail to the customer, and the
// printed and mailed marks of the receipt.
namespace noravik::payments {

// The receipts' mail account: kind "CFDPG", falling back to "CFD".
inline constexpr const char* kReceiptMailKind = "CFDPG";
inline constexpr const char* kReceiptFormat = "REPagosCFDi20.Z";
inline constexpr const char* kAskPrintReceipt = "¿ Desea Imprimir el Recibo de Pago ?";

// One stored receipt as the CFDI services and the print read it, positioned by seek().
class ReceiptDocument : public documents::RegisterDocument {
 public:
  explicit ReceiptDocument(std::shared_ptr<data::TDataSource> source)
      : RegisterDocument(std::move(source), cfdi_services::paymentReceiptKind(), false) {}

  data::TDBFDataSet& recibo() { return header(); }
};

// The stamped receipt of a CFDI before 4.0 (Pagos 1.0) into the print data: voucher, stamp, issuer,
// customer, concepts, each payment and its paid documents. False when the file is missing.
bool LEEDATOSXMLPAGOS10(printing::FormatoDoctos& form, const std::filesystem::path& stampedFile,
                        const printing::CatalogLookup& lookup = {});

// LPT_CFDPagos (printer ";" preview ";" copies), FORMS_CFDPagos, CFD_PDF, DIR_PDF,
// CFD_FacturaElectronica and GRAL_TipoEnvio.
struct ReceiptPrintSettings {
  std::string printer;
  bool preview = true;
  int copies = 1;
  std::string format = kReceiptFormat;
  bool pdf = false;
  std::filesystem::path dirPdf;
  bool electronica = false;
  bool envioDirecto = false;   // "Directo": the first print mails the receipt
  std::string claveMostrador;  // CONFIG_ClaveMostrador: the counter customer, never mailed
  static ReceiptPrintSettings fromSettings();
};

struct ReceiptPrintEnvironment {
  printing::DocumentPrinter* printer = nullptr;
  // The stamp (GENERADOCTOELECTRONICO); none: nothing is stamped.
  std::function<bool(ReceiptDocument&)> stamp;
  std::function<void(const std::string&)> stop;
  std::function<bool(const std::string&)> ask;
  // Sends a mail directly; none: the mail service with the program's settings.
  std::function<messaging::MailOutcome(const messaging::DocumentMail&)> sendMail;
  // The interactive mail window: the addresses the mail went to, nothing when it was not sent.
  std::function<std::optional<std::vector<std::string>>(const invoices::InvoiceMail&)> mailDialog;
  std::string usuario;
  std::function<core::Date()> fechaTrabajo = [] { return core::Date::today(); };
};

struct ReceiptPrintResult {
  bool printed = false;
  bool stamped = false;
  bool sinTimbre = false;  // printed as no CFDI (an active receipt without its stamp)
  bool declined = false;   // the user said no to printing a receipt never printed
  std::filesystem::path pdf;
  std::string error;
  bool mailed = false;
};

class ReceiptPrinter {
 public:
  ReceiptPrinter(std::shared_ptr<data::TDataSource> source, ReceiptPrintEnvironment env);

  ReceiptPrintSettings settings = ReceiptPrintSettings::fromSettings();

  // DocPrint: with electronic invoicing on, an active receipt not stamped yet is stamped first (a
  // failure ends the print); then the PDF (CFD_PDF, or a cancelled receipt) and the print; the
  // receipt is marked printed, and its first print mails it once when sending is direct.
  ReceiptPrintResult DocPrint(const std::string& serie, const std::string& folio);
  // DocPrintCFD: the print from the stamped XML alone; a receipt never printed asks first. Nothing
  // is printed when the stamped XML is not filed.
  ReceiptPrintResult DocPrintCFD(const std::string& serie, const std::string& folio);
  // Doc2eMail of an active receipt: its stamped files to the customer's addresses, through the mail
  // window when the environment has one, else directly; one CFDMail row per address and CORREO set
  // after a send. True when it was sent.
  bool Doc2eMail(const std::string& serie, const std::string& folio);

  // The print request of the current receipt for one output.
  printing::DocumentPrintRequest printRequest(printing::DocumentOutput output);
  // The print data of the current receipt: its stamped XML (Pagos 2.0 under CFDI 4.0, else Pagos
  // 1.0) when filed, else its own rows; its status, folio, dates, comment, payment form, customer.
  void fill(printing::FormatoDoctos& form);
  // The mail of the current receipt (recipients, stamped files, logo, variables with "Pago").
  invoices::InvoiceMail mailOf();

  ReceiptDocument& document() { return doc_; }

 private:
  ReceiptPrintResult print(const std::string& serie, const std::string& folio);
  void fillFromRows(printing::FormatoDoctos& form);
  bool mail(bool dialogo, std::string& error);

  std::shared_ptr<data::TDataSource> source_;
  ReceiptDocument doc_;
  ReceiptPrintEnvironment env_;
};

}  // namespace noravik::payments
