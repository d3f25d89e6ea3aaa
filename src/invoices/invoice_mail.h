#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "messaging/mail_service.h"
#include "platform/core/date.h"

// The mail of an invoice: its stamped files to the customer's addresses through the invoices' mail
// account, the rows that record each address it went to, and the printed and mailed marks of the
// invoice row.
namespace noravik::invoices {

// What a mail of one invoice carries.
struct InvoiceMail {
  std::string serie, folio;  // trimmed
  std::vector<std::string> recipients;
  std::vector<std::filesystem::path> attachments;  // the stamped XML and the PDF
  std::filesystem::path logo;                      // empty: none
  std::vector<messaging::MailVariable> variables;
};

// The mail account of invoices: kind "CFDFC", falling back to "CFD".
inline constexpr const char* kMailKind = "CFDFC";
inline constexpr const char* kMailFallback = "CFD";

// The variables the invoice templates use ("CFDi.Tipo" = "Factura", "CFDi.SerieFolio", "CFDi.Serie",
// "CFDi.Folio", "CFDi.FolioFiscal", "Cliente.Nombre", "Cliente.RFC", "Emisor.RFC", "Emisor.Nombre").
std::vector<messaging::MailVariable> invoiceMailVariables(const std::string& serie, const std::string& folio,
                                                          const std::string& uuid, const std::string& cliente,
                                                          const std::string& rfc);

// The company logo to embed: the images folder + EMPRESA_Logo, when set and present.
std::filesystem::path companyLogo();

// The request the mail service sends for an invoice.
messaging::DocumentMail invoiceDocumentMail(const InvoiceMail& mail);

// One CFDMail row per address (SERIE, FOLIO, FECHA, HORA, CORREO, USUARIO), each with its own
// append. Throws core::Error when a row cannot be written.
void recordMailRows(data::TDBFDataSet& cfdMail, const std::string& serie, const std::string& folio,
                    const std::vector<std::string>& addresses, const std::string& usuario,
                    const core::Date& fecha, const std::string& hora);

// Writes IMPRESO and, when given, CORREO on the invoice row `recno` of `facturas` under that
// record's lock, reading the row again inside the lock. False when the lock or the write failed.
bool markInvoice(data::TDBFDataSet& facturas, uint32_t recno, std::optional<bool> impreso,
                 std::optional<bool> correo);

}  // namespace noravik::invoices
