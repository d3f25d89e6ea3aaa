#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "messaging/mail_service.h"
#include "platform/core/date.h"

// The mail of a stored document: its stamped files to the customer's addresses through its kind's mail
// account, the rows that record each address it went to, and the printed and mailed marks of the
// document's row.
namespace noravik::documents {

// What a mail of one document carries.
struct StoredMail {
  std::string serie, folio;  // trimmed
  std::vector<std::string> recipients;
  std::vector<std::filesystem::path> attachments;  // the stamped XML and the PDF
  std::filesystem::path logo;                      // empty: none
  std::vector<messaging::MailVariable> variables;
};

// The mail account every kind's account falls back to.
inline constexpr const char* kMailFallback = "CFD";

// The variables the document templates use ("CFDi.Tipo" = `tipo`, "CFDi.SerieFolio", "CFDi.Serie",
// "CFDi.Folio", "CFDi.FolioFiscal", "Cliente.Nombre", "Cliente.RFC", "Emisor.RFC", "Emisor.Nombre").
std::vector<messaging::MailVariable> documentMailVariables(const std::string& tipo, const std::string& serie,
                                                           const std::string& folio, const std::string& uuid,
                                                           const std::string& cliente,
                                                           const std::string& rfc);

// The company logo to embed: the images folder + EMPRESA_Logo, when set and present.
std::filesystem::path companyLogo();

// The request the mail service sends for a document from the account `kind` (falling back to "CFD").
messaging::DocumentMail documentMailRequest(const StoredMail& mail, const std::string& kind);

// One CFDMail row per address (SERIE, FOLIO, FECHA, HORA, CORREO, USUARIO), each with its own
// append. Throws core::Error when a row cannot be written.
void recordMailRows(data::TDBFDataSet& cfdMail, const std::string& serie, const std::string& folio,
                    const std::vector<std::string>& addresses, const std::string& usuario,
                    const core::Date& fecha, const std::string& hora);

// The mail of a stored document of a register (a credit note, a payment receipt): the addresses, name
// and RFC of its customer `cliente` (sought in `clientes` by "Clave"), its stamped XML and PDF, the
// company logo, and the variables with "CFDi.Tipo" = `tipo`.
StoredMail storedDocumentMail(cfdi_services::CfdiSource& doc, data::TDBFDataSet& clientes,
                              const std::string& cliente, const std::string& serie, const std::string& folio,
                              const std::string& uuid, const std::string& tipo);

// How a register mails one stored document: directly (`sendMail`, none: the mail service with the
// program's settings) or through the interactive mail window (the addresses it went to, nothing when
// it was not sent), and who mails when.
struct DocumentMailer {
  std::function<messaging::MailOutcome(const messaging::DocumentMail&)> sendMail;
  std::function<std::optional<std::vector<std::string>>(const StoredMail&)> mailDialog;
  std::string usuario;
  std::function<core::Date()> fechaTrabajo;
};

// Mails `mail` from the account `kind` (a credit note's, a payment receipt's): through the window
// when `dialogo`, else directly to its recipients (none: nothing is tried). After a send, one CFDMail
// row of `source` per address and CORREO set on `header`'s row `recno`. True when it was sent;
// `error` holds the server's refusal.
bool mailStoredDocument(const StoredMail& mail, const std::string& kind, bool dialogo,
                        const DocumentMailer& mailer, const std::shared_ptr<data::TDataSource>& source,
                        data::TDBFDataSet& header, uint32_t recno, std::string& error);

// Writes IMPRESO and, when given, CORREO on the document's row `recno` of its header `facturas` under
// that record's lock, reading the row again inside the lock. False when the lock or the write failed.
bool markDocument(data::TDBFDataSet& facturas, uint32_t recno, std::optional<bool> impreso,
                  std::optional<bool> correo);

}  // namespace noravik::documents
