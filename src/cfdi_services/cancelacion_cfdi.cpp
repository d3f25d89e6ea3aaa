/*
 * Turns catalog and register data into the choices of a CFDI cancellation and checks a substitute
 * against the CFDI being cancelled. The CancelaCFDi model holds the chosen motive's index and the
 * accepted substitute UUID. `elegirMotivo` drops the substitute when the motive no longer asks for
 * one, and `tomarSustituto` accepts a candidate only when both its register row and its stamped
 * XML point back to the cancelled UUID. `Solicitar` and `peticion` read that state without
 * changing it.
 */
#include "cfdi_services/cancelacion_cfdi.h"

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "data/catsat_readers.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldTrim;

std::vector<MotivoCancelacion> motivosCancelacion() {
  std::vector<MotivoCancelacion> out;
  const core::Value rows = data::SATMOTIVOCANCELACIONTOARRAY(core::Value("clave,descripcion"));
  if (rows.isArray())
    for (const core::Value& row : rows.asArray()) {
      // Rows with fewer than two columns are skipped.
      if (!row.isArray() || row.asArray().size() < 2) continue;
      const core::Value& clave = row.asArray()[0];
      // A catalog read with its keys as numbers gives 1 for "01": the key is two digits.
      std::string texto = clave.isText()     ? std::string(foundation::trimBlanks(clave.asText()))
                          : clave.isNumber() ? clave.asNumber().normalized().toString()
                                             : std::string();
      // A single digit gets a leading zero: the number 1 becomes "1" and then "01", while "12" is
      // left as it is.
      if (texto.size() == 1 && texto[0] >= '0' && texto[0] <= '9') texto.insert(0, "0");
      const core::Value& d = row.asArray()[1];
      // Rows with an empty key are dropped, and a description that is not text becomes empty.
      if (!texto.empty()) out.push_back({texto, d.isText() ? d.asText() : std::string()});
    }
  // Without the catalog, the SAT's four motives.
  if (out.empty())
    out = {{"01", "Comprobante emitido con errores con relación"},
           {"02", "Comprobante emitido con errores sin relación"},
           {"03", "No se llevó a cabo la operación"},
           {"04", "Operación nominativa relacionada en una factura global"}};
  return out;
}

bool XMLVALIDARELACION(const fs::path& file, std::string_view uuid) {
  const std::optional<xml::Document> doc = leerXml(file);
  if (!doc) {
    foundation::LOGDEBUG("Error XML: " + file.string());
    return false;
  }
  // Only direct children of the root are searched, matched by local name so any namespace prefix
  // works. Every CfdiRelacionados group is checked, not just the first.
  for (const xml::Element& grupo : doc->root().children()) {
    if (grupo.localName() != "CfdiRelacionados") continue;
    for (const xml::Element& r : grupo.children())
      if (r.localName() == "CfdiRelacionado" && core::equalsIgnoringAsciiCase(r.attributeOr("UUID"), uuid))
        return true;
  }
  return false;
}

SustitutoCFDi sustitutoDe(CfdiSource& doc) {
  // The two UUIDs are always filled from the row. `archivo` stays empty when no stamped folder is
  // set, when the file-name pattern throws (that case is logged), or when neither dated folder
  // holds the file.
  SustitutoCFDi s;
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  const data::TDBFDataSet* cfd = d.oDBFCFDDocumentos.get();
  s.uuid = fieldTrim(cfd, "FOLFISCAL");
  s.relacionado = fieldTrim(cfd, "FOLFISREL");
  const fs::path root = carpetaTimbrados();
  if (root.empty()) return s;
  std::string nombre;
  try {
    nombre = doc.nombreArchivo(patronNombreCfd()) + ".xml";
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Error: " + e.description());
    return s;
  }
  // The stamp date is tried first and the document's date second. Empty dates are skipped, and the
  // first folder that holds the file wins.
  for (const core::Date& fecha : {fieldDate(cfd, "TIMBRAFECH"), fieldDate(d.oDataSet.get(), "FECHA")}) {
    if (fecha.isEmpty()) continue;
    const fs::path found = fileInFolder(doc.carpetaPorFecha(root, fecha), nombre);
    if (!found.empty()) {
      s.archivo = found;
      break;
    }
  }
  return s;
}

CancelaCFDi::CancelaCFDi(std::string folioFiscal, std::vector<MotivoCancelacion> motivos)
    : folioFiscal_(std::move(folioFiscal)), motivos_(std::move(motivos)) {}

void CancelaCFDi::elegirMotivo(size_t i) {
  // An index outside the list is ignored and keeps the current motive.
  if (i >= motivos_.size()) return;
  motivo_ = i;
  if (!pideSustituto()) sustituto_.clear();
}

std::string CancelaCFDi::tomarSustituto(const SustitutoCFDi& s) {
  // Cleared first, so a rejected candidate leaves no substitute at all.
  sustituto_.clear();
  // Checked in order, with the XML file opened last, so it is only read once the row's FOLFISREL
  // equals the cancelled UUID ignoring case and a file was found.
  const bool relacionado = !s.uuid.empty() && !s.relacionado.empty() &&
                           core::equalsIgnoringAsciiCase(s.relacionado, folioFiscal_) && !s.archivo.empty() &&
                           XMLVALIDARELACION(s.archivo, folioFiscal_);
  if (!relacionado) return kSinRelacionSustituto;
  sustituto_ = s.uuid;
  return {};
}

std::string CancelaCFDi::Solicitar() const {
  // An out-of-range index or an empty key counts as no motive; the substitute is checked only
  // after the motive.
  if (motivo_ >= motivos_.size() || motivos_[motivo_].clave.empty()) return kFaltaMotivo;
  if (pideSustituto() && sustituto_.empty()) return kFaltaSustituto;
  return {};
}

PeticionCancelacion CancelaCFDi::peticion() const {
  PeticionCancelacion p;
  // Without a valid motive, the request carries an empty key.
  if (motivo_ < motivos_.size()) p.motivo = motivos_[motivo_].clave;
  if (pideSustituto()) p.folioSustitucion = sustituto_;
  return p;
}

}  // namespace noravik::cfdi_services
