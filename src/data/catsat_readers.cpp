/*
 * Reads the SAT catalogs (text tables) through a CatalogStore and shapes the rows into the values
 * the screens use: single records, column or row lists, hashes, "key: description" combo items and
 * one-off look-ups. Folders come from the application settings (Dir_Sistema, DIR_SAT, DIR_CATSAT,
 * DIR_Drivers, DIR_XSLT) with defaults under the installation folder or the user's data folder.
 * The generic readers go through `run`, which picks the store from a query object (or the one kept
 * in APPDATA) and writes the SELECT text and its parameters back onto it. Look-ups and loaders go
 * through `read`, which logs a failure and returns nothing, so most callers get blanks instead of
 * an exception. Descriptions follow a capitals rule decided by a caps-lock probe shared under a
 * mutex.
 */
#include "data/catsat_readers.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "data/catsat_store.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/core/lines.h"

namespace noravik::data {

namespace {

using core::Array;
using core::Value;

// Three spaces: the default first item `list` adds with blankFirst; SATARRAY, its error path and
// SQLPTIPOCADENAPAGOLEE pass an empty string instead.
const char* const kBlank = "   ";

// The default installation of this user. Without a home folder (neither the environment nor the
// password file names one) there is none: a shared folder such as /tmp is never used, since another
// user could put catalogs or stylesheets there first.
std::filesystem::path userDataFolder() {
  // XDG_DATA_HOME counts only when set, non-empty and absolute; a relative value falls through to
  // HOME.
  if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d && std::filesystem::path(d).is_absolute())
    return std::filesystem::path(d) / "noravik";
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  // HOME is tried first and the password entry of the effective user only when HOME is unset or
  // empty.
  if (home.empty())
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
  // A relative home is refused like a missing one, so the error reaches every folder function that
  // ends up here.
  if (home.empty() || !home.is_absolute())
    throw core::Error(
        "No se sabe dónde están los catálogos del SAT: no hay carpeta del sistema (Dir_Sistema) ni carpeta "
        "del usuario",
        "Catálogos del SAT");
  // With HOME=/home/u this gives /home/u/.local/share/noravik.
  return home / ".local" / "share" / "noravik";
}

// The installation folder (Dir_Sistema); the default one when no installation was started.
std::filesystem::path installationFolder() {
  // A Dir_Sistema made only of blanks counts as unset after trimming.
  const std::string dir =
      foundation::trimmed(foundation::appdataGet<std::string>("Dir_Sistema", std::string()));
  return dir.empty() ? userDataFolder() : foundation::localPath(dir);
}

// A folder setting as the INI may give it ("SAT\Catalogos\"): relative ones start from the
// installation folder. Empty when the setting is missing or blank.
std::filesystem::path folderSetting(const char* name) {
  const std::string dir = foundation::trimmed(foundation::appdataGet<std::string>(name, std::string()));
  if (dir.empty()) return {};
  // Example: DIR_CATSAT "SAT\Catalogos\" with Dir_Sistema /opt/n is relative, so the result is
  // /opt/n joined with the converted path.
  std::filesystem::path folder = foundation::localPath(dir);
  return folder.is_absolute() ? folder : installationFolder() / folder;
}

// The fallback is used only when the setting is missing or blank, not when the folder it names
// does not exist.
std::filesystem::path folderSetting(const char* name, const std::filesystem::path& fallback) {
  std::filesystem::path folder = folderSetting(name);
  return folder.empty() ? fallback : folder;
}

// The SAT folder is the base for both the catalogs' and the stylesheets' defaults.
std::filesystem::path satFolder() {
  return folderSetting("DIR_SAT", installationFolder() / "SAT");
}

// Function-local statics so the mutex and the probe exist before any first call, whatever order
// statics are built in.
std::mutex& probeMutex() {
  static std::mutex m;
  return m;
}
std::function<bool()>& probe() {
  static std::function<bool()> p;
  return p;
}

using foundation::trimmed;

// Nil and an empty date become an empty string rather than a display form, so blank cells compare
// and trim as "".
std::string textOf(const Value& v) {
  if (v.isNil()) return {};
  if (v.isText()) return v.asText();
  if (v.isNumber()) return v.asNumber().toString();
  if (v.isDate()) return v.asDate().isEmpty() ? std::string() : v.asDate().toString();
  return v.toDisplay();
}

std::string caps(const std::string& s, bool on) {
  return on ? core::xbaseUpper(s) : s;
}

// Numbers, dates and logicals pass unchanged; only text is trimmed (when asked) and raised to
// capitals (when on).
Value capsValue(const Value& v, bool on, bool trim) {
  if (!v.isText()) return v;
  std::string s = trim ? trimmed(v.asText()) : v.asText();
  return Value(caps(s, on));
}

// Names from a text ("a,b" or "a") or a list.
std::vector<std::string> names(const Value& v) {
  std::vector<std::string> out;
  if (v.isArray()) {
    for (const auto& item : v.asArray()) out.push_back(trimmed(textOf(item)));
  } else if (v.isText()) {
    for (std::string_view piece : core::splitAt(v.asText(), ',')) {
      std::string part = trimmed(piece);
      if (!part.empty() && part != "*") out.push_back(part);
    }
  }
  return out;
}

// A single value is wrapped so filters can be given as one scalar or a list alike.
Array valuesOf(const Value& v) {
  if (v.isNil()) return {};
  if (v.isArray()) return v.asArray();
  return {v};
}

// Only a text naming exactly one column counts; a one-item list does not, so callers still get a
// list of lists.
bool singleColumn(const Value& columns) {
  return names(columns).size() == 1 && !columns.isArray();
}

// A name without a dot gets ".txt": "catPais" becomes "catPais.txt", "catalogos.txt" stays as is.
std::string catalogFile(const std::string& catalog) {
  return catalog.find('.') == std::string::npos ? catalog + ".txt" : catalog;
}

// A nil query takes the APPDATA member; an object with a non-empty text cFolder selects that
// folder's store; anything else reads the configured catalog folder.
std::shared_ptr<CatalogStore> storeOf(const Value& query, const char* fallbackMember) {
  Value q = query;
  if (q.isNil()) q = foundation::APPDATA().get(fallbackMember, Value());
  if (q.isObject()) {
    Value folder = q.asObject().get("cFolder", Value());
    if (folder.isText() && !folder.asText().empty()) return catalogStoreFor(folder.asText());
  }
  return catalogStoreFor(catalogFolder());
}

// core::Error carries its own description; other exceptions fall back to what().
void logError(const std::exception& e) {
  const auto* err = dynamic_cast<const core::Error*>(&e);
  foundation::LOGDEBUG("Error " + (err ? err->description() : std::string(e.what())));
}

// Runs the statement on the query object, recording it there as the query object would hold it.
CatalogRows run(const Value& query, const char* fallbackMember, const std::string& catalog,
                const Value& columns, const Value& filterColumns, const Value& filterValues) {
  auto store = storeOf(query, fallbackMember);
  std::string file = catalogFile(catalog);
  std::vector<std::string> cols = names(columns);
  std::vector<CatalogFilter> filters;
  auto fcols = names(filterColumns);
  Array fvals = valuesOf(filterValues);
  // Filters apply only when both names and values are present; names with no values read the whole
  // catalog unfiltered.
  if (!fcols.empty() && !fvals.empty()) {
    // Example: filter "tipo" with values {"C"} gives one equality filter; two names with one value
    // throw before any read.
    if (fcols.size() != fvals.size())
      throw CatalogError("Las columnas de filtro y sus valores no coinciden", "SQL", {catalog});
    for (size_t i = 0; i < fcols.size(); ++i)
      filters.push_back({fcols[i], CatalogFilter::Op::Equal, fvals[i]});
  }
  // The recorded statement goes on the same object the store was chosen from.
  Value q = query.isNil() ? foundation::APPDATA().get(fallbackMember, Value()) : query;
  if (q.isObject()) {
    // MKSELECT's text is only recorded; the store's select does the actual reading with `cols` and
    // `filters`.
    q.asObject().set("cSelect", MKSELECT(columns, filterColumns, filterValues, catalog));
    q.asObject().set("aSQLParams", Value::array(fvals));
  }
  return store->select(file, cols, filters);
}

// Blank of a column's type for fields of a record that was not found: 0 for numbers, an empty date
// for dates, "" otherwise.
Value typedBlank(CatalogColumnType t) {
  switch (t) {
    case CatalogColumnType::Integer:
    case CatalogColumnType::Real:
      return Value(0);
    case CatalogColumnType::Date:
      return Value(core::Date::empty());
    default:
      return Value(std::string());
  }
}

// A logical argument overrides the caps-lock probe; any other value defers to it.
bool capitalsFlag(const Value& capitals) {
  return capitals.isLogical() ? capitals.asLogical() : capsLockOn();
}

core::Date workingDate() {
  Value d = foundation::APPDATA().get("dFechadeTrabajo", Value());
  // Anything other than a date in dFechadeTrabajo falls back to today.
  return d.isDate() ? d.asDate() : core::Date::today();
}

core::Date dateOf(const Value& v) {
  if (v.isDate()) return v.asDate();
  if (v.isText()) {
    // The text form is tried before ISO; text neither accepts becomes an empty date, which validAt
    // treats as an open bound.
    if (auto d = core::Date::fromText(v.asText())) return *d;
    if (auto d = core::Date::fromIso(v.asText())) return *d;
  }
  return core::Date::empty();
}

// Both bounds are inclusive: a row valid from the working day itself or ending on it counts as
// valid.
bool validAt(const Value& start, const Value& end, const core::Date& day) {
  core::Date s = dateOf(start), e = dateOf(end);
  if (!s.isEmpty() && day < s) return false;
  if (!e.isEmpty() && day > e) return false;
  return true;
}

// Keys shorter than `width` get leading zeros ("5" with 2 gives "05"); longer ones stay as they
// are ("123" stays "123").
std::string zeroFilled(const Value& key, size_t width) {
  std::string k = trimmed(textOf(key));
  if (k.size() < width) k.insert(0, width - k.size(), '0');
  return k;
}

// Rows of `catalog` with the given equality filters, or nullopt after logging the error.
std::optional<CatalogRows> read(const std::string& catalog, const std::vector<std::string>& columns,
                                const std::vector<std::pair<std::string, Value>>& filters = {}) {
  try {
    // Uses the oSQLQueryText member as the query; unlike `run`, no statement is recorded anywhere.
    auto store = storeOf(Value(), "oSQLQueryText");
    std::string file = catalogFile(catalog);
    std::vector<CatalogFilter> f;
    for (const auto& [c, v] : filters) f.push_back({c, CatalogFilter::Op::Equal, v});
    CatalogRows rows = store->select(file, columns, f);
    // Renaming assumes the store returns the requested columns in the requested order.
    for (size_t i = 0; i < columns.size(); ++i) rows.columns[i].name = columns[i];  // the caller's spelling
    return rows;
  } catch (const std::exception& e) {
    logError(e);
    return std::nullopt;
  }
}

bool fileExists(const std::string& catalog) {
  // Checks the configured catalog folder only, not a folder a query object may name.
  return catalogStoreFor(catalogFolder())->exists(catalogFile(catalog));
}

std::string keyLookup(const std::string& catalog, const char* keyColumn, const char* resultColumn,
                      const Value& key, bool withKey, bool trimKey, const char* separator,
                      bool capitalsRule) {
  // Trimming applies to the filter value only; the text placed before the separator with `withKey`
  // is the key as given.
  Value k = trimKey ? Value(trimmed(textOf(key))) : key;
  auto rows = read(catalog, {resultColumn}, {{keyColumn, k}});
  // Only the first matching row is used; a read error and no match both give an empty string.
  if (!rows || rows->rows.empty()) return {};
  std::string desc = trimmed(textOf(rows->rows[0][0]));
  if (capitalsRule) desc = caps(desc, capsLockOn());
  // Example: key "G03", separator " - " and description "desc" give "G03 - desc".
  return withKey ? textOf(key) + separator + desc : desc;
}

// The list holds nothing, or just the blank item.
Value list(bool blankFirst, const char* blank = kBlank) {
  Array a;
  if (blankFirst) a.push_back(Value(blank));
  return Value::array(std::move(a));
}

// "key: description" items of every row (valid at the working date when dated).
Value keyDescriptionList(const std::string& catalog, const char* keyColumn, const char* descColumn,
                         bool withKey, bool blankFirst,
                         const std::vector<std::pair<std::string, Value>>& filters = {},
                         const char* startColumn = nullptr, const char* endColumn = nullptr) {
  Value out = list(blankFirst);
  std::vector<std::string> cols = {keyColumn, descColumn};
  // The start and end columns go in together, so a non-null start needs a non-null end; they
  // become r[2] and r[3].
  if (startColumn) cols.insert(cols.end(), {startColumn, endColumn});
  auto rows = read(catalog, cols, filters);
  if (!rows) return out;
  bool on = capsLockOn();
  core::Date day = workingDate();
  for (const auto& r : rows->rows) {
    // Rows outside the working date are left out only for dated catalogs.
    if (startColumn && !validAt(r[2], r[3], day)) continue;
    std::string desc = caps(trimmed(textOf(r[1])), on);
    out.asArray().push_back(Value(withKey ? trimmed(textOf(r[0])) + ": " + desc : desc));
  }
  return out;
}

// The moral (12 characters) or física reading of an RFC argument; a logical says it directly.
bool isMoral(const Value& v) {
  if (v.isLogical()) return v.asLogical();
  // Length counts characters, not bytes; 12 reads as moral, anything else (13 included) as física.
  if (v.isText()) return core::utf8Length(trimmed(v.asText())) == 12;
  return false;
}

// Two lists (keys and names), each with its own blank when asked, kept in step by addressList.
Value pairs(bool blankFirst) {
  return Value::array({list(blankFirst), list(blankFirst)});
}

}  // namespace

// Example with Dir_Sistema /opt/n and no folder settings: /opt/n/SAT/Catalogos, /opt/n/Drivers and
// /opt/n/SAT/XSLT.
std::filesystem::path catalogFolder() {
  return folderSetting("DIR_CATSAT", satFolder() / "Catalogos");
}
std::filesystem::path driversFolder() {
  return folderSetting("DIR_Drivers", installationFolder() / "Drivers");
}
std::filesystem::path xsltFolder() {
  return folderSetting("DIR_XSLT", satFolder() / "XSLT");
}

bool capsLockOn() {
  // The probe is copied under the lock and called outside it, so a slow probe does not hold the
  // mutex and one that calls setCapsLockProbe does not deadlock.
  std::function<bool()> p;
  {
    std::lock_guard lock(probeMutex());
    p = probe();
  }
  // Without a probe the capitals rule is off.
  return p ? p() : false;
}

// An empty function removes the probe, turning capitals off.
void setCapsLockProbe(std::function<bool()> p) {
  std::lock_guard lock(probeMutex());
  probe() = std::move(p);
}

// cFolder is what storeOf reads to pick the store; cSelect and aSQLParams start empty until `run`
// fills them.
Value catalogQuery(const std::filesystem::path& folder, const std::string& process) {
  Value q = Value::object();
  q.asObject().set("cFolder", folder.string());
  q.asObject().set("cSelect", std::string());
  q.asObject().set("aSQLParams", Value::array());
  q.asObject().set("cProcess", process);
  return q;
}

void CATSATINIT() {
  std::filesystem::path folder = catalogFolder();
  std::string dir = folder.string();
  // A trailing "/" is added so the Data Source text names a folder.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  foundation::ZSETAPPDATA("oDataSourceCatSAT", "Provider=Microsoft.Jet.OLEDB.4.0;\nData Source=" + dir +
                                                   ";\nExtended Properties=Text;");
  // This is the object `run` and SATSEEK fall back to when called with a nil query.
  foundation::ZSETAPPDATA("oSQLQuerySAT", catalogQuery(folder, "GENERAL"));
}

// Example: columns "clave,descripcion", filter "tipo" with value "C" and catalog "catalogos" give
// "SELECT clave,descripcion FROM catalogos.txt WHERE tipo = ? \n"; values stay out of the text as
// "?" placeholders.
std::string MKSELECT(const Value& columns, const Value& filterColumns, const Value& filterValues,
                     const std::string& catalog) {
  auto cols = names(columns);
  std::string sql = "SELECT ";
  if (cols.empty()) {
    sql += "*";
  } else {
    for (size_t i = 0; i < cols.size(); ++i) sql += (i ? "," : "") + cols[i];
  }
  sql += " FROM " + catalogFile(catalog);
  auto fcols = names(filterColumns);
  // The WHERE clause appears under the same condition `run` uses to filter, so text and reading
  // agree.
  if (!fcols.empty() && !valuesOf(filterValues).empty()) {
    sql += " WHERE ";
    for (size_t i = 0; i < fcols.size(); ++i) sql += (i ? " and " : "") + fcols[i] + " = ? ";
  }
  return sql + "\n";
}

Value SATSEEK(const std::string& catalog, const Value& columns, const Value& filterColumns,
              const Value& filterValues, const Value& query) {
  Value out = Value::object();
  auto& o = out.asObject();
  auto requested = names(columns);
  try {
    CatalogRows rows = run(query, "oSQLQuerySAT", catalog, columns, filterColumns, filterValues);
    bool found = !rows.rows.empty();
    bool on = capsLockOn();
    for (size_t i = 0; i < rows.columns.size(); ++i) {
      // Requested names keep the caller's spelling; columns beyond them (a "*" read) take the
      // store's names.
      std::string name = i < requested.size() ? requested[i] : rows.columns[i].name;
      // Only the first row is used; with no rows each field gets its type's blank so callers can
      // still read it.
      o.set(name, found ? capsValue(rows.rows[0][i], on, false) : typedBlank(rows.columns[i].type));
    }
    o.set("Found", found);
  } catch (const std::exception& e) {
    logError(e);
    // On failure only the requested names are set, as empty text, and Found is false.
    for (const auto& n : requested) o.set(n, std::string());
    o.set("Found", false);
  }
  return out;
}

Value SATARRAY(const std::string& catalog, const Value& columns, const Value& filterColumns,
               const Value& filterValues, const Value& query, bool blankFirst, const Value& capitals) {
  // Each list is one column (column-major), values trimmed and raised to capitals when on.
  bool single = singleColumn(columns);
  bool on = capitalsFlag(capitals);
  Array lists;
  try {
    CatalogRows rows = run(query, "oSQLQuerySAT", catalog, columns, filterColumns, filterValues);
    for (size_t c = 0; c < rows.columns.size(); ++c) {
      Array l;
      // The blank at the top is "" here, not kBlank.
      if (blankFirst) l.push_back(Value(std::string()));
      for (const auto& r : rows.rows) l.push_back(capsValue(r[c], on, true));
      lists.push_back(Value::array(std::move(l)));
    }
  } catch (const std::exception& e) {
    logError(e);
    // The error path still yields one empty list per requested name, at least one, so indexing by
    // column stays valid.
    size_t n = std::max<size_t>(1, names(columns).size());
    for (size_t c = 0; c < n; ++c) lists.push_back(list(blankFirst, ""));
  }
  // A single text column returns its list directly instead of a list holding it.
  if (single) return lists.empty() ? list(blankFirst, "") : lists[0];
  return Value::array(std::move(lists));
}

Value SATTOARRAY(const std::string& catalog, const Value& columns, const Value& filterColumns,
                 const Value& filterValues, const Value& query, bool blankFirst, const Value& capitals) {
  // A single column gives SATARRAY's flat list rather than one-item rows.
  if (singleColumn(columns))
    return SATARRAY(catalog, columns, filterColumns, filterValues, query, blankFirst, capitals);
  bool on = capitalsFlag(capitals);
  Array out;
  try {
    CatalogRows rows = run(query, "oSQLQuerySAT", catalog, columns, filterColumns, filterValues);
    // The blank first row carries typed blanks per column so its cells match the types below it.
    if (blankFirst) {
      Array blank;
      for (const auto& c : rows.columns) blank.push_back(typedBlank(c.type));
      out.push_back(Value::array(std::move(blank)));
    }
    for (const auto& r : rows.rows) {
      Array row;
      for (const auto& v : r) row.push_back(capsValue(v, on, false));
      out.push_back(Value::array(std::move(row)));
    }
  } catch (const std::exception& e) {
    // Errors are logged and whatever rows were built before the failure are returned.
    logError(e);
  }
  return Value::array(std::move(out));
}

Value SATHASH(const std::string& catalog, const Value& columns, const Value& filterColumns,
              const Value& filterValues, const Value& query) {
  Value out = Value::hash();
  try {
    // Exactly two names are required: the first is the key, the second the value.
    if (names(columns).size() != 2)
      throw CatalogError("SATHASH necesita dos columnas: clave y valor", "SATHASH");
    CatalogRows rows = run(query, "oSQLQuerySAT", catalog, columns, filterColumns, filterValues);
    bool on = capsLockOn();
    // Keys are the raw cells (not trimmed or capitalized); values are trimmed and follow the
    // capitals rule.
    for (const auto& r : rows.rows) out.asHash().set(r[0], capsValue(r[1], on, true));
  } catch (const std::exception& e) {
    logError(e);
  }
  return out;
}

Value SQLARRAY(const std::string& catalog, const Value& columns, const Value& filterColumn,
               const Value& filterValues, const Value& query) {
  bool single = singleColumn(columns);
  Array out;
  try {
    // More than one filter column is refused before any read.
    if (names(filterColumn).size() > 1)
      throw CatalogError("SQLARRAY admite una sola columna de filtro", "SQLARRAY");
    CatalogRows rows = run(query, "oSQLQueryText", catalog, columns, filterColumn, filterValues);
    // Cells are returned as read, with no trimming or capitals rule.
    for (const auto& r : rows.rows) out.push_back(single ? r[0] : Value::array(r));
  } catch (const std::exception& e) {
    logError(e);
  }
  return Value::array(std::move(out));
}

Value SQLKEYHASH(const std::string& catalog) {
  Value out = Value::hash();
  auto rows = read(catalog, {"clave", "descripcion"});
  if (!rows) return out;
  bool on = capsLockOn();
  // Keys are raw cells; descriptions are trimmed and follow the capitals rule.
  for (const auto& r : rows->rows) out.asHash().set(r[0], Value(caps(trimmed(textOf(r[1])), on)));
  return out;
}
Value SQLIMPUESTOSHASH() {
  return SQLKEYHASH("catImpuestos");
}
Value SQLBANCOSHASH() {
  return SQLKEYHASH("catBanco");
}
Value SQLFORMAPAGOHASH() {
  return SQLKEYHASH("catFormaPago");
}

namespace {
Value catalogList(const Value& query, const char* tipo) {
  // With no query the list is read from the drivers folder, where "catalogos.txt" lives, not from
  // the catalog folder.
  Value q = query.isNil() ? catalogQuery(driversFolder(), "CATALOGOS") : query;
  // Rows of the given "tipo" ("C" catalogs, "E" stylesheets) come as rows of dato, descripcion and
  // archivo, with no blank row and capitals off.
  Value rows = SATTOARRAY("catalogos.txt", Value("dato,descripcion,archivo"), Value("tipo"), Value(tipo), q,
                          false, Value(false));
  return rows;
}
}  // namespace

Value SATCATALOGOS(const Value& query) {
  return catalogList(query, "C");
}
Value SATESQUEMAS(const Value& query) {
  return catalogList(query, "E");
}

// Seek and Hash wrappers pass no query, so the oSQLQuerySAT member decides the folder; `flag` is
// unused by them.
#define NORAVIK_SAT_DEFINE_Seek(name, file, flag)                                           \
  Value name(const Value& columns, const Value& filterColumns, const Value& filterValues) { \
    return SATSEEK(file, columns, filterColumns, filterValues);                             \
  }
#define NORAVIK_SAT_DEFINE_Hash(name, file, flag)                                           \
  Value name(const Value& columns, const Value& filterColumns, const Value& filterValues) { \
    return SATHASH(file, columns, filterColumns, filterValues);                             \
  }
// `flag` decides whether the caller's capitals argument counts; when false the wrapper passes nil
// and the caps-lock probe decides.
#define NORAVIK_SAT_DEFINE_Array(name, file, flag)                                                         \
  Value name(const Value& columns, const Value& filterColumns, const Value& filterValues, bool blankFirst, \
             const Value& capitals) {                                                                      \
    return SATARRAY(file, columns, filterColumns, filterValues, Value(), blankFirst,                       \
                    flag ? capitals : Value());                                                            \
  }
#define NORAVIK_SAT_DEFINE_ToArray(name, file, flag)                                                       \
  Value name(const Value& columns, const Value& filterColumns, const Value& filterValues, bool blankFirst, \
             const Value& capitals) {                                                                      \
    return SATTOARRAY(file, columns, filterColumns, filterValues, Value(), blankFirst,                     \
                      flag ? capitals : Value());                                                          \
  }
// Token pasting picks the wrapper shape from the reader kind named in each entry of
// NORAVIK_SAT_WRAPPERS.
#define NORAVIK_SAT_DEFINE(name, reader, file, flag) NORAVIK_SAT_DEFINE_##reader(name, file, flag)
NORAVIK_SAT_WRAPPERS(NORAVIK_SAT_DEFINE)
#undef NORAVIK_SAT_DEFINE

// Look-ups of one column by another: the function, the catalog, the key and result columns, whether the
// key is trimmed, what goes between key and description with `withKey`, and whether the capitals rule
// applies to the description.
#define NORAVIK_SAT_LOOKUP(name, catalog, keyColumn, resultColumn, trimKey, separator, capitals)    \
  std::string name(const Value& key, bool withKey) {                                                \
    return keyLookup(catalog, keyColumn, resultColumn, key, withKey, trimKey, separator, capitals); \
  }
NORAVIK_SAT_LOOKUP(SQLUSOCFDILEE, "catUsoCFDi", "clave", "descripcion", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLFORMAPAGOLEE, "catFormaPago", "clave", "descripcion", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLMETODOPAGOLEE, "catMetodoPago", "clave", "descripcion", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLFOLFISTIPORELLEE, "catTipoRelacion", "clave", "descripcion", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLPOLOISTMOLEE, "catUbicacionesPoloISTMO", "clave", "descripcion", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLPRODSERVICIOLEE, "catClaveProdServicio", "claveprodserv", "descrip", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLUNIMEDIDALEE, "catUniMedida", "clave", "nombre", false, " - ", true)
NORAVIK_SAT_LOOKUP(SQLBANCOSLEE, "catBanco", "clave", "descripcion", false, " - ", false)
NORAVIK_SAT_LOOKUP(SQLUNIDADADUANALEE, "catUnidadAduana", "unidadmedida", "descripcion", true, ": ", true)
NORAVIK_SAT_LOOKUP(SQLTIPOOPERACIONLEE, "catTipoOperacion", "tipooperacion", "descripcion", true, ": ", true)
NORAVIK_SAT_LOOKUP(SQLPAISLEE, "catPais", "pais", "descripcion", true, " - ", true)
#undef NORAVIK_SAT_LOOKUP

// The keys of descriptions and names: the function, the catalog, the name and key columns.
#define NORAVIK_SAT_KEY_OF(name, catalog, nameColumn, keyColumn)                    \
  std::string name(const Value& text) {                                             \
    return keyLookup(catalog, nameColumn, keyColumn, text, false, true, "", false); \
  }
NORAVIK_SAT_KEY_OF(SQLESTADOIDLEE, "catEstados", "nombre", "estado")
NORAVIK_SAT_KEY_OF(SQLIDLOCALIDADLEE, "catLocalidad", "descripcion", "clave")
NORAVIK_SAT_KEY_OF(SQLIDMUNICIPIOLEE, "catMunicipio", "descripcion", "clave")
NORAVIK_SAT_KEY_OF(SQLIDCOLONIALEE, "catColonias", "nombre", "colonia")
NORAVIK_SAT_KEY_OF(SQLIDPAISLEE, "catPais", "descripcion", "pais")
#undef NORAVIK_SAT_KEY_OF

std::string SQLIMPUESTOLEE(const Value& key, bool withKey) {
  // Without the catalog the result is empty; with it but no match, the key itself is returned as
  // text.
  if (!fileExists("catImpuestos")) return {};
  std::string desc = keyLookup("catImpuestos", "clave", "descripcion", key, withKey, false, " - ", false);
  return desc.empty() ? textOf(key) : desc;
}
std::string SQLESTADOLEE(const Value& key, bool keyOnly) {
  if (keyOnly) {
    // The key-only form checks that the state exists and returns its key as stored, trimmed.
    auto rows = read("catEstados", {"estado"}, {{"estado", Value(trimmed(textOf(key)))}});
    return rows && !rows->rows.empty() ? trimmed(textOf(rows->rows[0][0])) : std::string();
  }
  // Otherwise the state's name with trimmed key and the capitals rule.
  return keyLookup("catEstados", "estado", "nombre", key, false, true, "", true);
}
namespace {
// The description of a place by its key within a state.
std::string placeInState(const std::string& catalog, const Value& key, const Value& state) {
  // Both the place key and the state must match, since place keys repeat across states.
  auto rows = read(catalog, {"descripcion"},
                   {{"clave", Value(trimmed(textOf(key)))}, {"estado", Value(trimmed(textOf(state)))}});
  return rows && !rows->rows.empty() ? caps(trimmed(textOf(rows->rows[0][0])), capsLockOn()) : std::string();
}
}  // namespace

std::string SQLLOCALIDADLEE(const Value& key, const Value& state) {
  return placeInState("catLocalidad", key, state);
}
std::string SQLMUNICIPIOLEE(const Value& key, const Value& state) {
  return placeInState("catMunicipio", key, state);
}

Value SQLCODPOSTALLEE(const Value& postalCode) {
  // Always three items (state, municipality, locality), all "" when the code is unknown or the
  // read fails.
  Value out = Value::array({Value(""), Value(""), Value("")});
  auto rows = read("catCodigoPostal", {"estado", "municipio", "localidad"},
                   {{"clave", Value(trimmed(textOf(postalCode)))}});
  if (!rows || rows->rows.empty()) return out;
  const auto& r = rows->rows[0];
  // Only the state follows the capitals rule; the other two are keys, only trimmed.
  out.asArray()[0] = Value(caps(trimmed(textOf(r[0])), capsLockOn()));
  out.asArray()[1] = Value(trimmed(textOf(r[1])));
  out.asArray()[2] = Value(trimmed(textOf(r[2])));
  return out;
}

std::string SQLFRACCIONARANCELARIALEE(const Value& key, bool withKey) {
  std::string k = trimmed(textOf(key));
  auto rows =
      read("catFraccionArancelaria", {"descripcion", "finicio", "ffin"}, {{"fraccionarancelaria", Value(k)}});
  if (!rows || rows->rows.empty()) return {};
  const auto& r = rows->rows[0];
  // Only the first matching row is checked; if it is out of date at the working date the result is
  // empty.
  if (!validAt(r[1], r[2], workingDate())) return {};
  std::string desc = caps(trimmed(textOf(r[0])), capsLockOn());
  return withKey ? k + ": " + desc : desc;
}

namespace {
// "key: description" items with the key filled with zeros to `width` digits.
Value zeroFilledList(const std::string& catalog, size_t width, bool blankFirst,
                     const std::vector<std::pair<std::string, Value>>& filters = {}) {
  Value out = list(blankFirst);
  auto rows = read(catalog, {"clave", "descripcion"}, filters);
  if (!rows) return out;
  bool on = capsLockOn();
  for (const auto& r : rows->rows)
    out.asArray().push_back(Value(zeroFilled(r[0], width) + ": " + caps(trimmed(textOf(r[1])), on)));
  return out;
}
}  // namespace

Value SQLFORMAPAGOCARGA(bool blankFirst, const Value& restrict) {
  std::vector<std::pair<std::string, Value>> filters;
  // Any non-nil `restrict` limits the list to the row with key "99".
  if (!restrict.isNil()) filters.push_back({"clave", Value("99")});
  // Keys are padded to two digits: 1 becomes "01: description".
  return zeroFilledList("catFormaPago", 2, blankFirst, filters);
}
Value SQLMETODOPAGOCARGA(bool blankFirst) {
  return keyDescriptionList("catMetodoPago", "clave", "descripcion", true, blankFirst);
}
Value SQLBANCOCARGA(bool blankFirst) {
  // Bank keys are padded to three digits: 2 becomes "002".
  return zeroFilledList("catBanco", 3, blankFirst);
}
Value SQLTIPORELACIONCARGA(bool blankFirst, const Value& keys) {
  Value out = list(blankFirst);
  auto rows = read("catTipoRelacion", {"clave", "descripcion", "fini", "ffin"});
  if (!rows) return out;
  std::vector<std::string> wanted;
  for (const auto& k : valuesOf(keys)) wanted.push_back(trimmed(textOf(k)));
  bool on = capsLockOn();
  core::Date day = workingDate();
  for (const auto& r : rows->rows) {
    if (!validAt(r[2], r[3], day)) continue;
    // The relation keys are two digits; a key column read as numbers gets its zero back.
    std::string key = r[0].isNumber() ? zeroFilled(r[0], 2) : trimmed(textOf(r[0]));
    if (!wanted.empty()) {
      bool hit = false;
      for (const auto& w : wanted)
        hit = hit || w == key || zeroFilled(Value(w), 2) == zeroFilled(Value(key), 2);
      if (!hit) continue;
    }
    out.asArray().push_back(Value(key + ": " + caps(trimmed(textOf(r[1])), on)));
  }
  return out;
}
Value SQLIMPUESTOCARGA(bool blankFirst, const std::string& mode) {
  Value out = list(blankFirst);
  if (!fileExists("catImpuestos")) return out;
  auto rows = read("catImpuestos", {"clave", "descripcion"});
  if (!rows) return out;
  bool on = capsLockOn();
  // Mode is compared in lower case: "cl" lists keys, "des" descriptions, anything else "key:
  // description".
  std::string m = core::asciiLower(mode);
  for (const auto& r : rows->rows) {
    std::string key = trimmed(textOf(r[0])), desc = caps(trimmed(textOf(r[1])), on);
    out.asArray().push_back(Value(m == "cl" ? key : m == "des" ? desc : key + ": " + desc));
  }
  return out;
}
Value SQLREGIMENFISCALCARGA(const Value& rfc) {
  Value out = Value::array();
  size_t len = core::utf8Length(trimmed(textOf(rfc)));
  // Only RFCs of 12 (moral) or 13 (física) characters yield regimes; any other length gives an
  // empty list, with no blank item.
  if (len != 12 && len != 13) return out;
  auto rows =
      read("catRegimenFiscal", {"clave", "descripcion"}, {{len == 12 ? "moral" : "fisica", Value("Sí")}});
  if (!rows) return out;
  bool on = capsLockOn();
  for (const auto& r : rows->rows)
    out.asArray().push_back(Value(trimmed(textOf(r[0])) + "-" + caps(trimmed(textOf(r[1])), on)));
  return out;
}

namespace {
// Uses of the moral or física rows whose regimen list holds `regime` (all uses when empty).
Value usesFor(bool moral, const std::string& regime, bool skipFour, bool pairsOut) {
  // Three columns with blankFirst true, so each list starts with a blank entry at index 0.
  Value lists = SATUSOCFDIARRAY(Value("clave,descripcion,regimen"), Value(moral ? "moral" : "fisica"),
                                Value("Sí"), true);
  Value keys = Value::array(), descs = Value::array(), items = Value::array();
  const Array& all = lists.asArray();
  // Anything other than three lists (a failed read) gives empty output of the requested shape.
  if (all.size() != 3) return pairsOut ? Value::array({keys, descs}) : items;
  const Array &k = all[0].asArray(), &d = all[1].asArray(), &g = all[2].asArray();
  // Starts at 1 to pass over the blank entry added above.
  for (size_t i = 1; i < k.size(); ++i) {
    std::string key = textOf(k[i]);
    // With skipFour, four-character use keys are left out.
    if (skipFour && core::utf8Length(key) == 4) continue;
    if (!regime.empty()) {
      const std::string regs = textOf(g[i]);
      // The regimen cell is a comma-separated list; a use stays when any trimmed piece equals
      // `regime` exactly.
      const auto pieces = core::splitAt(regs, ',');
      if (std::none_of(pieces.begin(), pieces.end(),
                       [&](std::string_view r) { return trimmed(r) == regime; }))
        continue;
    }
    keys.asArray().push_back(Value(key));
    descs.asArray().push_back(d[i]);
    // List items join key and description with "-", as in "G03-desc".
    items.asArray().push_back(Value(key + "-" + textOf(d[i])));
  }
  return pairsOut ? Value::array({keys, descs}) : items;
}
}  // namespace

Value SQLUSOCFDICARGA(const Value& moral) {
  // No regime given, so every use of the RFC's kind is listed.
  return usesFor(isMoral(moral), {}, false, false);
}
Value SQLUSOCFDICARGA40(const Value& moral, const Value& regime) {
  return usesFor(isMoral(moral), trimmed(textOf(regime)), false, false);
}

Value SQLPTIPOCADENAPAGOLEE(bool blankFirst) {
  Value out = list(blankFirst, "");
  // Nothing here catches store errors, so they reach the caller, unlike the loaders using `read`.
  auto store = storeOf(Value(), "oSQLQueryText");
  std::string file = "catPTipoCadenaPago.txt";
  CatalogRows rows = store->select(file, {"tipocadena", "descripcion"}, {});
  bool on = capsLockOn();
  for (const auto& r : rows.rows)
    out.asArray().push_back(Value(trimmed(textOf(r[0])) + ": " + caps(trimmed(textOf(r[1])), on)));
  return out;
}
Value SQLFRACCIONARANCELARIACARGA(bool withKey, bool blankFirst) {
  // Fracciones are dated: rows outside the working date are left out.
  return keyDescriptionList("catFraccionArancelaria", "fraccionarancelaria", "descripcion", withKey,
                            blankFirst, {}, "finicio", "ffin");
}
Value SQLINCOTERMCARGA(bool withKey, bool blankFirst) {
  return keyDescriptionList("catInCoTerm", "incoterm", "descripcion", withKey, blankFirst, {}, "finicio",
                            "ffin");
}
Value SQLINCOTERMLEE(const Value& key, bool withKey, bool blankFirst) {
  // The same dated list as SQLINCOTERMCARGA narrowed to one incoterm, so it holds at most the
  // blank and matching rows.
  return keyDescriptionList("catInCoTerm", "incoterm", "descripcion", withKey, blankFirst,
                            {{"incoterm", Value(trimmed(textOf(key)))}}, "finicio", "ffin");
}
Value SQLMOTIVOTRASLADOCARGA(bool withKey, bool blankFirst) {
  return keyDescriptionList("catMotivoTraslado", "motivotraslado", "descripcion", withKey, blankFirst);
}
Value SQLTIPOOPERACIONCARGA(bool withKey, bool blankFirst) {
  return keyDescriptionList("catTipoOperacion", "tipooperacion", "descripcion", withKey, blankFirst);
}
Value SQLCLAVEPEDIMENTOCARGA(bool withKey, bool blankFirst) {
  return keyDescriptionList("catClavePedimento", "clavepedimento", "descripcion", withKey, blankFirst);
}
Value SQLUNIDADADUANACARGA(const Value& key, bool withKey, bool blankFirst) {
  // The list is filtered to the given unit, so at most its rows appear.
  return keyDescriptionList("catUnidadAduana", "unidadmedida", "descripcion", withKey, blankFirst,
                            {{"unidadmedida", Value(trimmed(textOf(key)))}});
}

namespace {
// Address combos: {keys, names}, or one list of `item(key, row, name)`.
Value addressList(const std::string& catalog, const char* keyColumn, const char* nameColumn, bool blankFirst,
                  bool pairsOut, const std::vector<std::pair<std::string, Value>>& filters,
                  const std::function<std::string(const std::vector<Value>&, const std::string&)>& item) {
  Value out = pairsOut ? pairs(blankFirst) : list(blankFirst);
  std::vector<std::string> cols = {keyColumn, nameColumn};
  // Filter columns are also read, so `item` can use them: they follow key and name as r[2]
  // onwards.
  for (const auto& [c, v] : filters) cols.push_back(c);
  auto rows = read(catalog, cols, filters);
  if (!rows) return out;
  bool on = capsLockOn();
  for (const auto& r : rows->rows) {
    std::string name = caps(trimmed(textOf(r[1])), on);
    if (pairsOut) {
      out.asArray()[0].asArray().push_back(Value(trimmed(textOf(r[0]))));
      out.asArray()[1].asArray().push_back(Value(name));
    } else {
      // Non-pairs output leaves the item's form to the caller's function.
      out.asArray().push_back(Value(item(r, name)));
    }
  }
  return out;
}
}  // namespace

Value SQLPAISCARGA(bool blankFirst, bool withKey, bool pairsOut) {
  return addressList("catPais", "pais", "descripcion", blankFirst, pairsOut, {},
                     [&](const std::vector<Value>& r, const std::string& name) {
                       return withKey ? trimmed(textOf(r[0])) + ": " + name : name;
                     });
}
Value SQLESTADOCARGA(bool blankFirst, bool pairsOut) {
  // Only states whose country is "MEX" are listed.
  return addressList("catEstados", "estado", "nombre", blankFirst, pairsOut, {{"pais", Value("MEX")}},
                     [](const std::vector<Value>& r, const std::string& name) {
                       return trimmed(textOf(r[0])) + "-" + name;
                     });
}
Value SQLMUNICIPIOCARGA(const Value& state, bool blankFirst, bool pairsOut) {
  return addressList("catMunicipio", "clave", "descripcion", blankFirst, pairsOut,
                     {{"estado", Value(trimmed(textOf(state)))}},
                     [](const std::vector<Value>& r, const std::string& name) {
                       // r[2] is the "estado" filter column, so items read "state-name", not the
                       // municipality key.
                       return trimmed(textOf(r[2])) + "-" + name;
                     });
}
Value SQLLOCALIDADCARGA(const Value& state, bool blankFirst, bool withKey, bool pairsOut) {
  return addressList("catLocalidad", "clave", "descripcion", blankFirst, pairsOut,
                     {{"estado", Value(trimmed(textOf(state)))}},
                     [&](const std::vector<Value>& r, const std::string& name) {
                       return withKey ? trimmed(textOf(r[0])) + "-" + name : name;
                     });
}
Value SQLCOLONIACARGA(const Value& postalCode, bool blankFirst, bool withKey, bool pairsOut) {
  return addressList("catColonias", "colonia", "nombre", blankFirst, pairsOut,
                     {{"codpostal", Value(trimmed(textOf(postalCode)))}},
                     [&](const std::vector<Value>& r, const std::string& name) {
                       return withKey ? trimmed(textOf(r[0])) + "-" + name : name;
                     });
}

bool SQLTASAVALIDA(const std::string& tax, const std::string& kind, const core::Decimal& value) {
  // Without the catalog every rate passes.
  if (!fileExists("catTasaoCuota")) return true;
  std::string k = core::asciiLower(kind);
  // `kind` is matched as part of "traslado" first, then "retencion": "t" or "" mean traslado,
  // "ret" means retención; anything else makes the rate invalid.
  const char* flag = std::string("traslado").find(k) != std::string::npos    ? "traslado"
                     : std::string("retencion").find(k) != std::string::npos ? "retencion"
                                                                             : nullptr;
  if (!flag) return false;
  try {
    auto store = storeOf(Value(), "oSQLQueryText");
    std::string file = "catTasaoCuota.txt";
    CatalogRows rows = store->select(file, {"rangofijo", "vmin", "vmax"},
                                     {{"impuesto", CatalogFilter::Op::Like, Value(escapeLike(tax) + "%")},
                                      {flag, CatalogFilter::Op::Equal, Value("Sí")}});
    auto number = [](const Value& v) {
      // A cell that is neither a number nor parseable text reads as a default Decimal.
      return v.isNumber() ? v.asNumber() : core::Decimal::parse(trimmed(textOf(v))).value_or(core::Decimal());
    };
    for (const auto& r : rows.rows) {
      std::string kindOfRow = core::asciiUpper(trimmed(textOf(r[0])));
      // A fixed row passes when the value equals its vmax; a range row when vmin <= value <= vmax,
      // e.g. vmin 0, vmax 0.16 and value 0.16 pass.
      if (kindOfRow == "FIJO" && value == number(r[2])) return true;
      if (kindOfRow == "RANGO" && !(value < number(r[1])) && !(number(r[2]) < value)) return true;
    }
  } catch (const std::exception& e) {
    logError(e);
  }
  // No matching row, or a failed read, makes the rate invalid.
  return false;
}

Value SATUSOCFDIXREGFISCAL(const Value& rfc, const std::string& regime, bool skipFour, int mode) {
  std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", std::string());
  // CFDI 3.3 gives an empty list; any other version than 4.0 gives nil.
  if (version == "CFDV3.3") return Value::array();
  if (version != "CFDV4.0") return Value();
  bool moral = isMoral(rfc);
  // Mode 2 returns {keys, descriptions} using the whole trimmed regime.
  if (mode == 2) return usesFor(moral, trimmed(regime), skipFour, true);
  // Otherwise a list of "key-description" items, with the regime cut to its first three
  // characters: "601 - General" becomes "601".
  return usesFor(moral, trimmed(regime).substr(0, 3), skipFour, false);
}

}  // namespace noravik::data
