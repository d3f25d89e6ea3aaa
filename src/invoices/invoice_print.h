#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/document_mail.h"
#include "documents/print_with_pdf.h"
#include "documents/register_printer.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "printing/forms/document_printer.h"

// The first print of an invoice and its re-issues, without windows: the print gate, the stamp at the
// provider, the print and the PDF through a DocumentPrinter, the mail to the customer, and the
// printed and mailed marks of the invoice row.
namespace noravik::invoices {

inline constexpr const char* kPrintOnlyFromMainTab =
    "La Impresión solo se puede realizar desde la pestaña TODOS o de CAJA.\r\n"
    "Use la opción de Re-Emitir para Completar el Proceso";
inline constexpr const char* kStampedXmlFiled =
    "Ya se encuentra un Documento XML\r\nUtilice la opción [Asignar XML]";
inline constexpr const char* kUnpaidInvoice = "No se Pueden Imprimir Documentos sin Pagar.";
inline constexpr const char* kNoPaymentRow = "El Documento no tiene pago registrado.";
inline constexpr const char* kAskPrintInvoice = "¿ Desea Imprimir la Factura ?";
// The mail account of invoices: kind "CFDFC", falling back to "CFD".
inline constexpr const char* kMailKind = "CFDFC";

// What the print gate reads of the invoice.
struct PrintGateFacts {
  bool found = true;             // the invoice is in the list's main order
  std::string status = "A";      // STATUS
  std::string uuid;              // the CFDDocs UUID
  bool stampedXmlFiled = false;  // a stamped XML of it is in the stamped folder
  core::Decimal cajaPago;        // CAJAPAGO
  bool cashRow = true;           // it has a cash-register row
  bool impreso = false;          // IMPRESO
};

// The register's switches the gate follows.
struct PrintGateFlags {
  bool timbrar = true;         // "Timbrar": stamp at print
  bool facturaDirecta = true;  // CONFIG_FacturaDirecta: print without asking
  bool desdePago = false;      // the print was asked for by a payment
};

// What the gate does besides deciding: the stamp (true when printing may go on), a stop box and a
// yes/no question.
struct PrintGateHooks {
  std::function<bool()> stamp;
  std::function<void(const std::string&)> stop;
  std::function<bool(const std::string&)> ask;
};

// The print gate of every invoice print: true when the invoice may be printed. `timbrando` is the
// register's "a stamping is running" flag, set while the stamp runs.
bool FacturaOk(const PrintGateFacts& facts, const PrintGateFlags& flags, bool& timbrando,
               const PrintGateHooks& hooks);

// ---- the register's list fields ----
// Trimmed series + folio, then "\r\n" + the UUID of the invoice's CFDDocs row when `cfdDocs` (positioned
// on it by relation) stands on that invoice's row.
std::string SERIEFOLIO(const data::TDBFDataSet& facturas, const data::TDBFDataSet* cfdDocs);
// The payment form of the cash row `cajaReg` stands on: "Sin Pago" when its CONCEPTO is empty, else
// "(" + code + ")" + the form's name, or "(" + code + ") No Definido" for a code not in `forms`.
std::string HCONCEPTOPAGO(const data::TDBFDataSet* cajaReg, const std::map<std::string, std::string>& forms);
// The payment forms of the SAT catalog (code to name), with "  " for no form.
std::map<std::string, std::string> paymentForms();

// One stored invoice as the CFDI services and the print read it: the invoice's own data sets on a
// data source, positioned by seek().
class InvoiceDocument : public cfdi_services::CfdiSource {
 public:
  explicit InvoiceDocument(std::shared_ptr<data::TDataSource> source);

  // Positions the header, its CFDDocs row and the related rows on the invoice (series and folio as
  // stored, blanks allowed); false when the header is missing.
  bool seek(const std::string& serie, const std::string& folio);

  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return "Fact_"; }
  bool irADocumento(uint32_t recno) override;

  data::TDBFDataSet& facturas() { return *src_.oDataSet; }
  data::TDBFDataSet& cfdDocs() { return *src_.oDBFCFDDocumentos; }
  data::TDBFDataSet& cfdMail() { return *cfdMail_; }
  data::TDBFDataSet& clientes() { return *src_.oDBFClientes; }
  std::shared_ptr<data::TDBFDataSet> direccns() const { return direccns_; }
  std::shared_ptr<data::TDBFDataSet> params() const { return params_; }

  // Trimmed identity and values of the current invoice.
  std::string serie() const;
  std::string folio() const;
  std::string uuid() const;
  uint32_t recno() const;
  bool hasCfdRow() const { return cfdFound_; }
  // The invoice is a CFDI (CFDTIPO "2"), stamped or waiting for its stamp.
  bool isCfdi() const;
  // It carries its stamp: the UUID, with the stamp date or the stamped XML filed.
  bool isStamped();
  // The key of the invoice's cash-register rows ("f" + series + folio, padded as stored).
  std::string cashKey() const;
  bool hasCashRow();
  // The stamped XML of the invoice in the folder of its stamp date or of its invoice date.
  std::optional<std::filesystem::path> stampedXml();
  // The gate's facts of the current invoice.
  PrintGateFacts gateFacts();
  // The customer's name (or the walk-in name), RFC and e-mail addresses.
  std::string customerName();
  std::string customerRfc();
  std::vector<std::string> customerMails();

 private:
  std::shared_ptr<data::TDataSource> source_;
  cfdi_xml::CfdiDocumentSource src_;
  std::shared_ptr<data::TDBFDataSet> cfdMail_, direccns_, params_;
  bool cfdFound_ = false;
};

// The settings the invoice print follows: LPT_Factura, FORMS_Factura ("FacturaCFDi40.z"), CFD_PDF,
// DIR_PDF and GRAL_TipoEnvio as every document's, and the invoices' own.
struct InvoicePrintSettings : documents::RegisterPrintSettings {
  InvoicePrintSettings() { format = "FacturaCFDi40.z"; }
  bool dialogo = false;        // GRAL_Dialogo "Sí"
  bool facturaDirecta = true;  // CONFIG_FacturaDirecta
  bool desdeXml = false;       // DEFAULT_CFDImpresionXMLFact

  // The format of the print from the stamped XML: FORMS_Factura's first one too, when it names one.
  std::string formatXml = "FacturaCFDi40(XML).z";
  static InvoicePrintSettings fromSettings();
};

enum class MailResult { NotTried, Sent, Failed };

struct InvoicePrintResult {
  bool printed = false;
  // Printed without a stamp, marked as no CFDI ("SIN TIMBRAR / SIN VALIDEZ FISCAL"). Such a print of
  // a CFDI mails nothing and leaves IMPRESO false: its first print as a CFDI is still to come.
  bool sinTimbre = false;
  std::filesystem::path pdf;
  MailResult mail = MailResult::NotTried;
  std::vector<std::string> sentTo;
  std::string error;
};

// What a print uses besides the invoice: the printer, the stamp, the boxes, where long work runs,
// the mail and who prints when.
struct InvoicePrintEnvironment {
  printing::DocumentPrinter* printer = nullptr;
  // The stamp of the invoice (GENERADOCTOELECTRONICO); none: nothing is stamped.
  std::function<bool(InvoiceDocument&)> stamp;
  std::function<void(const std::string&)> stop;
  std::function<bool(const std::string&)> ask;
  // Runs long work (the PDF, the mail) off the GUI thread behind the busy box; none: in place.
  documents::OffThread offThread;
  // Sends a mail directly; none: the mail service with the program's settings.
  std::function<messaging::MailOutcome(const messaging::DocumentMail&)> sendMail;
  // The interactive mail window: the addresses the mail went to, nothing when it was not sent.
  std::function<std::optional<std::vector<std::string>>(const documents::StoredMail&)> mailDialog;
  std::string usuario;
  std::function<core::Date()> fechaTrabajo = [] { return core::Date::today(); };
};

// The stamped XML on paper after the invoice: a page of its own with the text laid out one element a
// line, font size 8, 2000 wide (more pages as it needs). Nothing when the file does not parse.
void printStampedXmlPage(printing::PrintDevice& device, const std::filesystem::path& stampedXml);

// Prints invoices of a data source: the first print stamps, prints, writes the PDF and mails once;
// a re-issue prints again.
class InvoicePrinter {
 public:
  InvoicePrinter(std::shared_ptr<data::TDataSource> source, InvoicePrintEnvironment env);

  InvoicePrintSettings settings = InvoicePrintSettings::fromSettings();
  bool timbrar = true;     // "Timbrar"
  bool xml = true;         // "XML": the stamped XML after the invoice on paper
  bool timbrando = false;  // a stamping is running

  // The gate for the invoice; the document stands on it afterwards.
  bool FacturaOk(const std::string& serie, const std::string& folio, bool desdePago = false);
  // Gate, stamp, print from the stored rows, PDF, mail and marks.
  InvoicePrintResult DocPrint(const std::string& serie, const std::string& folio, bool desdePago = false,
                              bool multiples = false);
  // The same with the print data read from the stamped XML; ends without printing when the stamped
  // XML is not filed.
  InvoicePrintResult DocPrintCFD(const std::string& serie, const std::string& folio, bool desdePago = false,
                                 bool multiples = false);
  // The mail of the current invoice through the interactive window (or directly without one): one
  // CFDMail row per address and CORREO after a send.
  MailResult Doc2eMail(const std::string& serie, const std::string& folio);

  // The print request of the current invoice for one output.
  printing::DocumentPrintRequest printRequest(printing::DocumentOutput output, bool fromXml, bool multiples);
  // Fills the print data of the current invoice: a stamped invoice whose stamped XML is filed from the
  // XML (as `fillFromXml`), any other from its stored rows, saying what its voucher will say.
  void fillFromRows(printing::FormatoDoctos& form);
  // Fills the print data from the stamped XML plus the customer block, comment and cash payment.
  void fillFromXml(printing::FormatoDoctos& form, const std::filesystem::path& xmlFile);
  // The PDF's name (CFD_NombrePDF) and folder (dated folder of DIR_PDF by the invoice date).
  std::string pdfName();
  std::filesystem::path pdfFolder();
  // The mail of the current invoice (recipients, stamped files, logo, variables).
  documents::StoredMail mailOf();

  InvoiceDocument& document() { return doc_; }

 private:
  InvoicePrintResult print(const std::string& serie, const std::string& folio, bool desdePago, bool multiples,
                           bool fromXml);
  void runOff(const std::string& text, const std::function<void()>& work);
  MailResult mailNow(InvoicePrintResult& result);

  InvoiceDocument doc_;
  InvoicePrintEnvironment env_;
};

}  // namespace noravik::invoices
