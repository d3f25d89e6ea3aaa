/*
 * Reads an INI through TIni and hands each requested entry to a typing rule, in three shapes.
 * DATAFROMINI stores each value under "section_key" in the application settings and collects them,
 * HASHFROMINI keys them by bare key, and INFOFROMINI lists them. All three share walk, which
 * visits sections, then keys, in file order. Each catches exceptions around the whole walk and
 * returns whatever it gathered before the throw.
 */
#include "foundation/settings/loaders.h"

#include <exception>
#include <functional>

#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/typing.h"

namespace noravik::foundation {
namespace {

using core::Value;

// Walks the sections and keys the caller asked for, in file order, handing each entry's text on.
// A key named by the caller but missing from the file reads as empty text.
void walk(
    const TIni& ini, const std::optional<std::string>& section, const std::optional<std::string>& key,
    const std::function<void(const std::string& section, const std::vector<std::string>& keys)>& onSection,
    const std::function<void(const std::string& section, const std::string& key, const std::string& text)>&
        onEntry) {
  // A named section is walked even when absent: its key list is empty, but onSection still runs
  // for it.
  std::vector<std::string> sections = section ? std::vector<std::string>{*section} : ini.sections();
  for (const auto& s : sections) {
    // A named key is asked of every section walked, whether that section has it or not.
    std::vector<std::string> keys = key ? std::vector<std::string>{*key} : ini.entries(s);
    onSection(s, keys);
    for (const auto& k : keys) onEntry(s, k, ini.entry(s, k).value_or(std::string()));
  }
}

Value stringList(const std::vector<std::string>& items) {
  core::Array a;
  for (const auto& s : items) a.emplace_back(s);
  return Value::array(std::move(a));
}

}  // namespace

IniData DATAFROMINI(const std::filesystem::path& file, const std::optional<std::string>& section,
                    const std::optional<std::string>& key, bool noSet) {
  IniData data;
  try {
    TIni ini(file);
    walk(
        ini, section, key,
        [&](const std::string& s, const std::vector<std::string>& keys) {
          data.sections.push_back(s);
          // keys is replaced, not appended, so it ends as the last section's keys.
          data.keys = keys;
        },
        [&](const std::string& s, const std::string& k, const std::string& text) {
          Value v = typeIniEntry(text);
          data.values.push_back(v);
          data.last = v;
          if (noSet) return;
          try {
            // A failed store is logged and skipped; the value stays in data.values and data.last.
            ZSETAPPDATA(s + "_" + k, v);
          } catch (const std::exception& e) {
            LOGDEBUG(std::string("DataFromIni:") + e.what());
          }
        });
  } catch (const std::exception&) {
    // A damaged or unreadable file ends the loading; what was read stays loaded.
  }
  return data;
}

core::Value HASHFROMINI(const std::filesystem::path& file, const std::optional<std::string>& section,
                        const std::optional<std::string>& key) {
  Value hash = Value::hash();
  try {
    TIni ini(file);
    walk(
        ini, section, key, [](const std::string&, const std::vector<std::string>&) {},
        [&](const std::string&, const std::string& k, const std::string& text) {
          // Keyed by the bare key, so when two sections both hold "Iva" the later section's value
          // wins.
          hash.asHash().set(Value(k), typeIniEntry(text));
        });
  } catch (const std::exception&) {
  }
  return hash;
}

core::Value INFOFROMINI(const std::filesystem::path& file, const std::optional<std::string>& section,
                        const std::optional<std::string>& key) {
  core::Array values;
  std::vector<std::string> keys;
  try {
    TIni ini(file);
    walk(
        ini, section, key, [&](const std::string&, const std::vector<std::string>& k) { keys = k; },
        [&](const std::string&, const std::string&, const std::string& text) {
          values.push_back(typeIniEntryShort(text));
        });
  } catch (const std::exception&) {
  }
  // With only a section the result pairs its keys with their values, e.g.
  // {{"Iva","Serie"},{16,"A"}}; otherwise just the values.
  if (key || !section) return Value::array(std::move(values));
  return Value::array({stringList(keys), Value::array(std::move(values))});
}

}  // namespace noravik::foundation
