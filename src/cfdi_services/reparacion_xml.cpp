/*
 * Repairs and exports the XML files of CFDI documents. ASIGNAXMLACFD looks for an XML that matches
 * the document's data, copies its stamp data into the document and places the file in the stamp
 * date's folder, in one transaction. CORREGIRXML re-encodes a non-UTF-8 file from Windows-1252.
 * EXPORTARXMLS copies the selected documents' files into a folder. Each returns its message in
 * aviso instead of showing it.
 */
#include "cfdi_services/reparacion_xml.h"

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <system_error>

#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/comparacion_xml.h"
#include "cfdi_services/comprobante_xml.h"
#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_dbf.h"
#include "foundation/files/helpers.h"
#include "foundation/logs/message_hook.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kTituloRecuperacion = "Recuperación de Documentos Electrónicos";

std::string patronCfd() {
  const std::string p = cfdi_xml::setting("CFD_NombreCFD");
  return p.empty() ? "[RFC]_[Serie]_[Folio]_[FolioFiscal]" : p;
}

AvisoReparacion alto(std::string titulo, std::string texto) {
  return {AvisoReparacion::Tipo::Alto, std::move(titulo), std::move(texto)};
}

AvisoReparacion informa(std::string titulo, std::string texto) {
  return {AvisoReparacion::Tipo::Informacion, std::move(titulo), std::move(texto)};
}

// Also false when the file cannot be read, so an unreadable file counts as different.
bool sameBytes(const fs::path& file, const std::string& bytes) {
  std::string existing;
  return readFileBytes(file, existing) && existing == bytes;
}

// A copy for another folder: written whole under a fresh name beside the target, then renamed over
// it, so that the folder never shows half a file. No sync: the originals stay where they were.
void copyInto(const fs::path& target, const std::string& bytes) {
  fs::path temp;
  // The temporary file sits in the target's own folder, so the rename replaces the target in one
  // step on the same file system.
  const int fd = core::createExclusiveFile(target.parent_path(), ".exportando", ".tmp", 0644, temp);
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      // A write that returns zero counts as a full disk, so the loop cannot spin.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A close error is kept only when no write error came first, so the first cause is reported.
  if (::close(fd) != 0 && err == 0) err = errno;
  std::error_code ec;
  if (err == 0) fs::rename(temp, target, ec);
  // On any failure the temporary file is removed and the target left as it was; the text uses the
  // write or close errno, else the rename's.
  if (err != 0 || ec) {
    fs::remove(temp, ec);
    throw core::Error("No se pudo grabar " + target.string() + ": " +
                      core::systemErrorText(err != 0 ? err : ec.value()));
  }
}

// The encoding named by the XML declaration set to UTF-8 (the text has just been converted).
std::string declareUtf8(const std::string& text) {
  // Text with no XML declaration at its start, or a declaration not closed by "?>", is returned as
  // is.
  if (text.rfind("<?xml", 0) != 0) return text;
  const size_t end = text.find("?>");
  if (end == std::string::npos) return text;
  // Matches either quote kind, ignoring case, e.g. encoding='windows-1252' becomes
  // encoding="UTF-8"; only the prolog is searched, so body text is never touched.
  static const std::regex encoding(R"(encoding\s*=\s*(["'])[^"']*\1)", std::regex::icase);
  const std::string prolog = text.substr(0, end);
  return std::regex_replace(prolog, encoding, "encoding=\"UTF-8\"") + text.substr(end);
}

}  // namespace

ResultadoAsignacion ASIGNAXMLACFD(CfdiSource& doc, const AsignacionHooks& hooks) {
  ResultadoAsignacion out;
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  const fs::path root = carpetaTimbrados();
  const std::string pattern = patronCfd();
  const std::string name = doc.nombreArchivo(pattern);
  const core::Date fecha = fieldDate(d.oDataSet.get(), "FECHA");

  if (root.empty()) {
    out.estado = ResultadoAsignacion::Estado::Error;
    out.aviso = alto(kTituloRecuperacion, "No se ha definido la carpeta de los XML timbrados (DIR_XML).");
    return out;
  }

  std::vector<fs::path> candidates;
  // When the document's own file exists in its date folder it is the only candidate; otherwise
  // every XML of a folder the user picks is tried, and a cancelled pick returns with no notice.
  const fs::path own = fileInFolder(doc.carpetaPorFecha(root, fecha), name + ".xml");
  if (!own.empty()) {
    candidates.push_back(own);
  } else {
    const fs::path picked = hooks.elegirCarpeta ? hooks.elegirCarpeta(carpetaXml()) : fs::path();
    if (picked.empty()) return out;
    candidates = foundation::ZDIRFILES(picked, "*.xml");
  }
  // An empty list can only come from a picked folder with no XML in it.
  if (candidates.empty()) {
    out.estado = ResultadoAsignacion::Estado::SinArchivos;
    out.aviso = alto(kTituloRecuperacion, "No Existen Archivos XML en la Carpeta Seleccionada.");
    return out;
  }

  const bool v33 = versionComparaCfdi33();
  ReporteComparacion reporte;
  std::optional<xml::Document> match;
  std::string bytes;
  for (const fs::path& file : candidates) {
    if (hooks.examinando) hooks.examinando(file.filename().string());
    // Files that do not parse are skipped and not counted in examinados; bytes holds the raw
    // content of the file just read, which is the match's when the loop breaks.
    std::optional<xml::Document> xml = leerXml(file, &bytes);
    if (!xml) continue;
    ++out.examinados;
    reporte.linea("Archivo: " + file.filename().string());
    // A CFDI without its stamp is a sealed file, not the stamped one.
    if (v33 && !stampOf(xml->root())) {
      reporte.linea("Timbre Fiscal: Error");
      continue;
    }
    // The first file whose data agrees with the document wins; every comparison adds its findings
    // to reporte for the no-match message.
    if (v33 ? COMPARAXMLVSDBF33(doc, *xml, &reporte) : COMPARAXMLVSDBF(doc, *xml, &reporte)) {
      out.archivo = file;
      match = std::move(xml);
      break;
    }
  }

  if (!match) {
    // The document may hold a real stamp whose file is elsewhere: it keeps its stamp data.
    out.estado = ResultadoAsignacion::Estado::SinCoincidencia;
    out.reporte = reporte.grabar();
    std::string text = "Ningún archivo XML de la carpeta corresponde al documento;" + std::string(kCrLf) +
                       "el documento no se modificó.";
    if (!out.reporte.empty()) text += std::string(kCrLf) + "Detalle de la revisión: " + out.reporte.string();
    out.aviso = alto(kTituloRecuperacion, text);
    return out;
  }

  try {
    // Stamp data and file placement run in one enTransaccion call; any exception from them, a
    // differing existing file included, becomes an Error result.
    enTransaccion(doc, [&] {
      v33 ? GRABADATOSCFD33(doc, *match) : GRABADATOSCFD(doc, *match);
      // The name may carry the stamp's own tokens, and the folder is the stamp date's.
      const std::string stampedName = doc.nombreArchivo(pattern) + ".XML";
      core::Date stamped = fieldDate(d.oDBFCFDDocumentos.get(), "TIMBRAFECH");
      // With no stamp date, the document's FECHA picks the folder.
      if (stamped.isEmpty()) stamped = fecha;
      const fs::path folder = doc.carpetaPorFecha(root, stamped);
      const fs::path existing = fileInFolder(folder, stampedName);
      // An existing file with identical bytes becomes the destination and nothing is written;
      // otherwise the bytes are written durably to a new file.
      out.destino = existing.empty() ? folder / stampedName : existing;
      if (!existing.empty()) {
        // A stamped file is never written over with other content.
        if (!sameBytes(existing, bytes))
          throw core::Error("Ya existe otro archivo con ese nombre: " + existing.string());
      } else {
        core::replaceFileDurably(out.destino, bytes);
      }
    });
  } catch (const std::exception& e) {
    out.estado = ResultadoAsignacion::Estado::Error;
    out.aviso = alto(kTituloRecuperacion, std::string("No se pudo asignar el archivo XML:") + kCrLf +
                                              e.what() + kCrLf + "El documento no se modificó.");
    return out;
  }
  out.estado = ResultadoAsignacion::Estado::Asignado;
  out.aviso =
      informa(kTituloRecuperacion, std::string("Se Recuperó Archivo XML:") + kCrLf + out.destino.string());
  return out;
}

ResultadoCorreccion CORREGIRXML(CfdiSource& doc) {
  ResultadoCorreccion out;
  const char* titulo = "Corregir XML";
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  const fs::path root = carpetaTimbrados();
  const std::string name = doc.nombreArchivo(patronCfd()) + ".xml";
  const fs::path folder =
      root.empty() ? fs::path() : doc.carpetaPorFecha(root, fieldDate(d.oDataSet.get(), "FECHA"));
  out.archivo = folder.empty() ? fs::path() : fileInFolder(folder, name);
  std::string bytes;
  std::error_code ec;
  // The size is checked before reading, so a file over kMaxDocumentBytes is never loaded; a
  // missing path, a size error or a failed read all give NoExiste.
  if (out.archivo.empty() || fs::file_size(out.archivo, ec) > kMaxDocumentBytes || ec ||
      !readFileBytes(out.archivo, bytes)) {
    out.estado = ResultadoCorreccion::Estado::NoExiste;
    out.aviso = alto(titulo, std::string("No se encontró el archivo XML del documento:") + kCrLf +
                                 (folder / name).string());
    return out;
  }
  // Valid UTF-8 stays as it is; any other bytes are taken as Windows-1252.
  if (core::isValidUtf8(bytes)) {
    out.estado = ResultadoCorreccion::Estado::YaUtf8;
    out.aviso = informa(titulo, std::string("El archivo XML ya está en UTF-8; no se modificó:") + kCrLf +
                                    out.archivo.string());
    return out;
  }
  const std::string utf8 = declareUtf8(core::cp1252ToUtf8(bytes));
  try {
    // The parse is only a check: a text that fails it leaves the file on disk unchanged.
    xml::Document::parse(utf8, name);
  } catch (const std::exception&) {
    out.estado = ResultadoCorreccion::Estado::NoLegible;
    out.aviso = alto(titulo, std::string("El archivo XML no se pudo leer; no se modificó:") + kCrLf +
                                 out.archivo.string());
    return out;
  }
  try {
    core::replaceFileDurably(out.archivo, utf8);
  } catch (const std::exception& e) {
    out.estado = ResultadoCorreccion::Estado::Error;
    out.aviso = alto(titulo, std::string("No se pudo corregir el archivo XML:") + kCrLf + e.what());
    return out;
  }
  out.estado = ResultadoCorreccion::Estado::Corregido;
  out.aviso =
      informa(titulo, std::string("Se corrigió el archivo XML (UTF-8):") + kCrLf + out.archivo.string());
  return out;
}

ResultadoExportacion EXPORTARXMLS(CfdiSource& doc, const std::vector<uint32_t>& rows, const fs::path& folder,
                                  const std::function<bool(const fs::path&)>& reemplazar) {
  ResultadoExportacion out;
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  {
    // Each data set present gets a ScopedDataSetState for the loop; the block ends them before the
    // summary is built.
    std::optional<data::ScopedDataSetState> header, cfd;
    if (d.oDataSet) header.emplace(*d.oDataSet);
    if (d.oDBFCFDDocumentos) cfd.emplace(*d.oDBFCFDDocumentos);
    std::string bytes;
    for (uint32_t row : rows) {
      // A row that cannot be reached counts one error, and its files are skipped.
      if (!doc.irADocumento(row)) {
        ++out.errores;
        continue;
      }
      for (const fs::path& file : doc.ArchivosPAC()) {
        const fs::path target = folder / file.filename();
        try {
          if (!readFileBytes(file, bytes)) throw core::Error("No se pudo leer " + file.string());
          if (fs::exists(target)) {
            // An identical file already in the folder counts as exported and is not rewritten.
            if (sameBytes(target, bytes)) {
              ++out.archivos;
              continue;
            }
            // Without a reemplazar callback the user is asked; a refusal keeps the existing file
            // and counts it in conservados.
            const bool replace = reemplazar ? reemplazar(target)
                                            : foundation::askSystemQuestion(
                                                  "El archivo " + target.filename().string() +
                                                      " ya existe en la carpeta con otro contenido." + kCrLf +
                                                      "¿ Desea reemplazarlo ?",
                                                  false, "Exportar XML");
            if (!replace) {
              ++out.conservados;
              continue;
            }
          }
          copyInto(target, bytes);
          ++out.archivos;
        } catch (const std::exception&) {
          ++out.errores;
        }
      }
    }
  }
  // E.g. 5 files copied and 1 failure give "Se Exportaron 5 Archivos ... 1 Errores"; the
  // kept-files line appears only when conservados is above zero.
  std::string text = "Se Exportaron " + std::to_string(out.archivos) + " Archivos a la carpeta " + kCrLf +
                     folder.string() + "." + kCrLf + kCrLf + std::to_string(out.errores) +
                     " Errores en Archivos XML.";
  if (out.conservados > 0)
    text +=
        std::string(kCrLf) + std::to_string(out.conservados) + " Archivos ya existían y no se reemplazaron.";
  out.aviso = informa("Exportar XML", text);
  return out;
}

}  // namespace noravik::cfdi_services
