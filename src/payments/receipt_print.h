#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "data/datasource_dbf.h"
#include "documents/document_mail.h"
#include "documents/register_printer.h"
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
  // LPT_CFDPagos and FORMS_CFDPagos ("REPagosCFDi20.Z"); the mail carries "Pago".
  static const documents::RegisterPrintKind& printKind();
};

// The stamped receipt of a CFDI before 4.0 (Pagos 1.0) into the print data: voucher, stamp, issuer,
// customer, concepts, each payment and its paid documents. False when the file is missing.
bool LEEDATOSXMLPAGOS10(printing::FormatoDoctos& form, const std::filesystem::path& stampedFile,
                        const printing::CatalogLookup& lookup = {});

// The road's print with the receipt's own rules: a print from the stamped XML asks first when the
// receipt was never printed, a receipt printed without its stamp is no CFDI (it stays unprinted and
// mails nothing), and the first print mails a receipt never mailed unless it is the counter
// customer's. The print data come from the stamped XML when filed (Pagos 2.0 under CFDI 4.0, else
// Pagos 1.0), else from its own rows; the mail carries "Pago".
class ReceiptPrinter : public documents::RegisterPrinter<ReceiptDocument> {
 public:
  using RegisterPrinter::RegisterPrinter;

  // Nothing is printed from the XML of a receipt without its stamp.
  Result DocPrintCFD(const std::string& serie, const std::string& folio) override;

  // The print data of the current receipt: its stamped XML when filed, else its own rows; its
  // status, folio, dates, comment, payment form, customer.
  void fill(printing::FormatoDoctos& form) override;

 protected:
  bool mailsOnPrint(bool printedBefore) override;

 private:
  void fillFromRows(printing::FormatoDoctos& form);

  // CONFIG_ClaveMostrador: the counter customer, never mailed.
  std::string claveMostrador_ = cfdi_xml::setting("CONFIG_ClaveMostrador");
};

// The customer's stamped receipts but `serie`+`folio` (the one being edited), as the related-receipt
// list box shows them: the cancelled first, then those being cancelled, then those in force, the
// newest first within each; {receipt, date, total, status, UUID} rows.
core::Value recibosTimbrados(const std::shared_ptr<data::TDataSource>& source, const std::string& cliente,
                             const std::string& serie, const std::string& folio);

}  // namespace noravik::payments
