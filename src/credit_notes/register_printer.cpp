/*
 * Prints, mails and marks credit-note register documents. RegisterDocument places the header table
 * on a document by series and folio, then moves the CFD documents table to the same key so the
 * UUID and stamped XML can be read. RegisterPrintSettings turns the printer, form and PDF settings
 * into one value. The register_print functions use these: mailOf builds the mail from the
 * customer, mail sends it or shows the dialog and records who got it, and printAndMark makes the
 * PDF and the printed or previewed copy before flagging the header row as printed.
 */
#include "credit_notes/register_printer.h"

#include <algorithm>

#include "catalogs/customer_lookups.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/text/numbers.h"
#include "messaging/mail_service.h"

namespace noravik::credit_notes {

using cfdi_xml::setting;
using core::Value;
using data::textField;

namespace {

std::string trim(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

}  // namespace

RegisterDocument::RegisterDocument(std::shared_ptr<data::TDataSource> source,
                                   const cfdi_services::StoredCfdiKind& kind, bool linesWithWarehouse)
    : source_(std::move(source)),
      src_(cfdi_services::documentSets(source_, kind)),
      tipoDocCfd_(kind.tipoDocCfd),
      linesWithWarehouse_(linesWithWarehouse) {}

// Must run after the header moves, because it builds both keys from the current header row. The
// line key gains the ALMACEN prefix only when the lines are keyed by warehouse. When the CFD row
// is missing, GoBottom then Skip leaves that table past its last record, so it does not point at
// another document's CFD row; uuid() then returns empty because cfdFound_ is false.
void RegisterDocument::positionRows() {
  data::TDBFDataSet& h = *src_.oDataSet;
  const std::string key = data::storedText(h, "SERIE") + data::storedText(h, "FOLIO");
  src_.cLlavePartidas = linesWithWarehouse_ ? data::storedText(h, "ALMACEN") + key : key;
  cfdFound_ = src_.oDBFCFDDocumentos->Seek(Value(key));
  if (!cfdFound_) {
    src_.oDBFCFDDocumentos->GoBottom();
    src_.oDBFCFDDocumentos->Skip();
  }
}

bool RegisterDocument::seek(const std::string& serie, const std::string& folio) {
  data::TDBFDataSet& h = *src_.oDataSet;
  // The "Folios" order with no scope or filter makes the seek see every header row.
  h.OrdSetFocus("Folios");
  h.ClearScope();
  h.ClearFilter();
  // Each part is cut or padded with blanks to its field width, so the key matches the stored
  // fixed-width text. For example, with a SERIE width of 4, "A" becomes "A   ". A negative length
  // is treated as zero.
  const auto padded = [&h](const char* field, const std::string& text) {
    std::string t = text.substr(0, static_cast<size_t>(std::max(h.FieldObject(field).length, 0)));
    t.resize(static_cast<size_t>(std::max(h.FieldObject(field).length, 0)), ' ');
    return t;
  };
  if (!h.Seek(Value(padded("SERIE", serie) + padded("FOLIO", folio)))) return false;
  positionRows();
  return true;
}

// Returns true only when the record exists and its CFD row was found. A header with no CFD row
// still leaves the header positioned.
bool RegisterDocument::irADocumento(uint32_t recno) {
  src_.oDataSet->Goto(recno);
  if (src_.oDataSet->Eof()) return false;
  positionRows();
  return cfdFound_;
}

std::string RegisterDocument::serie() const {
  return textField(*src_.oDataSet, "SERIE");
}
std::string RegisterDocument::folio() const {
  return textField(*src_.oDataSet, "FOLIO");
}
std::string RegisterDocument::uuid() const {
  return cfdFound_ ? textField(*src_.oDBFCFDDocumentos, "FOLFISCAL") : std::string();
}
std::optional<std::filesystem::path> RegisterDocument::stampedXml() {
  return cfdi_services::stampedXmlOf(*this);
}

// Reads the LPT setting as ";"-separated, trimmed parts: the printer name before any comma
// ("Default" means empty), the preview flag ("Sí" or "Si") and the number of copies, which is at
// least 1. For example, "HP,LPT1; Si; 0" gives printer "HP", preview on and 1 copy. When the forms
// setting has a first entry, it replaces defaultFormat.
RegisterPrintSettings RegisterPrintSettings::fromSettings(const std::string& lptKey,
                                                          const std::string& formsKey,
                                                          const std::string& defaultFormat) {
  RegisterPrintSettings s;
  s.format = defaultFormat;
  std::vector<std::string> parts;
  const std::string lpt = setting(lptKey.c_str());
  // The loop runs only when the setting is not empty, so an unset key leaves the printer, preview
  // and copies at their defaults.
  for (size_t start = 0; !lpt.empty();) {
    const size_t end = lpt.find(';', start);
    parts.push_back(trim(lpt.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!parts.empty()) {
    s.printer = parts[0].substr(0, parts[0].find(','));
    if (s.printer == "Default") s.printer.clear();
    s.preview = parts.size() > 1 && (parts[1] == "Sí" || parts[1] == "Si");
    if (parts.size() > 2) s.copies = std::max(1, foundation::ZVAL(parts[2]).toInt());
  }
  const std::string forms = setting(formsKey.c_str());
  if (const std::string first = trim(forms.substr(0, forms.find(';'))); !first.empty()) s.format = first;
  s.pdf = setting("CFD_PDF") == "Si";
  const std::string dir = setting("DIR_PDF");
  if (!dir.empty()) s.dirPdf = foundation::localPath(dir);
  s.electronica = setting("CFD_FacturaElectronica") == "Si";
  s.envioDirecto = setting("GRAL_TipoEnvio") == "Directo";
  return s;
}

namespace register_print {

// Returns false when there is no one to mail and no dialog is wanted. With the dialog, the list it
// returns counts as sent. Without it, the mail goes through sendMail or the configured mail
// service, and a failure fills `error`. Only once a list exists are CFDMail rows written and the
// header marked as mailed.
bool mail(
    const std::shared_ptr<data::TDataSource>& source, const invoices::InvoiceMail& m,
    data::TDBFDataSet& header, uint32_t recno, bool dialogo, const std::string& cuenta,
    const std::function<messaging::MailOutcome(const messaging::DocumentMail&)>& sendMail,
    const std::function<std::optional<std::vector<std::string>>(const invoices::InvoiceMail&)>& mailDialog,
    const std::string& usuario, const core::Date& fecha, std::string& error) {
  if (m.recipients.empty() && !dialogo) return false;
  std::optional<std::vector<std::string>> sentTo;
  if (dialogo) {
    if (mailDialog) sentTo = mailDialog(m);
  } else {
    messaging::DocumentMail request = invoices::invoiceDocumentMail(m);
    request.cMailTo = cuenta;
    const messaging::MailOutcome outcome =
        sendMail ? sendMail(request)
                 : messaging::sendDocumentMail(request, messaging::MailEnvironment::fromSettings());
    if (outcome.sent)
      sentTo = m.recipients;
    else
      error = outcome.userText();
  }
  if (!sentTo) return false;
  // A failure while recording the CFDMail rows is only logged. The mail has already gone out, so
  // the row is still marked and true is returned.
  try {
    auto cfdMail = data::ZDBUSE("CFDMail", true, source);
    if (cfdMail)
      invoices::recordMailRows(*cfdMail, m.serie, m.folio, *sentTo, usuario, fecha,
                               core::Clock::current().now().timeText());
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("CFDMail: ") + e.what());
  }
  invoices::markInvoice(header, recno, std::nullopt, true);
  return true;
}

// The customer is found by the header's CLIENTE under the "Clave" order. When it is not found, the
// mail has no recipients and an empty name and RFC.
invoices::InvoiceMail mailOf(data::TDBFDataSet& header, data::TDBFDataSet& clientes, const std::string& serie,
                             const std::string& folio, const std::string& uuid,
                             std::vector<std::filesystem::path> attachments, const std::string& tipo) {
  invoices::InvoiceMail m;
  m.serie = serie;
  m.folio = folio;
  std::string nombre, rfc;
  clientes.OrdSetFocus("Clave", {}, false);
  if (clientes.Seek(Value(data::storedText(header, "CLIENTE")))) {
    m.recipients = catalogs::CLIENTECORREOS(clientes);
    nombre = textField(clientes, "NOMBRE");
    rfc = textField(clientes, "RFC");
  }
  m.attachments = std::move(attachments);
  m.logo = invoices::companyLogo();
  m.variables = invoices::invoiceMailVariables(m.serie, m.folio, uuid, nombre, rfc);
  // The first mail variable is overwritten with `tipo`, whatever invoiceMailVariables placed
  // there.
  m.variables.front().second = Value(tipo);
  return m;
}

// A PDF is made first when settings ask for one or when the document is not active. The printer or
// preview output follows. If that output fails but a PDF exists, the error is kept and the row is
// still marked printed. A failed PDF or an exception ends the call and also reaches `stop`.
RegisterPrintResult printAndMark(
    printing::DocumentPrinter& printer, const RegisterPrintSettings& settings, data::TDBFDataSet& header,
    uint32_t recno, bool activa,
    const std::function<printing::DocumentPrintRequest(printing::DocumentOutput)>& request,
    const std::string& bitacora, const std::function<void(const std::string&)>& stop) {
  RegisterPrintResult result;
  const auto fail = [&](const std::string& text) {
    result.error = text;
    if (stop) stop(text);
    return result;
  };
  try {
    if (settings.pdf || !activa) {
      const printing::DocumentPrintResult pdf = printer.print(request(printing::DocumentOutput::Pdf));
      if (!pdf.ok) return fail(pdf.error);
      result.pdf = pdf.pdf;
    }
    const printing::DocumentPrintResult printed = printer.print(
        request(settings.preview ? printing::DocumentOutput::Preview : printing::DocumentOutput::Printer));
    if (!printed.ok) {
      result.error = printed.error;
      foundation::LOGDEBUG("Impresión de " + bitacora + ": " + printed.error);
      if (result.pdf.empty()) return result;
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  result.printed = true;
  // A row that cannot be marked does not undo the print; it is only logged.
  if (!invoices::markInvoice(header, recno, true, std::nullopt))
    foundation::LOGDEBUG("No se pudo marcar " + bitacora + " " + trim(textField(header, "SERIE")) +
                         trim(textField(header, "FOLIO")) + " como impreso.");
  return result;
}

}  // namespace register_print

}  // namespace noravik::credit_notes
