#include "data/installer.h"

#include <system_error>

#include "data/index_catalogue.h"
#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/dbf/errors.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Instalación de Datos";

void say(const InstallOptions& options, const std::string& line) {
  if (options.log) options.log(line);
}

InstallResult refused(const InstallOptions& options, std::string message) {
  say(options, "\r\n" + message);
  InstallResult r;
  r.message = std::move(message);
  return r;
}

}  // namespace

void markFolderAsNew(const fs::path& folder) {
  const std::string text =
      "Carpeta creada para una empresa nueva el " + core::Timestamp::now().date().toString() + ".\r\n";
  try {
    core::replaceFileDurably(folder / kNewFolderMarker, text);
  } catch (const core::Error& e) {
    throw dbf::DbfError(
        "No se pudo marcar la carpeta de datos como nueva: " + folder.string() + " (" + e.description() + ")",
        "Instalación de Datos", {folder.string()});
  }
}

bool folderMarkedAsNew(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kNewFolderMarker, ec);
}

InstallResult installData(const fs::path& folder, const StructureFile& structure,
                          const InstallOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return refused(options, "No existe la carpeta de datos: " + folder.string());

  if (options.unattended) {
    // A folder without tables and without the mark may be a network folder that is not mounted:
    // creating a company there would hide the real data once it comes back.
    if (folderHasTables(folder))
      return refused(options, "La carpeta de datos ya contiene tablas: " + folder.string() +
                                  "\r\nLa instalación automática sólo se hace en una carpeta nueva.");
    if (!folderMarkedAsNew(folder))
      return refused(
          options, "La carpeta de datos no contiene tablas y no está marcada como nueva: " + folder.string() +
                       "\r\nVerifique la conexión a la unidad de red antes de instalar datos.");
    if (!options.confirm ||
        !options.confirm("La carpeta de datos " + folder.string() +
                             " no contiene tablas.\r\n¿ Desea crear las tablas de una empresa nueva ?",
                         kTitle))
      return refused(options, "Instalación cancelada.");
  } else if (options.confirm &&
             !options.confirm(
                 "Este Proceso puede Eliminar Toda su información Actual.\r\nHaga un Respaldo antes "
                 "de Proceder",
                 kTitle)) {
    return refused(options, "Instalación cancelada.");
  }

  InstallResult result;
  for (const TableDef& def : structure.tables) {
    say(options, "\r\nCreando: " + def.name + ".");
    createTable(folder, def, true);
    say(options, "ok.");
    if (!def.initialRows.empty()) say(options, "\r\nAnexando Información....");
    result.tables.push_back(def.name);
  }

  say(options, "\r\nCreando Indices.... ");
  if (options.reindex) {
    for (const zIndex& index : CARGAINDICES(true)) {
      const auto table = findTableFile(folder, index.cDBF);
      if (index.tags.empty() || !table) continue;
      say(options, "\r\nCreando Indices.... " + index.cDescrip + ".");
      options.reindex(*table, index.cDBF);
    }
    result.indexed = true;
  }

  fs::remove(folder / kNewFolderMarker, ec);
  try {
    core::syncFolder(folder);
  } catch (const core::Error&) {
    // The marker only asks for this installation again; a marker back after a power cut is harmless.
  }
  say(options, "\r\nInstalación Finalizada");
  result.installed = true;
  return result;
}

}  // namespace noravik::data
