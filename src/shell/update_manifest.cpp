/*
 * Parses an update manifest written as INI text and checks it before anything in it is used.
 * First, USERS or LIBS sections with entries and any unknown section are refused. Then the
 * [Update] keys are read. Each entry of the file sections, plus the changelog, becomes an
 * UpdateFile whose size, digest and time come from the [Files] line of the same remote path.
 * Finally, the PACs and INITs lines are split into settings that updateMayBring must allow. Each
 * refusal throws core::Error through refuse, tagged with kOperation.
 */
#include "shell/update_manifest.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "foundation/ftp/signed_list.h"
#include "foundation/settings/ini_file.h"
#include "foundation/text/escapes.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/net/ftp_client.h"

namespace noravik::shell {

namespace {

constexpr const char* kOperation = "Actualización del Sistema";

// Strips only spaces and tabs; an empty or all-blank view gives an empty string.
std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// Keeps empty pieces and never returns an empty vector: "a..b" gives {"a","","b"} and "" gives
// {""}. The later parts.back() and items.front() rely on this.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(by, start);
    parts.push_back(
        std::string(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

[[noreturn]] void refuse(const std::string& why) {
  throw core::Error(why, kOperation);
}

// A missing entry or any other text is false; the text is trimmed and upper-cased first, so " si "
// counts as true.
bool logical(const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string t = core::asciiUpper(trim(*text));
  return t == ".T." || t == "T" || t == "TRUE" || t == "SI" || t == "1";
}

// A plain base name for a local file: no folders, no drive, nothing that climbs out.
bool plainName(const std::string& name) {
  // On top of net::isPlainFileName, a colon anywhere and any ".." are refused.
  return net::isPlainFileName(name) && name.find(':') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// The whole text must be decimal digits that fit a uint64_t: "", "12a", "+1", " 1" and an
// overflowing value all give nothing.
std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

struct FileSection {
  const char* name;
  UpdateTarget target;
};
// The order here fixes the order of files in the manifest; the changelog is added after all of
// them.
constexpr FileSection kFileSections[] = {{"Drivers", UpdateTarget::Drivers},
                                         {"Basculas", UpdateTarget::Basculas},
                                         {"Templates", UpdateTarget::Templates},
                                         {"DataBases", UpdateTarget::DataBases},
                                         {"Help", UpdateTarget::Help}};

}  // namespace

// "2.10.0" gives {2,10,0}; "2..1", "2.x" and a seven-segment version give nothing. The nine-digit
// cap keeps each value below 10^9, which fits a long even where long is 32 bits.
std::optional<std::vector<long>> versionSegments(std::string_view version) {
  const std::string text = trim(version);
  if (text.empty()) return std::nullopt;
  std::vector<long> segments;
  for (const std::string& part : split(text, '.')) {
    if (part.empty() || part.size() > 9 || segments.size() == 6) return std::nullopt;
    const auto n = number(part);
    if (!n) return std::nullopt;
    segments.push_back(static_cast<long>(*n));
  }
  return segments;
}

// "2.10" against "2.9" compares 10 with 9 and gives 1; "2.1" against "2.1.0" pads the shorter
// version with 0 and gives 0. A malformed version throws before anything is compared.
int compareVersions(std::string_view a, std::string_view b) {
  const auto x = versionSegments(a), y = versionSegments(b);
  if (!x) refuse("La versión \"" + std::string(a) + "\" no es válida.");
  if (!y) refuse("La versión \"" + std::string(b) + "\" no es válida.");
  for (size_t i = 0; i < std::max(x->size(), y->size()); ++i) {
    const long p = i < x->size() ? (*x)[i] : 0, q = i < y->size() ? (*y)[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

// Section and key are compared upper-cased. For SAT.VQ, any section other than empty, SAT or CFD
// may take only the twelve listed keys. For the program's INI, any non-empty key in CONFIG,
// DEFAULT or PARTIDAS is allowed.
bool updateMayBring(bool satFile, std::string_view section, std::string_view key) {
  const std::string s = core::asciiUpper(section), k = core::asciiUpper(key);
  if (satFile) {
    // The certificate section and the options of every provider stay the installation's own;
    // a provider section may get its service addresses, never credentials or folders.
    if (s.empty() || s == "SAT" || s == "CFD") return false;
    static const char* const kProviderKeys[] = {
        "URL",           "URL33",      "SERVICIO", "PUERTO",    "URLCANCELA", "SERVICIOCANCELA",
        "PUERTOCANCELA", "URLRECOVER", "URLVALID", "NOMBREPAC", "CSD",        "TEST"};
    return std::any_of(std::begin(kProviderKeys), std::end(kProviderKeys),
                       [&](const char* p) { return k == p; });
  }
  return !k.empty() && (s == "CONFIG" || s == "DEFAULT" || s == "PARTIDAS");
}

// A backslash and the next character go to escapedControl with "nrt"; when it yields nothing the
// character itself is kept, so "\|" gives a literal "|". A trailing lone backslash is copied as
// is.
std::string updateMessageText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += "\r\n";
    } else if (c == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      out += foundation::escapedControl(n, "nrt").value_or(n);
    } else {
      out += c;
    }
  }
  return out;
}

UpdateManifest readUpdateManifest(std::string_view text) {
  const foundation::TIni ini = foundation::TIni::fromBytes(text);
  UpdateManifest m;
  // Keyed upper-cased, so [Update] and [UPDATE] count once; the spelling listed last by
  // ini.sections is the one kept.
  std::map<std::string, std::string> sectionNames;  // upper-cased -> as written
  for (const std::string& s : ini.sections()) sectionNames[core::asciiUpper(s)] = s;
  for (const auto& [upper, name] : sectionNames) {
    // These sections are tolerated only when they have no entries.
    if (upper == "USERS" || upper == "LIBS") {
      if (!ini.entries(name).empty())
        refuse(upper == "USERS" ? "La actualización trae archivos de usuarios; no se aceptan."
                                : "La actualización trae librerías del programa; no se aceptan.");
      continue;
    }
    const bool known = upper == "UPDATE" || upper == "FILES" || upper == "PACS" || upper == "INITS" ||
                       std::any_of(std::begin(kFileSections), std::end(kFileSections),
                                   [&](const FileSection& f) { return core::asciiUpper(f.name) == upper; });
    if (!known) refuse("La actualización trae la sección desconocida [" + name + "].");
  }

  // A missing or malformed version refuses the whole manifest, even though every other [Update]
  // key is optional.
  m.version = trim(ini.entry("Update", "version").value_or(""));
  if (!versionSegments(m.version)) refuse("La actualización no indica una versión válida.");
  m.program = trim(ini.entry("Update", "main").value_or(""));
  m.message = updateMessageText(trim(ini.entry("Update", "message").value_or("")));
  m.reindex = logical(ini.entry("Update", "reindex"));
  m.normalize = logical(ini.entry("Update", "normalize"));
  m.catSAT = logical(ini.entry("Update", "catSAT"));

  // The size and digest of every file, by its remote path.
  std::map<std::string, std::string> listed;
  // Keys are kept exactly as written; the trimmed remote path must match one of them character for
  // character.
  for (const std::string& key : ini.entries("Files")) listed[key] = ini.entry("Files", key).value_or("");
  // An empty path is skipped, as with a missing changelog. Every "/" segment is checked, and the
  // last one becomes the local name: "drv/a.dll" installs as "a.dll".
  auto addFile = [&](UpdateTarget target, const std::string& remoteText) {
    const std::string remote = trim(remoteText);
    if (remote.empty()) return;
    const std::vector<std::string> parts = split(remote, '/');
    for (const std::string& p : parts)
      if (p == ".." || p == "." || p.find('\\') != std::string::npos)
        refuse("El nombre \"" + remote + "\" de la actualización no es válido.");
    const std::string name = parts.back();
    if (!plainName(name)) refuse("El nombre \"" + remote + "\" de la actualización no es válido.");
    const auto found = listed.find(remote);
    if (found == listed.end()) refuse("La actualización no trae el resumen del archivo \"" + remote + "\".");
    UpdateFile f;
    f.target = target;
    f.remote = remote;
    f.name = name;
    // A [Files] value that readSignedFile cannot read is rethrown as a refusal with its own
    // description.
    try {
      const foundation::SignedFile listedFile = foundation::readSignedFile(remote, found->second);
      f.size = listedFile.size;
      f.sha256 = listedFile.sha256;
      f.time = listedFile.time;
    } catch (const core::Error& e) {
      refuse(e.description());
    }
    m.files.push_back(std::move(f));
  };
  for (const FileSection& section : kFileSections)
    for (const std::string& key : ini.entries(section.name))
      addFile(section.target, ini.entry(section.name, key).value_or(""));
  addFile(UpdateTarget::Changelog, ini.entry("Update", "changelog").value_or(""));
  // Two files clash only within one target and by name ignoring case: Drivers "x/A.DLL" and
  // Drivers "y/a.dll" are refused, while the same name under Drivers and Help is allowed.
  for (size_t i = 0; i < m.files.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (m.files[i].target == m.files[j].target &&
          core::asciiUpper(m.files[i].name) == core::asciiUpper(m.files[j].name))
        refuse("La actualización trae dos veces el archivo \"" + m.files[i].name + "\".");

  // PACs is read before INITs, so the settings for SAT.VQ come first.
  for (const bool sat : {true, false}) {
    const char* section = sat ? "PACs" : "INITs";
    for (const std::string& key : ini.entries(section)) {
      const std::string spec = ini.entry(section, key).value_or("");
      if (trim(spec).empty()) continue;
      // A line reads "section|key=value|key=value": "P1|PUERTO=443|TEST=1" gives two settings for
      // section P1. Items without "=" and empty keys are skipped, and a value keeps any further
      // "=".
      const std::vector<std::string> items = split(spec, '|');
      const std::string target = trim(items.front());
      for (size_t i = 1; i < items.size(); ++i) {
        const size_t eq = items[i].find('=');
        if (eq == std::string::npos) continue;
        UpdateSetting s{sat, target, trim(std::string_view(items[i]).substr(0, eq)),
                        trim(std::string_view(items[i]).substr(eq + 1))};
        if (s.key.empty()) continue;
        if (!updateMayBring(sat, s.section, s.key))
          refuse("La actualización quiere cambiar [" + s.section + "] " + s.key + " de " +
                 (sat ? std::string("SAT.VQ") : std::string("la configuración del programa")) +
                 "; una actualización no puede cambiarlo.");
        // A section with brackets or line breaks, or a value with line breaks, is refused, because
        // it could not stand as one INI line.
        if (s.section.find_first_of("[]\r\n") != std::string::npos ||
            s.value.find_first_of("\r\n") != std::string::npos)
          refuse("La actualización trae una configuración que no es válida: [" + s.section + "] " + s.key +
                 ".");
        if (sat && core::asciiUpper(s.key).rfind("URL", 0) == 0 && !s.value.empty() &&
            core::asciiLower(s.value).rfind("https://", 0) != 0)
          refuse("La actualización trae una dirección sin https para [" + s.section + "] " + s.key + ".");
        m.settings.push_back(std::move(s));
      }
    }
  }
  return m;
}

}  // namespace noravik::shell
