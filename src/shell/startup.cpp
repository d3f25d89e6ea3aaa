/*
 * Brings a company's installation up at start and keeps its tables open for the windows. prepare()
 * decides whether the folder is new, asks through the hooks, loads the settings and, for a data
 * folder marked as new, installs the tables from the structure file. processRunning() refuses the
 * start while a process flag is found in the system or data folder. openTables() opens each table
 * of CARGADBFS() into a map keyed by upper-case member name and into the settings' list of open
 * tables, offering repair on failure; readIdentity() then copies the company's data from Params
 * into the settings. The free functions check the data folder, load company and user settings, and
 * validate the company before invoicing; every message goes out through the hooks.
 */
#include "shell/startup.h"

#include <unistd.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/datasource_process_flag.h"
#include "data/index_catalogue.h"
#include "data/installer.h"
#include "data/normaliser.h"
#include "data/reindex_service.h"
#include "data/structure_file.h"
#include "data/structure_tables.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "shell/company_join.h"
#include "shell/startup_defaults.h"
#include "shell/user_file.h"

namespace noravik::shell {

namespace fs = std::filesystem;
using foundation::APPDATA;
using foundation::ZSETAPPDATA;

namespace {

// This is the title of the boxes shown through hooks_.stop; the identity mismatch box uses its own
// title.
constexpr const char* kTitle = "Noravik";

// Keys of tables_ are upper-cased ASCII, so lookups ignore case: table("params") and
// table("Params") both find "PARAMS".
std::string memberKey(std::string_view member) {
  return core::asciiUpper(member);
}

// False when the table's file is there and this user may not read and write it.
bool writable(const fs::path& folder, const std::string& table) {
  // A missing file counts as writable, so a table not yet there goes on to repair. Only an
  // existing file that this user cannot both read and write is refused.
  const fs::path file = foundation::findFileIgnoringCase(folder / (table + ".dbf"));
  return ::access(file.c_str(), F_OK) != 0 || ::access(file.c_str(), R_OK | W_OK) == 0;
}

}  // namespace

// Each entry pairs a table's file name with the member name it is looked up by, and the list's
// order is the order of opening and of the progress bar. The single entry marked true is optional:
// failing to open it is passed over with no log, repair or message.
const std::vector<CompanyTable>& CARGADBFS() {
  static const std::vector<CompanyTable> tables = {
      {"Params", "Params"},
      {"Almacens", "Almacenes"},
      {"Concepto", "Conceptos"},
      {"Clientes", "Clientes"},
      {"CliexMes", "CliexMes"},
      {"Mostrado", "Mostrador"},
      {"Alumnos", "Alumnos"},
      {"CuenxCob", "CuenxCob"},
      {"CxCDocs", "CxCDocumentos"},
      {"Vendedor", "Vendedores"},
      {"CFDDocs", "CFDDocumentos"},
      {"CFDLeynd", "CFDLeyendas"},
      {"CFDINE", "CFDINE"},
      {"CFDRtLoc", "CFDRetLocales"},
      {"CFDMail", "CFDxCorreos"},
      {"Facturas", "Facturas"},
      {"FactPar", "FacPartidas"},
      {"FacPagos", "FacturaPagos"},
      {"CFDPagos", "CFDPagos"},
      {"CFDPgRel", "CFDPagoRelacionados"},
      {"CFDPRImp", "CFDPagoRelsImpuestos"},
      {"NotaCred", "NotasCredito"},
      {"NCredPar", "NCredPartidas"},
      {"CajaPago", "CajaReg"},
      {"CompXTda", "ComprasxTienda", true},
      {"ImpDoctos", "ImpuestosxDoctos"},
      {"ImpParts", "ImpPartDoctos"},
      {"MultOpcs", "MultiOpciones"},
      {"Direccns", "Direcciones"},
  };
  return tables;
}

StartupSequence::StartupSequence(fs::path installation, StartupHooks hooks)
    : installation_(std::move(installation)), hooks_(std::move(hooks)) {}

// Uses the DIR_Datos setting when it is set, else "Datos/" under the installation. It is read on
// every call, so it follows settings that prepare() loads later.
fs::path StartupSequence::dataFolder() const {
  return fs::path(foundation::appdataGet<std::string>("DIR_Datos", (installation_ / "Datos/").string()));
}

StartupSequence::Prepared StartupSequence::prepare(const std::string& structure) {
  // Each refusal shows its reason once through hooks_.stop, titled kTitle, before prepare()
  // returns Refused.
  auto stop = [this](const std::string& text) {
    if (hooks_.stop) hooks_.stop(text, kTitle);
  };
  std::error_code ec;
  // A folder that does not exist yet, or one made empty for the program, is a new installation.
  bool firstRun = !fs::exists(installation_, ec) ||
                  (fs::is_directory(installation_, ec) && fs::is_empty(installation_, ec));
  // With a firstRun hook the user chooses. Without one, a plain confirm is asked instead, and a
  // missing confirm hook counts as declining.
  if (firstRun && hooks_.firstRun) {
    const FirstRun choice = hooks_.firstRun(installation_);
    if (choice == FirstRun::Cancel) return Prepared::Declined;
    // Joined: the installation's settings name the company's folders; it starts as any installation.
    if (choice == FirstRun::Joined) firstRun = false;
  } else if (firstRun &&
             (!hooks_.confirm ||
              !hooks_.confirm("¿Crear una empresa nueva en " + installation_.string() + "?", kTitle))) {
    return Prepared::Declined;
  }
  if (firstRun) {
    // Only a new installation creates its folder; an existing path that is not a folder is refused
    // rather than replaced.
    fs::create_directories(installation_, ec);
    if (ec) {
      stop("No se pudo crear la carpeta " + installation_.string() + ": " + ec.message());
      return Prepared::Refused;
    }
  } else if (!fs::is_directory(installation_, ec)) {
    stop("La carpeta del sistema " + installation_.string() + " no es una carpeta.");
    return Prepared::Refused;
  }

  try {
    // Any core::Error raised while setting up the system ends the start, showing its description.
    INITSYSTEM(installation_);
  } catch (const core::Error& e) {
    stop(e.description());
    return Prepared::Refused;
  }
  // The installation's list of companies: its suffix selects per-company parameter files.
  foundation::DATAFROMINI(foundation::findFileIgnoringCase(installation_ / "Quarnel.Ini"));
  // The suffix comes from a number or from trimmed text; any other value, or blank text, leaves
  // MultiEmpresa untouched.
  const core::Value company = APPDATA().get("EMPRESA_MultiEmpresa", core::Value());
  const std::string suffix = company.isNumber() ? company.asNumber().toString()
                             : company.isText() ? foundation::trimmed(company.asText())
                                                : std::string();
  if (!suffix.empty()) ZSETAPPDATA("MultiEmpresa", suffix);

  const fs::path data = dataFolder();
  if (firstRun) {
    // An error from creating the folder is not handled here; dataFolderFault() below reports a
    // folder that still cannot be used.
    fs::create_directories(data, ec);
    try {
      // The folder is marked before any table is written, so an install cut short is seen as new
      // again on the next start and runs again.
      data::markFolderAsNew(data);
    } catch (const core::Error& e) {
      stop(e.description());
      return Prepared::Refused;
    }
    // The first supervisor is offered from this workstation only, which noted it before installing, so
    // an install cut short and run again still offers it. A data folder that someone else emptied and
    // marked as new is installed again elsewhere, but offers no supervisor there.
    try {
      UserFiles::fromSettings().noteNewCompany();
    } catch (const core::Error& e) {
      foundation::LOGDEBUG("No se pudo anotar la empresa nueva junto a la llave: " + e.description());
    }
  }
  // A folder that is unreachable, not a folder, unreadable or read-only stops the start with its
  // specific reason before any table is touched.
  if (const std::string fault = dataFolderFault(data); !fault.empty()) {
    stop(fault);
    return Prepared::Refused;
  }
  // Tables in a folder still marked as new are an install that was interrupted: it runs again.
  if (data::folderHasTables(data) && !data::folderMarkedAsNew(data)) return Prepared::Ready;
  if (!data::folderMarkedAsNew(data)) {
    stop("La carpeta de datos " + data.string() +
         " existe pero no contiene tablas.\r\nVerifique que la unidad de red esté conectada.");
    return Prepared::Refused;
  }

  try {
    const data::StructureFile parsed =
        data::readStructureFile(structureFile(structure), data::keyWidthsOf(APPDATA()));
    data::InstallOptions options;
    options.unattended = true;
    // The user agreed to a new company already, or the folder was made for one.
    options.confirm = [](const std::string&, const std::string&) { return true; };
    options.reindex = data::reindexHook();
    // Installer log lines become trimmed status lines, and empty lines are dropped.
    options.log = [this](const std::string& line) {
      if (hooks_.status && !line.empty()) hooks_.status(foundation::trimmed(line));
    };
    // A result that is not installed carries its own message. Exceptions from reading the
    // structure file or from installing are wrapped with a heading instead.
    const data::InstallResult result = data::installData(data, parsed, options);
    if (!result.installed) {
      stop(result.message);
      return Prepared::Refused;
    }
  } catch (const core::Error& e) {
    stop("No se pudieron instalar las tablas de la empresa:\r\n" + e.description());
    return Prepared::Refused;
  }
  return Prepared::Installed;
}

// Returns empty when the folder can be used. Otherwise it returns the first problem found, checked
// in this order: missing or unreachable, not a folder, unreadable, not writable.
std::string dataFolderFault(const fs::path& folder) {
  const std::string name = "La carpeta de datos " + folder.string();
  const std::string network = "\r\nVerifique que la unidad de red esté conectada.";
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    // A missing folder or a missing parent (ENOENT, ENOTDIR) is reported as not found, together
    // with where to correct the path. Any other status error is reported as unreachable, with the
    // system's text.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
      return name + " no se puede alcanzar: " + ec.message() + "." + network;
    return "No se encontró la carpeta de datos " + folder.string() + "." + network +
           " Si cambió de lugar, corrija [DIR] Datos de " +
           foundation::appdataGet<std::string>("cFileIni", "") + ".";
  }
  if (!fs::is_directory(status)) return name + " no es una carpeta.";
  // errno is read right after access(). A read failure with any other errno falls through to the
  // write check, which names that error.
  if (::access(folder.c_str(), R_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM))
    return name + " no se puede leer: este usuario no tiene permiso." + network;
  if (::access(folder.c_str(), W_OK) != 0) {
    if (errno == EACCES || errno == EROFS || errno == EPERM)
      return name + " es de sólo lectura para este usuario: no se pueden abrir sus tablas para trabajar." +
             "\r\nPida permiso de escritura en ella, o conecte la unidad de red con permiso de escritura.";
    // Any other write failure reports errno's own text, followed by the network hint.
    return name + " no se puede usar: " + std::error_code(errno, std::generic_category()).message() + "." +
           network;
  }
  return {};
}

// Returns the structure file in the drivers folder, writing it durably from the program's own text
// only when it is absent; a file already there is never overwritten.
fs::path structureFile(const std::string& structure) {
  const fs::path drivers = fs::path(APPDATA().get("DIR_Drivers").asText());
  const fs::path file = foundation::findFileIgnoringCase(drivers / data::kStructureFileName);
  std::error_code ec;
  if (!fs::exists(file, ec)) core::replaceFileDurably(file, structure);
  return file;
}

// Runs the tasks flagged in [UpdateSys] of the program's INI. Each flag is cleared only after its
// task succeeds, so a failed task runs again at the next start. The result is true when
// normalisation or reindexing ran; the catalog download does not count. The first failure skips
// the remaining tasks and is both logged and shown.
bool StartupSequence::runUpdateTasks(const std::string& structure) {
  constexpr const char* kSection = "UpdateSys";
  const fs::path iniFile = foundation::appdataGet<std::string>("cFileIni", "");
  // When no INI file is set, there is nothing to do.
  if (iniFile.empty()) return false;
  foundation::TIni ini(iniFile);
  bool ran = false;
  try {
    if (ini.get(kSection, "Normalize", false).asLogical()) {
      if (hooks_.status) hooks_.status("Finalizando Actualización.... Normalización de Datos");
      data::NormaliseOptions options;
      options.reindex = data::reindexHook();
      const data::StructureFile parsed =
          data::readStructureFile(structureFile(structure), data::keyWidthsOf(APPDATA()));
      data::normaliseAll(dataFolder(), parsed, options);
      ini.set(kSection, "Normalize", false);
      ran = true;
    }
    if (ini.get(kSection, "Reindex", false).asLogical()) {
      if (hooks_.status) hooks_.status("Finalizando Actualización.... Reindexar Datos");
      for (const data::ReindexResult& r : data::reindexAll(dataFolder()))
        if (!r.ok()) throw core::Error(data::reindexErrorMessage(r.message), "Reindexar Datos", {r.table});
      ini.set(kSection, "Reindex", false);
      ran = true;
    }
    // Without a download hook this task is skipped and its flag left set.
    if (hooks_.downloadCatalogs && ini.get(kSection, "catSAT", false).asLogical()) {
      if (hooks_.status) hooks_.status("Finalizando Actualización.... Catálogos del SAT");
      hooks_.downloadCatalogs();
      ini.set(kSection, "catSAT", false);
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Tareas de actualización: ") + e.what());
    if (hooks_.stop)
      hooks_.stop(std::string("No se terminaron las tareas de la actualización:\r\n") + e.what(), kTitle);
  }
  return ran;
}

// Normalises one table to its definition in the structure file, then rebuilds each index entry for
// that file that has tags. It returns the first error text, or empty on success.
std::string StartupSequence::repairTable(const std::string& table, const std::string& structure) {
  try {
    const data::StructureFile parsed =
        data::readStructureFile(structureFile(structure), data::keyWidthsOf(APPDATA()));
    const data::TableDef* def = parsed.table(table);
    if (!def) return "La tabla " + table + " no está en el archivo de estructuras.";
    data::NormaliseOptions options;
    options.reindex = data::reindexHook();
    data::normaliseTable(dataFolder(), *def, options);
    for (const data::zIndex& index : data::CARGAINDICES())
      if (core::asciiUpper(index.cDBF) == core::asciiUpper(table) && !index.tags.empty()) {
        const data::ReindexResult r = data::MKREINDEX(index, dataFolder());
        if (!r.ok()) return data::reindexErrorMessage(r.message);
      }
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool StartupSequence::processRunning() {
  // An update marks the system folder; data maintenance the data folder, where every workstation of
  // the company sees it.
  std::vector<fs::path> folders = {installation_};
  std::error_code ec;
  // The data folder is also checked unless it is the installation folder itself. If equivalent()
  // fails it answers false, so in that case both folders are checked.
  if (const fs::path data = dataFolder(); !data.empty() && !fs::equivalent(data, installation_, ec))
    folders.push_back(data);
  for (const fs::path& folder : folders)
    if (processRunningIn(folder)) return true;
  return false;
}

bool StartupSequence::processRunningIn(const fs::path& folder) {
  data::ZControlFlag flag(folder);
  const data::ProcessFlagInfo info = flag.read();
  // No recorded process means the folder is free.
  if (info.process <= 0) return false;
  const std::string text =
      "Existe un Proceso del Sistema en curso...\r\n" + data::ZControlFlag::describe(info);
  // A stale flag is cleared only when the authorize hook names a supervisor and clearStale()
  // succeeds; in every other case the start stops with the flag's description.
  if (info.stale() && hooks_.authorizeClear) {
    const std::string supervisor =
        hooks_.authorizeClear(text + "\r\nEl proceso ya no existe. Un supervisor puede liberar el sistema.");
    if (!supervisor.empty() && flag.clearStale(supervisor)) return false;
  }
  // The box waits to be read: the desk learns who holds the company and where before it ends.
  if (hooks_.stop) hooks_.stop(text, kTitle);
  return true;
}

void StartupSequence::openTables() {
  if (hooks_.status) hooks_.status("Enlazando Datos...");
  // Each call starts over: both the map and the list of unopened tables are cleared.
  tables_.clear();
  unopened_.clear();
  const auto& list = CARGADBFS();
  // An unusable data folder opens nothing: every required table is listed as unopened, and
  // lConected is set false.
  if (const std::string fault = dataFolderFault(dataFolder()); !fault.empty()) {
    if (hooks_.stop) hooks_.stop(fault, kTitle);
    for (const CompanyTable& entry : list)
      if (!entry.optional) unopened_.push_back(entry.table);
    ZSETAPPDATA("lConected", false);
    return;
  }
  source_ = data::CDX_DATASOURCE(dataFolder());
  const int total = static_cast<int>(list.size());
  int done = 0;
  std::vector<std::string> refused;  // files this user may not write: no repair mends them
  if (hooks_.progress) hooks_.progress(0, total);
  for (const CompanyTable& entry : list) {
    // A table is retried for as long as the repair hook answers true. A false answer, a missing
    // hook or an unwritable file ends the retries, with the table left unopened.
    for (;;) {
      std::string error;
      try {
        auto set = data::TDBFDataSet::make(source_, entry.table);
        // The table is opened shared, and its errors are not shown to the user; they surface as
        // the exception caught below.
        set->lShared = true;
        set->lDisplayErrors = false;
        set->Create(true);
        tables_[memberKey(entry.member)] = set;
        // The table is also registered in the settings' list of open tables, and closeTables()
        // removes it from there.
        APPDATA().openTables.push_back(set);
        break;
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (entry.optional) break;
      foundation::LOGDEBUG("No se pudo abrir " + std::string(entry.table) + ": " + error);
      if (!writable(dataFolder(), entry.table)) {
        refused.push_back(entry.table);
        unopened_.push_back(entry.table);
        break;
      }
      const std::string label = "Error al Enlazar!..." + std::string(entry.table);
      if (hooks_.status) hooks_.status(label);
      if (!hooks_.repairTable || !hooks_.repairTable(entry.table, label)) {
        unopened_.push_back(entry.table);
        break;
      }
    }
    // Progress counts every entry, opened or not, so the bar ends at total.
    if (hooks_.progress) hooks_.progress(++done, total);
  }
  // All permission problems are reported together in one box at the end, for example "Clientes,
  // Facturas".
  if (!refused.empty() && hooks_.stop) {
    std::string names;
    for (const std::string& t : refused) names += (names.empty() ? "" : ", ") + t;
    hooks_.stop("Este usuario no tiene permiso de escritura en estas tablas de la carpeta de datos " +
                    dataFolder().string() + ":\r\n" + names + "\r\nSus ventanas no se abrirán.",
                kTitle);
  }
  if (hooks_.status) hooks_.status("Listo.");
  // lConected is set true even when some tables stayed unopened; unopened_ names those tables.
  ZSETAPPDATA("lConected", true);
}

// Ends each table this sequence opened and removes it from the settings' list of open tables;
// tables opened elsewhere stay on that list.
void StartupSequence::closeTables() {
  auto& open = APPDATA().openTables;
  for (const auto& [member, set] : tables_) {
    set->end();
    open.erase(std::remove(open.begin(), open.end(), set), open.end());
  }
  tables_.clear();
}

std::shared_ptr<data::TDBFDataSet> StartupSequence::table(const std::string& member) const {
  const auto found = tables_.find(memberKey(member));
  return found == tables_.end() ? nullptr : found->second;
}

// Copies the company's data from the first record of Params into the settings, reports values
// stored enciphered, and lists the entries of this workstation's [EMPRESA] section that disagree
// with the company. Without Params, or with an empty Params, nothing changes.
void StartupSequence::readIdentity() {
  const auto params = table("Params");
  if (!params) return;
  params->GoTop();
  if (params->Eof()) return;
  auto text = [&](std::string_view field) -> std::optional<std::string> {
    // A field missing from the table gives nullopt and is skipped; a field that is not text counts
    // as empty.
    if (!params->IsField(field)) return std::nullopt;
    const core::Value v = params->FieldGet(field);
    return v.isText() ? foundation::trimmed(v.asText()) : std::string();
  };
  static const std::pair<const char*, const char*> plain[] = {
      {"EMPRESA_RFC", "RFC"},
      {"EMPRESA_NumExterior", "NOEXTERIOR"},
      {"EMPRESA_NumInterior", "NOINTERIOR"},
      {"EMPRESA_Direccion", "DIRECCION"},
      {"EMPRESA_Colonia", "COLONIA"},
      {"EMPRESA_Localidad", "LOCALIDAD"},
      {"EMPRESA_Ciudad", "CIUDAD"},
      {"EMPRESA_Estado", "ESTADO"},
      {"EMPRESA_Pais", "PAIS"},
      {"EMPRESA_CodigoPostal", "CODPOSTAL"},
      {"EMPRESA_id_Colonia", "ID_COLONIA"},
      {"EMPRESA_id_Localidad", "ID_LOCALID"},
      {"EMPRESA_id_Ciudad", "ID_CIUDAD"},
      {"EMPRESA_id_Estado", "ID_ESTADO"},
      {"EMPRESA_id_Pais", "ID_PAIS"},
  };
  // The company's name, trade name, regime and contact data: what Params holds is the company's; an
  // empty field (a company of an earlier version) leaves the value of this workstation's settings.
  static const std::pair<const char*, const char*> company[] = {
      {"EMPRESA_Nombre", "EMPRESA"},          {"EMPRESA_RazonSocial", "RAZONSOC"},
      {"EMPRESA_RegimenFiscal", "REGFISCAL"}, {"EMPRESA_eCorreo", "ECORREO"},
      {"EMPRESA_URL", "PAGINAWEB"},           {"EMPRESA_Telefonos", "TELEFONOS"},
  };
  const foundation::TIni ini(foundation::appdataGet<std::string>("cFileIni", ""));
  std::vector<std::string> unreadable, differing;
  auto compare = [&](const std::string& member, const std::string& value) {
    // The setting's name without "EMPRESA_" is the INI key, so EMPRESA_RFC is compared with
    // [EMPRESA] RFC.
    const std::string key = member.substr(std::string_view("EMPRESA_").size());
    const std::string local(foundation::trimBlanks(ini.entry("EMPRESA", key).value_or("")));
    // Nothing is compared when either side is empty.
    if (local.empty() || value.empty()) return;
    // A regime is the same whatever its description says.
    const bool same = key == "RegimenFiscal" ? local.substr(0, 3) == value.substr(0, 3) : local == value;
    // For example, "601 General de Ley" and "601" count as the same regime, because only their
    // first three characters are compared.
    if (!same)
      differing.push_back(key + ": en esta estación \"" + local + "\", en la empresa \"" + value + "\"");
  };
  auto take = [&](const char* member, const char* field, bool keepLocalWhenEmpty) {
    std::optional<std::string> value = text(field);
    // Tables that keep the postal code under COD_POSTAL are read through that name instead.
    if (!value && std::string_view(field) == "CODPOSTAL") value = text("COD_POSTAL");
    if (!value) return;
    // A value an older installation stored enciphered is no text: it must be typed again.
    if (storedEnciphered(*value)) {
      unreadable.push_back(field);
      value->clear();
    }
    // Plain fields are set even when empty, overwriting the workstation's value. Company fields
    // keep the local value when the table's is empty.
    if (value->empty() && keepLocalWhenEmpty) return;
    compare(member, *value);
    ZSETAPPDATA(member, *value);
  };
  for (const auto& [member, field] : plain) take(member, field, false);
  for (const auto& [member, field] : company) take(member, field, true);
  // Both boxes are shown only after every value has been taken, so the settings are already
  // updated when the user reads them.
  if (!unreadable.empty() && hooks_.stop) {
    std::string names;
    for (const auto& f : unreadable) names += (names.empty() ? "" : ", ") + f;
    hooks_.stop(
        "Los datos de la empresa (" + names +
            ") están cifrados por una versión anterior y no se pueden leer.\r\nEscríbalos de nuevo en "
            "la página de datos de la empresa.",
        kTitle);
  }
  if (!differing.empty() && hooks_.stop) {
    std::string lines;
    for (const auto& d : differing) lines += "  " + d + "\r\n";
    hooks_.stop("La sección [EMPRESA] de la configuración de esta estación (" + ini.file().string() +
                    ") no coincide con los datos de la empresa:\r\n" + lines +
                    "Los documentos se emiten con los datos de la empresa. Corrija o borre esas entradas de "
                    "la configuración, o grabe los datos correctos en Parámetros, página Empresa.",
                "Datos de la Empresa");
  }
}

// Text equal to "si" in any case, with blanks trimmed, turns it on, and any other text turns it
// off. A value that is not text is read as a logical, defaulting to false.
bool electronicInvoicing() {
  const core::Value on = APPDATA().get("CFD_FacturaElectronica", core::Value());
  return on.isText() ? core::asciiUpper(foundation::trimBlanks(on.asText())) == "SI"
                     : foundation::appdataGet<bool>("CFD_FacturaElectronica", false);
}

// Loads the company settings from SAT.VQ and blat.ini before the certificate and provider-option
// checks run, so those checks see them. Each check is guarded: a failure is logged, not shown, and
// the others still run.
void EmpresaConfig(const CompanyChecks& checks) {
  // The working date is the computer's date on workstations set so, else the one the user chose.
  if (foundation::appdataGet<bool>("CONFIG_FechaSesionPC", false))
    ZSETAPPDATA("bFechadeTrabajo", core::Value::block([](const std::vector<core::Value>&) {
                  return core::Value(core::Date::today());
                }));
  // Makes sure EMPRESA_RazonSocial exists, as empty text, when no source has set it.
  if (!APPDATA().has("EMPRESA_RazonSocial")) ZSETAPPDATA("EMPRESA_RazonSocial", "");
  auto guarded = [](const std::function<void()>& check, const char* what) {
    if (!check) return;
    try {
      check();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string(what) + ": " + e.what());
    }
  };
  guarded(checks.providers, "Lista de proveedores de timbrado");
  const fs::path satFolder = foundation::appdataGet<std::string>("DIR_SAT", "");
  const fs::path sat = foundation::findFileIgnoringCase(satFolder / "SAT.VQ");
  const fs::path mail = foundation::findFileIgnoringCase(
      fs::path(foundation::appdataGet<std::string>("Dir_Sistema", "")) / "blat.ini");
  foundation::DATAFROMINI(sat);
  foundation::DATAFROMINI(mail);
  guarded(checks.certificate, "Revisión del certificado");
  if (electronicInvoicing()) guarded(checks.providerOptions, "Error al Carga de PAC");
  ZSETAPPDATA("lPrecioxCliente", foundation::appdataGet<bool>("CONFIG_PrecioxCliente", true));
  // A company still on CFDV3.3 is moved to CFDV4.0 in its SAT.VQ, and the CFD section is reloaded
  // so the change applies now. On failure this is logged and the old value stays.
  if (foundation::appdataGet<std::string>("CFD_VersionXML", "") == "CFDV3.3") {
    try {
      foundation::TIni(sat).set("CFD", "VersionXML", "CFDV4.0");
      foundation::DATAFROMINI(sat, std::string("CFD"));
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("No se pudo pasar la versión de CFDI a 4.0: ") + e.what());
    }
  }
}

// Loads the user's .cfg file from the users folder; a name that is not a plain file name loads
// nothing. When the users folder has no such file but the system folder does, that file is moved
// into the users folder first.
void UsuarioConfig(const std::string& user) {
  const std::string name(foundation::trimBlanks(user));
  if (!foundation::isPlainFileName(name)) return;
  try {
    const fs::path users = foundation::appdataGet<std::string>("DIR_Usuarios", "");
    const fs::path system = foundation::appdataGet<std::string>("Dir_Sistema", "");
    const fs::path own = foundation::findFileIgnoringCase(users / (name + ".cfg"));
    const fs::path old = foundation::findFileIgnoringCase(system / (name + ".cfg"));
    std::error_code ec;
    if (!fs::exists(own, ec) && !system.empty() && fs::exists(old, ec)) {
      fs::copy_file(old, own);
      fs::remove(old);
    }
    foundation::DATAFROMINI(own);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG("No se pudo cargar la configuración del usuario " + name + ": " + e.what());
  }
}

// Any byte below 0x20 marks a value as enciphered. The unsigned cast keeps UTF-8 bytes, such as
// those of "Ñ" (0x80 and above), from counting.
bool storedEnciphered(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The pattern is three or four letters (Ñ and & included), six digits, then three letters or
// digits. "ABC123456XY9" matches at 12 characters; lower case does not match.
bool rfcWellFormed(const std::string& rfc) {
  static const QRegularExpression pattern(QStringLiteral("^[A-ZÑ&]{3,4}[0-9]{6}[A-Z0-9]{3}$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern.match(QString::fromStdString(rfc)).hasMatch();
}

// Always passes without electronic invoicing. Otherwise it reports only the first failure among an
// empty RFC, a malformed RFC and an empty name, and answers false.
bool VALIDAEMPRESA(const std::function<void(const std::string& text, const std::string& title)>& stop) {
  if (!electronicInvoicing()) return true;
  const std::string rfc = foundation::appdataGet<std::string>("EMPRESA_RFC", "");
  const std::string name = foundation::appdataGet<std::string>("EMPRESA_Nombre", "");
  std::string line;
  if (rfc.empty())
    line = "Dato R.F.C. No debe estar Vacío.";
  else if (!rfcWellFormed(rfc))
    line = "Dato R.F.C. Mal estructurado (XXXX999999XXX).";
  else if (foundation::trimBlanks(name).empty())
    line = "Dato Nombre No debe estar Vacío.";
  if (line.empty()) return true;
  if (stop) stop("Verifíque los datos de su Empresa:\r\n" + line + "\r\n\r\nCorrija y Reintente.", kTitle);
  return false;
}

}  // namespace noravik::shell
