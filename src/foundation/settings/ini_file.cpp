/*
 * Keeps an INI file as its raw lines plus an index of sections and entries that points back into
 * those lines by line number. Look-ups read the index; writes edit single lines. Every write path
 * (set, remove) first calls load to start from the disk, then edits a copy of the lines and
 * reparses it through take so the line numbers stay true. It ends in rewrite, which replaces the
 * file and only then adopts the new lines. parse appends to lines_ and sections_, so each caller
 * clears them first.
 */
#include "foundation/settings/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/atomic.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every line, the last included, ends in CR LF, so parsing the result gives back the same lines
// with no empty one added.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string content;
  for (const auto& l : lines) content += l + "\r\n";
  return content;
}

bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

// Decodes each UTF-8 character and maps lower case to upper case. a–z and U+00E0–U+00FE except ÷
// (U+00F7) move down by 0x20, ÿ becomes Ÿ, and š, œ, ž drop to the code point just below; anything
// else passes unchanged, so "año" and "AÑO" fold alike.
std::string foldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t c = core::decodeUtf8(utf8, pos);
    if (c >= U'a' && c <= U'z') {
      c -= 0x20;
    } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
      c -= 0x20;
    } else if (c == 0xFF) {
      c = 0x178;
    } else if (c == 0x161 || c == 0x153 || c == 0x17E) {
      c -= 1;  // š œ ž
    }
    core::appendUtf8(out, c);
  }
  return out;
}

TIni::TIni(std::filesystem::path file) : file_(findFileIgnoringCase(file)) {
  load();
}

// Nothing is read from disk here, but a later set or remove still calls load on `file`, replacing
// what was parsed from the bytes.
TIni TIni::fromBytes(std::string_view bytes, std::filesystem::path file) {
  TIni ini;
  ini.file_ = std::move(file);
  ini.exists_ = true;
  ini.parse(core::cp1252ToUtf8(bytes));
  return ini;
}

void TIni::load() {
  lines_.clear();
  sections_.clear();
  // Straight system calls: a settings file is small, and the certificate's is read at every stamp.
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  exists_ = fd >= 0;
  if (!exists_) return;
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n > 0)
      bytes.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  // After a read error other than EINTR nothing is parsed: the INI reads as empty even though
  // exists_ is true.
  if (n != 0) return;
  parse(core::cp1252ToUtf8(bytes));
}

// Example: "a\r\nb\rc\n" gives the lines "a", "b", "c"; a last line with no break is still kept,
// and a trailing break adds no empty line.
void TIni::parse(const std::string& text) {
  // CR LF, LF and a lone CR all end a line.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines_.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines_.push_back(text.substr(start));

  Section* current = nullptr;
  // Each Section and Entry records the index of its line in lines_, which set and remove use to
  // replace, insert or erase lines in place.
  for (size_t n = 0; n < lines_.size(); ++n) {
    std::string_view line = trimBlanks(lines_[n]);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string name(trimBlanks(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      current = findSection(name);
      // A section repeated later in the file adds nothing new: the first one answers look-ups.
      if (!current) {
        sections_.push_back({name, n, {}});
        current = &sections_.back();
      } else {
        // With current null, the entries under the repeated header are skipped too, so they can
        // never be found or edited.
        current = nullptr;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    std::string key(trimBlanks(line.substr(0, eq)));
    if (key.empty()) continue;
    const std::string folded = foldCase(key);
    bool repeated = false;
    // Keys compare folded; only the first spelling of a repeated key is indexed, so a later "iva="
    // under "IVA=" is never returned.
    for (const auto& e : current->entries) repeated = repeated || foldCase(e.key) == folded;
    if (!repeated) current->entries.push_back({key, std::string(trimBlanks(line.substr(eq + 1))), n});
  }
}

const TIni::Section* TIni::findSection(std::string_view name) const {
  const std::string folded = foldCase(name);
  for (const auto& s : sections_)
    if (foldCase(s.name) == folded) return &s;
  return nullptr;
}

TIni::Section* TIni::findSection(std::string_view name) {
  return const_cast<Section*>(static_cast<const TIni*>(this)->findSection(name));
}

std::vector<std::string> TIni::sections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> TIni::entries(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = findSection(section))
    for (const auto& e : s->entries) out.push_back(e.key);
  return out;
}

std::optional<std::string> TIni::entry(std::string_view section, std::string_view key) const {
  const Section* s = findSection(section);
  if (!s) return std::nullopt;
  const std::string folded = foldCase(key);
  for (const auto& e : s->entries)
    if (foldCase(e.key) == folded) return e.value;
  return std::nullopt;
}

core::Value TIni::get(std::string_view section, std::string_view key, const core::Value& fallback) const {
  auto text = entry(section, key);
  if (!text) return fallback;
  switch (fallback.type()) {
    case core::ValueType::Number:
      return core::Decimal::parsePrefix(*text);
    case core::ValueType::Date:
      return core::Date::fromText(*text).value_or(core::Date());
    case core::ValueType::Logical: {
      // Only .T., T, .Y. and Y in any letter case, after trimming, are true; every other text,
      // ".F." included, is false.
      std::string upper = core::asciiUpper(trimBlanks(*text));
      return upper == ".T." || upper == "T" || upper == ".Y." || upper == "Y";
    }
    default:
      return *text;
  }
}

void TIni::set(std::string_view section, std::string_view key, const core::Value& value) {
  set(section, {{std::string(key), value}});
}

void TIni::set(std::string_view section, const std::vector<std::pair<std::string, core::Value>>& values) {
  set({{std::string(section), values}});
}

// Every name and value is checked before load, so a bad item throws with the disk and the object
// untouched. The checks keep a written line from reading back differently: a line break would
// split it, ']' would cut the section name short, '=' in a key would move the split, and a leading
// '[' or ';' would read as a header or comment.
void TIni::set(const std::vector<SectionValues>& sections) {
  struct Text {
    std::string section, key, text;
  };
  std::vector<Text> texts;
  for (const auto& [section, values] : sections) {
    const std::string sectionName(trimBlanks(section));
    for (const auto& [key, value] : values) {
      const std::string text(trimBlanks(value.toDisplay()));
      const std::string keyName(trimBlanks(key));
      if (sectionName.empty() || keyName.empty() || hasLineBreak(sectionName) || hasLineBreak(keyName) ||
          hasLineBreak(text) || sectionName.find(']') != std::string::npos ||
          keyName.find('=') != std::string::npos || keyName.front() == '[' || keyName.front() == ';')
        throw core::Error("Nombre o valor no válido para el archivo de configuración",
                          "Guardar configuración", {file_.string(), sectionName, keyName});
      texts.push_back({sectionName, keyName, text});
    }
  }

  // Start from what is on disk now: another workstation may have written since we read.
  load();
  const std::vector<std::string> loaded = lines_;
  for (const auto& [sectionName, keyName, text] : texts) {
    // Each item edits a copy of the current lines and take reparses it, so the next item sees line
    // numbers that include earlier insertions.
    std::vector<std::string> lines = lines_;
    if (Section* s = findSection(sectionName)) {
      const std::string folded = foldCase(keyName);
      const Entry* found = nullptr;
      for (const auto& e : s->entries)
        if (foldCase(e.key) == folded) found = &e;
      if (found) {
        lines[found->line] = found->key + "=" + text;
      } else {
        // After the section's last non-blank line, so the blank line before the next section stays.
        size_t at = s->line;
        // Example: header at 2, entries at 3 and 4, a blank at 5, next header at 6: at ends as 4
        // and the new line goes in at 5. A section with no entries gets it right after its header.
        for (size_t n = s->line + 1; n < lines.size(); ++n) {
          std::string_view l = trimBlanks(lines[n]);
          if (!l.empty() && l.front() == '[') break;
          if (!l.empty()) at = n;
        }
        lines.insert(lines.begin() + static_cast<long>(at) + 1, keyName + "=" + text);
      }
    } else {
      lines.push_back("[" + sectionName + "]");
      lines.push_back(keyName + "=" + text);
    }
    take(lines);
  }
  // One replace for all of them: no state between two entries ever reaches the disk.
  try {
    // A copy is passed because take clears lines_ before joining its argument; given lines_
    // itself, the object would end up empty.
    rewrite(std::vector<std::string>(lines_));
  } catch (...) {
    take(loaded);
    throw;
  }
}

void TIni::take(const std::vector<std::string>& lines) {
  lines_.clear();
  sections_.clear();
  parse(joinLines(lines));
}

void TIni::rewrite(const std::vector<std::string>& lines) {
  // The file is replaced before take, so when conversion or replacement throws, the loaded
  // contents stay unchanged.
  core::replaceFileDurably(file_, core::utf8ToCp1252(joinLines(lines), file_.filename().string()));
  take(lines);
  exists_ = true;
}

void TIni::remove(std::string_view section, std::string_view key) {
  load();
  const Section* s = findSection(trimBlanks(section));
  if (!s) return;
  std::vector<std::string> lines = lines_;
  size_t from = 0, to = 0;  // the lines [from, to) go
  // The range runs from the header up to the next line starting with '[' or the end, taking blank
  // and comment lines with it: header at 2, next header at 6 erases 2 to 5.
  if (trimBlanks(key).empty()) {
    from = s->line;
    to = s->line + 1;
    while (to < lines.size()) {
      std::string_view l = trimBlanks(lines[to]);
      if (!l.empty() && l.front() == '[') break;
      ++to;
    }
  } else {
    const std::string folded = foldCase(trimBlanks(key));
    for (const auto& e : s->entries)
      if (foldCase(e.key) == folded) from = e.line, to = e.line + 1;
    if (to == 0) return;
  }
  lines.erase(lines.begin() + static_cast<long>(from), lines.begin() + static_cast<long>(to));
  rewrite(lines);
}

// Compares raw names without folding or trimming, so "ventas" misses "[Ventas]"; a repeated
// section matches only its first spelling.
bool TIni::IsSection(std::string_view section) const {
  for (const auto& s : sections_)
    if (s.name == section) return true;
  return false;
}

void TIni::end() {
  lines_.clear();
  sections_.clear();
}

}  // namespace noravik::foundation
