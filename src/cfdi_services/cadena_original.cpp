/*
 * Finds, compiles and keeps the SAT's cadena stylesheets by their lower-cased file name, and
 * builds each cadena either through a checked native walk or through the stylesheet engine.
 * `stylesheet()` locates a file and compiles it once. `walk()` reads a CadenaNativa from that
 * compiled sheet and keeps it only when it matches the engine on both sample documents; the
 * outcome is cached either way. `transform()` uses the walk and falls back to the engine whenever
 * the walk declines a document.
 */
#include "cfdi_services/cadena_original.h"

#include <cstdlib>

#include "cfdi_services/sat_files.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

// Tries the folder itself first through fileInFolder. Otherwise it walks the whole tree and
// returns the first regular file whose name matches ignoring ASCII case. An iteration error ends
// the search quietly, folders without permission are skipped, and no match gives an empty path.
fs::path findStylesheet(const fs::path& dir, const std::string& name) {
  fs::path direct = fileInFolder(dir, name);
  if (!direct.empty()) return direct;
  std::error_code ec;
  std::string wanted = core::asciiLower(name);
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (core::asciiLower(it->path().filename().string()) == wanted && it->is_regular_file(ec))
      return it->path();
  }
  return {};
}

bool cotejo() {
  // Read once per process into a static, so changing the variable after the first call has no
  // effect. Any non-empty value other than "0" turns it on.
  static const bool on = [] {
    const char* v = std::getenv("NORAVIK_CADENA_COTEJO");
    return v && *v && std::string(v) != "0";
  }();
  return on;
}

}  // namespace

crypto::Digest GETDIGESTMODE(const core::Date& date) {
  // The comparison is strict: a document dated on the cutoff day itself still gets SHA-1.
  return date > core::Date(2017, 7, 1) ? crypto::Digest::Sha256 : crypto::Digest::Sha1;
}

CadenaOriginal::CadenaOriginal(fs::path xsltDir, bool native)
    : dir_(std::move(xsltDir)), allowNative_(native) {}

std::string CadenaOriginal::stylesheetForVersion(const std::string& version) {
  if (version == "4.0") return "cadenaoriginal_4_0.xslt";
  if (version == "3.3") return "cadenaoriginal_3_3.xslt";
  if (version == "3.2") return "cadenaoriginal_3_2.xslt";
  return {};
}

std::string CadenaOriginal::stylesheetForStampVersion(const std::string& version) {
  if (version == "1.1") return "cadenaoriginal_tfd_1_1.xslt";
  if (version == "1.0") return "cadenaoriginal_tfd_1_0.xslt";
  return {};
}

// Cached by lower-cased name, so two spellings differing only in case share one compiled sheet. A
// failed compile throws before anything is stored, so a later call tries again. The returned
// reference stays valid because std::map never moves its nodes when it inserts.
const xslt::Stylesheet& CadenaOriginal::stylesheet(const std::string& fileName) {
  std::string key = core::asciiLower(fileName);
  auto it = compiled_.find(key);
  if (it != compiled_.end()) return it->second;
  // An empty name skips the search and throws with the folder itself as the path.
  fs::path file = fileName.empty() ? fs::path() : findStylesheet(dir_, fileName);
  if (file.empty())
    throw xslt::XsltError("no existe la hoja de transformación", "XSLT", {(dir_ / fileName).string()});
  return compiled_.emplace(key, xslt::Stylesheet::compile(file, {dir_, dir_})).first->second;
}

bool CadenaOriginal::native(const std::string& fileName) {
  return walk(fileName) != nullptr;
}

// The result is stored even when it is null, so a stylesheet the walk cannot match goes to the
// engine for the rest of the run without being checked again.
const CadenaNativa* CadenaOriginal::walk(const std::string& fileName) {
  std::string key = core::asciiLower(fileName);
  auto it = native_.find(key);
  if (it == native_.end()) {
    const xslt::Stylesheet& sheet = stylesheet(fileName);
    std::optional<CadenaNativa> walk = allowNative_ ? CadenaNativa::compile(sheet) : std::nullopt;
    // The full sample is checked first, then the one with only required attributes. The break
    // skips the second check once the walk has been dropped.
    for (bool completo : {true, false}) {
      if (!walk) break;
      xslt::ParseError perr;
      auto sample = xslt::XmlDocument::parse(walk->muestra(completo), perr);
      auto cadena = sample ? walk->cadena(*sample) : std::nullopt;
      // When parsing fails, `cadena` is empty and the short-circuit keeps `*sample` from being
      // dereferenced. An unparsable sample, a declined sample or any difference from the engine
      // all drop the walk.
      if (!cadena || *cadena != sheet.transform(*sample)) walk.reset();
    }
    it = native_.emplace(key, std::move(walk)).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::string CadenaOriginal::transform(const std::string& fileName, const xslt::XmlDocument& doc) {
  const xslt::Stylesheet& sheet = stylesheet(fileName);
  if (const CadenaNativa* w = walk(fileName)) {
    if (auto cadena = w->cadena(doc)) {
      // With the comparison switch on, the engine also runs on every document the walk handled,
      // and any difference throws instead of returning either cadena.
      if (cotejo() && sheet.transform(doc) != *cadena)
        throw xslt::XsltError("la cadena original nativa difiere de la hoja de transformación", "XSLT",
                              {sheet.file().string()});
      return *cadena;
    }
  }
  return sheet.transform(doc);
}

}  // namespace noravik::cfdi_services
