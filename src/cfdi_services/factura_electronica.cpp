/*
 * Takes a CFDI as text, a file path or a built tree, and either hands it on or seals it. An error
 * fragment from a builder or an already-stamped document is passed through. A document without a
 * certificate file has its stored seal checked. Otherwise the certificate is loaded (through
 * CredencialesCSD when configured), the certificate number is written into the tree, the cadena
 * original is made with the version's XSLT through config_.cadenas, and it is signed with the
 * private key. The seal attributes are then written into the unsigned text. The order is New →
 * fromTree → CreaCadenaOriginal → CreaSello → SellaXML. Outcomes go to nError/cError, and some are
 * also forwarded to oTimbre.
 */
#include "cfdi_services/factura_electronica.h"

#include <cstdio>
#include <vector>

#include "cfdi_services/comprobante_xml.h"
#include "cfdi_services/sat_files.h"
#include "foundation/logs/debug.h"
#include "platform/crypto/private_key.h"
#include "platform/xml/document.h"
#include "platform/xml/root_text.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";

// The older schemes write attributes in lower case; CFDI 3.3 and 4.0 capitalise them.
std::string attrOldOrNew(const xml::Element& e, const char* oldName, const char* newName) {
  // The presence check comes first, so a lower-case attribute that exists but is empty wins over
  // the capitalised one.
  if (e.hasUnqualifiedAttribute(oldName)) return e.unqualifiedAttribute(oldName);
  return e.unqualifiedAttribute(newName);
}

bool named(const xml::Element& e, const char* localName) {
  // A null element never matches.
  return e && e.localName() == localName;
}

std::string tooLargeText(uintmax_t size) {
  char mb[32];
  // For example, 22020096 bytes prints as "21.0". The maximum is shown in whole MB by integer
  // division.
  std::snprintf(mb, sizeof mb, "%.1f", static_cast<double>(size) / (1024 * 1024));
  return std::string("No se puede Crear la Factura Electrónica:") + kCrLf +
         "El documento XML es demasiado grande (" + mb + " MB; el máximo es " +
         std::to_string(kMaxDocumentBytes / (1024 * 1024)) + " MB).";
}

// The error fragment a builder returns instead of a voucher: an `Error` element that is the document
// or a child of its root. Never inside a voucher, where an element of that name is content.
xml::Element errorFragmentOf(const xml::Element& root) {
  // A root named Comprobante is never a fragment, even if it has an Error child.
  if (!root || named(root, "Comprobante")) return {};
  if (named(root, "Error")) return root;
  // Only direct children of the root are searched, and the first Error found wins.
  for (xml::Element c = root.firstChild(); c; c = c.nextSibling())
    if (named(c, "Error")) return c;
  return {};
}

std::string parseReport(const xslt::ParseError& e) {
  return std::string("Línea: (") + std::to_string(e.line) + ")" + kCrLf + "Error: (" + e.message + ")" +
         kCrLf + "Tag Error: (" + e.element + ")" + kCrLf + "Tag línea: (" + std::to_string(e.elementLine) +
         ")";
}

bool looksLikeMarkup(const std::string& text) {
  // Skips whitespace and the UTF-8 byte-order mark. Text whose first remaining character is '<' is
  // always treated as XML, never as a path.
  size_t i = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return i != std::string::npos && text[i] == '<';
}

// While a document is read and sealed the debug log goes to "XMLtrace.log" (emptied) next to the
// usual one; the usual log is back when the work ends, however it ends. Without a debug log there is
// no trace either (never a file in whatever folder is current).
class XmlTrace {
 public:
  // The current log path is captured before switching, so the destructor can restore it.
  XmlTrace() : previous_(foundation::ZFILELOGDEBUG()) {
    if (!previous_.empty()) foundation::ZFILELOGDEBUG(previous_.parent_path() / "XMLtrace.log", true);
  }
  ~XmlTrace() {
    if (!previous_.empty()) foundation::ZFILELOGDEBUG(previous_);
  }
  XmlTrace(const XmlTrace&) = delete;
  XmlTrace& operator=(const XmlTrace&) = delete;

 private:
  fs::path previous_;
};

// Any version other than "4.0" or "3.3", including an empty one, uses the lower-case attribute
// names.
bool usesOldNames(const std::string& version) {
  return version != "4.0" && version != "3.3";
}

}  // namespace

void TFacturaElectronica::setError(int number, const std::string& text) {
  nError = number;
  cError = text;
}

std::string TFacturaElectronica::providerId() const {
  // The connector's id is preferred over the configured PAC.
  return oTimbre ? oTimbre->providerId() : config_.pac;
}

TFacturaElectronica& TFacturaElectronica::New(const ConfiguracionCFD& config, const std::string& xml,
                                              const std::string& certificateFile, const std::string& keyFile,
                                              crypto::Secret password) {
  config_ = config;
  if (config_.versionXml.empty()) config_.versionXml = "CFDV2";
  // With all four inputs empty, only the settings are kept. Nothing is read and no error is set.
  if (xml.empty() && certificateFile.empty() && keyFile.empty() && password.empty()) return *this;
  // Empty XML with only a password set falls through. Its size is 0, so it reaches the "XML Vacío"
  // error below.
  if (xml.empty() && !(certificateFile.empty() && keyFile.empty())) {
    setError(-100, std::string("No se puede Crear la Factura Electrónica:") + kCrLf +
                       "No hay XML que sellar: el documento recibido está vacío.");
    if (oTimbre) oTimbre->setError(nError, cError, false);
    return *this;
  }

  XmlTrace trace;
  std::error_code ec;
  // A string is treated as a path only if it is not markup and names a regular file. A failed
  // check (reported through ec) makes it parse as XML text instead.
  const bool fromFile = !looksLikeMarkup(xml) && fs::is_regular_file(xml, ec);
  // The file's size is checked before reading, so an oversized file is never loaded.
  const uintmax_t size = fromFile ? fs::file_size(xml, ec) : xml.size();
  if (size > kMaxDocumentBytes) {
    foundation::ZLOGDEBUG({"C.F.D,", "XMLDemasiadoGrande"});
    setError(101, tooLargeText(size));
    if (oTimbre) oTimbre->setError(nError, cError, false);
    return *this;
  }
  if (fromFile) {
    cXMLFile = xml;
    // A failed read leaves empty text, which ends in the "XML Vacío" error.
    if (!readFileBytes(xml, cXmlSinFirma)) cXmlSinFirma.clear();
  } else {
    cXmlSinFirma = xml;
  }
  // One copy of the text is kept: a large document's copies add up next to its tree.
  const std::string& text = cXmlSinFirma;

  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    foundation::ZLOGDEBUG({"C.F.D,", "XMLVacio"});
    setError(101, std::string("XML Vacío;") + kCrLf + "Existe un Error en la Estructura XML." + kCrLf +
                      "Error al Procesar XML");
    return *this;
  }
  xslt::ParseError perr;
  // On failure, parseReport adds the line, message and element of the parse error.
  oXMLDoc = xslt::XmlDocument::parse(text, perr);
  if (!oXMLDoc) {
    setError(101, std::string("No se puede Crear la Factura Electrónica:") + kCrLf + "Error al Procesar XML" +
                      kCrLf + parseReport(perr));
    if (oTimbre) oTimbre->setError(nError, cError, false);
    return *this;
  }
  fromTree(certificateFile, keyFile, std::move(password));
  return *this;
}

TFacturaElectronica& TFacturaElectronica::New(const ConfiguracionCFD& config, xml::Document&& tree,
                                              const std::string& certificateFile, const std::string& keyFile,
                                              crypto::Secret password) {
  config_ = config;
  if (config_.versionXml.empty()) config_.versionXml = "CFDV2";
  XmlTrace trace;
  // The serialised text is what SellaXML later edits and what ValidaSello parses. The tree is
  // adopted only once this text passes the size limit.
  cXmlSinFirma = tree.toString();
  if (cXmlSinFirma.size() > kMaxDocumentBytes) {
    foundation::ZLOGDEBUG({"C.F.D,", "XMLDemasiadoGrande"});
    setError(101, tooLargeText(cXmlSinFirma.size()));
    if (oTimbre) oTimbre->setError(nError, cError, false);
    return *this;
  }
  // adopt takes the tree. An empty result is reported as empty XML.
  oXMLDoc = xslt::XmlDocument::adopt(std::move(tree));
  if (!oXMLDoc) {
    foundation::ZLOGDEBUG({"C.F.D,", "XMLVacio"});
    setError(101, std::string("XML Vacío;") + kCrLf + "Existe un Error en la Estructura XML." + kCrLf +
                      "Error al Procesar XML");
    return *this;
  }
  fromTree(certificateFile, keyFile, std::move(password));
  return *this;
}

void TFacturaElectronica::fromTree(const std::string& certificateFile, const std::string& keyFile,
                                   crypto::Secret password) {
  const std::string& text = cXmlSinFirma;
  xml::Element root = oXMLDoc->root();

  // A builder that could not make the voucher returns its error fragment instead. Its number is the
  // error; a fragment without one is still an error, never a document to hand on as sealed.
  if (xml::Element err = errorFragmentOf(root)) {
    // atoi gives 0 for a missing or non-numeric Codigo, which turns into 101 below. For example,
    // Codigo="301" gives error 301 with Descripcion as the text.
    nError = std::atoi(err.unqualifiedAttribute("Codigo").c_str());
    cError = err.unqualifiedAttribute("Descripcion");
    if (nError == 0) {
      nError = 101;
      cError = std::string("No se puede Crear la Factura Electrónica:") + kCrLf +
               (cError.empty() ? std::string("Error al Procesar XML") : cError);
    }
    // The fragment is copied here even though nError is non-zero. Callers must check nError, not
    // just this text.
    cXmlConFirma = text;
    return;
  }

  lCFDI = named(root, "Comprobante");
  cVersionCFD = attrOldOrNew(root, "version", "Version");
  if (oTimbre) oTimbre->setVersionCFD(cVersionCFD);
  if (auto fecha = core::Date::fromIso(attrOldOrNew(root, "fecha", "Fecha"))) dFechaEmision = *fecha;

  // A stamp with an empty UUID counts as unstamped, so the document goes on to sealing.
  if (xml::Element tfd = stampOf(root); tfd && !tfd.unqualifiedAttribute("UUID").empty()) {
    lTimbrado = true;
    cFolioFiscal = tfd.unqualifiedAttribute("UUID");
    // Stamped means sealed first: a stamp over a voucher without its seal is no sealed document.
    if (attrOldOrNew(root, "sello", "Sello").empty() ||
        attrOldOrNew(root, "certificado", "Certificado").empty()) {
      setError(107, "El CFD no cuenta con Sello o Certificado.");
      return;
    }
    cXmlConFirma = text;
    return;
  }

  cNumAprobacion = root.unqualifiedAttribute("noAprobacion");
  cAnoAprobacion = root.unqualifiedAttribute("anoAprobacion");
  // The stored seal values are taken only for a document read from a file. Otherwise these fields
  // keep whatever they already held.
  if (!cXMLFile.empty()) {
    cCertificado = attrOldOrNew(root, "certificado", "Certificado");
    cSello = attrOldOrNew(root, "sello", "Sello");
    cNoCertificado = attrOldOrNew(root, "noCertificado", "NoCertificado");
  }
  // With a CFDV2 or CFDV2.2 setting, a document that carries a seal and a certificate is handed on
  // as sealed, without making a new seal.
  if ((config_.versionXml == "CFDV2" || config_.versionXml == "CFDV2.2") && !cSello.empty() &&
      !cCertificado.empty()) {
    cXmlConFirma = text;
    return;
  }

  // With no certificate file, the stored seal is checked in full, including the signature.
  if (certificateFile.empty()) {
    ValidaSello(false);
    return;
  }

  // Through the run's cache when one is configured; otherwise the certificate is read from disk on
  // each seal.
  if (config_.credenciales)
    oCertificado = config_.credenciales->certificado(config_.satDir, certificateFile);
  else
    oCertificado.New(config_.satDir, certificateFile);
  if (oCertificado.nError != 0) {
    setError(1, oCertificado.cError);
    // The output is cleared so no partial document looks sealed.
    cXmlConFirma.clear();
    return;
  }
  if (!oCertificado.EsValido()) {
    setError(1, mensajeCertificadoNoUsable(oCertificado));
    cXmlConFirma.clear();
    return;
  }
  cCertificado = oCertificado.cCertificado;
  cNoCertificado = oCertificado.cSerie;
  // The password is held only until CreaSello has run, and is cleared on each path below.
  cCertPassword = std::move(password);

  // The certificate number is part of the cadena original: it has to stand in the document before
  // the cadena is made, whatever the document carried.
  root.setAttribute(usesOldNames(cVersionCFD) ? "noCertificado" : "NoCertificado", cNoCertificado);
  // On failure, CreaCadenaOriginal has already set error 10 and copied the unsigned text into
  // cXmlConFirma.
  if (!CreaCadenaOriginal()) {
    cCertPassword.clear();
    return;
  }
  cSello.clear();
  if (!keyFile.empty()) cSello = CreaSello(keyFile, certificateFile, cCertPassword);
  cCertPassword.clear();
  // Both error 0 and a non-empty seal are needed. Otherwise the output is emptied.
  cXmlConFirma = (nError == 0 && !cSello.empty()) ? SellaXML() : std::string();
}

bool TFacturaElectronica::CreaCadenaOriginal() {
  if (!oXMLDoc) {
    // With no parsed tree, error 10 is set with an empty reason.
    setError(10, std::string("Error al Crear la Cadena Original:") + kCrLf);
    cXmlConFirma = cXmlSinFirma;
    return false;
  }
  std::string cadena = BuildPipe(*oXMLDoc);
  // BuildPipe reports failure only through nError 10. Its returned "|| |" is discarded here.
  if (nError == 10) {
    cXmlConFirma = cXmlSinFirma;
    return false;
  }
  cCadenaOriginalImprimible = cadena;
  cCadenaOriginalParaMd5 = cadena;  // the stylesheets write UTF-8 already
  return true;
}

std::string TFacturaElectronica::BuildPipe(const xslt::XmlDocument& doc) {
  // Every failure returns this text, and callers tell failure apart by nError.
  const std::string failed = "|| |";
  auto fail = [&](const std::string& why) {
    setError(10, std::string("Error al Crear la Cadena Original:") + kCrLf + why);
    return failed;
  };
  xml::Element root = doc.root();
  // The root must be a namespaced Comprobante. The version chooses the stylesheet, and the
  // namespace must match it: kNsCfd4 for "4.0", kNsCfd3 for any other supported version.
  if (!named(root, "Comprobante") || root.namespaceUri().empty()) return fail("El documento no es un CFDI.");
  std::string version = attrOldOrNew(root, "version", "Version");
  std::string sheet = CadenaOriginal::stylesheetForVersion(version);
  if (sheet.empty()) return fail("Versión de CFDI no soportada: " + version);
  if (root.namespaceUri() != (version == "4.0" ? kNsCfd4 : kNsCfd3))
    return fail("El documento no es un CFDI.");
  if (!config_.cadenas) return fail("No se ha definido la carpeta de hojas XSLT.");
  try {
    std::string cadena = config_.cadenas->transform(sheet, doc);
    // The result must be at least 4 characters long and start with "||". An empty result or "||"
    // alone counts as no result.
    if (cadena.size() < 4 || cadena.compare(0, 2, "||") != 0)
      return fail("La hoja " + sheet + " no dio resultado.");
    return cadena;
  } catch (const xslt::XsltError& e) {
    // The first argument of the XSLT error, if any, is appended after its description.
    std::string where = e.args().empty() ? std::string() : e.args().front();
    return fail(e.description() + (where.empty() ? "" : ": " + where));
  }
}

std::string TFacturaElectronica::BuildPipePAC(const std::string& stampedXml) {
  // The same size limit as New. Both this failure and a parse failure set 101 and return "|| |".
  if (stampedXml.size() > kMaxDocumentBytes) {
    setError(101, tooLargeText(stampedXml.size()));
    return "|| |";
  }
  xslt::ParseError perr;
  auto doc = xslt::XmlDocument::parse(stampedXml, perr);
  if (!doc) {
    setError(101, std::string("No se puede Crear la Factura Electrónica:") + kCrLf + "Error al Procesar XML" +
                      kCrLf + parseReport(perr));
    return "|| |";
  }
  return BuildPipePAC(*doc);
}

std::string TFacturaElectronica::BuildPipePAC(const xslt::XmlDocument& doc) {
  auto fail = [&] {
    setError(103, "Error al Crear la Cadena Original del PAC (" + providerId() + ")" + kCrLf);
    return std::string("|| |");
  };
  xml::Element tfd = stampOf(doc.root());
  if (!tfd || !config_.cadenas) return fail();
  // The stylesheet is chosen by the stamp's own version attribute.
  std::string sheet = CadenaOriginal::stylesheetForStampVersion(attrOldOrNew(tfd, "version", "Version"));
  if (sheet.empty()) return fail();
  // The stamp alone, as the root of a document of its own.
  std::string text;
  try {
    // The stamp is copied into a document of its own and declares xsi if the copy lacks it in
    // scope. It is then serialised and parsed again as an XSLT input.
    xml::Document alone = xml::Document::copyOf(tfd);
    if (!alone.root().hasNamespaceInScope(kNsXsi)) alone.root().declareNamespace("xsi", kNsXsi);
    text = alone.toString();
  } catch (const xml::XmlError&) {
    return fail();
  }
  xslt::ParseError perr;
  auto stamp = xslt::XmlDocument::parse(text, perr);
  if (!stamp) return fail();
  try {
    std::string cadena = config_.cadenas->transform(sheet, *stamp);
    if (cadena.compare(0, 2, "||") != 0) return fail();
    return cadena;
  } catch (const xslt::XsltError&) {
    return fail();
  }
}

std::string TFacturaElectronica::CreaSello(const std::string& keyFile, const std::string& certificateFile,
                                           const crypto::Secret& password) {
  // Reloads from disk (not the cache) when the kept certificate failed or has no parsed
  // certificate, as when CreaSello runs without fromTree.
  if (oCertificado.nError != 0 || !oCertificado.certificate())
    oCertificado.New(config_.satDir, certificateFile);
  if (oCertificado.nError != 0) {
    setError(1, oCertificado.cError);
    return {};
  }
  // An empty path means the file was not found in satDir. The message names satDir/keyFile as
  // configured.
  const fs::path key = fileInFolder(config_.satDir, keyFile);
  if (key.empty()) {
    foundation::ZLOGDEBUG({"GetSello sin " + (config_.satDir / keyFile).string()});
    setError(1, mensajeLlave(FallaLlave::Ilegible, config_.satDir / keyFile));
    return {};
  }
  try {
    std::optional<crypto::PrivateKey> pk;
    try {
      // The cached key when credenciales is set; otherwise the key is decrypted from the file on
      // each seal. fallaDeLlave turns each KeyError into its message.
      pk.emplace(config_.credenciales ? config_.credenciales->llave(key, password)
                                      : crypto::PrivateKey::fromEncryptedPkcs8File(key, password));
    } catch (const crypto::KeyError& e) {
      foundation::ZLOGDEBUG({"Error al Sellar"});
      setError(1, mensajeLlave(fallaDeLlave(e), key));
      return {};
    }
    // The key must belong to the certificate loaded above.
    if (!pk->matches(*oCertificado.certificate())) {
      setError(1, mensajeLlave(FallaLlave::NoCorresponde));
      return {};
    }
    std::string seal = crypto::base64Encode(
        pk->sign(cCadenaOriginalParaMd5, GETDIGESTMODE(core::Clock::current().now().date())));
    if (seal.size() <= 170) {
      foundation::ZLOGDEBUG({"Error al Sellar"});
      setError(1, {});
      return {};
    }
    // Success resets nError to 0, clearing any earlier error.
    nError = 0;
    return seal;
  } catch (const crypto::CryptoError&) {
    // The signature itself failed.
    foundation::ZLOGDEBUG({"Error al Sellar"});
    setError(1, "Error al Sellar");
    return {};
  }
}

std::string TFacturaElectronica::SellaXML() {
  // The three values written at once: a large document is copied once, not moved for each.
  bool old = usesOldNames(cVersionCFD);
  // The attributes are written into the unsigned text, not the tree. A failed edit gives an empty
  // string, which leaves the document unsealed.
  std::optional<std::string> xml =
      xml::withRootAttributesInText(cXmlSinFirma, {{old ? "sello" : "Sello", cSello},
                                                   {old ? "noCertificado" : "NoCertificado", cNoCertificado},
                                                   {old ? "certificado" : "Certificado", cCertificado}});
  return xml ? std::move(*xml) : std::string();
}

TFacturaElectronica::ResultadoSello TFacturaElectronica::ValidaSello(bool skipCheck) {
  ResultadoSello result;
  xslt::ParseError perr;
  // Parses cXmlSinFirma again rather than using oXMLDoc, so it also works on an object filled in
  // by hand.
  auto doc = xslt::XmlDocument::parse(cXmlSinFirma, perr);
  if (!doc) {
    setError(104, std::string("No se puedo Validar el Sello;") + kCrLf +
                      "Existe un Error en la Estructura XML." + kCrLf + "Error al Procesar XML" + kCrLf +
                      parseReport(perr));
    if (oTimbre) oTimbre->setError(nError, cError, false);
    return result;
  }
  xml::Element root = doc->root();
  // Only empty fields are filled, so values set while sealing take precedence over the document's.
  if (cVersionCFD.empty()) cVersionCFD = attrOldOrNew(root, "version", "Version");
  if (cCertificado.empty()) cCertificado = attrOldOrNew(root, "certificado", "Certificado");
  if (cSello.empty()) cSello = attrOldOrNew(root, "sello", "Sello");
  if (cNoCertificado.empty()) cNoCertificado = attrOldOrNew(root, "noCertificado", "NoCertificado");
  std::string fecha = attrOldOrNew(root, "fecha", "Fecha");
  if (auto d = core::Date::fromIso(fecha)) dFechaEmision = *d;
  if (xml::Element tfd = stampOf(root)) cFolioFiscal = tfd.unqualifiedAttribute("UUID");
  // If any of the five values is missing, the result is error 107.
  if (cVersionCFD.empty() || cCertificado.empty() || cSello.empty() || cNoCertificado.empty() ||
      fecha.empty()) {
    setError(107, "El CFD no cuenta con Sello o Certificado.");
    return result;
  }
  // With skipCheck, only the fields are filled and checked for presence. The result stays
  // unverified, with an empty digest and message.
  if (skipCheck) return result;

  // A cadena already made while sealing is reused.
  if (cCadenaOriginalParaMd5.empty()) {
    std::string cadena = BuildPipe(*doc);
    if (nError == 10) return result;
    cCadenaOriginalImprimible = cCadenaOriginalParaMd5 = cadena;
  }
  crypto::Digest digest = GETDIGESTMODE(dFechaEmision);
  result.digest = crypto::digestHex(digest, cCadenaOriginalParaMd5);
  try {
    TCertificadoSAT carried;
    // The certificate checked is the one carried in the document, decoded from base64, not the
    // configured file. A decoding error ends as unverified.
    carried.fromDer(crypto::base64Decode(cCertificado));
    result.verificado =
        carried.nError == 0 &&
        carried.certificate()->verify(cCadenaOriginalParaMd5, crypto::base64Decode(cSello), digest);
  } catch (const crypto::CryptoError&) {
    result.verificado = false;
  }
  result.mensaje = result.verificado ? "Verificación Exitosa" : "Verificación Fallida";
  // Success clears the error; a failed check sets 108.
  if (result.verificado)
    setError(0, {});
  else
    setError(108, "Sello del CFD es Inválido.");
  return result;
}

}  // namespace noravik::cfdi_services
