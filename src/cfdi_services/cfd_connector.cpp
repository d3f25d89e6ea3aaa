/*
 * Implements the provider connector's shared parts. DATAFROMPAC builds a provider's settings from
 * "<id>_" keys, falling back to general keys, and GetTimbreFiscal pulls the voucher and stamp data
 * out of a stamped CFDI. llamar picks the section's endpoint, keeps one SOAP client per URL, runs
 * the call through the executor when one is set, and in test mode dumps the request and answer
 * with secret arguments masked. GetXMLRing reads the stamp of an answer, then SaveXML files the
 * bytes under the naming and folder rules. The base connector answers every operation with error
 * 1, and crearConector makes the FacturaLOPlus connector or returns null.
 */
#include "cfdi_services/cfd_connector.h"

#include <fstream>

#include "cfdi_services/pac_facturaloplus.h"
#include "cfdi_xml/build_support.h"
#include "foundation/files/helpers.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using cfdi_xml::setting;

namespace {

const char* const kCrLf = "\r\n";

std::string upper(std::string_view s) {
  return core::asciiUpper(s);
}

// An empty setting stays an empty path, so callers can test `empty()` for "no folder"; anything
// else goes through foundation::localPath.
fs::path carpeta(const std::string& dir) {
  return dir.empty() ? fs::path() : foundation::localPath(dir);
}

// The first non-empty of the settings named.
std::string primero(std::initializer_list<std::string> names) {
  for (const auto& n : names) {
    std::string v = setting(n);
    if (!v.empty()) return v;
  }
  return {};
}

// A name the connector may give a file it writes: no folder, no way out of it, nothing a file system
// refuses.
bool nombrePlano(const std::string& nombre) {
  // Any ".." anywhere rejects the name, even "a..b", so no step out of the folder can pass; "" and
  // "." would name the folder itself.
  if (nombre.empty() || nombre == "." || nombre.find("..") != std::string::npos) return false;
  // Control characters, DEL, both separators, the drive colon and the wildcard and quoting
  // characters are all refused.
  for (unsigned char c : nombre)
    if (c < 0x20 || c == 0x7f || std::string_view("/\\:*?\"<>|").find(char(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

// ---- capability flags and settings ----

PAC_Options PAC_(std::string_view providerId) {
  // Both sides are compared in ASCII upper case, so "facturaloplus" gets the FacturaLOPlus flags.
  if (upper(providerId) == upper(kFacturaLOPlus)) return PAC_FacturaLOPlus();
  return {};
}

DatosPAC DATAFROMPAC(std::string_view providerId) {
  DatosPAC d;
  // An empty id falls back to [CFD] PAC, and every key below is then read with that id and "_" as
  // prefix.
  d.id = providerId.empty() ? setting("CFD_PAC") : std::string(providerId);
  const std::string p = d.id + "_";
  d.url = setting(p + "URL");
  d.url33 = setting(p + "URL33");
  d.servicio = setting(p + "Servicio");
  d.puerto = setting(p + "Puerto");
  d.urlCancela = setting(p + "URLCancela");
  d.servicioCancela = setting(p + "ServicioCancela");
  d.puertoCancela = setting(p + "PuertoCancela");
  d.urlRecover = setting(p + "URLRecover");
  d.urlValid = setting(p + "URLValid");
  d.urlAdmon = setting(p + "URLAdmon");
  d.archivoCA = setting(p + "ArchivoCA");
  const std::string test = setting(p + "Test");
  // A missing or empty key counts as test; any text other than "Si" (any case), such as "No",
  // turns it off.
  d.test = test.empty() || upper(test) == "SI";
  d.testDump = upper(setting("CFD_Test")) == "SI";
  d.apiKey = setting(p + "ApiKey");
  d.dirXml = carpeta(primero({p + "DirXML", "DIR_XML"}));
  d.dirPdf = carpeta(primero({p + "DirPDF", "DIR_PDF"}));
  d.dirSat = carpeta(setting("DIR_SAT"));
  // Three steps: the section's DirCFDI, then its DirXML, then the general DIR_XML.
  d.dirCFDI = carpeta(primero({p + "DirCFDI", p + "DirXML", "DIR_XML"}));
  d.versionXml = primero({p + "VersionXML", "CFD_VersionXML"});
  d.foliosPac = primero({p + "FoliosPAC", "CFD_FoliosPAC"});
  d.tipo = primero({p + "Tipo", "CFD_Tipo"});
  d.nombreCFD = primero({p + "NombreCFD", "CFD_NombreCFD"});
  d.nombrePDF = primero({p + "NombrePDF", "CFD_NombrePDF"});
  return d;
}

// ---- the stamp of a stamped XML ----

std::optional<DatosTimbre> GetTimbreFiscal(std::string_view stampedXml) {
  std::optional<xml::Document> doc;
  // Bytes that are not XML give nothing instead of throwing.
  try {
    doc = xml::Document::parse(stampedXml, "CFDI");
  } catch (const core::Error&) {
    return std::nullopt;
  }
  xml::Element comprobante = doc->root();
  // The root is matched by local name, so any namespace prefix on Comprobante is accepted.
  if (!comprobante || comprobante.localName() != "Comprobante") return std::nullopt;
  xml::Element tfd;
  // Takes the first TimbreFiscalDigital found in the Complemento children; both loops stop once
  // `tfd` is set.
  for (xml::Element c = comprobante.firstChild(); c && !tfd; c = c.nextSibling())
    if (c.localName() == "Complemento")
      for (xml::Element t = c.firstChild(); t && !tfd; t = t.nextSibling())
        if (t.localName() == "TimbreFiscalDigital") tfd = t;
  if (!tfd) return std::nullopt;

  DatosTimbre t;
  // 3.3 and 4.0 spell the voucher's attributes with capitals; 3.2 in lower case.
  auto attr = [](const xml::Element& e, const char* upperName, const char* lowerName) {
    std::string v = e.attributeOr(upperName);
    return v.empty() ? e.attributeOr(lowerName) : v;
  };
  t.cVersionCFD = attr(comprobante, "Version", "version");
  t.cSerie = attr(comprobante, "Serie", "serie");
  t.cFolio = attr(comprobante, "Folio", "folio");
  t.cSelloEmisor = attr(comprobante, "Sello", "sello");
  t.cFechaHoraEmision = attr(comprobante, "Fecha", "fecha");
  // Only direct children are read; a later Emisor or Receptor overwrites an earlier one.
  for (xml::Element c = comprobante.firstChild(); c; c = c.nextSibling()) {
    if (c.localName() == "Emisor") t.cEmisorRFC = attr(c, "Rfc", "rfc");
    if (c.localName() == "Receptor") t.cReceptorRFC = attr(c, "Rfc", "rfc");
  }
  // NumEmpleado is read only when the Receptor that findFirst returns sits under a Nomina element.
  if (xml::Element nomina = comprobante.findFirst("Receptor");
      nomina && nomina.parent().localName() == "Nomina")
    t.cEmpleadoClave = nomina.attributeOr("NumEmpleado");
  t.cVersionTimbrado = attr(tfd, "Version", "version");
  t.cFolioFiscal = tfd.attributeOr("UUID");
  t.cFechaHoraTimbrado = tfd.attributeOr("FechaTimbrado");
  t.cPACRFC = tfd.attributeOr("RfcProvCertif");
  // Stamp version "1.0" spells these attributes in lower case; every other version uses capitals.
  if (t.cVersionTimbrado == "1.0") {
    t.cSelloCFD = tfd.attributeOr("selloCFD");
    t.cSelloSAT = tfd.attributeOr("selloSAT");
    t.cNoCertificadoSAT = tfd.attributeOr("noCertificadoSAT");
  } else {
    t.cSelloCFD = tfd.attributeOr("SelloCFD");
    t.cSelloSAT = tfd.attributeOr("SelloSAT");
    t.cNoCertificadoSAT = tfd.attributeOr("NoCertificadoSAT");
  }
  // The first ten characters, "2026-12-14" of "2026-12-14T10:11:15", give the date; text fromIso
  // cannot read leaves the default date.
  if (auto d = core::Date::fromIso(t.cFechaHoraTimbrado.substr(0, 10))) t.dFechaTimbrado = *d;
  if (auto d = core::Date::fromIso(t.cFechaHoraEmision.substr(0, 10))) t.dFechaEmision = *d;
  // For "2026-12-14T10:11:15", substr(11, 8) gives "10:11:15"; shorter text leaves the hour empty.
  if (t.cFechaHoraTimbrado.size() >= 19) t.cHoraTimbrado = t.cFechaHoraTimbrado.substr(11, 8);
  return t;
}

// ---- transport ----

zWSConnector::zWSConnector(DatosPAC datos) : datos_(std::move(datos)) {}
zWSConnector::~zWSConnector() = default;

TCFDConnector::TCFDConnector(DatosPAC datos, std::shared_ptr<const crypto::SecretStore> secrets)
    : zWSConnector(std::move(datos)), secrets_(std::move(secrets)) {}
TCFDConnector::~TCFDConnector() = default;

std::string TCFDConnector::endpoint(std::string_view seccion) const {
  // Both 4.0 and 3.3 use URL33 when it is set, else the general URL.
  const bool v33 = datos_.versionXml == "CFDV4.0" || datos_.versionXml == "CFDV3.3";
  const std::string url = v33 && !datos_.url33.empty() ? datos_.url33 : datos_.url;
  // Without a stamping URL every section has no endpoint, even one with its own URL.
  if (url.empty()) return {};
  if (seccion == "Cancela" && !datos_.urlCancela.empty()) return datos_.urlCancela;
  if (seccion == "Recover" && !datos_.urlRecover.empty()) return datos_.urlRecover;
  // Validation uses URLValid, else the general URL, else the version URL chosen above.
  if (seccion == "Valid")
    return datos_.urlValid.empty() ? (datos_.url.empty() ? url : datos_.url) : datos_.urlValid;
  if (seccion == "Admon") {
    if (!datos_.urlAdmon.empty()) return datos_.urlAdmon;
    // The provider's utility service lives at "/ws/util.do" of the stamping host.
    const size_t host = url.find("://");
    const size_t path = url.find('/', host == std::string::npos ? 0 : host + 3);
    return url.substr(0, path) + "/ws/util.do";
  }
  return url;
}

crypto::Secret TCFDConnector::apiKey(std::string_view porOmision) const {
  // No stored key or no store gives `porOmision`; the stored value is opened under the purpose
  // "<id>/ApiKey".
  if (datos_.apiKey.empty() || !secrets_) return crypto::Secret(std::string(porOmision));
  return secrets_->unprotect(datos_.apiKey, datos_.id + "/ApiKey");
}

void TCFDConnector::SetError(const ResultadoPAC& r) {
  nError = r.nError;
  cError = r.cError;
  lCFDIValid = r.lCFDIValid;
}

net::SoapResult TCFDConnector::llamar(std::string_view seccion, const std::string& operacion,
                                      std::vector<net::SoapArgument>& args, const std::string& texto) {
  // The destructor wipes every secret argument's value on any way out: the missing-URL return, a
  // normal return or an exception from the call.
  struct Limpia {
    std::vector<net::SoapArgument>& args;
    ~Limpia() {
      for (auto& a : args)
        if (a.secret) crypto::cleanse(a.value);
    }
  } limpia{args};

  net::SoapResult r;
  const std::string url = endpoint(seccion);
  if (url.empty()) {
    r.nError = 1;
    r.cError = "No se ha definido la URL del PAC (" + datos_.id + ")" + kCrLf + "Corrija y Reintente.";
    return r;
  }
  // operator[] inserts an empty slot for a new URL; the client is then built once and reused for
  // the connector's life.
  auto& cliente = clientes_[url];
  if (!cliente) {
    net::SoapService s;
    s.provider = datos_.id;
    s.endpoint.url = url;
    s.endpoint.caFile = datos_.archivoCA;
    s.endpoint.connectTimeout = datos_.connectTimeout;
    s.endpoint.totalTimeout = datos_.totalTimeout;
    cliente = std::make_unique<net::SoapClient>(std::move(s));
  }

  // Dump files end in ".xml" for a test provider and ".txt" otherwise.
  const std::string ext = datos_.test ? ".xml" : ".txt";
  if (datos_.testDump && !datos_.dirXml.empty()) {
    std::string dump;
    auto linea = [&](const char* etiqueta, std::string_view valor) {
      if (!valor.empty()) dump.append(etiqueta).append(valor).append(kCrLf);
    };
    linea("URL: ", url);
    linea("Method: ", "POST");
    linea("Service: ", seccion == "Cancela" ? datos_.servicioCancela : datos_.servicio);
    linea("Port: ", seccion == "Cancela" ? datos_.puertoCancela : datos_.puerto);
    linea("Section: ", seccion);
    linea("Operation: ", operacion);
    // Secret arguments appear only as "***"; every other argument value goes into the dump as it
    // is.
    for (const auto& a : args) dump.append(a.secret ? std::string("***") : a.value).append(kCrLf);
    // A dump that cannot be written is only logged; the call still goes ahead.
    try {
      core::replaceFileDurably(datos_.dirXml / ("pregunta" + datos_.id + ext), dump);
    } catch (const core::Error& e) {
      foundation::LOGDEBUG("No se pudo escribir la pregunta al PAC: " + e.description());
    }
  }

  // The work writes into `r`. The executor may run it on a worker and hand it a cancel flag;
  // without an executor it runs here with none.
  auto trabajo = [&](const net::CancelFlag* cancel) { r = cliente->call(operacion, args, cancel); };
  if (ejecutor_)
    ejecutor_(texto, trabajo);
  else
    trabajo(nullptr);

  if (datos_.testDump && !datos_.dirXml.empty()) {
    std::string dump;
    // An answer with no items is dumped as "Nil" on success, else as its number and text.
    if (r.items.empty()) dump = r.nError == 0 ? "Nil" : std::to_string(r.nError) + kCrLf + r.cError;
    for (const auto& item : r.items) dump.append(item).append(kCrLf);
    try {
      core::replaceFileDurably(datos_.dirXml / ("respuesta" + datos_.id + ext), dump);
    } catch (const core::Error& e) {
      foundation::LOGDEBUG("No se pudo escribir la respuesta del PAC: " + e.description());
    }
  }
  return r;
}

bool TCFDConnector::SaveXML(std::string_view bytes, const ArchivadoCFD& archivado, const std::string& nombre,
                            const core::Date& fecha, fs::path& archivo, ResultadoPAC& r) {
  // An empty root in the filing rules means the provider's DirCFDI.
  const fs::path raiz = archivado.raiz.empty() ? datos_.dirCFDI : archivado.raiz;
  // The name is checked before any folder is made, so a refused name leaves nothing on disk.
  if (!nombrePlano(nombre)) {
    r.nError = 105;
    r.cError = "Error al Leer Respuesta del PAC (" + datos_.id + ")" + kCrLf +
               "El nombre del archivo no es válido: " + nombre;
    r.lCFDIValid = false;
    return false;
  }
  try {
    // Without a folder rule the file goes straight into the root.
    const fs::path folder = archivado.carpeta ? archivado.carpeta(raiz, fecha) : raiz;
    // Every folder below the root is made here or checked again: none is a link planted there.
    if (!folder.empty()) foundation::makeFolderBelow(raiz.empty() ? folder : raiz, folder);
    archivo = folder / (nombre + ".XML");
    core::replaceFileDurably(archivo, bytes);
    return true;
  } catch (const std::exception& e) {
    r.nError = 105;
    r.cError = std::string("No se pudo crear la Documento Electrónico:") + kCrLf + archivo.string() + kCrLf +
               e.what();
    r.lCFDIValid = false;
    // On failure `archivo` is cleared, so callers never see a path to a file that was not saved.
    archivo.clear();
    return false;
  }
}

void TCFDConnector::GetXMLRing(ResultadoTimbrado& r, const ArchivadoCFD& archivado, bool porFechaEmision) {
  r.timbre = GetTimbreFiscal(r.cXML);
  // A stamp with no UUID counts as unreadable, and the partial data is dropped.
  if (!r.timbre || r.timbre->cFolioFiscal.empty()) {
    r.timbre.reset();
    r.nError = 105;
    r.cError = "Error al Leer Respuesta del PAC (" + datos_.id + ")";
    r.lCFDIValid = false;
    return;
  }
  // Without a naming rule the file is named by the UUID alone.
  const std::string nombre = archivado.nombre ? archivado.nombre(*r.timbre) : r.timbre->cFolioFiscal;
  // SaveXML records its own failure in `r`, so its result is not needed here.
  SaveXML(r.cXML, archivado, nombre, porFechaEmision ? r.timbre->dFechaEmision : r.timbre->dFechaTimbrado,
          r.archivo, r);
}

// ---- operations a provider may not have ----

namespace {

template <class R>
R sinSoporte(const std::string& id) {
  R r;
  r.nError = 1;
  r.cError = "El PAC " + id + " no tiene soporte para esta operación.";
  return r;
}

}  // namespace

const PAC_Options& TCFDConnector::opciones() const {
  // One shared set with every flag off, returned by reference.
  static const PAC_Options ninguna;
  return ninguna;
}

ResultadoTimbrado TCFDConnector::SendPost(const SolicitudTimbrado&) {
  return sinSoporte<ResultadoTimbrado>(cNamePAC());
}
ResultadoCancelacion TCFDConnector::Cancel2(const SolicitudCancelacion&) {
  return sinSoporte<ResultadoCancelacion>(cNamePAC());
}
ResultadoTimbrado TCFDConnector::RecoverCFDI(const SolicitudConsulta&) {
  return sinSoporte<ResultadoTimbrado>(cNamePAC());
}
ResultadoCancelacion TCFDConnector::AcuseCancelado(const SolicitudConsulta&) {
  return sinSoporte<ResultadoCancelacion>(cNamePAC());
}
ResultadoEstatus TCFDConnector::GetStatusCFDi(const SolicitudConsulta&) {
  return sinSoporte<ResultadoEstatus>(cNamePAC());
}
ResultadoSaldo TCFDConnector::GetTimbresUser(const crypto::Secret*) {
  return sinSoporte<ResultadoSaldo>(cNamePAC());
}
ResultadoConsultaRFC TCFDConnector::QueryRFC(const std::string&) {
  return sinSoporte<ResultadoConsultaRFC>(cNamePAC());
}

std::unique_ptr<TCFDConnector> crearConector(const DatosPAC& datos,
                                             std::shared_ptr<const crypto::SecretStore> secrets) {
  // Case-insensitive like PAC_; every other id gives null.
  if (upper(datos.id) == upper(kFacturaLOPlus))
    return std::make_unique<TCFDI_FacturaLOPlus>(datos, std::move(secrets));
  return nullptr;
}

}  // namespace noravik::cfdi_services
