/*
 * Builds, sends and records the mail of a stored document. storedDocumentMail collects the
 * customer's addresses, name and RFC, the stamped files, the logo and the template variables into
 * a StoredMail. mailStoredDocument sends it either through the injected dialog or directly, using
 * documentMailRequest and the mail service. After a send, it appends one CFDMail row per address
 * through recordMailRows and sets CORREO on the header row with markDocument. Failures after a
 * send are only logged, so a mail that went out still counts as sent.
 */
#include "documents/document_mail.h"

#include "catalogs/customer_lookups.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"

namespace noravik::documents {

namespace fs = std::filesystem;

namespace {
// Removes spaces and tabs from the end first, then skips them at the start; for example " \tABC
// \t" becomes "ABC", and an all-blank string ends up empty.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}
// A missing setting reads as an empty default and comes back trimmed, so callers test it with
// empty().
std::string settingText(std::string_view name) {
  return trimmed(foundation::appdataGet<std::string>(name, std::string()));
}
}  // namespace

std::vector<messaging::MailVariable> documentMailVariables(const std::string& tipo, const std::string& serie,
                                                           const std::string& folio, const std::string& uuid,
                                                           const std::string& cliente,
                                                           const std::string& rfc) {
  // "CFDi.SerieFolio" joins series and folio with no separator: "A" and "123" give "A123". The
  // emitter values are read from the settings on each call.
  return {{"CFDi.Tipo", core::Value(tipo)},
          {"CFDi.SerieFolio", core::Value(serie + folio)},
          {"CFDi.Serie", core::Value(serie)},
          {"CFDi.Folio", core::Value(folio)},
          {"CFDi.FolioFiscal", core::Value(uuid)},
          {"Cliente.Nombre", core::Value(cliente)},
          {"Cliente.RFC", core::Value(rfc)},
          {"Emisor.RFC", core::Value(settingText("EMPRESA_RFC"))},
          {"Emisor.Nombre", core::Value(settingText("EMPRESA_Nombre"))}};
}

fs::path companyLogo() {
  const std::string logo = settingText("EMPRESA_Logo");
  const std::string images = settingText("DIR_IMAGENES");
  // When either setting is blank there is no logo, rather than a path built from only one part.
  if (logo.empty() || images.empty()) return {};
  const fs::path file = foundation::localPath(images) / foundation::localPath(logo);
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing. Anything other than
  // an existing regular file, a directory included, gives an empty path.
  return fs::is_regular_file(file, ec) ? file : fs::path();
}

messaging::DocumentMail documentMailRequest(const StoredMail& mail, const std::string& kind) {
  messaging::DocumentMail request;
  request.cMailTo = kind;
  request.cMailDefault = kMailFallback;
  request.path = messaging::MailPath::Silent;
  request.mail.to = mail.recipients;
  request.mail.attachments = mail.attachments;
  request.mail.logo = mail.logo;
  request.mail.variables = mail.variables;
  return request;
}

void recordMailRows(data::TDBFDataSet& cfdMail, const std::string& serie, const std::string& folio,
                    const std::vector<std::string>& addresses, const std::string& usuario,
                    const core::Date& fecha, const std::string& hora) {
  // One append per address, so an empty list writes nothing. The first failure throws and leaves
  // the rows already written in place.
  for (const std::string& address : addresses) {
    if (!cfdMail.AddNew()) throw core::Error("No se pudo agregar el registro de correo enviado.");
    cfdMail.FieldPut("SERIE", core::Value(serie));
    cfdMail.FieldPut("FOLIO", core::Value(folio));
    cfdMail.FieldPut("FECHA", core::Value(fecha));
    cfdMail.FieldPut("HORA", core::Value(hora));
    cfdMail.FieldPut("CORREO", core::Value(address));
    cfdMail.FieldPut("USUARIO", core::Value(usuario));
    if (!cfdMail.Update()) throw core::Error("No se pudo grabar el registro de correo enviado.");
  }
}

bool markDocument(data::TDBFDataSet& facturas, uint32_t recno, std::optional<bool> impreso,
                  std::optional<bool> correo) {
  // With nothing to write it reports success without moving, locking or editing.
  if (!impreso && !correo) return true;
  data::ScopedDataSetState state(facturas);
  facturas.Goto(recno);
  // Eof after Goto means `recno` is past the table. That case and a refused lock both return false
  // before any edit.
  if (facturas.Eof() || !facturas.RecLock(recno)) return false;
  bool ok = false;
  try {
    facturas.Goto(recno);  // the row as stored now, under the lock
    if (facturas.Edit()) {
      // A field this header does not have is skipped, so the other mark is still written; the
      // result then rests on Update alone.
      if (impreso && facturas.IsField("IMPRESO")) facturas.FieldPut("IMPRESO", core::Value(*impreso));
      if (correo && facturas.IsField("CORREO")) facturas.FieldPut("CORREO", core::Value(*correo));
      ok = facturas.Update();
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Marcas de la factura: ") + e.what());
    // An exception cancels any pending edit so the row is not left in edit mode; ok stays false.
    if (facturas.editMode() != data::EditMode::None) facturas.Cancel();
  }
  // Reached on every path after the lock was taken, including a caught exception, so the record is
  // always released.
  facturas.RecUnLock(recno);
  return ok;
}

StoredMail storedDocumentMail(cfdi_services::CfdiSource& doc, data::TDBFDataSet& clientes,
                              const std::string& cliente, const std::string& serie, const std::string& folio,
                              const std::string& uuid, const std::string& tipo) {
  StoredMail m;
  m.serie = serie;
  m.folio = folio;
  std::string nombre, rfc;
  // A customer that is not found leaves the recipients empty and the name and RFC blank. The
  // attachments, logo and variables are still filled.
  clientes.OrdSetFocus("Clave", {}, false);
  if (clientes.Seek(core::Value(cliente))) {
    m.recipients = catalogs::CLIENTECORREOS(clientes);
    nombre = data::textField(clientes, "NOMBRE");
    rfc = data::textField(clientes, "RFC");
  }
  m.attachments = doc.ArchivosPAC(true, false, true);
  m.logo = companyLogo();
  m.variables = documentMailVariables(tipo, m.serie, m.folio, uuid, nombre, rfc);
  return m;
}

bool mailStoredDocument(const StoredMail& mail, const std::string& kind, bool dialogo,
                        const DocumentMailer& mailer, const std::shared_ptr<data::TDataSource>& source,
                        data::TDBFDataSet& header, uint32_t recno, std::string& error) {
  // A direct send with no recipients returns before anything is tried, and `error` is left
  // untouched.
  if (mail.recipients.empty() && !dialogo) return false;
  std::optional<std::vector<std::string>> sentTo;
  if (dialogo) {
    // With no dialog callback, sentTo stays empty and the call returns false.
    if (mailer.mailDialog) sentTo = mailer.mailDialog(mail);
  } else {
    messaging::DocumentMail request = documentMailRequest(mail, kind);
    // An injected sendMail replaces the mail service and its settings entirely.
    const messaging::MailOutcome outcome =
        mailer.sendMail ? mailer.sendMail(request)
                        : messaging::sendDocumentMail(request, messaging::MailEnvironment::fromSettings());
    // A sent outcome counts every recipient as reached. A refusal fills `error` with the outcome's
    // user text.
    if (outcome.sent)
      sentTo = mail.recipients;
    else
      error = outcome.userText();
  }
  // Nothing was sent: no CFDMail rows and no CORREO mark.
  if (!sentTo) return false;
  try {
    // A CFDMail table that does not open skips the recording. A failed row write is logged.
    // Neither case changes the true result.
    if (auto cfdMail = data::ZDBUSE("CFDMail", true, source))
      recordMailRows(*cfdMail, mail.serie, mail.folio, *sentTo, mailer.usuario,
                     mailer.fechaTrabajo ? mailer.fechaTrabajo() : core::Date::today(),
                     core::Clock::current().now().timeText());
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("CFDMail: ") + e.what());
  }
  // The mark's result is ignored, so a locked header row leaves CORREO unset while the call still
  // returns true.
  markDocument(header, recno, std::nullopt, true);
  return true;
}

}  // namespace noravik::documents
