/*
 * Prepares the installation's settings before anything else opens: where the installation folder
 * is, how folder settings written with drive-style backslashes become absolute paths here, the
 * screen scale, and the defaults every setting starts with. INITSYSTEM drives the order. Defaults
 * go into the shared APPDATA settings first. The main INI is checked by settingsFileFault and then
 * loaded over them. Each folder member is resolved against the installation folder, and
 * makeFolders checks the whole tree before creating anything, so a bad setting stops the start
 * with nothing made.
 */
#include "shell/startup_defaults.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "foundation/files/atomic.h"
#include "foundation/files/environment.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::shell {

namespace fs = std::filesystem;
using core::Decimal;
using core::Value;
using foundation::APPDATA;
using foundation::ZSETAPPDATA;

// Arguments are scanned in order and the first "--carpeta" wins; a bare "--carpeta" as the last
// argument has no value and is passed over.
fs::path installationFolder(const std::vector<std::string>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--carpeta" && i + 1 < arguments.size()) return fs::absolute(arguments[i + 1]);
    // 10 is the length of "--carpeta=", so "--carpeta=/srv/nv" gives "/srv/nv".
    if (a.starts_with("--carpeta=")) return fs::absolute(a.substr(10));
  }
  // A relative or empty XDG_DATA_HOME is ignored and the HOME fallback is used.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && fs::path(data).is_absolute())
    return fs::path(data) / "noravik";
  const char* home = std::getenv("HOME");
  // Without HOME the tree lands under ".", which is relative to the working directory.
  return fs::path(home && *home ? home : ".") / ".local" / "share" / "noravik";
}

std::string resolveSettingFolder(std::string_view setting, std::string_view text, const fs::path& base) {
  std::string s(foundation::trimBlanks(text));
  auto refuse = [&](const std::string& why) {
    throw core::Error("La carpeta \"" + s + "\" de la configuración " + std::string(setting) + " " + why,
                      "Carpetas del Sistema", {std::string(setting)});
  };
  // Both refusals test the trimmed text before backslashes are converted, so "\\servidor\datos" is
  // still recognised as a share.
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':')
    refuse("lleva una letra de unidad; indique una carpeta de este equipo");
  // "\\servidor\datos" names a Windows share: here it would be a folder at the root of this disk.
  if (s.size() >= 2 && (s[0] == '\\' || s[0] == '/') && (s[1] == '\\' || s[1] == '/'))
    refuse(
        "es una carpeta de red de Windows; monte la carpeta compartida en este equipo e indique la carpeta "
        "donde quedó montada");
  for (char& c : s)
    if (c == '\\') c = '/';
  // Example: "Empresa\Datos" with base /opt/nv becomes /opt/nv/Empresa/Datos/; an absolute
  // "/srv/empresa" ignores the base.
  fs::path p(s);
  if (!p.is_absolute()) p = base / p;
  // lexically_normal folds "." and "..", so "..\Datos" from /opt/nv/ gives /opt/Datos/ without
  // touching the disk.
  std::string out = p.lexically_normal().string();
  // Callers append file names directly, so a separator is always added; empty text resolves to the
  // base folder itself.
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

std::optional<double> configuredScale(const fs::path& folder) {
  const foundation::TIni ini(foundation::findFileIgnoringCase(folder / kMainIni));
  const std::string escala(foundation::trimBlanks(ini.entry("DESKTOP", "Escala").value_or("")));
  if (!escala.empty()) {
    const Decimal percent = Decimal::parsePrefix(escala);
    // Bounds are inclusive: "125" gives 1.25, while "40" or "500" is logged and falls through to
    // the Escalar check.
    if (percent >= Decimal(50) && percent <= Decimal(400)) return percent.toDouble() / 100;
    foundation::LOGDEBUG("[DESKTOP] Escala=" + escala +
                         " no es un porcentaje de 50 a 400; se usa la escala automática.");
  }
  const std::string escalar(foundation::trimBlanks(ini.entry("DESKTOP", "Escalar").value_or("")));
  // Only ".F." (any letter case) forces 1.0; any other or missing Escalar leaves the automatic
  // scale.
  if (core::asciiUpper(escalar) == ".F.") return 1.0;
  return std::nullopt;
}

double screenScale(int width, int height) {
  if (width <= 0 || height <= 0) return 1.0;
  // Example: 1920 x 1080 gives min(1.875, 1.40625) = 1.40625, keeping the 1024 x 768 layout inside
  // both sides.
  return std::min(width / 1024.0, height / 768.0);
}

const std::vector<std::string>& folderMembers() {
  static const std::vector<std::string> members = {
      "DIR_Datos", "DIR_Imagenes", "DIR_Importados", "DIR_Usuarios", "DIR_Formatos", "DIR_SAT",  "DIR_Temp",
      "DIR_XML",   "DIR_CBB",      "DIR_Drivers",    "DIR_PDF",      "DIR_FichaTec", "DIR_Admon"};
  return members;
}

// Values keep backslashes as the settings files write them; resolveSettingFolder converts them. An
// unknown member gives empty text, which resolves to the installation folder itself.
std::string defaultFolder(std::string_view member) {
  static const std::pair<const char*, const char*> folders[] = {
      {"DIR_Datos", "Datos\\"},       {"DIR_Imagenes", "Imagenes\\"}, {"DIR_Importados", "Importados\\"},
      {"DIR_Usuarios", "Usuarios\\"}, {"DIR_Formatos", "Formatos\\"}, {"DIR_SAT", "SAT\\"},
      {"DIR_Temp", "Temp\\"},         {"DIR_XML", "XML\\"},           {"DIR_CBB", "CBB\\"},
      {"DIR_Drivers", "Drivers\\"},   {"DIR_PDF", "PDF\\"},           {"DIR_FichaTec", "PDF\\FichaTec\\"},
      {"DIR_Admon", "Admon\\"}};
  for (const auto& [name, value] : folders)
    if (member == name) return value;
  return {};
}

namespace {

void setDefault(std::string_view name, Value value) {
  // Never overwrites, so a value loaded earlier or set by the caller survives.
  if (!APPDATA().has(name)) ZSETAPPDATA(name, std::move(value));
}

Decimal dec(const char* text) {
  return Decimal::fromText(text);
}

void settingDefaults() {
  for (const std::string& member : folderMembers()) setDefault(member, defaultFolder(member));

  // The counter customer key is padded to the configured digit count: 5 gives "00001"; 1 or fewer
  // gives "1".
  const int clientDigits = foundation::appdataNumber("nClienteDigs", 5).toInt();
  std::string counterCustomer = "1";
  if (clientDigits > 1) counterCustomer.insert(0, static_cast<size_t>(clientDigits - 1), '0');

  const std::pair<const char*, Value> settings[] = {
      {"Desktop_Image", ""},
      {"Desktop_Position", "Centrar"},
      {"EMPRESA_Nombre", "EMPRESA INVALIDA"},
      {"CONFIG_Terminal", false},
      {"CONFIG_SerieFactura", "A"},
      {"CONFIG_Salir", false},
      {"CONFIG_Eliminar", true},
      {"CONFIG_Cambios", false},
      {"CONFIG_DatosMostrador", false},
      {"CONFIG_ClaveMostrador", counterCustomer},
      {"CONFIG_MultiAlmacenes", false},
      {"CONFIG_Decimales", 3},
      {"CONFIG_PrecioDecimales", 2},
      {"CONFIG_TasaIVA", dec("0.16")},
      {"CONFIG_TasaIEPS", dec("0.0")},
      {"CONFIG_TasaISH", dec("0.03")},
      {"CONFIG_TasaCNIC", dec("0.05")},
      {"CONFIG_TasaCongreso", dec("0.005")},
      {"CONFIG_TasaPuntos", dec("0.05")},
      {"CONFIG_Dolar", dec("0.0")},
      {"CONFIG_CotDesglosarKits", false},
      {"CONFIG_FechaSesionPC", false},
      {"CONFIG_TipoCaja", 1},
      {"SAT_Certificado", ""},
      {"SAT_Llave", ""},
      {"SAT_Clave", ""},
      {"REPORTES_TextoColor", "NEGRO"},
      {"REPORTES_LineaColor", "NEGRO"},
      {"Sellos_Cancelado", "Cancelado.gif"},
      {"Sellos_LogoEmpresa", ""},
      {"Fuentes_StdNombre", "MS Sans Serif"},
      {"Fuentes_StdAlto", 10},
      {"Fuentes_StdAncho", 10},
      {"Fuentes_BldNombre", "Georgia"},
      {"Fuentes_BldAlto", 11},
      {"Fuentes_TituloNombre", "Arial"},
      {"Fuentes_TituloAlto", 12},
      {"Fuentes_PartNombre", "Lucida Sans Unicode"},
      {"Fuentes_PartAlto", 10},
      {"Fuentes_PartAncho", 10},
      {"CFD_NotaCreditos", false},
      // The version the SAT accepts: a new company, with no "SAT.VQ" yet, issues CFDI 4.0.
      {"CFD_VersionXML", "CFDV4.0"},
      {"Partidas_Cotizacion", 0},
      {"Partidas_NotaVenta", 0},
      {"Partidas_Factura", 0},
      {"Partidas_NotaCredito", 0},
      {"Partidas_Compra", 0},
      {"Partidas_MovInventario", 0},
      {"Partidas_OrdenCompra", 0},
      {"CONFIG_CxC_Forzar", false},
  };
  for (const auto& [name, value] : settings) setDefault(name, value);
  // These three are set unconditionally, but still before the INI is loaded, so the INI can change
  // them.
  ZSETAPPDATA("DEFAULT_TEXTO", "Minusculas");
  ZSETAPPDATA("LPT_Conteos", "Default;Sí;1;Si");
  ZSETAPPDATA("FORMS_Conteos", "Conteos.z");
}

// A colour setting given by name ("NEGRO") becomes its colour number; a number stays.
void colourSetting(std::string_view name) {
  // A missing setting reads as an empty Value, which is not text and is left alone.
  const Value v = APPDATA().get(name, Value());
  if (v.isText()) ZSETAPPDATA(name, foundation::ZCOLOR(v.asText()));
}

}  // namespace

std::string settingsFileFault(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file is no fault here.
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string head = "El archivo de configuración " + file.string() + " está dañado: ";
  const std::string tail = "\r\nCorríjalo o restáurelo de un respaldo; no se leyó ninguna configuración.";
  size_t number = 0;
  bool inSection = false;
  // Lines break at CR or LF, and a CRLF pair counts as one break, so the reported line number
  // matches an editor's.
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line(bytes.data() + start, end - start);
    ++number;
    start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    const bool binary = std::any_of(line.begin(), line.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      // Tabs are allowed; every other control character and DEL marks the file as binary. The
      // check runs on the untrimmed line.
      return (u < 0x20 && u != '\t') || u == 0x7f;
    });
    const std::string_view text = foundation::trimBlanks(line);
    if (binary)
      return head + "la línea " + std::to_string(number) + " tiene caracteres que no son texto." + tail;
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    const bool section = text.front() == '[';  // as the reader takes it: "[DIR] ; datos" is [DIR]
    const size_t eq = text.find('=');
    // An entry before any section, or one with a blank key such as "=x", is a fault.
    const bool entry =
        inSection && eq != std::string_view::npos && !foundation::trimBlanks(text.substr(0, eq)).empty();
    // Once a section has been seen, every later line counts as inside one.
    if (section) inSection = true;
    if (section || entry) continue;
    // Long lines are shown cut to 40 characters with "..." added.
    const std::string shown(text.substr(0, 40));
    return head + "la línea " + std::to_string(number) + " (\"" + shown + (text.size() > 40 ? "..." : "") +
           "\") no es una sección [NOMBRE] ni una entrada Clave=Valor de una sección." + tail;
  }
  return {};
}

namespace {

// Both paths end in a separator before the prefix test, so /opt/nv2/ is not inside /opt/nv/. The
// test is lexical; links are not followed.
bool inside(const fs::path& dir, const fs::path& root) {
  const std::string d = (dir / "").lexically_normal().string();
  const std::string r = (root / "").lexically_normal().string();
  return d.compare(0, r.size(), r) == 0;
}

// Checks every folder member before any is made, then makes the missing ones inside `root`.
void makeFolders(const fs::path& root) {
  std::vector<std::string> lines;
  std::vector<fs::path> toMake;
  for (const std::string& member : folderMembers()) {
    if (member == "DIR_CBB" || member == "DIR_Admon") continue;  // made by the parts that use them
    const fs::path dir = APPDATA().get(member).asText();
    const std::string name =
        (member == "DIR_Datos" ? "la carpeta de datos " : "la carpeta ") + dir.string() + " (" + member + ")";
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    // Not-found and not-a-directory (a file in the path) count as missing; other errors, such as
    // denied access, are reported as unreachable.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      lines.push_back("No se puede llegar a " + name + ": " + ec.message() + ".");
    } else if (fs::exists(status)) {
      if (!fs::is_directory(status))
        lines.push_back("La ruta " + dir.string() + " (" + member + ") no es una carpeta.");
    } else if (!inside(dir, root)) {
      lines.push_back("No se encontró " + name + ".");
    } else if (member != "DIR_Datos") {
      toMake.push_back(dir);
    }
  }
  // Every fault is gathered before the first folder is made, so one message lists them all.
  if (!lines.empty()) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    throw core::Error(text + "Verifique que la unidad de red esté conectada y la configuración [DIR] de " +
                          APPDATA().get("cFileIni").asText() + "; no se creó ninguna carpeta.",
                      "Carpetas del Sistema");
  }
  for (const fs::path& dir : toMake) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The is_directory check catches a path that exists but is not a folder. A failure here leaves
    // folders made earlier in the loop.
    if (ec || !fs::is_directory(dir))
      throw core::Error("No se pudo crear la carpeta " + dir.string() + ": " + ec.message(),
                        "Carpetas del Sistema", {dir.string()});
  }
}

}  // namespace

void INITSYSTEM(const fs::path& folder, std::string_view cFileIni) {
  // Resolving the folder against itself normalises it and adds the trailing separator.
  ZSETAPPDATA("Dir_Sistema", resolveSettingFolder("Dir_Sistema", folder.string(), folder));
  // Defaults come before the INI so its entries override them.
  settingDefaults();
  const fs::path ini = foundation::findFileIgnoringCase(folder / std::string(cFileIni));
  ZSETAPPDATA("cFileIni", ini.string());
  if (const std::string fault = settingsFileFault(ini); !fault.empty())
    throw core::Error(fault, "Configuración", {ini.string()});
  // Loading happens only after the fault check, so a damaged file contributes nothing.
  foundation::DATAFROMINI(ini);

  for (const std::string& member : folderMembers()) {
    const Value v = APPDATA().get(member, Value());
    // A folder member that is not text resolves as empty text, i.e. the installation folder.
    const std::string text = v.isText() ? v.asText() : std::string();
    ZSETAPPDATA(member, resolveSettingFolder(member, text, folder));
  }
  // DIR_XSLT is always XSLT under the resolved DIR_SAT, whatever the INI says.
  ZSETAPPDATA("DIR_XSLT", resolveSettingFolder("DIR_XSLT", "XSLT", APPDATA().get("DIR_SAT").asText()));
  // Set after the INI, so an INI value is kept.
  setDefault("CONFIG_TipoCosteo", 3);
  // Runs after the INI so colour names from it are also turned into numbers.
  colourSetting("REPORTES_TextoColor");
  colourSetting("REPORTES_LineaColor");

  // Runs only once every member is absolute.
  makeFolders(folder);
  // A company without the SAT's catalogs or stylesheets gets the ones the program carries.
  for (const std::string& error : data::installShippedSatFiles().errors) foundation::LOGDEBUG(error);
  // Runs after the shipped SAT files are installed, so a new company's catalogs are already
  // present.
  data::CATSATINIT();
}

}  // namespace noravik::shell
