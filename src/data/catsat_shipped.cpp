/*
 * Lists and reads the catalog, stylesheet and schema files built into the program's Qt resources,
 * and copies them into a catalog or stylesheet folder. Installing writes each missing file
 * durably; for catalogs it then rewrites "schema.ini" so that every shipped catalog just placed,
 * or still byte-identical to the shipped one, is read by the shipped section, while all other
 * sections are kept. Each copy or failure is gathered in a ShippedSatCopy rather than thrown. The
 * rest reports a file's state, describes three catalogs by a label and key length, and checks keys
 * against them.
 */
#include "data/catsat_shipped.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "data/catsat_readers.h"
#include "data/catsat_store.h"
#include "foundation/files/atomic.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"

// The shipped files are a resource of this library: registered before their first use.
static void initShippedSatFiles() {
  // Q_INIT_RESOURCE must be called outside any namespace, so it sits in this wrapper ahead of the
  // namespace.
  Q_INIT_RESOURCE(noravik_catsat);
}

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCatalogRoot = ":/noravik/catsat";
constexpr const char* kStylesheetRoot = ":/noravik/xslt";
constexpr const char* kSchema = "schema.ini";

// Every reader passes through here; call_once registers the resource once even when threads race.
void registerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { initShippedSatFiles(); });
}

// Only the root's own files are listed, with no subfolders; sorting keeps the order independent of
// how the resource iterates.
std::vector<std::string> namesIn(const char* root) {
  registerOnce();
  std::vector<std::string> out;
  QDirIterator it(QString::fromUtf8(root), QDir::Files);
  while (it.hasNext()) {
    it.next();
    out.push_back(it.fileName().toStdString());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An unopenable name gives empty text, so callers cannot tell it apart from an empty file.
std::string bytesOf(const char* root, const std::string& name) {
  registerOnce();
  QFile file(QString::fromUtf8(std::string(root) + "/" + name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The name's case is ignored; a filesystem error counts as absent.
bool present(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  return fs::exists(foundation::findFileIgnoringCase(folder / name), ec);
}

// A file's bytes when it has `size` of them (else it cannot be the shipped file), or nothing.
std::string bytesOfSize(const fs::path& file, size_t size) {
  std::error_code ec;
  // Comparing sizes first avoids reading a large downloaded file: a 5 MB local file against 1200
  // shipped bytes returns empty at once, and a size error also returns empty.
  if (fs::file_size(file, ec) != size || ec) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// "schema.ini" as its sections: the text before the first one, then each "[file]" with its lines.
struct SchemaSection {
  std::string key;  // the file name in ASCII lower case
  std::string text;
};

// Line endings are kept, so joining every section's text rebuilds the input exactly. Example:
// "a\n[catPais.txt]\nx\n" gives {"", "a\n"} then {"catpais.txt", "[catPais.txt]\nx\n"}; the first
// entry is always the text before any header.
std::vector<SchemaSection> splitSchema(const std::string& text) {
  std::vector<SchemaSection> out{{std::string(), std::string()}};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(pos, end - pos);
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[' && line.find(']', first) != std::string::npos) {
      const size_t close = line.find(']', first);
      out.push_back({core::asciiLower(line.substr(first + 1, close - first - 1)), std::string()});
    }
    out.back().text += line;
    pos = end;
  }
  return out;
}

// The folder's "schema.ini" with the shipped sections of `files` in place of its own.
std::string schemaWith(const std::string& current, const std::vector<std::string>& files) {
  std::vector<SchemaSection> sections = splitSchema(current);
  const std::vector<SchemaSection> shipped = splitSchema(shippedCatalogBytes(kSchema));
  for (const std::string& file : files) {
    const std::string key = core::asciiLower(file);
    // begin() + 1 skips the leading text; a file with no shipped section is left untouched.
    const auto ours = std::find_if(shipped.begin() + 1, shipped.end(), [&](auto& s) { return s.key == key; });
    if (ours == shipped.end()) continue;
    const auto theirs =
        std::find_if(sections.begin() + 1, sections.end(), [&](auto& s) { return s.key == key; });
    if (theirs != sections.end()) {
      theirs->text = ours->text;
    } else {
      // Without a closing newline the appended header would run onto the last line, so CRLF is
      // added first.
      if (!sections.back().text.empty() && !sections.back().text.ends_with('\n'))
        sections.back().text += "\r\n";
      sections.push_back(*ours);
    }
  }
  std::string out;
  for (const SchemaSection& s : sections) out += s.text;
  return out;
}

// A path joins `copied` only when the write succeeds; a failure adds a message and does not throw.
void write(const fs::path& target, const std::string& bytes, ShippedSatCopy& result) {
  try {
    core::replaceFileDurably(target, bytes);
    result.copied.push_back(target);
  } catch (const std::exception& e) {
    result.errors.push_back("No se pudo copiar \"" + target.filename().string() + "\" a " +
                            target.parent_path().string() + ": " + e.what());
  }
}

// True only when the folder is a directory afterwards; otherwise the reason is recorded.
bool makeFolder(const fs::path& folder, ShippedSatCopy& result) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && fs::is_directory(folder, ec)) return true;
  result.errors.push_back("No se pudo crear la carpeta " + folder.string() + ": " + ec.message());
  return false;
}

// The shipped catalogs of the folder (those placed now when `placeMissing`, and those still as they
// were shipped), each read by its own section, whatever "schema.ini" a download left.
void placeCatalogs(const fs::path& catalogs, bool placeMissing, ShippedSatCopy& result) {
  if (!makeFolder(catalogs, result)) return;
  const fs::path schema = foundation::findFileIgnoringCase(catalogs / kSchema);
  std::error_code ec;
  std::string current;
  if (fs::exists(schema, ec)) {
    std::ifstream in(schema, std::ios::binary);
    current.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) {
      // Its other sections must not be lost: left as it is.
      result.errors.push_back("No se pudo leer " + schema.string() + ".");
      return;
    }
  }
  const std::vector<SchemaSection> sections = splitSchema(current);
  const std::vector<SchemaSection> shipped = splitSchema(shippedCatalogBytes(kSchema));
  // Index 0 is the leading text and is skipped; the first matching section wins.
  auto sectionOf = [](const std::vector<SchemaSection>& in, const std::string& name) -> const std::string* {
    const std::string key = core::asciiLower(name);
    for (size_t i = 1; i < in.size(); ++i)
      if (in[i].key == key) return &in[i].text;
    return nullptr;
  };

  std::vector<std::string> ours;
  for (const std::string& name : shippedCatalogFiles()) {
    if (name == kSchema) continue;
    if (present(catalogs, name)) {
      // A file whose section is already the shipped one needs nothing; otherwise it is read to see
      // whether it is still the shipped file.
      const std::string* theirs = sectionOf(sections, name);
      const std::string* own = sectionOf(shipped, name);
      // When the folder already carries the shipped section, the file's bytes are not compared at
      // all.
      if (theirs && own && *theirs == *own) continue;
      const std::string bytes = shippedCatalogBytes(name);
      // A file differing from the shipped bytes, such as a download, is left out and keeps its own
      // section.
      if (bytesOfSize(foundation::findFileIgnoringCase(catalogs / name), bytes.size()) == bytes)
        ours.push_back(name);
    } else if (placeMissing) {
      const size_t before = result.copied.size();
      write(catalogs / name, shippedCatalogBytes(name), result);
      // Checking the count before and after keeps a file whose write failed from getting a
      // section.
      if (result.copied.size() > before) ours.push_back(name);
    }
  }
  const std::string merged = schemaWith(current, ours);
  // The schema is written only when the merge changed it, so an up-to-date folder is not
  // rewritten.
  if (merged != current) write(schema, merged, result);
}

}  // namespace

std::vector<std::string> shippedCatalogFiles() {
  return namesIn(kCatalogRoot);
}

std::vector<std::string> shippedStylesheetFiles() {
  return namesIn(kStylesheetRoot);
}

std::string shippedCatalogBytes(const std::string& name) {
  return bytesOf(kCatalogRoot, name);
}

std::string shippedStylesheetBytes(const std::string& name) {
  return bytesOf(kStylesheetRoot, name);
}

std::string shippedSchemaBytes(const std::string& path) {
  // A path that climbs out of the tree names no shipped schema.
  if (path.empty() || path.find("..") != std::string::npos || path.front() == '/') return {};
  return bytesOf(":/noravik/xsd", path);
}

// An empty path skips its half. Stylesheets are written only when absent and are never compared or
// replaced.
ShippedSatCopy installShippedSatFiles(const fs::path& catalogs, const fs::path& stylesheets) {
  ShippedSatCopy result;
  if (!catalogs.empty()) placeCatalogs(catalogs, true, result);
  if (!stylesheets.empty() && makeFolder(stylesheets, result)) {
    for (const std::string& name : shippedStylesheetFiles())
      if (!present(stylesheets, name)) write(stylesheets / name, shippedStylesheetBytes(name), result);
  }
  return result;
}

// Nothing is copied here; only the sections of catalogs still as shipped are brought back.
ShippedSatCopy keepShippedCatalogSections(const fs::path& catalogs) {
  ShippedSatCopy result;
  placeCatalogs(catalogs, false, result);
  return result;
}

ShippedSatCopy installShippedSatFiles() {
  return installShippedSatFiles(catalogFolder(), xsltFolder());
}

// A company folder holds its own copies under SAT/Catalogos and SAT/XSLT.
ShippedSatCopy installCompanySatFiles(const fs::path& root) {
  return installShippedSatFiles(root / "SAT" / "Catalogos", root / "SAT" / "XSLT");
}

std::string satFileState(const fs::path& folder, const std::string& name, bool stylesheet) {
  const fs::path file = foundation::findFileIgnoringCase(folder / name);
  std::error_code ec;
  // Anything other than a regular file, including a folder of that name, reads as not installed.
  if (!fs::is_regular_file(file, ec)) return "No instalado";
  const std::string shipped = stylesheet ? shippedStylesheetBytes(name) : shippedCatalogBytes(name);
  // When the name is not in the resource, shipped is empty and the file is dated as downloaded.
  if (!shipped.empty() && bytesOfSize(file, shipped.size()) == shipped) return "Incluido con el programa";
  const QDateTime when = QFileInfo(QString::fromStdString(file.string())).lastModified();
  return "Descargado el " + when.toString(QStringLiteral("dd/MM/yyyy")).toStdString();
}

// Static objects keep the returned pointers valid. The name is lowered and ".txt" dropped:
// "catCodigoPostal.txt" becomes "catcodigopostal", giving 5 digits; any other name gives nullptr.
const UnshippedCatalog* unshippedCatalog(std::string_view file) {
  static const UnshippedCatalog products{"productos y servicios", 8};
  static const UnshippedCatalog postalCodes{"códigos postales", 5};
  static const UnshippedCatalog colonias{"colonias", 4};
  std::string name = core::asciiLower(file);
  if (name.ends_with(".txt")) name.resize(name.size() - 4);
  if (name == "catclaveprodservicio" || name == "catcveprodservicio" || name == "catclaveprodserviciocp")
    return &products;
  if (name == "catcodigopostal") return &postalCodes;
  if (name == "catcolonias") return &colonias;
  return nullptr;
}

bool satCatalogInstalled(const std::string& catalog) {
  // A bare name gets ".txt": "catColonias" is checked as "catColonias.txt".
  return catalogStoreFor(catalogFolder())
      ->exists(catalog.find('.') == std::string::npos ? catalog + ".txt" : catalog);
}

// Empty when both are installed; with both missing the list reads "códigos postales ni el de
// colonias".
std::string postalCatalogsMissingText() {
  std::string missing;
  for (const char* catalog : {"catCodigoPostal", "catColonias"})
    if (!satCatalogInstalled(catalog)) {
      const UnshippedCatalog* what = unshippedCatalog(catalog);
      missing += std::string(missing.empty() ? "" : " ni el de ") + (what ? what->what : catalog);
    }
  if (missing.empty()) return missing;
  return "No está instalado el catálogo de " + missing + " del SAT:\r\n" +
         "escriba la Colonia y el Código Postal, elija el Estado y el Municipio en sus listas, o use la "
         "opción Actualizar Catálogos del menú Ayuda > SAT.";
}

// Files unknown to unshippedCatalog accept any key; otherwise the key must be exactly that many
// ASCII digits, so "01000" passes for catCodigoPostal and "1000" fails.
bool satKeyWellFormed(std::string_view file, std::string_view key) {
  const UnshippedCatalog* catalog = unshippedCatalog(file);
  if (!catalog) return true;
  return key.size() == catalog->digits &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace noravik::data
