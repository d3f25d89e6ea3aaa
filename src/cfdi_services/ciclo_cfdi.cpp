/*
 * Carries a CFDI through its life with the provider (PAC): sealing, stamping, recording the stamp,
 * cancelling, and fetching acknowledgements, status and recovered XML. Provider operations go
 * through despachaPAC, which looks up an adapter keyed by operation and provider id and turns
 * failures into messages. Adapters share one connector cached in the ContextoCfdi, rebuilt when
 * its settings' signature changes. All user interaction goes through the context's optional dialog
 * callbacks. GENERADOCTOELECTRONICO, the print-time entry, reuses a stamped or sealed file left by
 * an earlier attempt before sending anything new.
 */
#include "cfdi_services/ciclo_cfdi.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/comparacion_xml.h"
#include "cfdi_services/comprobante_xml.h"
#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/cfdi33_builder.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "cfdi_xml/esquemas_sat.h"
#include "cfdi_xml/reglas_sat.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using cfdi_xml::setting;

namespace {

// CRLF joins the lines of every message passed to the dialog callbacks.
const std::string kFinLinea = "\r\n";
// The title of what this program refused before the provider saw it.
const std::string kTituloValidacion = "Validación del CFDi";
// After a refusal: what each answer does.
const std::string kPreguntaImprimirSinTimbre =
    "¿ Desea Autorización para Imprimir ?\r\nSí: un supervisor autoriza imprimirlo sin timbre, sin validez "
    "fiscal; se timbrará al re-emitirlo.\r\nNo: no se imprime; corrija y re-emítalo.";

std::string pacId(const ContextoCfdi& ctx) {
  // An empty provider in the context falls back to the CFD_PAC setting.
  return ctx.pac.empty() ? setting("CFD_PAC") : ctx.pac;
}

// ---- the boxes, each with its safe answer when no window plugged it in ----

void alto(const ContextoCfdi& ctx, const std::string& text, const std::string& title) {
  // The message is always logged; a box appears only when a callback is plugged in.
  foundation::LOGDEBUG(title + ": " + text);
  if (ctx.dialogos.alto) ctx.dialogos.alto(text, title);
}
void informa(const ContextoCfdi& ctx, const std::string& text, const std::string& title) {
  // Without a callback, nothing is shown.
  if (ctx.dialogos.informa) ctx.dialogos.informa(text, title);
}
bool pregunta(const ContextoCfdi& ctx, const std::string& text, const std::string& title) {
  // Without a callback, the answer is no.
  return ctx.dialogos.pregunta && ctx.dialogos.pregunta(text, title);
}
int opciones(const ContextoCfdi& ctx, const std::vector<std::string>& options, const std::string& text,
             const std::string& title, int nDefault) {
  // Without a callback, the answer is 0. CANCELAOK treats 0 as neither retry nor SAT, so the
  // cancellation gives up.
  return ctx.dialogos.opciones ? ctx.dialogos.opciones(options, text, title, nDefault) : 0;
}
bool derecho(const ContextoCfdi& ctx, int right) {
  // Without a callback, the right counts as not held.
  return ctx.dialogos.derecho && ctx.dialogos.derecho(right);
}
bool autoriza(const ContextoCfdi& ctx, int right, const std::string& title) {
  // Without a callback, authorization is denied.
  return ctx.dialogos.autoriza && ctx.dialogos.autoriza(right, title);
}

// ---- the document ----

data::TDBFDataSet* header(CfdiSource& doc) {
  return doc.documento().oDataSet.get();
}
data::TDBFDataSet* cfdRow(CfdiSource& doc) {
  return doc.documento().oDBFCFDDocumentos.get();
}
std::string uuidOf(CfdiSource& doc) {
  return fieldTrim(cfdRow(doc), "FOLFISCAL");
}

// The receiver's RFC as the document's voucher names it (the company on a transfer it receives).
std::string rfcCliente(CfdiSource& doc) {
  // A version starting with "3" asks rfcReceptor for the 3.x reading of the receiver. "4.0" or an
  // empty version asks for the other reading.
  const std::string version = fieldTrim(doc.documento().oDBFCFDDocumentos.get(), "CFDVERSION");
  return cfdi_xml::rfcReceptor(doc.documento(), version.starts_with("3"));
}

std::string folioKey(CfdiSource& doc) {
  // This key is passed to the adapters as cFolio. If ARCHIVOCFD throws, the key becomes
  // SERIE+FOLIO with every space removed: "A B" and "12" give "AB12".
  try {
    return ARCHIVOCFD(doc, "[Almacen][Serie][Folio]");
  } catch (const std::exception&) {
    std::string key = fieldTrim(header(doc), "SERIE") + fieldTrim(header(doc), "FOLIO");
    std::erase(key, ' ');
    return key;
  }
}

// What the stamped files are named and filed by: the company's pattern over the document's series
// and folio and the stamp's UUID, in the stamped folder dated by `fecha`.
ArchivadoCFD archivado(CfdiSource& doc) {
  // The series and folio are copied into `base` now. File names built later use these values even
  // if FoliosPAC changes the rows afterwards.
  ArchivadoCFD a;
  a.raiz = carpetaTimbrados();
  DatosNombreCfd base;
  base.cTipoDocCFD = doc.cTipoDocCFD();
  base.cSerie = fieldTrim(header(doc), "SERIE");
  base.cFolio = fieldTrim(header(doc), "FOLIO");
  // Only the stamp's UUID, receiver RFC and employee key are filled per call; everything else
  // comes from the copied base.
  a.nombre = [base](const DatosTimbre& t) {
    DatosNombreCfd n = base;
    n.cFolioFiscal = t.cFolioFiscal;
    n.cReceptorRFC = t.cReceptorRFC;
    n.cEmpleadoClave = t.cEmpleadoClave;
    return NameCFDFile(patronNombreCfd(), n);
  };
  a.carpeta = [](const fs::path& raiz, const core::Date& fecha) { return ZDIRORGANIZA(raiz, fecha); };
  return a;
}

// The voucher as the files are named after it before its stamp is known.
DatosTimbre timbreConocido(CfdiSource& doc) {
  DatosTimbre t;
  t.cSerie = fieldTrim(header(doc), "SERIE");
  t.cFolio = fieldTrim(header(doc), "FOLIO");
  t.cReceptorRFC = rfcCliente(doc);
  // Before a stamp is recorded, the UUID is empty.
  t.cFolioFiscal = uuidOf(doc);
  t.cVersionCFD = fieldTrim(cfdRow(doc), "CFDVERSION");
  return t;
}

// The provider's connector: the one the context keeps while the settings it was made from stay.
TCFDConnector& conector(ContextoCfdi& ctx) {
  // The provider settings are read again on each call. Their signature decides whether the cached
  // connector is reused.
  const DatosPAC datos = DATAFROMPAC(pacId(ctx));
  TCFDConnector* c = ctx.conectorGuardado.conector(firmaConector(datos), [&] {
    // A factory in the context takes precedence over crearConector.
    return ctx.conector ? ctx.conector(datos) : crearConector(datos, nullptr);
  });
  // A null connector throws. despachaPAC catches this into nError 1 with the provider's message.
  if (!c) throw core::Error("No existe conector para el PAC " + pacId(ctx));
  // The executor is set on every fetch, cached connector included, so the context's current
  // executor is the one used.
  c->setEjecutor(ctx.ejecutor);
  return *c;
}

template <class R>
ResultadoCfdi resultado(const R& r) {
  ResultadoCfdi out;
  // Only the code and text are copied; each caller moves the full answer into its own field.
  out.nError = r.nError;
  out.cError = r.cError;
  return out;
}

// ---- FacturaLOPlus ----

SolicitudConsulta consulta(CfdiSource& doc) {
  SolicitudConsulta s;
  s.uuid = uuidOf(doc);
  s.timbre = timbreConocido(doc);
  s.fechaCancelacion = fieldDate(header(doc), "FCANCELADA");
  s.archivado = archivado(doc);
  return s;
}

// Asks the provider about the document with `ask` and keeps its answer in the result with `keep`.
template <class R, class Keep>
ResultadoCfdi preguntaFacturaLOPlus(CfdiSource& doc, ContextoCfdi& ctx,
                                    R (TCFDConnector::*ask)(const SolicitudConsulta&), Keep keep) {
  // The member pointer picks the connector query; all three queries get the same request built by
  // consulta.
  R r = (conector(ctx).*ask)(consulta(doc));
  ResultadoCfdi out = resultado(r);
  keep(out, std::move(r));
  return out;
}

// The folio key and the arguments go unused; the request comes from the document alone.
ResultadoCfdi recuperaFacturaLOPlus(CfdiSource& doc, const std::string&, const ArgumentosPAC&,
                                    ContextoCfdi& ctx) {
  return preguntaFacturaLOPlus(doc, ctx, &TCFDConnector::RecoverCFDI,
                               [](ResultadoCfdi& out, ResultadoTimbrado r) { out.timbrado = std::move(r); });
}

ResultadoCfdi acuseFacturaLOPlus(CfdiSource& doc, const std::string&, const ArgumentosPAC&,
                                 ContextoCfdi& ctx) {
  return preguntaFacturaLOPlus(
      doc, ctx, &TCFDConnector::AcuseCancelado,
      [](ResultadoCfdi& out, ResultadoCancelacion r) { out.cancelacion = std::move(r); });
}

ResultadoCfdi estatusFacturaLOPlus(CfdiSource& doc, const std::string&, const ArgumentosPAC&,
                                   ContextoCfdi& ctx) {
  return preguntaFacturaLOPlus(
      doc, ctx, &TCFDConnector::GetStatusCFDi,
      [](ResultadoCfdi& out, ResultadoEstatus r) { out.estatus = std::move(r.xml); });
}

// A header STATUS of "C" means the document is already cancelled, so the acknowledgement is
// fetched instead of cancelling twice.
ResultadoCfdi cancelaFacturaLOPlus(CfdiSource& doc, const std::string& cFolio, const ArgumentosPAC& args,
                                   ContextoCfdi& ctx) {
  // Cancelled here already: what the provider has is its acknowledgement.
  if (fieldTrim(header(doc), "STATUS") == "C") return acuseFacturaLOPlus(doc, cFolio, args, ctx);
  SolicitudCancelacion s;
  s.uuid = uuidOf(doc);
  s.rfcEmisor = setting("EMPRESA_RFC");
  s.rfcReceptor = rfcCliente(doc);
  // Transfers and payment receipts carry a total of 0 whatever the header holds.
  const std::string letra = core::asciiUpper(doc.documento().cComprobante.substr(0, 1));
  // An empty cComprobante gives an empty letter, so the header total is used.
  s.total = letra == "T" || letra == "P" ? core::Decimal() : cfdi_xml::fieldNumber(header(doc), "TOTAL");
  // With no cancellation request, motivo and folioSustitucion keep their defaults.
  if (args.cancelacion) {
    s.motivo = args.cancelacion->motivo;
    s.folioSustitucion = args.cancelacion->folioSustitucion;
  }
  s.timbre = timbreConocido(doc);
  s.archivado = archivado(doc);
  ResultadoCancelacion r = conector(ctx).Cancel2(s);
  ResultadoCfdi out = resultado(r);
  out.cancelacion = std::move(r);
  return out;
}

// Uppercased once, so keys and lookups match whatever case the id or operation has.
const std::string kFacturaLOPlusUpper = core::asciiUpper(kFacturaLOPlus);

const std::map<std::string, AdaptadorPAC>& adaptadores() {
  // Keys are "OPERATION|PROVIDER" in upper case; "CancelCFDI" with this provider looks up
  // "CANCELCFDI|" plus the uppercased id. Every other provider id, and operations such as
  // CFDIRELACIONES, find no adapter. The table is built on the first call.
  static const std::map<std::string, AdaptadorPAC> table{
      {"MAKECFDI|" + kFacturaLOPlusUpper, MAKECFDIFACTURALOPLUS},
      {"RECOVERCFDI|" + kFacturaLOPlusUpper, recuperaFacturaLOPlus},
      {"CANCELCFDI|" + kFacturaLOPlusUpper, cancelaFacturaLOPlus},
      {"ACUSECANCELADO|" + kFacturaLOPlusUpper, acuseFacturaLOPlus},
      {"CFDICONSULSTATUS|" + kFacturaLOPlusUpper, estatusFacturaLOPlus},
  };
  return table;
}

// The message of an operation whose adapter is missing or failed.
std::string cabeza(std::string_view operacion, const std::string& id) {
  // Any operation not named here, such as RECOVERCFDI or CFDICONSULSTATUS, gets the XML-recovery
  // text.
  const std::string op = core::asciiUpper(operacion);
  if (op == "MAKECFDI")
    return "No se ha definido el PAC a usar o " + kFinLinea + "No existe Información de éste:" + kFinLinea +
           "(" + id + ")";
  if (op == "CANCELCFDI")
    return "El PAC " + id + " no tiene soporte para Cancelar CFDi o" + kFinLinea +
           "No se pudo realizar la Cancelación.";
  if (op == "ACUSECANCELADO")
    return "El PAC " + id + " no tiene soporte para Recuperar Acuses de Cancelación.";
  if (op == "CFDICONSULPETPEND")
    return "El PAC " + id + " no tiene soporte para Recuperación de XML o " + kFinLinea +
           "No se pudo realizar la solicitud.";
  return "El PAC " + id + " no tiene soporte para Recuperación de XML o " + kFinLinea +
         "No se pudo realizar la recuperación.";
}

void marcaNoImpreso(CfdiSource& doc) {
  data::TDBFDataSet* h = header(doc);
  // A document without a header or without an IMPRESO field is left alone.
  if (!h || !h->IsField("IMPRESO")) return;
  // Failures are only logged, so the print flow that called this goes on.
  try {
    enTransaccion(doc, [&] {
      if (!h->Edit()) throw core::Error("No se pudo editar el documento.");
      h->FieldPut("IMPRESO", false);
      if (!h->Update()) throw core::Error("No se pudo grabar el documento.");
    });
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("IMPRESO: ") + e.what());
  }
}

void editRow(data::TDBFDataSet& ds, const std::vector<std::pair<std::string, core::Value>>& fields) {
  // Fields the table lacks are skipped silently. Only Edit and Update failures throw, naming the
  // table.
  if (!ds.Edit()) throw core::Error("No se pudo editar el registro de " + ds.cName + ".");
  for (const auto& [name, value] : fields)
    if (ds.IsField(name)) ds.FieldPut(name, value);
  if (!ds.Update()) throw core::Error("No se pudo grabar el timbre del CFDi en " + ds.cName + ".");
}

// The returned voucher against the document: recorded when it is the document's; otherwise the file
// stays where it is and the user learns its UUID, so the stamp can be assigned by hand.
bool aceptaTimbre(CfdiSource& doc, const std::string& xmlBytes, const DatosTimbre& timbre,
                  const fs::path& archivo, const fs::path& sellado, ContextoCfdi& ctx) {
  bool ok = false;
  try {
    // Parse errors and comparison exceptions both count as not matching.
    const xml::Document xml = xml::Document::parse(xmlBytes, "timbrado.xml");
    ok = COMPARAXMLVSDBF33(doc, xml);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Timbrado: ") + e.what());
  }
  if (!ok) {
    // The file stays where it is; the UUID and path are shown so the stamp can be assigned by
    // hand.
    alto(ctx,
         "El XML Recibido no corresponde a la Factura enviada al PAC." + kFinLinea +
             "Folio Fiscal (UUID): " + timbre.cFolioFiscal + kFinLinea + "Archivo: " + archivo.string(),
         "Timbrado");
    return false;
  }
  try {
    // registraTimbre deletes the sealed file only after its transaction commits, so a failed write
    // keeps it for the next attempt.
    registraTimbre(doc, timbre, sellado);
  } catch (const std::exception& e) {
    alto(ctx,
         std::string("No se pudo grabar el Timbrado del Documento:") + kFinLinea + e.what() + kFinLinea +
             "Folio Fiscal (UUID): " + timbre.cFolioFiscal,
         "Timbrado");
    return false;
  }
  return true;
}

// The sealed file, once nothing may wait on it any more (its stamp recorded, or refused).
void descartaSellado(const fs::path& sellado) {
  // An empty path means nothing was sealed.
  if (sellado.empty()) return;
  std::error_code ec;
  fs::remove(sellado, ec);
  // The folder is synced only when the removal worked; a failed removal leaves the file and is
  // otherwise ignored.
  if (!ec) core::syncFolder(sellado.parent_path());
}

// A stamped file saved before the stamp columns were written (a crash, a full disk, a lost
// connection to the tables): its voucher and stamp, with no call to the provider.
struct TimbradoGuardado {
  std::string bytes;
  DatosTimbre timbre;
  fs::path archivo;
};
std::optional<TimbradoGuardado> timbradoSinRegistro(CfdiSource& doc) {
  const ArchivoCfdi found = CFDXMLTIMBRADO(doc);
  if (!found.found) return std::nullopt;
  TimbradoGuardado t;
  t.archivo = found.path;
  std::error_code ec;
  // With an error code, file_size returns the maximum value, which exceeds kMaxDocumentBytes. So
  // an unreadable size, an oversized file and a failed read all give nullopt.
  if (fs::file_size(found.path, ec) > kMaxDocumentBytes || ec || !readFileBytes(found.path, t.bytes))
    return std::nullopt;
  std::optional<DatosTimbre> timbre = GetTimbreFiscal(t.bytes);
  // A file whose stamp has no UUID is not taken as stamped.
  if (!timbre || timbre->cFolioFiscal.empty()) return std::nullopt;
  t.timbre = std::move(*timbre);
  return t;
}

// Sealed and sent before, its stamp not recorded: the bytes that go again, so that the provider
// answers with the stamp it gave them and never makes a second CFDI.
std::optional<std::string> selladoEnEspera(CfdiSource& doc, fs::path& archivo) {
  const ArchivoCfdi waiting = CFDXMLSINTIMBRE(doc);
  if (!waiting.found) return std::nullopt;
  std::error_code ec;
  std::string bytes;
  // An empty file is not resent, so the next print builds and seals again.
  if (fs::file_size(waiting.path, ec) > kMaxDocumentBytes || ec || !readFileBytes(waiting.path, bytes) ||
      bytes.empty())
    return std::nullopt;
  // `archivo` is set only when bytes are returned.
  archivo = waiting.path;
  return bytes;
}

// A CFDI whose print still has to stamp it, or to record its stamp.
bool esperaTimbre(CfdiSource& doc) {
  data::TDBFDataSet* cfd = cfdRow(doc);
  // Only CFDTIPO "2" rows wait for a stamp, and only while the version, UUID, stamp date or stamp
  // time is blank. A row with a UUID but a blank TIMBRAHORA still waits.
  return fieldTrim(cfd, "CFDTIPO") == "2" &&
         (fieldTrim(cfd, "CFDVERSION").empty() || uuidOf(doc).empty() ||
          fieldDate(cfd, "TIMBRAFECH").isEmpty() || fieldTrim(cfd, "TIMBRAHORA").empty());
}

}  // namespace

const AdaptadorPAC* adaptadorPAC(std::string_view operacion, std::string_view pac) {
  const auto& table = adaptadores();
  // The returned pointer refers to the static table, so it stays valid for the program's lifetime.
  const auto it = table.find(core::asciiUpper(operacion) + "|" + core::asciiUpper(pac));
  return it == table.end() ? nullptr : &it->second;
}

std::string firmaConector(const DatosPAC& d) {
  // A replaced CA file must be read by a new connection, hence its size and time.
  std::string f;
  // Each part is written as length:text, so different splits cannot collide: "ab" then "c" gives
  // "2:ab1:c", while "a" then "bc" gives "1:a2:bc".
  auto add = [&f](const std::string& part) {
    f.append(std::to_string(part.size())).append(":").append(part);
  };
  for (const std::string* part :
       {&d.id, &d.url, &d.url33, &d.servicio, &d.puerto, &d.urlCancela, &d.servicioCancela, &d.puertoCancela,
        &d.urlRecover, &d.urlValid, &d.urlAdmon, &d.archivoCA, &d.apiKey, &d.versionXml, &d.foliosPac,
        &d.tipo, &d.nombreCFD, &d.nombrePDF})
    add(*part);
  // The four folders go in too, so moving any of them builds a new connector.
  for (const fs::path* dir : {&d.dirCFDI, &d.dirXml, &d.dirPdf, &d.dirSat}) add(dir->string());
  add(d.test ? "1" : "0");
  add(d.testDump ? "1" : "0");
  add(std::to_string(d.connectTimeout.count()) + "/" + std::to_string(d.totalTimeout.count()));
  // The company's RFC is included, so switching companies never reuses another company's
  // connector.
  add(setting("EMPRESA_RFC"));
  if (!d.archivoCA.empty()) {
    std::error_code ec;
    const auto size = fs::file_size(d.archivoCA, ec);
    const auto written = fs::last_write_time(d.archivoCA, ec);
    // The CA file adds its size and write time joined by "@", or "-" when reading them fails.
    add(ec ? std::string("-")
           : std::to_string(size) + "@" + std::to_string(written.time_since_epoch().count()));
  }
  return f;
}

ConectorGuardado::~ConectorGuardado() = default;

TCFDConnector* ConectorGuardado::conector(const std::string& firma,
                                          const std::function<std::unique_ptr<TCFDConnector>()>& crear) {
  // The connector is reused only while it exists and the signature is unchanged.
  if (conector_ && firma == firma_) return conector_.get();
  // The old connector is released before the new one is made, so two never exist at once.
  olvida();
  conector_ = crear();
  // If creation fails, the signature stays cleared and the next call tries again.
  if (conector_) firma_ = firma;
  return conector_.get();
}

void ConectorGuardado::olvida() {
  conector_.reset();
  firma_.clear();
}

ResultadoCfdi despachaPAC(std::string_view operacion, CfdiSource& doc, ContextoCfdi& ctx,
                          const ArgumentosPAC& args) {
  const std::string id = pacId(ctx);
  const std::string op = core::asciiUpper(operacion);
  ResultadoCfdi r;
  // The internet check applies only to MAKECFDI, and only when a probe is plugged in. The -2
  // result returns before any adapter runs.
  if (op == "MAKECFDI" && ctx.hayInternet && !ctx.hayInternet()) {
    r.nError = -2;
    r.cError = "No se Detectó Conexión a Internet," + kFinLinea + "Reintente.";
    return r;
  }
  const std::string cFolio = folioKey(doc);
  std::string descripcion;
  if (const AdaptadorPAC* adapter = adaptadorPAC(operacion, id)) {
    try {
      // Adapters get the folio key computed above, along with the caller's arguments.
      r = (*adapter)(doc, cFolio, args, ctx);
    } catch (const std::exception& e) {
      descripcion = e.what();
      // An exception drops any partial result; only code 1 and the exception text remain.
      r = {};
      r.nError = 1;
    }
  } else {
    descripcion = "No existe la operación " + std::string(operacion) + " para el PAC " + id + ".";
    r.nError = 1;
  }
  // Only failures from this function get the composed message. A code 1 that an adapter returned
  // keeps the adapter's own text.
  if (r.nError == 1 && !descripcion.empty())
    r.cError = cabeza(operacion, id) + kFinLinea + descripcion + kFinLinea +
               "Reportelo a su Administrador de Sistema." + kFinLinea;
  // Status, relations and accept/reject show their failure and answer nothing.
  if (r.nError != 0 && (op == "CFDICONSULSTATUS" || op == "CFDIRELACIONES" || op == "CFDIACEPTARECHAZA")) {
    // These operations show their failure here and return a success-shaped result.
    // CFDICONSULSTATUS then finds no status text.
    informa(ctx, r.cError, "Documentos Electrónicos.");
    r.nError = 0;
    r.cError.clear();
  }
  return r;
}

ResultadoCfdi MAKECFDI(CfdiSource& doc, ContextoCfdi& ctx) {
  return despachaPAC("MakeCFDI", doc, ctx);
}
ResultadoCfdi RECUPERACFDI(CfdiSource& doc, ContextoCfdi& ctx) {
  return despachaPAC("RecoverCFDI", doc, ctx);
}
ResultadoCfdi CANCELACFDI(CfdiSource& doc, const PeticionCancelacion& peticion, ContextoCfdi& ctx) {
  ArgumentosPAC args;
  // The request is held by pointer, valid only while this call runs.
  args.cancelacion = &peticion;
  return despachaPAC("CancelCFDI", doc, ctx, args);
}
ResultadoCfdi ACUSECANCELADOCFDI(CfdiSource& doc, ContextoCfdi& ctx) {
  return despachaPAC("AcuseCancelado", doc, ctx);
}

namespace {

// The element itself or its first descendant of that local name.
xml::Element elementoEstatus(const xml::Element& root, std::string_view nombre) {
  // The root matches itself; otherwise the first descendant with that local name is taken, or a
  // null element.
  return root.localName() == nombre ? root : root.findFirst(nombre);
}

// The next element in document order: the first child, else the next sibling of it or of an ancestor.
xml::Element siguienteElemento(xml::Element e) {
  // One step of a pre-order walk. In <a><b/></a><c/>, the step after a is b, and the step after b
  // is c.
  if (xml::Element child = e.firstChild()) return child;
  // Climbs the ancestors until one has a next sibling; past the document's end it returns a null
  // element.
  for (; e; e = e.parent())
    if (xml::Element next = e.nextSibling()) return next;
  return {};
}

}  // namespace

std::string textoEstatusCFDI(std::string_view texto) {
  std::optional<xml::Document> doc;
  try {
    // Only core::Error is caught. Unparsable text yields an empty string, so CFDICONSULSTATUS
    // shows nothing.
    doc = xml::Document::parse(texto, "Estatus");
  } catch (const core::Error&) {
    return {};
  }
  const xml::Element root = doc->root();
  // Only the exact text "true" reads "Sí"; anything else, including empty text, reads "No".
  const auto siNo = [](const std::string& t) { return std::string(t == "true" ? "Sí" : "No"); };
  const auto tal = [](const std::string& t) { return t; };
  const struct {
    const char* elemento;
    const char* etiqueta;
    std::function<std::string(const std::string&)> valor;
  } lineas[] = {
      {"Correcto", "Correcto: ", siNo},
      {"CodigoEstatus", "Código Estatus: ", tal},
      {"EsCancelable", "Es Cancelable: ", siNo},
      {"Estado", "Estatus: ", tal},
      {"EstadoCancelacion", "Estatus Cancelación: ", tal},
      {"EstadoComprobante", "Estado Comprobante: ", tal},
      {"EstatusCancelacion", "Estatus de Cancelación: ", tal},
      {"ResultadoAceptacion", "Resultado Aceptación: ", tal},
      {"TipoCancelacion", "Tipo de Cancelación: ", tal},
  };
  std::string out;
  // Lines follow the table's order. Missing elements are left out; a present element with empty
  // text still gives a line.
  for (const auto& l : lineas)
    if (const xml::Element e = elementoEstatus(root, l.elemento))
      out += l.etiqueta + l.valor(e.text()) + kFinLinea;
  // The SAT answer is taken from the element following RespuestaSat in document order, and only
  // when that element has text.
  if (const xml::Element sat = elementoEstatus(root, "RespuestaSat"))
    if (const xml::Element next = siguienteElemento(sat); next && !next.text().empty())
      out += "Respuesta SAT: " + next.text() + kFinLinea;
  return out;
}

std::string CFDICONSULSTATUS(CfdiSource& doc, ContextoCfdi& ctx) {
  const ResultadoCfdi r = despachaPAC("CFDiConsulStatus", doc, ctx);
  // A failed consultation has no status text, because despachaPAC clears failures of this
  // operation.
  if (r.estatus.empty()) return {};
  const std::string texto = textoEstatusCFDI(r.estatus);
  if (!texto.empty()) informa(ctx, texto, "Estatus CFDi");
  return texto;
}

namespace {

// A rate as the clerk reads it: "1 USD = 1,725.00 MXN" (two decimals at least, six at most).
std::string tipoCambioEnPalabras(const core::Decimal& tipoCambio, const std::string& moneda) {
  // The decimals follow the rate's scale, clamped to 2–6. 17.25 keeps 2 and 18 gets 2 ("18.00"). A
  // rate with 9 decimals keeps 6, giving the picture "999,999,999.999999".
  const int decimales = std::clamp(tipoCambio.normalized().scale(), 2, 6);
  return "1 " + moneda + " = " +
         foundation::ZNUM2SRT(tipoCambio, "999,999,999." + std::string(decimales, '9')) + " MXN";
}

// The rate the company vouches for in a currency: its own rate of the day for the dollar (the
// parameters' setting), else the one of its last stamped document in that currency.
struct TipoCambioReferencia {
  core::Decimal tipoCambio;
  std::string origen;
};
std::optional<TipoCambioReferencia> tipoCambioReferencia(const std::string& moneda,
                                                         const UltimoTipoCambio& ultimo) {
  if (moneda == "USD") {
    const core::Decimal delDia = foundation::appdataNumber("CONFIG_Dollar", core::Decimal());
    // The day's dollar rate is trusted only when it is positive and not 1; otherwise the last
    // stamped rate is tried.
    if (delDia.sign() > 0 && delDia != core::Decimal(1))
      return TipoCambioReferencia{delDia, "del día de la empresa"};
  }
  // `ultimo` may be empty; only then it is never called.
  if (const auto anterior = ultimo ? ultimo() : std::nullopt)
    return TipoCambioReferencia{*anterior, "del último que usó la empresa"};
  return std::nullopt;
}

// A foreign currency's rate that nothing vouches for: one that departs from the company's rate by more
// than the SAT's variation for the currency, or one with no rate of the company (or no variation) to
// compare it with. The question's text; empty when the rate is vouched for.
std::string tipoDeCambioSinRespaldo(const std::string& moneda, const core::Decimal& tipoCambio,
                                    const UltimoTipoCambio& ultimo) {
  // No currency, MXN or XXX means there is no rate to confirm.
  if (moneda.empty() || moneda == "MXN" || moneda == "XXX") return {};
  const std::string enPalabras = tipoCambioEnPalabras(tipoCambio, moneda);
  const auto variacion = cfdi_xml::variacionTipoCambio(moneda);
  const auto referencia = tipoCambioReferencia(moneda, ultimo);
  // The text names what is missing. A known variation with no reference rate speaks of the rate;
  // otherwise it speaks of the variation.
  if (!variacion || !referencia)
    return "El Tipo de Cambio del documento es " + enPalabras + " y la empresa no tiene " +
           (variacion ? "un tipo de cambio de " + moneda + " con el cual compararlo"
                      : "la variación que el SAT permite para " + moneda) +
           "; si no es el correcto, el SAT lo rechaza.";
  const core::Decimal& ref = referencia->tipoCambio;
  const core::Decimal diferencia = tipoCambio > ref ? tipoCambio - ref : ref - tipoCambio;
  // The deviation check is |rate−ref|·100 ≤ variation·ref. With ref 17.00 and variation 10, 18.50
  // gives 150 ≤ 170 and passes, while 19.00 gives 200 > 170 and asks.
  if (diferencia * core::Decimal(100) <= *variacion * ref) return {};
  return "El Tipo de Cambio " + tipoCambio.normalized().toString() + " de " + moneda + " se aparta más del " +
         variacion->normalized().toString() + " % " + referencia->origen + " (" +
         ref.normalized().toString() + "): " + enPalabras +
         "; el SAT pide confirmar un tipo de cambio fuera de ese rango.";
}

}  // namespace

std::optional<core::Decimal> ultimoTipoCambio(data::TDBFDataSet& cfd, const std::string& moneda,
                                              uint32_t propio) {
  // A closed table gives no rate.
  if (!cfd.lOpen()) return std::nullopt;
  data::ScopedDataSetState keep(cfd);
  // Filter and scope are cleared so the scan sees every record in order "0".
  cfd.ClearFilter();
  cfd.ClearScope();
  cfd.OrdSetFocus("0", {}, false);
  int leidos = 0;
  // Scans backwards from the last record, reading at most 5000.
  for (cfd.GoBottom(); !cfd.Bof() && leidos < 5000; cfd.Skip(-1), ++leidos) {
    // Skips the document's own record, deleted rows and rows with no UUID.
    if (cfd.RecNo() == propio || cfd.Deleted() || fieldTrim(&cfd, "FOLFISCAL").empty()) continue;
    // The row's currency is uppercased, but `moneda` is compared as given.
    if (core::asciiUpper(cfdi_xml::catalogKey(fieldRaw(&cfd, "MONEDA"))) != moneda) continue;
    const core::Decimal rate = cfdi_xml::fieldNumber(&cfd, "TIPOCAMBIO");
    // The first positive rate wins; rates of zero or below are passed over.
    if (rate.sign() > 0) return rate;
  }
  return std::nullopt;
}

bool confirmaTipoCambio(ContextoCfdi& ctx, const std::string& moneda, const core::Decimal& tipoCambio,
                        const UltimoTipoCambio& ultimo) {
  const std::string aviso = tipoDeCambioSinRespaldo(moneda, tipoCambio, ultimo);
  if (aviso.empty()) return true;
  // The key uses the normalized rate, so "17.2500" and "17.25" share one confirmation, which lasts
  // as long as the context.
  const std::string clave = moneda + "|" + tipoCambio.normalized().toString();
  if (ctx.tiposCambioConfirmados.contains(clave)) return true;
  // A declined question or a missing callback refuses the rate.
  if (!pregunta(ctx, aviso + kFinLinea + "¿ Confirma el Tipo de Cambio ?", kTituloValidacion)) return false;
  ctx.tiposCambioConfirmados.insert(clave);
  return true;
}

Sellado MAKECFD2(CfdiSource& doc, ContextoCfdi& ctx) {
  Sellado s;
  // A sealed file still waiting is resent byte for byte, without rebuilding, so the provider sees
  // the same voucher.
  if (std::optional<std::string> waiting = selladoEnEspera(doc, s.archivo)) {
    s.bytes = std::move(*waiting);
    return s;
  }
  const std::string version = ctx.config.versionXml;
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  cfdi_xml::CfdiBuild build;
  // 4.0 uses the 4.0 builder; "CFDV3", "CFDV3.2" and "CFDV3.3" all use the 3.3 builder; any other
  // version stops with code 2.
  if (version == "CFDV4.0")
    build = cfdi_xml::MAKEXML40(d);
  else if (version == "CFDV3.3" || version == "CFDV3" || version == "CFDV3.2")
    build = cfdi_xml::MAKEXML33(d);
  else {
    s.nError = 2;
    s.cError = "No Soporta CFD versión 2";
    return s;
  }
  if (!build) {
    // A build that fails with code 0 reports kErrorDatos instead.
    s.nError = build.nErrorXML ? build.nErrorXML : cfdi_xml::kErrorDatos;
    s.cError = build.cErrorXML;
    return s;
  }
  // What the provider would refuse is neither sealed nor sent: the SAT's rules first, then (when they
  // hold) its schemas, whose reports would only repeat a rule broken.
  std::vector<cfdi_xml::FaltaSat> faltas = cfdi_xml::revisaReglasSat(*build.xml);
  // Schemas are checked only when the rules pass.
  if (faltas.empty()) faltas = cfdi_xml::revisaEsquemaSat(*build.xml);
  if (!faltas.empty()) {
    s.nError = cfdi_xml::kErrorReglasSat;
    s.cError = cfdi_xml::textoFaltasSat(faltas);
    return s;
  }
  const xml::Element root = build.xml->root();
  const std::string moneda = root.attributeOr("Moneda");
  // A missing or unparsable TipoCambio gives an empty value, and nothing is confirmed.
  const auto tipoCambio = core::Decimal::parse(root.attributeOr("TipoCambio"));
  // The scan runs only if needed: not for MXN, and not for USD when the company's day rate
  // applies.
  const auto ultimo = [&doc, &moneda]() -> std::optional<core::Decimal> {
    data::TDBFDataSet* cfd = cfdRow(doc);
    // The document's own record is excluded, so its unsaved rate never vouches for itself.
    return cfd ? ultimoTipoCambio(*cfd, moneda, cfd->RecNo()) : std::nullopt;
  };
  if (tipoCambio && !confirmaTipoCambio(ctx, moneda, *tipoCambio, ultimo)) {
    s.nError = cfdi_xml::kErrorReglasSat;
    s.cError = "El Tipo de Cambio no se confirmó: corríjalo en el documento y reintente.";
    return s;
  }
  // A missing certificate or key only warns; sealing is still attempted and its failure shows in
  // fe.nError.
  if (ctx.certificado.empty())
    alto(ctx, "No se ha definido el archivo de certificado." + kFinLinea + "archivo.cer",
         "Documentos Electrónicos.");
  if (ctx.llave.empty())
    alto(ctx, "No se ha definido el archivo Llave." + kFinLinea + "archivo.key", "Documentos Electrónicos.");

  TFacturaElectronica fe;
  fe.cDocumento = ARCHIVOCFD(doc, kPatronSinTimbre);
  // The checked tree itself is sealed: its text is made once and never read back.
  fe.New(ctx.config, std::move(*build.xml), ctx.certificado, ctx.llave,
         ctx.clave ? ctx.clave() : crypto::Secret());
  // A run with code 0 but no signed text still counts as failure 1.
  if (fe.nError != 0 || fe.cXmlConFirma.empty()) {
    s.nError = fe.nError ? fe.nError : 1;
    s.cError = fe.cError;
    return s;
  }
  // The folder is checked only after sealing.
  const fs::path folder = carpetaXml();
  if (folder.empty()) {
    s.nError = 1;
    s.cError = "No se ha definido la carpeta de XML (DIR_XML).";
    return s;
  }
  // The sealed file is named by cDocumento plus ".XML", inside DIR_XML.
  s.archivo = folder / (fe.cDocumento + ".XML");
  s.bytes = fe.cXmlConFirma;
  try {
    fs::create_directories(folder);
    // The bytes reach the disk before anything is sent, so a crash after sending leaves them for
    // selladoEnEspera to resend.
    core::replaceFileDurably(s.archivo, s.bytes);
  } catch (const std::exception& e) {
    s.nError = 1;
    s.cError =
        "No se pudo crear el Documento Electrónico:" + kFinLinea + s.archivo.string() + kFinLinea + e.what();
    // On a write failure the bytes are cleared, so nothing is sent.
    s.bytes.clear();
  }
  return s;
}

ResultadoCfdi MAKECFDIFACTURALOPLUS(CfdiSource& doc, const std::string&, const ArgumentosPAC&,
                                    ContextoCfdi& ctx) {
  ResultadoCfdi out;
  const Sellado sellado = MAKECFD2(doc, ctx);
  out.archivoSellado = sellado.archivo;
  if (sellado.nError != 0) {
    out.nError = sellado.nError;
    out.cError = sellado.cError;
    // rechazoLocal makes GENERADOCTOELECTRONICO word its message as this program's refusal, not
    // the provider's.
    out.rechazoLocal = true;
    return out;
  }
  SolicitudTimbrado s;
  s.cfdi = sellado.bytes;
  s.cTipoDocCFD = doc.cTipoDocCFD();
  s.cSerie = fieldTrim(header(doc), "SERIE");
  s.cFolio = fieldTrim(header(doc), "FOLIO");
  s.archivado = archivado(doc);
  s.porFechaEmision = true;
  // The sealed file stays until its stamp is recorded, or until the provider refused it: then nothing
  // was stamped, and the next print builds and seals the voucher again from the corrected rows.
  ResultadoTimbrado r = conector(ctx).SendPost(s);
  // Transport or other errors without a refusal keep the sealed file, so the same bytes go again
  // next time.
  if (r.rechazado && !r.timbrado()) descartaSellado(sellado.archivo);
  out.nError = r.nError;
  out.cError = r.cError;
  out.timbrado = std::move(r);
  return out;
}

void GRABANUEVOCFDI(CfdiSource& doc, const DatosTimbre& t) {
  data::TDBFDataSet* cfd = cfdRow(doc);
  if (!cfd) throw core::Error("El documento no tiene registro de CFDi.");
  std::vector<std::pair<std::string, core::Value>> fields{
      {"FOLFISCAL", t.cFolioFiscal}, {"TIMBRAFECH", t.dFechaTimbrado}, {"TIMBRAHORA", t.cHoraTimbrado}};
  // The provider's RFC is written only for 3.x and 4.0 vouchers.
  if (t.cVersionCFD.rfind("3", 0) == 0 || t.cVersionCFD == "4.0")
    fields.emplace_back("RFCPROVCER", t.cPACRFC);
  editRow(*cfd, fields);
}

void GRABADOCTOELECTRONICO(CfdiSource& doc, const DatosTimbre& t) {
  data::TDBFDataSet* cfd = cfdRow(doc);
  if (!cfd) throw core::Error("El documento no tiene registro de CFDi.");
  // Only the row of the voucher's own series and folio.
  if (fieldTrim(cfd, "SERIE") != t.cSerie || fieldTrim(cfd, "FOLIO") != t.cFolio) return;
  // If the row's series or folio differ from the stamp's, nothing is written.
  std::vector<std::pair<std::string, core::Value>> fields{{"CFDVERSION", t.cVersionCFD}};
  // The provider's RFC is filled only on CFDTIPO "2" rows where it is still blank.
  if (fieldTrim(cfd, "CFDTIPO") == "2" && fieldTrim(cfd, "RFCPROVCER").empty())
    fields.emplace_back("RFCPROVCER", t.cPACRFC);
  editRow(*cfd, fields);
}

size_t FoliosPAC(CfdiSource& doc, const std::string& serie, const std::string& folio, int nFolioDigs) {
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  data::TDBFDataSet* h = header(doc);
  data::TDBFDataSet* cfd = cfdRow(doc);
  if (!h || !cfd) throw core::Error("El documento no tiene registro de CFDi.");
  const std::string nuevaSerie(foundation::trimBlanks(serie));
  std::string nuevoFolio(foundation::trimBlanks(folio));
  // An all-digit folio shorter than nFolioDigs is padded by ZFILLZERO; a folio holding any other
  // character keeps its length.
  const bool digitos = !nuevoFolio.empty() && nuevoFolio.find_first_not_of("0123456789") == std::string::npos;
  if (digitos && static_cast<int>(nuevoFolio.size()) < nFolioDigs)
    nuevoFolio = foundation::ZFILLZERO(nuevoFolio, nFolioDigs);
  // A blank series and a blank folio change nothing and return 0.
  if (nuevaSerie.empty() && nuevoFolio.empty()) return 0;

  const std::string almacen = fieldRaw(h, "ALMACEN"), serieActual = fieldRaw(h, "SERIE"),
                    folioActual = fieldRaw(h, "FOLIO");
  // The rows are found first and changed after: a new series or folio moves a row within its order.
  std::vector<std::pair<data::TDBFDataSet*, uint32_t>> filas;
  auto buscar = [&](data::TDBFDataSet* ds, std::string_view tag, const std::string& key) {
    // Each match is recorded by data set and record number, for the write pass.
    cfdi_xml::forEachKey(ds, tag, key, [&] { filas.emplace_back(ds, ds->RecNo()); });
  };
  // A non-empty cLlavePartidas replaces the composed key ALMACEN+SERIE+FOLIO.
  buscar(d.oDBFPartidas.get(), "Folios",
         d.cLlavePartidas.empty() ? almacen + serieActual + folioActual : d.cLlavePartidas);
  buscar(d.oDBFCajaReg.get(), "Folios", d.cTipoDocCaja + serieActual + folioActual);
  // The counter key takes letter "F" for cComprobante "I" and "R" for any other.
  buscar(d.oDBFMostrador.get(), "Documento",
         almacen + (d.cComprobante == "I" ? "F" : "R") + serieActual + folioActual);
  filas.emplace_back(cfd, cfd->RecNo());
  // Every row's field width is checked before any write, so a value that is too long throws with
  // nothing changed.
  for (const auto& [ds, recno] : filas)
    for (const auto& [field, value] : {std::pair<const char*, const std::string*>{"SERIE", &nuevaSerie},
                                       std::pair<const char*, const std::string*>{"FOLIO", &nuevoFolio}})
      if (static_cast<int>(value->size()) > ds->FieldObject(field).length)
        throw core::Error(
            "La serie y folio del PAC no caben en " + ds->cName + ": " + nuevaSerie + " " + nuevoFolio,
            "FoliosPAC", {});

  enTransaccion(doc, [&] {
    for (const auto& [ds, recno] : filas) {
      data::ScopedDataSetState keep(*ds);
      // Rows are reached by record number because each edit may move a row within its index order.
      ds->Goto(recno);
      if (!ds->Edit())
        throw core::Error("No se pudo editar el registro de " + ds->cName + ".", "FoliosPAC", {});
      ds->FieldPut("SERIE", nuevaSerie);
      ds->FieldPut("FOLIO", nuevoFolio);
      if (!ds->Update())
        throw core::Error("No se pudo grabar la serie y folio del PAC en " + ds->cName + ".", "FoliosPAC",
                          {});
    }
  });
  // The count includes the CFDDocs row, so any non-blank series or folio gives at least 1.
  return filas.size();
}

void registraTimbre(CfdiSource& doc, const DatosTimbre& timbre, const fs::path& sellado) {
  // Both writes share one transaction; an exception skips descartaSellado, keeping the sealed
  // file.
  enTransaccion(doc, [&] {
    GRABANUEVOCFDI(doc, timbre);
    // The second write runs only when the header has a CFDTIPO.
    if (!fieldTrim(header(doc), "CFDTIPO").empty()) GRABADOCTOELECTRONICO(doc, timbre);
  });
  descartaSellado(sellado);
}

bool GENERADOCTOELECTRONICO(CfdiSource& doc, ContextoCfdi& ctx) {
  data::TDBFDataSet* cfd = cfdRow(doc);
  const std::string uuid = uuidOf(doc);
  // A cancelled document with no UUID has nothing to stamp, so printing goes on.
  if (fieldTrim(header(doc), "STATUS") == "C" && uuid.empty()) return true;
  const std::string id = pacId(ctx);

  // An electronic document is stamped or refused, never printed as if stamped: without its CFDI row
  // or without a voucher type nothing can be sent.
  if (fieldTrim(header(doc), "CFDTIPO") == "2" && (!cfd || cfd->Eof())) {
    // A type "2" document with no CFDDocs row, or one at Eof, can be neither stamped nor printed.
    alto(ctx,
         "El Documento es Fiscal Digital y no se encontró su registro de CFDi." + kFinLinea +
             "No se puede timbrar ni imprimir." + kFinLinea + "Revise y Reintente",
         "Timbrado");
    return false;
  }
  if (esperaTimbre(doc)) {
    std::string tipo = fieldTrim(header(doc), "COMPROBANT");
    // The header's COMPROBANT wins; the CFDDocs row's value is the fallback.
    if (tipo.empty()) tipo = fieldTrim(cfd, "COMPROBANT");
    if (tipo.empty()) {
      alto(ctx,
           "El Documento no tiene Tipo de Comprobante en su registro de CFDi." + kFinLinea +
               "No se puede timbrar ni imprimir." + kFinLinea + "Revise y Reintente",
           "Timbrado");
      return false;
    }
    // The voucher goes out with the document's own type (a transport invoice is a "T").
    struct TipoDelDocumento {
      std::string& tipo;
      std::string antes;
      ~TipoDelDocumento() { tipo = antes; }
    } guarda{doc.documento().cComprobante, doc.documento().cComprobante};
    // The guard restores the old letter on every return and on exceptions. A header "T" goes out
    // on the voucher while the document keeps its own letter afterwards.
    doc.documento().cComprobante = tipo;

    // The sealed path is looked up first so it can be deleted once an earlier stamp is accepted.
    const ArchivoCfdi sellado = CFDXMLSINTIMBRE(doc);
    // A stamped file left from an earlier run is recorded without calling the provider.
    if (const std::optional<TimbradoGuardado> saved = timbradoSinRegistro(doc))
      return aceptaTimbre(doc, saved->bytes, saved->timbre, saved->archivo, sellado.path, ctx);

    ResultadoCfdi r = MAKECFDI(doc, ctx);
    // Codes 25, 812 and 307 count as accepted, alongside 0.
    const bool aceptado = r.nError == 0 || r.nError == 25 || r.nError == 812 || r.nError == 307;
    // Without the right to print unstamped, any other failure ends here with a message. Users
    // holding the right go on to the question below.
    if (!aceptado && !derecho(ctx, kDerechoImprimirSinTimbre)) {
      if (r.rechazoLocal)
        alto(ctx, r.cError + kFinLinea + "Revise y Reintente", kTituloValidacion);
      else
        alto(ctx, "Mensaje del PAC (" + id + ")" + kFinLinea + r.cError + kFinLinea + "Revise y Reintente",
             id);
      return false;
    }
    if ((r.nError == 25 || r.nError == 812) && r.timbrado && r.timbrado->timbre &&
        !r.timbrado->timbre->cFolioFiscal.empty()) {
      // Stamped before, and only the UUID came back: kept, then the voucher is recovered by it.
      try {
        // Only the UUID is stored, then the voucher is recovered by it. If recovery fails, r keeps
        // the earlier answer.
        enTransaccion(doc, [&] { editRow(*cfd, {{"FOLFISCAL", r.timbrado->timbre->cFolioFiscal}}); });
        ResultadoCfdi recovered = RECUPERACFDI(doc, ctx);
        if (recovered.nError == 0 && recovered.timbrado && recovered.timbrado->timbre) {
          // The sealed path is carried over, so aceptaTimbre can delete it after recording the
          // recovered stamp.
          recovered.archivoSellado = r.archivoSellado;
          r = std::move(recovered);
        }
      } catch (const std::exception& e) {
        foundation::LOGDEBUG(std::string("Timbrado: ") + e.what());
      }
    }
    // 307 becomes success only after the recovery step, which handles 25 and 812 alone.
    if (r.nError == 307) r.nError = 0;
    if (r.nError != 0) {
      // Every failure marks the document not printed before anything else.
      marcaNoImpreso(doc);
      if (r.nError == -2) {
        alto(ctx, r.cError, id);
        return false;
      }
      const bool preguntado =
          r.rechazoLocal ? pregunta(ctx,
                                    "El Documento no pasó la Validación del CFDi y no se envió al PAC." +
                                        kFinLinea + r.cError + kFinLinea + kPreguntaImprimirSinTimbre,
                                    kTituloValidacion)
                         : pregunta(ctx,
                                    "El Documento aún no cuenta con Timbrado del PAC (" + id + ")" +
                                        kFinLinea + r.cError + kFinLinea + kPreguntaImprimirSinTimbre,
                                    id);
      // Printing unstamped needs both a yes and a supervisor's authorization.
      if (!preguntado || !autoriza(ctx, kDerechoImprimirSinTimbre, "Autorización")) return false;
      return true;
    }
    // A success with no readable stamp is still refused.
    if (!r.timbrado || !r.timbrado->timbre) {
      alto(ctx, "Error al Leer Respuesta del PAC (" + id + ")", "Timbrado");
      return false;
    }
    return aceptaTimbre(doc, r.timbrado->cXML, *r.timbrado->timbre, r.timbrado->archivo, r.archivoSellado,
                        ctx);
  }
  // A type "1" document without a version is only sealed, never sent. MAKECFD2 may also reuse a
  // waiting sealed file.
  if (fieldTrim(header(doc), "CFDTIPO") == "1" && fieldTrim(cfd, "CFDVERSION").empty()) {
    const Sellado s = MAKECFD2(doc, ctx);
    if (s.nError != 0) {
      marcaNoImpreso(doc);
      return pregunta(ctx,
                      "El Documento aún no cuenta con Sello Digital" + kFinLinea + s.cError + kFinLinea +
                          kPreguntaImprimirSinTimbre,
                      kTituloValidacion) &&
             autoriza(ctx, kDerechoImprimirSinTimbre, "Autorización");
    }
  }
  return true;
}

bool timbrePendiente(CfdiSource& doc) {
  if (!esperaTimbre(doc)) return false;
  fs::path archivo;
  // Cheap row checks come first; the files are read only for a document still waiting.
  return timbradoSinRegistro(doc) || selladoEnEspera(doc, archivo);
}

bool timbrePendiente(const std::shared_ptr<data::TDataSource>& source, const StoredCfdiKind& kind,
                     const std::string& serie, const std::string& folio) {
  std::optional<StoredCfdiSource> doc;
  try {
    // A document that cannot be constructed is reported as not pending.
    doc.emplace(source, kind, serie, folio);
  } catch (const core::Error&) {
    return false;  // not stored: the caller's own look-up says so
  }
  return timbrePendiente(*doc);
}

std::string cancelacionTimbrePendiente(const std::string& documento, bool femenino) {
  // "La Factura" with femenino true gives "La Factura tiene su timbrado pendiente…; Imprímala
  // primero…".
  return documento + " tiene su timbrado pendiente con el PAC; no se puede cancelar. " +
         (femenino ? "Imprímala" : "Imprímalo") + " primero para concluir su timbrado.";
}

bool ACUSEOK(CfdiSource& doc, ContextoCfdi& ctx) {
  // Returns true exactly when the document is cancelled with a UUID, whatever the user answers.
  if (fieldTrim(header(doc), "STATUS") != "C" || uuidOf(doc).empty()) return false;
  if (pregunta(ctx,
               "El Documento ya se encuentra Cancelado o en Proceso de Cancelación." + kFinLinea +
                   "¿ Desea Verificar el Estatus de la Cancelación ?",
               "Cancelación de CFDi")) {
    // An empty request is enough, because the cancel adapter sees STATUS "C" and fetches the
    // acknowledgement instead.
    const ResultadoCfdi r = CANCELACFDI(doc, PeticionCancelacion{}, ctx);
    informa(ctx, "Estatus del Documento:" + kFinLinea + r.cError, "Cancelación de CFDi");
  }
  return true;
}

bool CANCELAOK(CfdiSource& doc, bool withOptions, const PeticionCancelacion* peticion, ContextoCfdi& ctx) {
  // With no request, nothing is contacted and cancellation goes ahead.
  if (!peticion) return true;
  // Documents that are not type "2", or not stamped, are cancelled locally only.
  if (fieldTrim(header(doc), "CFDTIPO") != "2" || uuidOf(doc).empty()) return true;
  const std::string sat = "Si desea continuar debe cancelar el CFDi directamente en la pagina del SAT." +
                          kFinLinea + "¿ Desea Continuar ?";
  // A provider without cancellation lets the user go on only by cancelling at the SAT.
  if (!PAC_(pacId(ctx)).lCancelado)
    return pregunta(ctx, "No se cuenta con opción de Cancelar en el PAC" + kFinLinea + sat,
                    "Cancelación de CFDi");
  // Repeats until the provider succeeds or the user stops.
  for (;;) {
    const ResultadoCfdi r = CANCELACFDI(doc, *peticion, ctx);
    if (r.ErrorCancelOk()) {
      informa(ctx, r.cError + kFinLinea, "Cancelación de CFDi");
      return true;
    }
    if (withOptions) {
      const int choice = opciones(ctx, {"Reintentar", "Cancelar en SAT", "Descartar"},
                                  "Ocurrió un Error al Cancelar el Documento en el PAC." + kFinLinea +
                                      "Error:" + std::to_string(r.nError) + "- " + r.cError + kFinLinea +
                                      "¿ Qué Desea Hacer ?" + kFinLinea,
                                  "Cancelación de CFDi", 2);
      // Answer 1 retries; 2 goes on only if the user confirms the SAT route, otherwise it retries;
      // any other answer, 0 included, gives up.
      if (choice == 1) continue;
      if (choice == 2) {
        if (pregunta(ctx, sat, "Cancelación de CFDi")) return true;
        continue;
      }
      return false;
    }
    // Without options, a plain yes or no decides whether to retry.
    if (!pregunta(ctx,
                  "Ocurrió un Error al Cancelar el Documento en el PAC." + kFinLinea + r.cError + kFinLinea +
                      std::to_string(r.nError) + kFinLinea + "¿ Desea volver a Intentarlo ?",
                  "Cancelación de CFDi"))
      return false;
  }
}

void ACUSECFDICANCELADO(CfdiSource& doc, bool flag, ContextoCfdi& ctx) {
  // Only stamped type "2" documents, and only when `flag` is set.
  if (!flag || fieldTrim(cfdRow(doc), "CFDTIPO") != "2" || uuidOf(doc).empty()) return;
  for (;;) {
    const ResultadoCfdi r = ACUSECANCELADOCFDI(doc, ctx);
    if (r.nError == 0) {
      informa(ctx, r.cError + kFinLinea, "Acuse de Cancelación");
      return;
    }
    // Repeats while the user agrees to retry.
    if (!pregunta(ctx,
                  "Ocurrió un error al Obtener el Acuse." + kFinLinea + r.cError + kFinLinea +
                      "¿ Desea volver a Intentarlo ?",
                  "Acuse de Cancelación"))
      return;
  }
}

void RECUPERAXML(CfdiSource& doc, ContextoCfdi& ctx, int seleccionados) {
  const std::string titulo = "Recuperación de XML";
  // Only a single selected document can be recovered.
  if (seleccionados > 1) {
    informa(ctx, "No pude recuperar documentos en bloque." + kFinLinea + "Selecione sólo uno.", titulo);
    return;
  }
  // Documents that are not type "2" are left alone without a message.
  if (fieldTrim(cfdRow(doc), "CFDTIPO") != "2") return;
  const ResultadoCfdi r = RECUPERACFDI(doc, ctx);
  // A failure or a missing voucher only informs.
  if (r.nError != 0 || !r.timbrado) {
    informa(ctx, r.cError + kFinLinea, titulo);
    return;
  }
  try {
    const xml::Document xml = xml::Document::parse(r.timbrado->cXML, "recuperado.xml");
    const xml::Element comp = xml.root();
    std::string version = comp.attributeOr("Version");
    std::string tipo = comp.attributeOr("TipoDeComprobante");
    // Attribute names in lower case are tried when the capitalized ones are missing.
    if (version.empty()) version = comp.attributeOr("version");
    if (tipo.empty()) tipo = comp.attributeOr("tipoDeComprobante");
    // 3.3 and 4.0 income vouchers are compared and written by the 33 routines; every other voucher
    // by the general ones.
    if ((version == "3.3" || version == "4.0") && (tipo == "I" || tipo == "ingreso")) {
      if (COMPARAXMLVSDBF33(doc, xml)) GRABADATOSCFD33(doc, xml);
    } else if (COMPARAXMLVSDBF(doc, xml)) {
      // Data is written only when the recovered XML matches the document.
      GRABADATOSCFD(doc, xml);
    }
  } catch (const std::exception& e) {
    // Parse and write errors are logged and shown as one assignment error.
    foundation::LOGDEBUG(std::string("RECUPERAXML: ") + e.what());
    alto(ctx, "Ocurrió un Error en la Asignación del CFD.", titulo);
  }
}

}  // namespace noravik::cfdi_services
