/*
 * Creates company folders with their settings files and data tables, keeps the list of companies
 * in the installation folder, and switches the running program from one company to another.
 * CREAEMPRESA checks the folder name, builds the folders and writes only the settings files that
 * are absent. It installs the tables when the data folder is new or still marked new, and it can
 * offer a first supervisor. Companies::SelectEmpresa calls load, which releases the old company,
 * resets the settings except programSettings, runs the startup sequence and moves the user. If the
 * new folder fails to load, SelectEmpresa loads the previous one again.
 */
#include "shell/companies.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/installer.h"
#include "data/reindex_service.h"
#include "data/structure_file.h"
#include "data/structure_tables.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/secret_store.h"
#include "shell/startup_defaults.h"
#include "shell/user_session.h"

namespace noravik::shell {

namespace fs = std::filesystem;
using core::Value;
using foundation::APPDATA;
using foundation::ZSETAPPDATA;

namespace {

CompanyFilesHook& companyFilesHook() {
  // A function-local static that stays empty until setCompanyFilesHook gives it a function.
  static CompanyFilesHook hook;
  return hook;
}

constexpr size_t kFolderNameMax = 8;

std::string folderText(const fs::path& folder) {
  std::string text = folder.lexically_normal().string();
  // The result always ends in '/', so callers append folder names directly: "/x/EMP" gives
  // "/x/EMP/".
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string trimmed(const Value& v) {
  // Values that are not text, nil included, give an empty string.
  return v.isText() ? foundation::trimmed(v.asText()) : std::string();
}

// Writes a settings file made for a new company, only when it is not there yet.
bool writeWhenAbsent(const fs::path& file, const std::string& utf8) {
  std::error_code ec;
  // The existence check ignores case, so "ABC.INI" counts as present for "abc.ini"; an error while
  // checking counts as absent.
  if (fs::exists(foundation::findFileIgnoringCase(file), ec)) return false;
  // The text is stored in the Windows-1252 code page, replacing the file as a whole.
  core::replaceFileDurably(file, core::utf8ToCp1252(utf8, file.filename().string()));
  return true;
}

std::string mainIniText(const fs::path& root) {
  std::string text = "[EMPRESA]\r\n";
  for (const char* key :
       {"Nombre", "eCorreo", "RegimenFiscal", "URL", "Telefonos", "Logo", "RazonSocial", "RegistroPatronal"})
    text += std::string(key) + "=\r\n";
  const std::string base = folderText(root);
  // Sistema is the company root itself; every other entry is a subfolder with a trailing slash,
  // for example Datos=/x/EMP/Datos/.
  text += "[DIR]\r\nSistema=" + base + "\r\n";
  for (const char* folder :
       {"Datos", "Imagenes", "Importados", "SAT", "XML", "CBB", "PDF", "Formatos", "Drivers"})
    text += std::string(folder) + "=" + base + folder + "/\r\n";
  return text;
}

// Mail servers and accounts are left empty: the user enters his own (no sample public server).
std::string mailIniText() {
  // The "\\r\\n" sequences are written as literal backslash text inside the one-line value, not as
  // line breaks in the file.
  const std::string cfdMessage =
      "Estimado Cliente. \\r\\nLe estamos enviando por este medio la factura electrónica que nos solicitó y "
      "al "
      "mismo tiempo nos reiteramos a sus órdenes para cualquier aclaración al respecto. \\r\\nAgradeciendo "
      "su "
      "preferencia esperamos haberle servido como usted se merece.\\r\\nSe anexa Archivo XML y "
      "representación "
      "impresa en formato PDF. \\r\\n\\r\\n Enviado Automáticamente desde el Sistema Morvane";
  std::string text = "; BLAT.Ini\r\n; Configuración:\r\n";
  text +=
      "[GRAL]\r\nServidor=\r\nUsuario=\r\nCorreo=\r\nClave=\r\nSSL=.T.\r\nPuerto=465\r\nAutenticado=.T.\r\n"
      "Asunto=\r\nMensaje=\r\nTipoEnvio=Normal\r\nEnviarLogo=No\r\n";
  text +=
      "[Cotizaciones]\r\nServidor=\r\nUsuario=\r\nCorreo=\r\nSSL=.F.\r\nClave=\r\nPuerto=587\r\n"
      "Autenticado=.T.\r\nAsunto=Cotización\r\nMensaje=Se anexa cotización solicitada.\r\n";
  text +=
      "[CFD]\r\nServidor=\r\nUsuario=\r\nCorreo=\r\nSSL=.t.\r\nClave=\r\nPuerto=465\r\nAutenticado=.T.\r\n"
      "Asunto=Factura CFDi de Compra\r\nMensaje=" +
      cfdMessage + "\r\n";
  return text;
}

void writeSatSettings(const fs::path& file, const fs::path& root) {
  const std::string text =
      "[SAT]\r\nCertificado=\r\nLlave=\r\nClave=\r\nDias=15\r\n[CFD]\r\n[ProFACT]\r\nDirCFDi=" +
      folderText(root) + "XML/CFDi/\r\n";
  // An existing file is left untouched, its CFD section included.
  if (!writeWhenAbsent(file, text)) return;
  // The new company starts with the CFDI choices of the running one.
  std::vector<std::pair<std::string, Value>> cfd;
  for (const char* key :
       {"Tipo", "PAC", "VersionXML", "CrearXML", "CancelaCFD", "NotasCredito", "FoliosSAT", "FoliosPAC",
        "Test", "Reintentar", "Reintentos", "NombreCFD", "NombrePDF", "CBB", "PDF", "OrganizaCFD"}) {
    Value v = foundation::appdataGet<Value>(std::string("CFD_") + key, Value(std::string()));
    // A nil value becomes empty text so that the key is still written.
    if (v.isNil()) v = std::string();
    cfd.emplace_back(key, v);
  }
  cfd.emplace_back("AlertaTimbres", Value(core::Decimal(10)));
  foundation::TIni(file).set("CFD", cfd);
}

data::StructureFile companyStructure(const fs::path& drivers, const std::string& structure) {
  const fs::path file = foundation::findFileIgnoringCase(drivers / data::kStructureFileName);
  std::error_code ec;
  // An existing structure file in Drivers is preferred over the one passed in.
  if (!fs::exists(file, ec)) core::replaceFileDurably(file, structure);
  data::StructureFile parsed = data::readStructureFile(file, data::keyWidthsOf(APPDATA()));
  // The company list lives in the installation folder, not among a company's tables.
  std::erase_if(parsed.tables, [](const data::TableDef& t) {
    return core::asciiUpper(t.name) == core::asciiUpper(kCompaniesTable);
  });
  return parsed;
}

}  // namespace

const std::vector<std::string>& companyFolders() {
  static const std::vector<std::string> folders = {"Datos",    "Imagenes", "Importados", "Usuarios",
                                                   "Formatos", "SAT",      "Temp",       "XML",
                                                   "CBB",      "Drivers",  "PDF"};
  return folders;
}

std::string companyFolderError(std::string_view name) {
  // Allowed names have 1 to 8 ASCII letters, digits, "_" or "-"; an empty result means the name is
  // acceptable.
  const bool plain =
      !name.empty() && name.size() <= kFolderNameMax && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
      });
  if (plain) return {};
  return "La carpeta \"" + std::string(name) +
         "\" no es válida: debe tener de 1 a 8 letras, dígitos, \"_\" o \"-\", sin espacios.";
}

std::shared_ptr<data::TDBFDataSet> openCompanies(const fs::path& installation, const std::string& structure) {
  // The table is created from the structure text only when its file is missing.
  if (!data::findTableFile(installation, kCompaniesTable)) {
    const data::StructureFile parsed = data::parseStructure(structure, data::keyWidthsOf(APPDATA()));
    const data::TableDef* def = parsed.table(kCompaniesTable);
    if (!def) throw core::Error("El archivo de estructuras no define la tabla Empresas.", "Empresas");
    data::createTable(installation, *def, false);
  }
  auto source = std::make_shared<data::TDataSource>(installation, data::DataSourceRole::System);
  auto companies = data::TDBFDataSet::make(source, kCompaniesTable);
  companies->lShared = true;
  companies->Create(true);
  companies->GoTop();
  // An empty list is seeded with the running company's name and folder; its CARPETA field is left
  // unset.
  if (companies->Eof()) {
    // The running company is the first of the list.
    if (!companies->AddNew())
      throw core::Error("No se pudo agregar la empresa actual a la lista.", "Empresas");
    companies->FieldPut("EMPRESA", foundation::appdataGet<std::string>("EMPRESA_Nombre", ""));
    companies->FieldPut("UBICACION", folderText(installation));
    if (!companies->Update())
      throw core::Error("No se pudo agregar la empresa actual a la lista.", "Empresas");
    companies->GoTop();
  }
  return companies;
}

std::vector<CompanyRow> readCompanies(data::TDBFDataSet& companies) {
  std::vector<CompanyRow> rows;
  // keep restores the data set's position after the scan.
  data::ScopedDataSetState keep(companies);
  for (companies.GoTop(); !companies.Eof(); companies.Skip())
    rows.push_back({trimmed(companies.FieldGet("EMPRESA")), trimmed(companies.FieldGet("CARPETA")),
                    trimmed(companies.FieldGet("UBICACION"))});
  return rows;
}

CreateCompanyResult CREAEMPRESA(const fs::path& cDir, const std::string& cDirEmpresa,
                                const CreateCompanyOptions& options) {
  CreateCompanyResult result;
  // Blanks are trimmed before checking, so " EMP " is accepted as "EMP".
  const std::string name(foundation::trimBlanks(cDirEmpresa));
  if (std::string error = companyFolderError(name); !error.empty()) {
    result.message = error;
    return result;
  }
  const fs::path root =
      (cDir.empty() ? fs::path(foundation::appdataGet<std::string>("Dir_Sistema", ".")) : cDir) / name;
  result.root = root;
  auto say = [&](const std::string& line) {
    if (options.log) options.log(line);
  };
  try {
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const std::string& folder : companyFolders()) {
      // After the first failure the remaining folders are skipped, and the single check below
      // reports it.
      if (!ec) fs::create_directories(root / folder, ec);
    }
    if (ec)
      throw core::Error("No se pudo crear la carpeta de la empresa " + root.string() + ": " + ec.message(),
                        "Empresas");
    const std::string iniName =
        fs::path(foundation::appdataGet<std::string>("cFileIni", kMainIni)).filename().string();
    writeWhenAbsent(root / (iniName.empty() ? std::string(kMainIni) : iniName), mainIniText(root));
    writeWhenAbsent(root / "BLAT.ini", mailIniText());
    writeSatSettings(root / "SAT" / "SAT.VQ", root);
    if (companyFilesHook())
      for (const std::string& e : companyFilesHook()(root)) say(e);

    const fs::path dataFolder = root / "Datos";
    bool installedNow = false;
    // A data folder still marked as new holds what an interrupted creation left: it is installed again.
    if (!data::folderHasTables(dataFolder) || data::folderMarkedAsNew(dataFolder)) {
      installedNow = true;
      const data::StructureFile structure = companyStructure(root / "Drivers", options.structure);
      // The folder is marked before installing, so a creation interrupted during installation
      // finds the mark and installs again.
      data::markFolderAsNew(dataFolder);
      data::InstallOptions install;
      install.unattended = true;
      // Every confirmation the installer asks for is answered yes.
      install.confirm = [](const std::string&, const std::string&) { return true; };
      install.reindex = data::reindexHook();
      install.log = [&](const std::string& line) {
        if (!line.empty()) say(foundation::trimmed(line));
      };
      const data::InstallResult installed = data::installData(dataFolder, structure, install);
      // On an installation failure the folders and settings files already written stay in place,
      // and ok stays false.
      if (!installed.installed) {
        result.message = installed.message;
        return result;
      }
    }

    if (options.firstSupervisor) {
      UserFiles files;
      if (options.userFiles) {
        files = options.userFiles(root / "Usuarios", root / "Temp");
      } else {
        files.usersFolder = root / "Usuarios";
        files.tempFolder = root / "Temp";
        files.markFolders = {dataFolder, root / "SAT"};
        files.secrets = std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile());
      }
      // Its first supervisor is offered from here, where it was installed, while it has had no users.
      try {
        // A failure to note the new company is only logged; creation goes on.
        if (installedNow && !files.hadUsers()) files.noteNewCompany();
      } catch (const core::Error& e) {
        foundation::LOGDEBUG("No se pudo anotar la empresa nueva junto a la llave: " + e.description());
      }
      UserSession session(files);
      if (session.hasNoUsers()) {
        const std::string error = options.firstSupervisor(session);
        // The company still counts as created; the message tells that the supervisor is still
        // missing.
        if (!error.empty()) {
          result.message = "La empresa se creó sin supervisor: " + error +
                           "\r\nEl supervisor se creará al ingresar a la empresa.";
          foundation::LOGDEBUG(result.message);
        }
      }
    }
  } catch (const std::exception& e) {
    // Any standard exception from the steps above becomes the message, with ok false and root
    // still set.
    result.message = "No se pudo crear la empresa en " + root.string() + ":\r\n" + e.what();
    return result;
  }
  result.ok = true;
  return result;
}

const std::vector<std::string>& programSettings() {
  // These settings survive the reset in load, so they belong to the program rather than to a
  // company.
  static const std::vector<std::string> names = {
      "RDD",        "cApplication", "cAppRegister",         "cVersion",        "cAppExeName",
      "lPDFButton", "lMailButton",  "CONFIG_MultiEmpresas", "dFechadeTrabajo", "dFechaReloj",
  };
  return names;
}

Companies::Companies(CompanyContext context) : context_(std::move(context)) {}

Companies::~Companies() = default;

std::string Companies::SelectEmpresa(const fs::path& folder) {
  std::error_code ec;
  // An empty returned string means the switch succeeded.
  if (!fs::is_directory(folder, ec))
    return "No existe la carpeta de la empresa: " + folder.string() + "\r\nVerifique y Reintente.";
  // A refusal to release the windows stops the switch before anything is closed.
  if (context_.releaseWindows && !context_.releaseWindows())
    return "Cierre las ventanas abiertas antes de cambiar de empresa.";
  const fs::path previous = current_;
  const std::string user =
      context_.session && context_.session->current() ? context_.session->current()->cName : std::string();
  std::string error = load(folder, user);
  if (error.empty()) {
    current_ = folder;
  } else if (!previous.empty()) {
    // On failure the previous company is loaded again and current_ is left unchanged; with no
    // previous company nothing is loaded.
    if (const std::string back = load(previous, user); !back.empty())
      error += "\r\nTampoco se pudo volver a la empresa anterior: " + back;
  }
  // switched is called whether the switch worked or not.
  if (context_.switched) context_.switched();
  return error;
}

std::string Companies::load(const fs::path& folder, const std::string& user) {
  // The old company lets go of everything first: no table, data source or presence of it stays.
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
  sequence_.reset();
  if (context_.session) context_.session->logOut();

  // The old temporary folder is read before the settings are reset, so the debug log can be moved
  // below.
  const fs::path oldTemp = foundation::localPath(foundation::appdataGet<std::string>("DIR_Temp", ""));
  std::vector<std::pair<std::string, Value>> kept;
  for (const std::string& name : programSettings())
    if (APPDATA().has(name)) kept.emplace_back(name, APPDATA().get(name));
  foundation::resetAppData();
  for (auto& [name, value] : kept) ZSETAPPDATA(name, std::move(value));
  try {
    INITSYSTEM(folder);
  } catch (const core::Error& e) {
    // Each failure path clears lConected.
    ZSETAPPDATA("lConected", false);
    return e.description();
  }
  ZSETAPPDATA("cDir_Empresa", folderText(folder));
  // The debug log kept in the company's temporary folder moves with the company.
  if (const fs::path log = foundation::ZFILELOGDEBUG();
      !oldTemp.empty() && (log.parent_path() / "").lexically_normal() == (oldTemp / "").lexically_normal())
    foundation::ZFILELOGDEBUG(foundation::localPath(foundation::appdataGet<std::string>("DIR_Temp", "")) /
                              log.filename());

  auto sequence = std::make_unique<StartupSequence>(folder, context_.hooks);
  // sequence_ was reset at the start, so a company under maintenance leaves no sequence behind.
  if (sequence->processRunning()) {
    ZSETAPPDATA("lConected", false);
    return "La empresa " + folder.string() + " está en un proceso de mantenimiento.";
  }
  sequence->openTables();
  sequence->readIdentity();
  VALIDAEMPRESA(context_.hooks.stop);
  EmpresaConfig(context_.checks);
  // sequence_ is kept only after every step succeeds; exceptions from those steps are not caught
  // here.
  sequence_ = std::move(sequence);

  if (context_.session && !user.empty()) {
    // The same user is moved into the new company; when that fails, the logIn callback may still
    // let someone log in.
    const UserCheck check = context_.session->moveTo(context_.userFiles(), user);
    if (check.ok) {
      UsuarioConfig(user);
    } else if (!context_.logIn || !context_.logIn(*context_.session)) {
      ZSETAPPDATA("lConected", false);
      return check.message + "\r\nNo se ingresó a la empresa.";
    }
  }
  return {};
}

void setCompanyFilesHook(CompanyFilesHook hook) {
  companyFilesHook() = std::move(hook);
}

}  // namespace noravik::shell
