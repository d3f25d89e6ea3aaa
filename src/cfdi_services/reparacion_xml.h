#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cfdi_services/cfdi_source.h"

// Supervisors' repairs of a document's stamped file: attaching a stamped file that belongs to the
// document, rewriting a stored file in UTF-8, and copying the stored files of documents to a folder.
// None of them opens a window: what must be asked comes through the hooks, and the outcome comes back
// with the text to show.
namespace noravik::cfdi_services {

// What a repair has to tell the user.
struct AvisoReparacion {
  enum class Tipo { Informacion, Alto };
  Tipo tipo = Tipo::Informacion;
  std::string titulo;
  std::string texto;
};

struct ResultadoAsignacion {
  enum class Estado {
    Asignado,         // a candidate matched: stamp recorded, file written in its stamp-date folder
    Cancelado,        // the user closed the folder picker
    SinArchivos,      // the folder holds no XML file
    SinCoincidencia,  // no candidate belongs to the document: nothing was changed
    Error,            // the stamp or the file could not be written: nothing was changed
  };
  Estado estado = Estado::Cancelado;
  std::filesystem::path archivo;  // the candidate taken
  std::filesystem::path destino;  // the file written in the stamped folder
  std::filesystem::path reporte;  // the comparison report (written when no candidate matched)
  int examinados = 0;             // candidates read and compared
  std::optional<AvisoReparacion> aviso;
};

struct AsignacionHooks {
  // Picks the folder of recovered files, starting at `root` (DIR_XML); an empty path cancels.
  std::function<std::filesystem::path(const std::filesystem::path& root)> elegirCarpeta;
  // Told the name of each candidate as it is examined.
  std::function<void(const std::string& name)> examinando;
};

// Finds the stamped file of the document (its own file in the stamped folder of its issue date, else
// any XML of a folder the user picks), records the stamp of the first one that belongs to the
// document and writes it, unchanged, in the stamped folder of its stamp date. When none belongs to it
// the document keeps its stamp data.
ResultadoAsignacion ASIGNAXMLACFD(CfdiSource& doc, const AsignacionHooks& hooks);

struct ResultadoCorreccion {
  enum class Estado {
    Corregido,  // rewritten in UTF-8
    YaUtf8,     // already UTF-8: left as it was
    NoExiste,   // no stored file for the document
    NoLegible,  // not well-formed XML once converted: left as it was
    Error,      // the file could not be replaced: left as it was
  };
  Estado estado = Estado::NoExiste;
  std::filesystem::path archivo;
  AvisoReparacion aviso;
};

// Rewrites the document's stored stamped file in UTF-8 when it was written in Windows-1252, each
// character once; the replacement is atomic and a file already in UTF-8 is left byte for byte.
ResultadoCorreccion CORREGIRXML(CfdiSource& doc);

struct ResultadoExportacion {
  int archivos = 0;     // files copied
  int errores = 0;      // files that could not be read or written
  int conservados = 0;  // files already in the folder with other content, kept at the user's word
  AvisoReparacion aviso;
};

// Copies the stored files of the documents at `rows` (record numbers of the header; one row or the
// grid's selection) into `folder`, keeping their names. A file of that name already in the folder with
// other content is replaced only when `reemplazar` says so (none: the question hook is asked). The
// header is put back where it stood.
ResultadoExportacion EXPORTARXMLS(CfdiSource& doc, const std::vector<uint32_t>& rows,
                                  const std::filesystem::path& folder,
                                  const std::function<bool(const std::filesystem::path&)>& reemplazar = {});

}  // namespace noravik::cfdi_services
