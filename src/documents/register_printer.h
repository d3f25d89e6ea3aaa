#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "data/row_fields.h"
#include "documents/document_mail.h"
#include "foundation/text/chars.h"
#include "printing/forms/document_printer.h"

// The print of a register's stored CFDI document without windows (a credit note, a transfer): the
// stamp of one not stamped yet, the PDF and the print through a DocumentPrinter, the printed mark and
// the mail of its stamped files.
namespace noravik::documents {

// One stored document of a register's kind as the CFDI services and the print read it, positioned
// by seek(): its header, its CFDDocs row, its lines (keyed by serie and folio alone, or with the
// warehouse first) and everything the voucher builders read.
class RegisterDocument : public cfdi_services::CfdiSource {
 public:
  RegisterDocument(std::shared_ptr<data::TDataSource> source, const cfdi_services::StoredCfdiKind& kind,
                   bool linesWithWarehouse);
  // False when the document is not stored.
  bool seek(const std::string& serie, const std::string& folio);

  cfdi_xml::CfdiDocumentSource& documento() override { return src_; }
  std::string cTipoDocCFD() const override { return tipoDocCfd_; }
  bool irADocumento(uint32_t recno) override;

  data::TDBFDataSet& header() { return *src_.oDataSet; }
  std::string serie() const;
  std::string folio() const;
  std::string uuid() const;
  bool hasCfdRow() const { return cfdFound_; }
  const cfdi_services::StoredCfdiKind& kind() const { return kind_; }
  std::optional<std::filesystem::path> stampedXml();

 protected:
  std::shared_ptr<data::TDataSource> source_;
  cfdi_xml::CfdiDocumentSource src_;

 private:
  void positionRows();

  std::string tipoDocCfd_;
  cfdi_services::StoredCfdiKind kind_;
  bool linesWithWarehouse_;
  bool cfdFound_ = false;
};

// How a kind of document is named in the print's messages and its mail.
struct RegisterPrintTexts {
  const char* ausente;     // "No existe la Nota de Crédito "
  const char* sinTimbre;   // "La Nota de Crédito no se timbró."
  const char* bitacora;    // "nota de crédito", in the debug log
  const char* tipoCorreo;  // the mail's "CFDi.Tipo"
  const char* cuenta;      // the mail account's settings key
  // Asked before the first print from the stamped XML; empty: not asked.
  const char* preguntaXml = "";
};

// When a document without its stamp prints marked so, with the stamp's fields empty: always, only an
// active one, or only with electronic invoicing on.
enum class UnstampedMark { Always, Active, Electronic };

// What a kind's print is: where its printer and format are set, its formats, its print job's
// document letter and title, the rules where kinds differ, and its names in messages and mail.
struct RegisterPrintKind {
  const char* lptKey;    // LPT_<kind>
  const char* formsKey;  // FORMS_<kind>
  const char* format;    // the format when FORMS_<kind> names none
  // The format of the print from the stamped XML; null: the same as the other prints.
  const char* formatXml;
  const char* cfdDocto;  // the print's document letter: "N", "T", "P"
  const char* titulo;    // the print job's title, before the PDF's name
  UnstampedMark unstamped;
  // An active document printed without its stamp is no CFDI: it stays unprinted and mails nothing.
  // Otherwise it is marked printed all the same.
  bool unstampedIsNoPrint;
  RegisterPrintTexts texts;
};

// LPT_<kind> (printer ";" preview ";" copies), FORMS_<kind>, CFD_PDF, DIR_PDF, CFD_FacturaElectronica
// and GRAL_TipoEnvio.
struct RegisterPrintSettings {
  std::string printer;
  bool preview = true;
  int copies = 1;
  std::string format;
  bool pdf = true;  // CFD_PDF, on unless "No"
  std::filesystem::path dirPdf;
  bool electronica = false;
  bool envioDirecto = false;  // GRAL_TipoEnvio "Directo": the first print mails the document
  static RegisterPrintSettings fromSettings(const std::string& lptKey, const std::string& formsKey,
                                            const std::string& defaultFormat);
  static RegisterPrintSettings fromSettings(const RegisterPrintKind& kind) {
    return fromSettings(kind.lptKey, kind.formsKey, kind.format);
  }
};

// A request for the stored document `doc` (standing on its row of `header`) in `format`: the printer
// and copies of the settings (one copy once printed), the PDF named by the company's pattern in the
// dated folder of the document's date, the job titled `titulo` and the name, the stamp's fields empty
// and the page marked so when `sinTimbre`, and the document's own records through `fill`.
printing::DocumentPrintRequest documentRequest(cfdi_services::CfdiSource& doc, data::TDBFDataSet& header,
                                               const RegisterPrintSettings& settings,
                                               printing::DocumentOutput output, const std::string& format,
                                               const std::string& cfdDocto, const std::string& titulo,
                                               bool sinTimbre,
                                               std::function<void(printing::FormatoDoctos&)> fill);

// The customer of the stored document `doc` into the print's "oCliente", as a document of kind `tipo`
// ("R", "T", "F") prints it from its customers or its walk-in rows, `claveMostrador` being the walk-in
// customer's key. Answers that record.
core::Object& printCustomer(printing::FormatoDoctos& form, RegisterDocument& doc, const std::string& tipo,
                            const std::string& claveMostrador);

template <class Doc>
struct RegisterPrintEnvironment {
  printing::DocumentPrinter* printer = nullptr;
  // The stamp (GENERADOCTOELECTRONICO); none: nothing is stamped.
  std::function<bool(Doc&)> stamp;
  std::function<void(const std::string&)> stop;
  // A yes/no question; none: what is asked is taken as yes.
  std::function<bool(const std::string&)> ask;
  // Sends a mail directly; none: the mail service with the program's settings.
  std::function<messaging::MailOutcome(const messaging::DocumentMail&)> sendMail;
  // The interactive mail window: the addresses the mail went to, nothing when it was not sent.
  std::function<std::optional<std::vector<std::string>>(const StoredMail&)> mailDialog;
  std::string usuario;
  std::function<core::Date()> fechaTrabajo = [] { return core::Date::today(); };
};

struct RegisterPrintResult {
  bool printed = false;
  bool stamped = false;
  bool sinTimbre = false;  // printed as no CFDI (an active document without its stamp)
  bool declined = false;   // the user said no to printing from the stamped XML
  std::filesystem::path pdf;
  std::string error;
  bool mailed = false;
};

// The shared steps of the registers' prints, as mail and print callbacks; `Doc` is the document
// class (seek, header, serie, folio, uuid, stampedXml, ArchivosPAC, documento).
namespace register_print {

// After the stamp: the PDF (asked, or a cancelled document), the print, and when `mark` the printed
// mark on the header's record `recno`.
RegisterPrintResult printAndMark(
    printing::DocumentPrinter& printer, const RegisterPrintSettings& settings, data::TDBFDataSet& header,
    uint32_t recno, bool activa, bool mark,
    const std::function<printing::DocumentPrintRequest(printing::DocumentOutput)>& request,
    const std::string& bitacora, const std::function<void(const std::string&)>& stop);

}  // namespace register_print

// A kind's printer as a register drives it, whatever its document class.
class StoredDocumentPrinter {
 public:
  virtual ~StoredDocumentPrinter() = default;
  virtual RegisterPrintResult DocPrint(const std::string& serie, const std::string& folio) = 0;
  virtual RegisterPrintResult DocPrintCFD(const std::string& serie, const std::string& folio) = 0;
  virtual bool Doc2eMail(const std::string& serie, const std::string& folio) = 0;
  // The document the printer stands on, and its PDF's request.
  virtual RegisterDocument& storedDocument() = 0;
  virtual printing::DocumentPrintRequest pdfRequest() = 0;
};

// The print of a kind's stored documents. `Doc` is the kind's document class (seek, header, serie,
// folio, uuid, stampedXml, documento) and names what the kind's print is in `Doc::printKind()`; a
// kind's printer supplies the print data alone (fill), and its own parts of a request or of the mail
// rule where it has any.
template <class Doc>
class RegisterPrinter : public StoredDocumentPrinter {
 public:
  using Document = Doc;
  using Environment = RegisterPrintEnvironment<Doc>;
  using Result = RegisterPrintResult;
  RegisterPrinter(std::shared_ptr<data::TDataSource> source, Environment env)
      : source_(source),
        doc_(std::move(source)),
        env_(std::move(env)),
        kind_(&Doc::printKind()) {}

  RegisterPrintSettings settings = RegisterPrintSettings::fromSettings(Doc::printKind());

  // DocPrint: with electronic invoicing on, an active document not stamped yet is stamped first (a
  // failure ends the print); then the PDF (CFD_PDF, or a cancelled document) and the print, the
  // document marked printed, and the first print mails it when the settings say so.
  RegisterPrintResult DocPrint(const std::string& serie, const std::string& folio) override {
    return print(serie, folio, false);
  }
  // DocPrintCFD: the same print from the stamped XML; nothing is printed when it is not filed.
  RegisterPrintResult DocPrintCFD(const std::string& serie, const std::string& folio) override {
    if (!doc_.seek(serie, folio) || !doc_.stampedXml()) return {};
    if (*kind_->texts.preguntaXml && !data::logicalField(doc_.header(), "IMPRESO") && env_.ask &&
        !env_.ask(kind_->texts.preguntaXml)) {
      RegisterPrintResult declined;
      declined.declined = true;
      return declined;
    }
    return print(serie, folio, true);
  }
  // Doc2eMail of an active document: its stamped files to the customer's addresses, through the
  // mail window when the environment has one, else directly. True when it was sent.
  bool Doc2eMail(const std::string& serie, const std::string& folio) override {
    if (!doc_.seek(serie, folio) || data::textField(doc_.header(), "STATUS") != "A") return false;
    std::string error;
    const bool sent = mail(static_cast<bool>(env_.mailDialog), error);
    if (!sent && !error.empty() && env_.stop) env_.stop(error);
    return sent;
  }
  StoredMail mailOf() {
    return storedDocumentMail(doc_, *doc_.documento().oDBFClientes,
                              data::storedText(doc_.header(), "CLIENTE"), doc_.serie(), doc_.folio(),
                              doc_.uuid(), kind_->texts.tipoCorreo);
  }
  Doc& document() { return doc_; }
  RegisterDocument& storedDocument() override { return doc_; }
  printing::DocumentPrintRequest pdfRequest() override { return printRequest(printing::DocumentOutput::Pdf); }

  // The print request of the current document for one output: the printer and copies of the settings
  // (one copy once printed), the PDF named by the company's pattern in the dated folder of the
  // document's date, the job titled by the kind and the name, the kind's format (its own one for a
  // print from the stamped XML), and the print data through fill().
  printing::DocumentPrintRequest printRequest(printing::DocumentOutput output, bool fromXml = false) {
    const RegisterPrintKind& k = *kind_;
    const bool marked = k.unstamped == UnstampedMark::Always ||
                        (k.unstamped == UnstampedMark::Active &&
                         data::textField(doc_.header(), "STATUS") == "A") ||
                        (k.unstamped == UnstampedMark::Electronic && settings.electronica);
    printing::DocumentPrintRequest r =
        documentRequest(doc_, doc_.header(), settings, output,
                        fromXml && k.formatXml ? std::string(k.formatXml) : settings.format, k.cfdDocto,
                        k.titulo, marked && doc_.uuid().empty(),
                        [this](printing::FormatoDoctos& form) { fill(form); });
    completeRequest(r);
    return r;
  }
  // The print data of the current document.
  virtual void fill(printing::FormatoDoctos& form) = 0;

 protected:
  // The kind's own parts of a request (its complements' switches); by default none.
  virtual void completeRequest(printing::DocumentPrintRequest& request) { (void)request; }
  // Whether this print mails the document (sending being direct): by default its first print.
  virtual bool mailsOnPrint(bool printedBefore) { return !printedBefore; }

  std::shared_ptr<data::TDataSource> source_;
  Doc doc_;
  Environment env_;

 private:
  bool mail(bool dialogo, std::string& error) {
    return mailStoredDocument(mailOf(), kind_->texts.cuenta, dialogo,
                              {env_.sendMail, env_.mailDialog, env_.usuario, env_.fechaTrabajo}, source_,
                              doc_.header(), doc_.header().RecNo(), error);
  }
  RegisterPrintResult print(const std::string& serie, const std::string& folio, bool fromXml) {
    RegisterPrintResult result;
    const auto fail = [&](const std::string& text) {
      result.error = text;
      if (env_.stop) env_.stop(text);
      return result;
    };
    if (!doc_.seek(serie, folio))
      return fail(kind_->texts.ausente + std::string(foundation::trimBlanks(serie)) +
                  std::string(foundation::trimBlanks(folio)) + ".");
    if (!env_.printer) return fail("No hay impresora de documentos.");
    const bool activa = data::textField(doc_.header(), "STATUS") == "A";
    if (settings.electronica && activa && doc_.uuid().empty()) {
      if (!env_.stamp || !env_.stamp(doc_)) {
        result.error = kind_->texts.sinTimbre;
        return result;
      }
      result.stamped = true;
      doc_.seek(serie, folio);
    }
    const bool printedBefore = data::logicalField(doc_.header(), "IMPRESO");
    const bool sinTimbre = activa && doc_.uuid().empty();
    const bool noPrint = sinTimbre && kind_->unstampedIsNoPrint;
    RegisterPrintResult printed = register_print::printAndMark(
        *env_.printer, settings, doc_.header(), doc_.header().RecNo(), activa, !noPrint,
        [&](printing::DocumentOutput output) { return printRequest(output, fromXml); }, kind_->texts.bitacora,
        env_.stop);
    printed.stamped = result.stamped;
    printed.sinTimbre = sinTimbre;
    // A print that is no CFDI mails nothing; the first print (by the kind's rule) mails it once.
    if (printed.printed && !noPrint && settings.envioDirecto && activa && mailsOnPrint(printedBefore) &&
        doc_.seek(serie, folio)) {
      std::string error;
      printed.mailed = mail(false, error);
      if (!printed.mailed && !error.empty() && env_.stop) env_.stop(error);
    }
    return printed;
  }

  const RegisterPrintKind* kind_;
};

}  // namespace noravik::documents
