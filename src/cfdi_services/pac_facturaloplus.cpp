/*
 * Connects to one stamping provider over SOAP, whose answers carry up to three items: code,
 * message and data. Each public operation builds a Pregunta and hands it to pregunta. That calls
 * llamarConClave, which prepends the API key as a secret argument, makes the call and passes the
 * answer to GetResponse. GetResponse turns the code and mode into a RespuestaPAC, and the
 * operation's reader lambda copies that into its result before SetError runs. Cancel2 builds its
 * own arguments from the certificate files, and the adapters at the end make a one-call connector
 * with an injected executor.
 */
#include "cfdi_services/pac_facturaloplus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <charconv>
#include <regex>

#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/sat_files.h"
#include "foundation/text/chars.h"
#include "platform/core/base64.h"
#include "platform/core/error.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_services {

namespace {

const char* const kCrLf = "\r\n";

// Each search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop. With an empty replacement it resumes at the same spot.
void reemplaza(std::string& s, std::string_view de, std::string_view a) {
  for (size_t at = s.find(de); at != std::string::npos; at = s.find(de, at + a.size()))
    s.replace(at, de.size(), a);
}

std::string trim(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

// The whole string must parse: "307" gives 307, while "30a" and "" give nothing. A leading minus
// is accepted.
std::optional<int> numero(const std::string& s) {
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// A UUID as a provider writes it in a message ("... previamente timbrado: 5E2D6AFF-...").
std::string uuidEn(const std::string& texto) {
  // Compiled once. The first match in the text is returned, or an empty string if there is none.
  static const std::regex uuid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
  std::smatch m;
  return std::regex_search(texto, m, uuid) ? m.str() : std::string();
}

// Returns the first value under the key. An absent key and an empty value both give an empty
// string.
std::string valorDe(const std::vector<std::pair<std::string, std::string>>& mapa, std::string_view clave) {
  for (const auto& [k, v] : mapa)
    if (k == clave) return v;
  return {};
}

std::string errorXml(const std::string& detalle) {
  return std::string("Existe un Error en la Estructura XML Recibido por el PAC.") + kCrLf +
         "No se puede Leer Documento Electrónico." + kCrLf + "Error al Procesar XML" + kCrLf + detalle;
}

}  // namespace

PAC_Options PAC_FacturaLOPlus() {
  PAC_Options o;
  o.lTimbrado = o.lCancelado = o.lRecuperado = true;
  o.lAcuseCancelado = true;  // fetched by UUID from the provider
  o.lSaldoTimbres = o.lValidaCFD = o.lValidaRFC = o.lValidaLCO = o.lCuentaTimbre = true;
  return o;
}

// Removes the tags wherever they appear, then trims: "CFDI307" becomes "307", and "CRP 201"
// becomes "201".
std::string limpiaCodigo(std::string codigo) {
  for (const char* t : {"CRP", "CCE", "CFDI", "CO", "CP"}) reemplaza(codigo, t, "");
  return trim(codigo);
}

// "Error ?RFC? - Revise" becomes "Error [RFC]\r\nRevise": the question marks turn into brackets
// and the " - " separator into a line break.
std::string mensajePAC(std::string mensaje) {
  reemplaza(mensaje, " ?", " [");
  reemplaza(mensaje, "? ", "] ");
  reemplaza(mensaje, " - ", kCrLf);
  return mensaje;
}

std::optional<std::vector<std::pair<std::string, std::string>>> miembrosJson(std::string_view texto) {
  QJsonParseError error;
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(texto.data(), static_cast<qsizetype>(texto.size())), &error);
  // Text that is not JSON, or JSON whose top level is not an object, gives no map at all.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> out;
  const QJsonObject obj = doc.object();
  // QJsonObject keeps its keys sorted; the provider's order is the text's.
  std::vector<std::pair<size_t, QString>> orden;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string clave = "\"" + it.key().toStdString() + "\"";
    // Each key is placed where its quoted text first appears. A key whose text is not found
    // literally gets npos and sorts last.
    orden.emplace_back(texto.find(clave), it.key());
  }
  std::sort(orden.begin(), orden.end());
  for (const auto& [pos, key] : orden) {
    const QJsonValue v = obj.value(key);
    std::string valor;
    if (v.isString())
      valor = v.toString().toStdString();
    else if (v.isBool())
      valor = v.toBool() ? "true" : "false";
    else if (v.isDouble())
      valor = QString::number(v.toDouble(), 'g', 17).toStdString();
    else if (v.isObject())
      valor = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString();
    else if (v.isArray())
      valor = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
    out.emplace_back(key.toStdString(), std::move(valor));
  }
  return out;
}

// The rules, first match wins:
//   "200", stamp or balance      the data; error 0; valid
//   "307", any                   already stamped: the data (the first stamp's XML); error 307; valid
//   "201"/"200", cancellation    the data as JSON; its "acuse" is the acknowledgement; error = code; valid
//   "700", any                   refused; error 700; not valid
//   "200", JSON query            error 0; the data as JSON; valid
//   "201", JSON query            error 1; {"Mensaje de Error": message}; not valid
//   "100", JSON query            the data as JSON; error 0; "Éxito"; valid
//   any other                    error = code ("500" too); the message shown; not valid
// A stamp whose data is no XML is error 203. A code that is no number is no answer at all (-2).
RespuestaPAC GetResponse(const net::SoapResult& answer, int modo) {
  RespuestaPAC r;
  // A transport failure passes through unchanged, without looking at the items.
  if (answer.nError != 0) {
    r.nError = answer.nError;
    r.cError = answer.cError;
    r.cancelado = answer.cancelled;
    return r;
  }
  // No items at all counts as a communication error, -2.
  if (answer.items.empty()) {
    r.nError = -2;
    r.cError = "Error en comunicación";
    return r;
  }
  r.codigo = limpiaCodigo(answer.items[0]);
  // Missing message or data items become empty strings.
  const std::string mensaje = answer.items.size() > 1 ? answer.items[1] : std::string();
  const std::string data = answer.items.size() > 2 ? answer.items[2] : std::string();
  const std::string& c = r.codigo;

  if (c == "200" && (modo == kModoTimbrado || modo == kModoSaldo)) {
    r.cTimbrado = data;
    r.cError = mensaje;
    r.valid = true;
  } else if (c == "307") {
    r.nError = 307;
    r.cTimbrado = data;
    r.cError = mensaje;
    r.valid = true;
  } else if ((c == "201" || c == "200") && modo == kModoCancelacion) {
    r.valid = true;
    r.nError = *numero(c);
    r.cError = mensaje;
    r.cTimbrado = data;
    if (auto m = miembrosJson(data)) {
      r.mapa = std::move(*m);
      const std::string acuse = valorDe(r.mapa, "acuse");
      // An acknowledgement that is not XML is ignored: acuse stays empty, but the cancellation
      // still counts as valid. The date is taken from the first ten characters of the Fecha
      // attribute.
      try {
        xml::Document doc = xml::Document::parse(acuse, "Acuse");
        r.acuse = acuse;
        if (auto d = core::Date::fromIso(doc.root().attributeOr("Fecha").substr(0, 10))) r.fechaAcuse = *d;
        r.cError += std::string(kCrLf) + "Se descargó Acuse correctamente.";
      } catch (const core::Error&) {
      }
    }
    // Returns here so the stamp XML check below never runs for cancellations.
    return r;
  } else if (c == "700") {
    r.nError = 700;
    r.cError = mensaje;
  } else if (c == "200" && modo == kModoConsulta) {
    r.cError = mensaje;
    r.cTimbrado = data;
    if (auto m = miembrosJson(data)) r.mapa = std::move(*m);
    r.valid = true;
  } else if (c == "201" && modo == kModoConsulta) {
    r.nError = 1;
    r.cError = mensaje;
    r.mapa = {{"Mensaje de Error", mensaje}};
  } else if (c == "100" && modo == kModoConsulta) {
    r.cTimbrado = data;
    if (auto m = miembrosJson(data)) r.mapa = std::move(*m);
    r.valid = true;
    r.cError = "Éxito";
  } else if (auto n = numero(c)) {
    r.nError = *n;
    r.cError = mensajePAC(mensaje);
    r.cTimbrado = data;
  } else {
    r.nError = -2;
    r.cError = std::string("Error en comunicación") + kCrLf + mensajePAC(mensaje);
  }

  // Also applies to "307" in stamp mode. If its data does not parse, nError 307 becomes 203.
  if (modo == kModoTimbrado && r.valid) {
    try {
      xml::Document::parse(r.cTimbrado, "CFDI");
    } catch (const core::Error& e) {
      r.valid = false;
      r.nError = 203;
      r.cError = errorXml(e.description());
    }
  }
  return r;
}

// ---- the connector ----

TCFDI_FacturaLOPlus::TCFDI_FacturaLOPlus(DatosPAC datos, std::shared_ptr<const crypto::SecretStore> secrets)
    : TCFDConnector(std::move(datos), std::move(secrets)) {}

const PAC_Options& TCFDI_FacturaLOPlus::opciones() const {
  // Built once on first use and shared by every instance.
  static const PAC_Options opciones = PAC_FacturaLOPlus();
  return opciones;
}

namespace {

template <class R>
void copia(R& r, const RespuestaPAC& a) {
  r.nError = a.nError;
  r.cError = a.cError;
  r.lCFDIValid = a.valid;
  r.cancelado = a.cancelado;
}

}  // namespace

// Puts the key in front of the other arguments. If the key cannot be read, it wipes the secret
// arguments already collected, such as Cancel2's key file and password, and reports error 1
// through SetError.
bool TCFDI_FacturaLOPlus::anteponerClave(ResultadoPAC& r, const crypto::Secret* dada,
                                         std::string_view porOmision, std::vector<net::SoapArgument>& args) {
  try {
    // A key given by the caller is used instead of the stored one looked up through porOmision.
    crypto::Secret clave = dada ? crypto::Secret(dada->reveal()) : apiKey(porOmision);
    // Moved, not copied, into the argument that is wiped after the call.
    args.insert(args.begin(), net::SoapArgument{std::string(clave.reveal()), true});
    return true;
  } catch (const core::Error&) {
    for (auto& arg : args)
      if (arg.secret) crypto::cleanse(arg.value);
    r.nError = 1;
    r.cError = "La clave de acceso (ApiKey) del PAC " + datos_.id + " no se pudo leer en este equipo." +
               kCrLf + "Captúrela de nuevo en la configuración del PAC.";
    SetError(r);
    return false;
  }
}

std::optional<RespuestaPAC> TCFDI_FacturaLOPlus::llamarConClave(ResultadoPAC& r, Pregunta p) {
  std::vector<net::SoapArgument> args;
  // The remaining values are moved in as non-secret arguments, in their order, after the key.
  for (auto& v : p.resto) args.push_back(net::SoapArgument{std::move(v), false});
  if (!anteponerClave(r, p.dada, p.porOmision, args)) return std::nullopt;
  RespuestaPAC a = GetResponse(llamar(p.seccion, p.operacion, args, p.texto), p.modo);
  // GetResponse leaves code "206" as a plain numeric error with the data kept, so the map is
  // filled here for the readers that expect it.
  if (a.codigo == "206" && p.operacion == "consultarCFDI") {
    // A cancelled CFDI: the data carries the voucher ("xml") beside its acknowledgement ("acuse").
    if (auto m = miembrosJson(a.cTimbrado)) a.mapa = std::move(*m);
  }
  return a;
}

template <class R, class Lee>
R TCFDI_FacturaLOPlus::pregunta(Pregunta p, Lee lee) {
  R r;
  std::optional<RespuestaPAC> a = llamarConClave(r, std::move(p));
  // When the key could not be read, r already holds the error that anteponerClave set.
  if (!a) return r;
  lee(r, *a);
  SetError(r);
  return r;
}

void TCFDI_FacturaLOPlus::guardarAcuse(ResultadoCancelacion& r, const ArchivadoCFD& archivado,
                                       const DatosTimbre& timbre, const std::string& uuid,
                                       const core::Date& fecha) {
  // The file is named by archivado.nombre when one is provided, or else by the trimmed UUID,
  // followed by "_AcuseCancelación".
  const std::string nombre = (archivado.nombre ? archivado.nombre(timbre) : trim(uuid)) + "_AcuseCancelación";
  ResultadoPAC guardado;
  // A failed save only adds its message; nError and validity stay as they were.
  if (!SaveXML(r.acuse, archivado, nombre, fecha, r.archivoAcuse, guardado))
    r.cError += std::string(kCrLf) + guardado.cError;
}

namespace {

// A stamp answer in which the provider refused the voucher: one of its own codes, not a stamp, not
// "already stamped" (25, 812, 307) and not a failure of its service (5xx), after which it may have
// stamped all the same.
bool rechazoDeTimbrado(const RespuestaPAC& a) {
  // For example, "301" counts as a refusal, while "503", "25" and a non-numeric code do not.
  if (a.valid || !numero(a.codigo)) return false;
  const int n = *numero(a.codigo);
  if (n == 25 || n == 812 || n == 307 || n == 200) return false;
  return !(n >= 500 && n < 600);
}

}  // namespace

ResultadoTimbrado TCFDI_FacturaLOPlus::SendPost(const SolicitudTimbrado& solicitud) {
  return pregunta<ResultadoTimbrado>(
      {.porOmision = "1",
       .operacion = "timbrar",
       .resto = {solicitud.cfdi},
       .texto = "Esperando Timbrado..."},
      [&](ResultadoTimbrado& r, const RespuestaPAC& a) {
        copia(r, a);
        r.rechazado = rechazoDeTimbrado(a);
        if (a.valid) {
          r.cXML = a.cTimbrado;
          GetXMLRing(r, solicitud.archivado, solicitud.porFechaEmision);
        } else if (a.nError == 25 || a.nError == 812) {
          // Stamped before: the provider names the UUID; its XML comes by recovery.
          const std::string uuid = uuidEn(a.cTimbrado).empty() ? uuidEn(a.cError) : uuidEn(a.cTimbrado);
          if (!uuid.empty()) {
            r.timbre.emplace();
            r.timbre->cFolioFiscal = uuid;
          }
        }
      });
}

ResultadoCancelacion TCFDI_FacturaLOPlus::Cancel2(const SolicitudCancelacion& solicitud) {
  ResultadoCancelacion r;
  auto falla = [&](std::string texto) {
    r.nError = 1;
    r.cError = std::move(texto);
    SetError(r);
    return r;
  };
  // Each missing or unreadable piece ends the cancellation with error 1 before any call is made.
  if (!secrets_) return falla("No se pueden leer las credenciales del certificado en este equipo.");
  CertificadoSettings cs = leerCertificadoSettings(datos_.dirSat, *secrets_);
  if (cs.certificado.empty())
    return falla(std::string("No se ha definido el archivo de certificado.") + kCrLf + "archivo.cer");
  if (cs.llave.empty())
    return falla(std::string("No se ha definido el archivo Llave.") + kCrLf + "archivo.key");
  if (cs.clave.empty() || cs.claveIlegible)
    return falla(std::string("No se ha definido la clave certificada") + kCrLf + "archivo.key");
  std::string llave, certificado;
  if (!readFileBytes(datos_.dirSat / cs.llave, llave))
    return falla("No se pudo leer el archivo Llave " + (datos_.dirSat / cs.llave).string());
  if (!readFileBytes(datos_.dirSat / cs.certificado, certificado))
    return falla("No se pudo leer el archivo de certificado " + (datos_.dirSat / cs.certificado).string());

  // The key and its password go only to the verified provider and are wiped after the call.
  std::vector<net::SoapArgument> args;
  // Final order after the key is prepended: API key, base64 key file, base64 certificate,
  // password, UUID, issuer RFC, receiver RFC, total with two decimals, then optionally the reason
  // and the substitution folio.
  args.push_back(net::SoapArgument{core::base64Encode(llave), true});
  // The raw key bytes are wiped once encoded, and the password right after it is copied.
  crypto::cleanse(llave);
  args.push_back(net::SoapArgument{core::base64Encode(certificado), true});
  args.push_back(net::SoapArgument{std::string(cs.clave.reveal()), true});
  cs.clave.clear();
  for (std::string v : {trim(solicitud.uuid), trim(solicitud.rfcEmisor), trim(solicitud.rfcReceptor),
                        solicitud.total.toFixed(2)})
    args.push_back(net::SoapArgument{std::move(v), false});
  // The substitution folio goes only with a reason, and it is sent even when empty.
  if (!solicitud.motivo.empty()) {
    args.push_back(net::SoapArgument{trim(solicitud.motivo), false});
    args.push_back(net::SoapArgument{trim(solicitud.folioSustitucion), false});
  }
  if (!anteponerClave(r, nullptr, "", args)) return r;
  const RespuestaPAC a = GetResponse(
      llamar("Cancela", "cancelar2", args, "Esperando Respuesta de Cancelación..."), kModoCancelacion);
  copia(r, a);
  // The acknowledgement is stored and saved only when the answer is valid and one was parsed.
  if (a.valid && !a.acuse.empty()) {
    r.acuse = a.acuse;
    guardarAcuse(r, solicitud.archivado, solicitud.timbre, solicitud.uuid, a.fechaAcuse);
  }
  SetError(r);
  return r;
}

ResultadoTimbrado TCFDI_FacturaLOPlus::RecoverCFDI(const SolicitudConsulta& solicitud) {
  return pregunta<ResultadoTimbrado>({.seccion = "Recover",
                                      .operacion = "consultarCFDI",
                                      .resto = {trim(solicitud.uuid)},
                                      .texto = "Recuperando XML..."},
                                     [&](ResultadoTimbrado& r, RespuestaPAC& a) {
                                       // A cancelled CFDI's "xml" member is re-read as a "200"
                                       // stamp answer. Its XML is then checked and saved on the
                                       // same path as a normal stamp, keeping the original
                                       // message.
                                       if (a.codigo == "206") {
                                         net::SoapResult comoTimbre;
                                         comoTimbre.items = {"200", a.cError, valorDe(a.mapa, "xml")};
                                         a = GetResponse(comoTimbre, kModoTimbrado);
                                       }
                                       copia(r, a);
                                       r.rechazado = rechazoDeTimbrado(a);
                                       if (a.valid) {
                                         r.cXML = a.cTimbrado;
                                         GetXMLRing(r, solicitud.archivado, true);
                                       }
                                     });
}

ResultadoCancelacion TCFDI_FacturaLOPlus::AcuseCancelado(const SolicitudConsulta& solicitud) {
  return pregunta<ResultadoCancelacion>(
      {.seccion = "Recover",
       .operacion = "consultarCFDI",
       .resto = {trim(solicitud.uuid)},
       .texto = "Obteniendo Acuse de Cancelación..."},
      [&](ResultadoCancelacion& r, const RespuestaPAC& a) {
        copia(r, a);
        if (a.codigo == "206") {
          r.acuse = valorDe(a.mapa, "acuse");
          // A "206" answer without an "acuse" member is reported as error 105.
          r.nError = r.acuse.empty() ? 105 : 0;
          r.lCFDIValid = !r.acuse.empty();
          if (r.acuse.empty())
            r.cError = "Error al Leer Respuesta del PAC (" + datos_.id + ")";
          else {
            r.cError += std::string(kCrLf) + "Se descargó Acuse correctamente.";
            guardarAcuse(
                r, solicitud.archivado, solicitud.timbre, solicitud.uuid,
                solicitud.fechaCancelacion.isEmpty() ? core::Date::today() : solicitud.fechaCancelacion);
          }
        } else if (a.valid) {
          // The provider has the CFDI, with no acknowledgement: it is not cancelled there.
          r.nError = 1;
          r.lCFDIValid = false;
          r.cError = "El CFDi " + trim(solicitud.uuid) + " no está cancelado en el PAC (" + datos_.id + ").";
        }
      });
}

ResultadoEstatus TCFDI_FacturaLOPlus::GetStatusCFDi(const SolicitudConsulta& solicitud) {
  return pregunta<ResultadoEstatus>(
      {.operacion = "consultarEstado",
       .resto = {trim(solicitud.uuid)},
       .texto = std::string("Consultando Estatus del CFDi;") + kCrLf + "Espere..."},
      [](ResultadoEstatus& r, const RespuestaPAC& a) {
        copia(r, a);
        if (a.valid) r.xml = a.cTimbrado;
      });
}

ResultadoSaldo TCFDI_FacturaLOPlus::GetTimbresUser(const crypto::Secret* apiKeyDada) {
  return pregunta<ResultadoSaldo>({.dada = apiKeyDada,
                                   .operacion = "consultarCreditosDisponibles",
                                   .modo = kModoSaldo,
                                   .texto = "Esperando Respuesta..."},
                                  [](ResultadoSaldo& r, const RespuestaPAC& a) {
                                    copia(r, a);
                                    // The balance is the trimmed data text, kept as a string.
                                    if (a.valid) r.saldo = trim(a.cTimbrado);
                                  });
}

ResultadoConsultaRFC TCFDI_FacturaLOPlus::QueryRFC(const std::string& rfc) {
  return pregunta<ResultadoConsultaRFC>({.seccion = "Admon",
                                         .operacion = "consultarRFC69B",
                                         .resto = {trim(rfc)},
                                         .modo = kModoConsulta,
                                         .texto = "Esperando Respuesta..."},
                                        [](ResultadoConsultaRFC& r, RespuestaPAC& a) {
                                          copia(r, a);
                                          // For a "201" answer the map holds the single "Mensaje
                                          // de Error" entry built by GetResponse.
                                          r.datos = std::move(a.mapa);
                                        });
}

// ---- adapters ----

ResultadoSaldo SALDOTIMBRESFACTURALOPLUS(std::shared_ptr<const crypto::SecretStore> secrets,
                                         const crypto::Secret* apiKey, EjecutorPAC ejecutor) {
  // Each adapter builds a fresh connector from the provider's stored data and injects the executor
  // before the single call.
  TCFDI_FacturaLOPlus c(DATAFROMPAC(kFacturaLOPlus), std::move(secrets));
  c.setEjecutor(std::move(ejecutor));
  return c.GetTimbresUser(apiKey);
}

ResultadoConsultaRFC CONSULTARRFCFACTURALOPLUS(std::shared_ptr<const crypto::SecretStore> secrets,
                                               const std::string& rfc, EjecutorPAC ejecutor) {
  TCFDI_FacturaLOPlus c(DATAFROMPAC(kFacturaLOPlus), std::move(secrets));
  c.setEjecutor(std::move(ejecutor));
  return c.QueryRFC(rfc);
}

}  // namespace noravik::cfdi_services
