/*
 * Downloads the SAT catalogs, their schema and list, and XSLT stylesheets from the distribution
 * server over FTP, installing each file only after it proves to be what the maker published. Each
 * download run clears failures_ and cancelled_, connects, and fetches the signed list into
 * signed_. It then fetches files to temporary names beside their targets and checks them against
 * signed_ (or, for stylesheets, the shipped manifest), reading catalogs and compiling stylesheets
 * in a scratch folder, and only then commits them over the installed file. Problems of a download
 * go through fail into failures_, so a run keeps going past a bad file and the old file stays;
 * forSelected walks the window's rows, reporting progress and honouring cancel, and readList
 * builds those rows from the installed catalogos.txt or, without one, from the program's own list.
 */
#include "data/catsat_download.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "data/catsat_shipped.h"
#include "data/catsat_store.h"
#include "foundation/logs/debug.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/core/temporary_file.h"
#include "platform/crypto/crypto.h"
#include "platform/net/ftp_client.h"
#include "platform/xslt/stylesheet.h"

namespace noravik::data {

// Text in the manifest format parseStylesheetManifest reads, one digest and file name per line.
extern const char* const kShippedStylesheetManifest;

namespace {

// Whole file as bytes; a file that cannot be opened gives empty text.
std::string readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Size of a regular file, or -1 when the path is missing or is not a regular file (a folder, for
// one); callers read >= 0 as "exists" and <= 0 as "missing or empty".
long long sizeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

// A private scratch folder removed at the end.
class ScratchFolder {
 public:
  // Takes the unique name of a fresh temporary file, deletes the file and makes a folder of that
  // name, so each scratch folder has a path of its own.
  ScratchFolder() {
    std::filesystem::path file = core::createTemporaryFile("catsat-verify");
    std::filesystem::remove(file);
    path_ = file;
    std::filesystem::create_directory(path_);
  }
  // Removes the folder and everything in it; errors are ignored so destruction never throws.
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A catalog checks when it imports, with its schema, into a scratch table with the columns the schema
// declares for it.
void verifyCatalog(const std::filesystem::path& temp, const std::string& file,
                   const std::filesystem::path& schema) {
  // The catalog is copied under its real name so the store finds it as `file`, and the schema as
  // "schema.ini" beside it; with no schema on disk schemaBytes stays empty, no columns are
  // declared and only store.verify decides.
  ScratchFolder scratch;
  std::filesystem::copy_file(temp, scratch.path() / file);
  std::string schemaBytes;
  if (sizeOf(schema) >= 0) {
    std::filesystem::copy_file(schema, scratch.path() / "schema.ini");
    schemaBytes = readBytes(schema);
  }
  // The cache lives in the scratch folder too, so the check touches nothing installed.
  CatalogStore store(scratch.path(), scratch.path() / "cache.sqlite");
  store.verify(file);
  // When the schema declares columns for this file the imported table must have exactly that many:
  // 5 declared and 4 read throws CatalogError, which the caller records as a failure for the file.
  auto declared = formatFor(parseSchemaIni(schemaBytes), file).columns;
  if (!declared.empty() && store.columns(file).size() != declared.size())
    throw CatalogError(file + ": las columnas no son las que declara schema.ini", "Verificar");
}

}  // namespace

// Each kept line is a 64-digit hex SHA-256 digest, a blank and a file name; blank lines, '#'
// comments and lines whose first blank is anywhere else are skipped. Name and digest are both
// lowered so lookups ignore letter case, and a repeated name keeps its last digest.
StylesheetManifest parseStylesheetManifest(const std::string& text) {
  StylesheetManifest m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto blank = line.find(' ');
    if (blank != 64) continue;
    std::string name = line.substr(blank);
    // Drops the blanks and a '*' marker before the name; with the trailing '\r' and blanks cut
    // below, "<digest> *cfdi.xslt\r" gives the key "cfdi.xslt".
    name.erase(0, name.find_first_not_of(" *"));
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
    m[core::asciiLower(name)] = core::asciiLower(line.substr(0, 64));
  }
  return m;
}

// The manifest downloadStylesheets compares a downloaded stylesheet's digest against before it
// looks at the signed list.
StylesheetManifest shippedStylesheetManifest() {
  return parseStylesheetManifest(kShippedStylesheetManifest);
}

// Accepts a plain name (as net::isPlainFileName judges) with no "..", no ':' and the extension of
// its kind, ignoring case; something must precede the extension, so "catPais.TXT" passes as a
// catalog while ".txt" and "catPais.xslt" do not.
bool acceptableCatalogFileName(const std::string& name, bool stylesheet) {
  if (!net::isPlainFileName(name) || name.find("..") != std::string::npos ||
      name.find(':') != std::string::npos)
    return false;
  std::string lower = core::asciiLower(name);
  const char* ext = stylesheet ? ".xslt" : ".txt";
  return lower.size() > std::strlen(ext) && lower.ends_with(ext);
}

// Appends each failure not yet in `said`. Lines starting with kSinServidor count as one: once any
// such line is there, later ones are dropped even when their error text differs.
void addFailuresOnce(std::vector<std::string>& said, const std::vector<std::string>& failures) {
  for (const std::string& line : failures) {
    const bool sinServidor = line.starts_with(kSinServidor);
    const bool known = std::any_of(said.begin(), said.end(), [&](const std::string& s) {
      return s == line || (sinServidor && s.starts_with(kSinServidor));
    });
    if (!known) said.push_back(line);
  }
}

CatalogDownloadService::CatalogDownloadService(const foundation::DistributionServer& server,
                                               CatalogFolders folders, StylesheetManifest manifest,
                                               std::string makerKeyPem)
    : ftp_(server),
      folders_(std::move(folders)),
      manifest_(std::move(manifest)),
      makerKey_(std::move(makerKeyPem)) {}

// Closes the connection a run may have left open.
CatalogDownloadService::~CatalogDownloadService() {
  ftp_.Disconnect();
}

// The flag stops forSelected before its next row; the FTP client is also asked to cancel the
// transfer under way.
void CatalogDownloadService::cancel() {
  cancelled_ = true;
  ftp_.otolvFTP().Cancel();
}

// Every problem of a download lands here: kept in failures_ for the caller and written to the
// debug log.
void CatalogDownloadService::fail(const std::string& what) {
  failures_.push_back(what);
  foundation::LOGDEBUG("Error " + what);
}

// A connection still open is reused; a failure is recorded behind kSinServidor, the prefix
// addFailuresOnce collapses.
bool CatalogDownloadService::connect() {
  if (ftp_.otolvFTP().lConnected) return true;
  if (ftp_.Connect()) return true;
  fail(std::string(kSinServidor) + ": " + ftp_.otolvFTP().cLastError);
  return false;
}

// Clears signed_ first, so when the list cannot be had or fails its signature, fromMaker accepts
// no file in this run. The list and its ".sig" are read from a scratch folder, checked against
// makerKey_, and kept only when they parse.
bool CatalogDownloadService::fetchSignedList() {
  signed_.clear();
  ScratchFolder scratch;
  const std::string list = kSignedList;
  const std::filesystem::path text = scratch.path() / "lista", signature = scratch.path() / "firma";
  // The signature is fetched only when the list itself arrived.
  if (!fetch(list, text) || !fetch(list + ".sig", signature)) {
    fail("El servidor no trae la lista firmada por el fabricante (" + list +
         "); sin ella no se instala ningún archivo que el programa no conozca.");
    return false;
  }
  const std::string bytes = readBytes(text);
  if (!foundation::signedByMaker(bytes, readBytes(signature), makerKey_)) {
    fail("La firma de la lista de catálogos (" + list +
         ") no es la del fabricante; sin ella no se instala ningún archivo que el programa no conozca.");
    return false;
  }
  try {
    // On a core::Error the assignment never happens and signed_ stays empty from the clear above.
    signed_ = foundation::readSignedFiles(bytes, true);
  } catch (const core::Error& e) {
    fail(list + ": " + e.description());
    return false;
  }
  return true;
}

// A file is the maker's when signed_ holds its remote path (letter case ignored) and the
// downloaded bytes match that entry. With `note`, the failure names the last path part (the whole
// name when there is no '/', as npos + 1 is 0) and says whether the file was unlisted or differed.
bool CatalogDownloadService::fromMaker(const std::string& remote, const std::filesystem::path& temp,
                                       bool note) {
  auto it = signed_.find(core::asciiLower(remote));
  if (it != signed_.end() && foundation::fileMatches(temp, it->second)) return true;
  if (note)
    fail(remote.substr(remote.rfind('/') + 1) +
         (it == signed_.end()
              ? ": no está en la lista firmada por el fabricante; se conserva el archivo anterior."
              : ": no es el archivo que publicó el fabricante (no coincide con su lista firmada); "
                "se conserva el archivo anterior."));
  return false;
}

bool CatalogDownloadService::fetch(const std::string& remote, const std::filesystem::path& temp) {
  // The transfer writes a private file and renames it to `temp` only once the whole file (the size
  // the server gave) has arrived.
  std::error_code ec;
  // A temp left by an earlier run is removed first, so a failed transfer never leaves old bytes to
  // be checked and installed.
  std::filesystem::remove(temp, ec);
  if (!ftp_.download({remote}, {temp.string()})) {
    fail(remote + ": " + ftp_.otolvFTP().cLastError);
    return false;
  }
  // A missing file (-1) and an empty one (0) both fail.
  if (sizeOf(temp) <= 0) {
    fail(remote + ": el archivo llegó vacío");
    return false;
  }
  return true;
}

// Any exception becomes a failure named after the target, so one file that cannot be placed does
// not end the run.
bool CatalogDownloadService::place(const std::filesystem::path& temp, const std::filesystem::path& target) {
  try {
    core::commitReplacement(temp, target);
    return true;
  } catch (const std::exception& e) {
    fail(target.filename().string() + ": " + e.what());
    return false;
  }
}

// Refreshes schema.ini and catalogos.txt in the drivers folder: both are fetched to ".qvd" names
// there and checked against the signed list, the schema is parsed, and the list must read in a
// scratch folder before either is placed; a list that fails leaves the new schema unplaced too.
bool CatalogDownloadService::downloadList() {
  failures_.clear();
  cancelled_ = false;
  if (!connect()) return false;
  if (!fetchSignedList()) {
    ftp_.Disconnect();
    return false;
  }
  std::filesystem::create_directories(folders_.drivers);
  bool ok = true;
  auto schemaTemp = folders_.drivers / "schema.qvd";
  auto listTemp = folders_.drivers / "catalogos.qvd";
  // The maker check runs only on a schema that arrived.
  bool schemaOk = fetch(std::string(kListFolder) + "schema.ini", schemaTemp) &&
                  fromMaker(std::string(kListFolder) + "schema.ini", schemaTemp);
  if (schemaOk) {
    try {
      parseSchemaIni(readBytes(schemaTemp));
    } catch (const std::exception& e) {
      fail(std::string("schema.ini: ") + e.what());
      schemaOk = false;
    }
  }
  if (fetch(std::string(kListFolder) + "catalogos.txt", listTemp) &&
      fromMaker(std::string(kListFolder) + "catalogos.txt", listTemp)) {
    try {
      // The list must read with the schema it comes with (or the one on disk).
      ScratchFolder scratch;
      std::filesystem::copy_file(listTemp, scratch.path() / "catalogos.txt");
      // When the new schema failed, the list is read with the installed schema.ini, if there is
      // one.
      auto schema = schemaOk ? schemaTemp : folders_.drivers / "schema.ini";
      if (sizeOf(schema) >= 0) std::filesystem::copy_file(schema, scratch.path() / "schema.ini");
      CatalogStore store(scratch.path(), scratch.path() / "cache.sqlite");
      // Each of the three columns the rows are built from must be readable; a throw goes to the
      // catch below before anything is placed.
      for (const char* c : {"tipo", "descripcion", "archivo"}) store.column("catalogos.txt", c);
      // place comes first in each `&&` so it runs even after an earlier failure.
      if (schemaOk) ok = place(schemaTemp, folders_.drivers / "schema.ini") && ok;
      ok = place(listTemp, folders_.drivers / "catalogos.txt") && ok;
    } catch (const std::exception& e) {
      fail(std::string("catalogos.txt: ") + e.what());
      ok = false;
    }
  } else {
    ok = false;
  }
  ftp_.Disconnect();
  // A failed schema fails the run even when the list was placed, read with the installed schema.
  return ok && schemaOk;
}

namespace {

// The catalogs the program reads, with what they hold: those it ships and, last, those only the
// distribution server has.
const std::vector<std::pair<const char*, const char*>>& knownCatalogs() {
  // Pairs of file name and the description shown for it; this order is the order of the rows.
  static const std::vector<std::pair<const char*, const char*>> list = {
      {"catRegimenFiscal.txt", "Regímenes fiscales"},
      {"catUsoCFDi.txt", "Usos del CFDI"},
      {"catFormaPago.txt", "Formas de pago"},
      {"catMetodoPago.txt", "Métodos de pago"},
      {"catMoneda.txt", "Monedas"},
      {"catImpuestos.txt", "Impuestos"},
      {"catTasaoCuota.txt", "Tasas o cuotas"},
      {"catObjetoImpuesto.txt", "Objetos de impuesto"},
      {"catTipoComprobante.txt", "Tipos de comprobante"},
      {"catTipoRelacion.txt", "Tipos de relación"},
      {"catPeriodicidad.txt", "Periodicidades"},
      {"catMeses.txt", "Meses"},
      {"catUniMedida.txt", "Unidades de medida"},
      {"catPais.txt", "Países"},
      {"catEstados.txt", "Estados"},
      {"catMunicipio.txt", "Municipios"},
      {"catLocalidad.txt", "Localidades"},
      {"catClavePedimento.txt", "Comercio exterior: claves de pedimento"},
      {"catFraccionArancelaria.txt", "Comercio exterior: fracciones arancelarias"},
      {"catInCoTerm.txt", "Comercio exterior: Incoterms"},
      {"catMotivoTraslado.txt", "Comercio exterior: motivos de traslado"},
      {"catTipoOperacion.txt", "Comercio exterior: tipos de operación"},
      {"catUnidadAduana.txt", "Comercio exterior: unidades de aduana"},
      {"catClaveTransporte.txt", "Carta Porte: claves de transporte"},
      {"catConfigAutoTransporte.txt", "Carta Porte: configuraciones de autotransporte"},
      {"catSubTipoRemolque.txt", "Carta Porte: subtipos de remolque"},
      {"catTipoPermisoSCT.txt", "Carta Porte: tipos de permiso SCT"},
      {"catFiguraTransporte.txt", "Carta Porte: figuras de transporte"},
      {"catParteTransporte.txt", "Carta Porte: partes del transporte"},
      {"catClaveUnidadPeso.txt", "Carta Porte: unidades de peso"},
      {"catTipoEmbalaje.txt", "Carta Porte: tipos de embalaje"},
      {"catClaveMatPeligroso.txt", "Carta Porte: materiales peligrosos"},
      {"catEstaciones.txt", "Carta Porte: estaciones"},
      {"catTipoEstacion.txt", "Carta Porte: tipos de estación"},
      {"catUbicacionesPoloISTMO.txt", "Carta Porte: polos del Istmo"},
      {"catClaveProdServicio.txt", "Productos y servicios"},
      {"catClaveProdServicioCP.txt", "Carta Porte: bienes transportados"},
      {"catCodigoPostal.txt", "Códigos postales"},
      {"catColonias.txt", "Colonias"},
      {"catBanco.txt", "Bancos"}};
  return list;
}

// Rows for when no catalogos.txt is installed: each known catalog in table order, then shipped
// catalog files the table lacks (matched ignoring case, schema.ini left out) described by the name
// without its extension, so "catNuevo.txt" shows as "catNuevo"; then one row per shipped
// stylesheet. No row starts selected.
void programList(std::vector<CatalogListRow>& catalogs, std::vector<CatalogListRow>& stylesheets) {
  std::vector<std::string> shipped = shippedCatalogFiles();
  for (const auto& [file, what] : knownCatalogs()) {
    catalogs.push_back({false, what, file, {}});
    const std::string lower = core::asciiLower(file);
    std::erase_if(shipped, [&lower](const std::string& s) { return core::asciiLower(s) == lower; });
  }
  // A shipped catalog the table above does not name yet still shows, by its name.
  for (const std::string& file : shipped)
    if (file != "schema.ini") catalogs.push_back({false, file.substr(0, file.rfind('.')), file, {}});
  for (const std::string& file : shippedStylesheetFiles())
    stylesheets.push_back({false, "Hoja de transformación " + file.substr(0, file.rfind('.')), file, {}});
}

}  // namespace

// Rows are rebuilt from nothing, then each gets its state from satFileState on the folder its kind
// installs into.
void CatalogDownloadService::readList(std::vector<CatalogListRow>& catalogs,
                                      std::vector<CatalogListRow>& stylesheets) const {
  catalogs.clear();
  stylesheets.clear();
  readRows(catalogs, stylesheets);
  for (auto& r : catalogs) r.state = satFileState(folders_.catalogs, r.file, false);
  for (auto& r : stylesheets) r.state = satFileState(folders_.xslt, r.file, true);
}

// With catalogos.txt installed the rows come from it: tipo starting "E" (any case) makes a
// stylesheet, "C" a catalog, anything else is skipped. Names acceptableCatalogFileName refuses are
// logged and left out. An exception is only logged, so rows read before it stay and the program's
// list is not used instead.
void CatalogDownloadService::readRows(std::vector<CatalogListRow>& catalogs,
                                      std::vector<CatalogListRow>& stylesheets) const {
  try {
    CatalogStore& store = *catalogStoreFor(folders_.drivers);
    if (!store.exists("catalogos.txt")) return programList(catalogs, stylesheets);
    auto rows = store.select("catalogos.txt", {"tipo", "descripcion", "archivo"}, {});
    for (const auto& r : rows.rows) {
      // A value that is not text is taken as its display text.
      std::string tipo = core::asciiUpper(r[0].isText() ? r[0].asText() : r[0].toDisplay());
      std::string desc = r[1].isText() ? r[1].asText() : r[1].toDisplay();
      std::string file = r[2].isText() ? r[2].asText() : r[2].toDisplay();
      while (!file.empty() && file.back() == ' ') file.pop_back();
      bool stylesheet = tipo.starts_with("E");
      if (!tipo.starts_with("C") && !stylesheet) continue;
      if (!acceptableCatalogFileName(file, stylesheet)) {
        foundation::LOGDEBUG("Error catalogos.txt: nombre de archivo rechazado: " + file);
        continue;
      }
      (stylesheet ? stylesheets : catalogs).push_back({false, desc, file, {}});
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + e.what());
  }
}

// Returns how many files were placed, schema.ini included. Without a connection or the signed list
// nothing is fetched, and progress answering false at step 0 stops the run before any file.
int CatalogDownloadService::downloadCatalogs(std::vector<CatalogListRow>& rows, const Progress& progress) {
  failures_.clear();
  cancelled_ = false;
  int placed = 0;
  std::filesystem::create_directories(folders_.catalogs);
  if (!connect()) return 0;
  if (!fetchSignedList()) {
    ftp_.Disconnect();
    return 0;
  }
  if (progress && !progress(0, "Configuración de Catálogos.")) return 0;
  auto schemaTemp = folders_.catalogs / "schema.ini.zu";
  auto schema = folders_.catalogs / "schema.ini";
  // The schema is placed before the catalogs so verifyCatalog checks each one against the schema
  // this run installed; when the new schema fails, the installed one, if any, is used.
  if (fetch(std::string(kCatalogFolder) + "schema.ini", schemaTemp) &&
      fromMaker(std::string(kCatalogFolder) + "schema.ini", schemaTemp)) {
    try {
      parseSchemaIni(readBytes(schemaTemp));
      if (place(schemaTemp, schema)) ++placed;
    } catch (const std::exception& e) {
      fail(std::string("schema.ini: ") + e.what());
    }
  }
  // Placed rows are unselected, so running again asks only for those that failed.
  forSelected(rows, progress, false, [&](size_t i) {
    const std::string& file = rows[i].file;
    auto temp = folders_.catalogs / (file + ".zu");
    if (!fetch(std::string(kCatalogFolder) + file, temp) ||
        !fromMaker(std::string(kCatalogFolder) + file, temp))
      return;
    try {
      verifyCatalog(temp, file, schema);
    } catch (const std::exception& e) {
      fail(file + ": " + e.what());
      return;
    }
    if (place(temp, folders_.catalogs / file)) {
      rows[i].selected = false;
      ++placed;
    }
  });
  ftp_.Disconnect();
  // The shipped catalogs this run did not replace keep the format they were written in.
  for (const std::string& e : keepShippedCatalogSections(folders_.catalogs).errors) fail(e);
  // Counts placements only; failures_ tells what went wrong.
  return placed;
}

// Installs the selected stylesheets in three passes: fetch and check each one, copy the installed
// stylesheets and the arrivals into one scratch folder, then compile each arrival there and place
// those that compile. Returns how many were placed.
int CatalogDownloadService::downloadStylesheets(std::vector<CatalogListRow>& rows, const Progress& progress) {
  failures_.clear();
  cancelled_ = false;
  std::filesystem::create_directories(folders_.xslt);
  if (!connect()) return 0;
  // Without the signed list only the SAT's stylesheets the program knows can be installed.
  fetchSignedList();
  if (progress && !progress(0, "Esquemas.")) return 0;
  // Every file arrives and has its digest checked first; then each is compiled beside the others (its
  // includes may come in the same run) and only then put in place.
  std::vector<size_t> arrived;
  forSelected(rows, progress, true, [&](size_t i) {
    const std::string& file = rows[i].file;
    auto temp = folders_.xslt / (file + ".zu");
    const std::string remote = std::string(kStylesheetFolder) + file;
    if (!fetch(remote, temp)) return;
    auto it = manifest_.find(core::asciiLower(file));
    // A stylesheet passes when its SHA-256 equals the shipped manifest's digest for its name or,
    // failing that, matches the signed list; fromMaker stays quiet so one message covers both.
    const bool shipped =
        it != manifest_.end() && it->second == crypto::fileDigestHex(crypto::Digest::Sha256, temp);
    if (!shipped && !fromMaker(remote, temp, false)) {
      fail(file +
           ": la hoja de estilo no es una de las publicadas por el SAT ni está en la lista firmada por el "
           "fabricante; se conserva la anterior.");
      return;
    }
    arrived.push_back(i);
  });
  ftp_.Disconnect();
  int placed = 0;
  // Nothing arrived: no scratch folder and no compiling.
  if (arrived.empty()) return 0;
  ScratchFolder scratch;
  std::error_code ec;
  for (const auto& de : std::filesystem::directory_iterator(folders_.xslt, ec))
    if (de.is_regular_file() && core::asciiLower(de.path().extension().string()) == ".xslt")
      std::filesystem::copy_file(de.path(), scratch.path() / de.path().filename());
  // Arrivals overwrite the installed copies, so an arrived a.xslt that includes b.xslt compiles
  // against the arrived b.xslt when b came in this run, else against the installed one.
  for (size_t i : arrived)
    std::filesystem::copy_file(folders_.xslt / (rows[i].file + ".zu"), scratch.path() / rows[i].file,
                               std::filesystem::copy_options::overwrite_existing);
  for (size_t i : arrived) {
    const std::string& file = rows[i].file;
    try {
      // The scratch folder is where includes are looked for; a stylesheet that does not compile is
      // recorded and skipped while the others still go in place.
      xslt::Stylesheet::compile(scratch.path() / file, {scratch.path(), {}});
    } catch (const std::exception& e) {
      fail(file + ": " + e.what());
      continue;
    }
    // Placed from the checked ".zu" temp, not from the scratch copy.
    if (place(folders_.xslt / (file + ".zu"), folders_.xslt / file)) {
      rows[i].selected = false;
      ++placed;
    }
  }
  return placed;
}

// Runs `each` on the selected rows in order, stopping once cancel() was called or progress answers
// false. progress gets i + 1 and the description for every row, selected or not, so it counts rows
// rather than downloads. Rows whose names acceptableCatalogFileName refuses for this kind are
// recorded as failures and skipped.
void CatalogDownloadService::forSelected(const std::vector<CatalogListRow>& rows, const Progress& progress,
                                         bool stylesheets, const std::function<void(size_t)>& each) {
  for (size_t i = 0; i < rows.size() && !cancelled_; ++i) {
    if (progress && !progress(static_cast<int>(i + 1), rows[i].description)) break;
    if (!rows[i].selected) continue;
    if (!acceptableCatalogFileName(rows[i].file, stylesheets)) {
      fail(rows[i].file + ": nombre de archivo rechazado");
      continue;
    }
    each(i);
  }
}

}  // namespace noravik::data
