/*
 * Keeps the SAT catalog text files of one folder in a SQLite cache, so look-ups run as SQL instead
 * of reparsing the text. entry() finds a catalog by name ignoring case and compares the size, time
 * and inode of the file and of "schema.ini" with its in-memory Entry and then with the cache's
 * meta table; when neither matches, it imports the file into a table under an immediate
 * transaction. select() and count() turn column names into positions through where(), which also
 * creates indexes on first use, then bind values with bindValue and read them back with
 * columnValue. query() parses a narrow SELECT dialect into filters for select(), and prepared
 * statements are cached by their SQL text and reset by Statement after each use.
 */
#include "data/catsat_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "platform/core/letter_case.h"
#include "platform/core/temporary_file.h"

namespace noravik::data {

namespace {

// Stored as the database's user_version; when the stored value differs, open() drops and recreates
// meta and cols, so every catalog is imported again.
constexpr int kCacheVersion = 1;

// Size, modification time in nanoseconds and inode of a file; the default (size -1) stands for a
// missing file, so a file that appears or disappears never compares equal to a recorded stamp.
struct Stamp {
  long long size = -1, mtime = 0, inode = 0;
  bool operator==(const Stamp&) const = default;
};

// An empty path or a failed stat gives the default stamp; the time joins seconds and nanoseconds,
// e.g. 2 s and 5 ns give 2000000005.
Stamp stampOf(const std::filesystem::path& p) {
  struct stat st {};
  if (p.empty() || ::stat(p.c_str(), &st) != 0) return {};
  return {static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
          static_cast<long long>(st.st_ino)};
}

// The SQL function upper_es, registered in open(): NULL stays NULL, and text goes through
// core::xbaseUpper, the same folding import() writes into the uN columns, so typed values and
// stored copies compare alike.
void upperEs(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string up = core::xbaseUpper(text ? text : "");
  sqlite3_result_text(ctx, up.data(), static_cast<int>(up.size()), SQLITE_TRANSIENT);
}

// Reads the whole file as bytes; a file that cannot be opened throws a CatalogError naming it.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw CatalogError("No se puede leer el catálogo " + p.filename().string(), "Leer", {p.string()});
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Date columns fall to TEXT: dates are stored as ISO text.
std::string sqlType(CatalogColumnType t) {
  switch (t) {
    case CatalogColumnType::Integer:
      return "INTEGER";
    case CatalogColumnType::Real:
      return "REAL";
    default:
      return "TEXT";
  }
}

// Table name from the lowercased file name: characters other than letters and digits become '_'
// and eight hex digits of its hash are appended, e.g. "catmoneda.txt" gives "t_catmoneda_txt_" and
// the hash. The name is spliced into SQL text, so only these characters can appear in it.
std::string tableNameOf(const std::string& key) {
  std::string out = "t_";
  for (char c : key) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  char hash[20];
  std::snprintf(hash, sizeof hash, "_%08x", static_cast<unsigned>(std::hash<std::string>{}(key)&0xffffffffu));
  return out + hash;
}

// Accepts only a bare file name: empty, ".", "..", either slash and an embedded NUL are refused,
// so findFile looks only inside its folder.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

// Position of a column, names compared ignoring ASCII case; -1 when there is none.
int CatalogRows::indexOf(std::string_view name) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (core::equalsIgnoringAsciiCase(columns[i].name, name)) return static_cast<int>(i);
  return -1;
}

// Puts a backslash before '%', '_' and '\' so the text matches literally under LIKE ... ESCAPE
// '\', as where() writes it; "10%" becomes "10\%".
std::string escapeLike(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Turns typed search text into one LIKE filter: spaces trimmed at both ends, a trailing '*' asks
// for keys that start with the text, otherwise keys that contain it. " abc* " gives "ABC%" and
// "abc" gives "%ABC%"; blank text or a lone "*" gives no filter.
std::vector<CatalogFilter> catalogSearchFilters(const std::string& column, const std::string& typed) {
  std::string_view t = typed;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return {};
  bool prefix = t.back() == '*';
  std::string value;
  // With a trailing '*' every '*' is dropped, not only the last; without one, stars stay in the
  // value as literal characters.
  for (char c : t)
    if (c != '*' || !prefix) value += c;
  if (value.empty()) return {};
  std::string pattern = (prefix ? "" : "%") + escapeLike(core::xbaseUpper(value)) + "%";
  return {{column, CatalogFilter::Op::Like, core::Value(pattern)}};
}

// What the store knows of one imported catalog: the stamps of the file and of "schema.ini" at
// import, its SQL table, its columns in file order, and whether it is still current.
struct CatalogStore::Entry {
  Stamp file, schema;
  std::string table;
  std::vector<CatalogColumn> columns;
  // Names such as "c2" or "u2" that where() has already indexed during this run.
  std::set<std::string> indexed;
  bool valid = false;
  // catFraccionArancelaria's key is "clave" in some editions of the file and "fraccionarancelaria"
  // in others: either name finds whichever the header has.
  bool keyAlias = false;
  // A column of the name given always wins; only when there is none does the alias swap the two
  // key names.
  int indexOf(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
      if (core::equalsIgnoringAsciiCase(columns[i].name, name)) return static_cast<int>(i);
    if (keyAlias) {
      if (core::equalsIgnoringAsciiCase(name, "clave")) return indexOf("fraccionarancelaria");
      if (core::equalsIgnoringAsciiCase(name, "fraccionarancelaria")) return indexOf("clave");
    }
    return -1;
  }
};

// Entries are keyed by the lowercased file name; statements by their SQL text, owned here and
// finalized by the destructor.
struct CatalogStore::Impl {
  std::unordered_map<std::string, Entry> entries;
  std::unordered_map<std::string, sqlite3_stmt*> statements;
};

namespace {

// Borrows a cached prepared statement: leaving scope resets it and clears its bindings so the next
// user of the same statement starts clean; it never finalizes, the cache owns it.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  ~Statement() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// Throws with the connection's last SQLite message and the step that failed.
[[noreturn]] void sqlFail(sqlite3* db, const std::string& what) {
  throw CatalogError("Error en la caché de catálogos (" + what + "): " + sqlite3_errmsg(db), what);
}

// For statements without result rows; on failure the SQLite message is freed and thrown with the
// statement text as detail.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw CatalogError("Error en la caché de catálogos: " + msg, "SQL", {sql});
  }
}

// Binds a filter value by its kind. A number binds as its decimal text for Text columns or when
// longer than 18 characters, as int64 when it has no '.', else as double: 123 against a Text
// column binds "123", 12.5 against Real binds a double. Dates bind as ISO text (an empty date as
// ""), logicals as 1 or 0, and other text against a Date column is turned from dd/mm/yyyy into ISO
// when it parses, to match what import() stored.
void bindValue(sqlite3_stmt* s, int pos, const core::Value& v, CatalogColumnType type) {
  if (v.isNil()) {
    sqlite3_bind_null(s, pos);
  } else if (v.isNumber()) {
    const core::Decimal& d = v.asNumber();
    std::string text = d.toString();
    if (type == CatalogColumnType::Text || text.size() > 18)
      sqlite3_bind_text(s, pos, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    else if (text.find('.') == std::string::npos)
      sqlite3_bind_int64(s, pos, std::stoll(text));
    else
      sqlite3_bind_double(s, pos, std::stod(text));
  } else if (v.isDate()) {
    std::string iso = v.asDate().isEmpty() ? std::string() : v.asDate().toIso();
    sqlite3_bind_text(s, pos, iso.data(), static_cast<int>(iso.size()), SQLITE_TRANSIENT);
  } else if (v.isLogical()) {
    sqlite3_bind_int(s, pos, v.asLogical() ? 1 : 0);
  } else {
    std::string text = v.isText() ? v.asText() : v.toDisplay();
    if (type == CatalogColumnType::Date) {
      std::string iso = catalogDateToIso(text, "dd/mm/yyyy");
      if (!iso.empty()) text = iso;
    }
    sqlite3_bind_text(s, pos, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

// The reverse of storage: NULL gives nil, integers a number, floats are reparsed as Decimal from
// SQLite's text form (nil if that fails); in Date columns empty text is nil, ISO text a Date, and
// anything else stays text, as import() kept it.
core::Value columnValue(sqlite3_stmt* s, int i, CatalogColumnType type) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return core::Value(static_cast<long long>(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      auto d = core::Decimal::parse(t ? t : "");
      return d ? core::Value(*d) : core::Value();
    }
    default: {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      std::string text(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
      if (type == CatalogColumnType::Date) {
        if (text.empty()) return {};
        if (auto d = core::Date::fromIso(text)) return core::Value(*d);
      }
      return core::Value(std::move(text));
    }
  }
}

// The few statements the readers build: SELECT cols FROM file [WHERE term [and term] ...].
struct ParsedSelect {
  // Empty when the statement selects "*", which select() reads as every column.
  std::vector<std::string> columns;
  std::string file;
  std::vector<CatalogFilter> filters;
};

// Splits into one-character punctuation tokens, quoted names ([..], "..", `..`) and bare words;
// string literals are refused, so values arrive only as parameters.
std::vector<std::string> tokenize(const std::string& sql) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < sql.size()) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == ',' || c == '=' || c == '?' || c == '(' || c == ')' || c == '*' || c == ';') {
      tokens.emplace_back(1, static_cast<char>(c));
      ++i;
    } else if (c == '[' || c == '"' || c == '`') {
      char close = c == '[' ? ']' : static_cast<char>(c);
      size_t end = sql.find(close, i + 1);
      if (end == std::string::npos) throw CatalogError("Sentencia no válida: " + sql, "SQL");
      // The leading \x01 marks a quoted name so it is never taken for a keyword or punctuation;
      // name() strips it.
      tokens.push_back("\x01" + sql.substr(i + 1, end - i - 1));  // quoted name
      i = end + 1;
    } else if (c == '\'') {
      throw CatalogError("Sentencia no válida (use parámetros): " + sql, "SQL");
    } else {
      size_t start = i;
      while (i < sql.size()) {
        unsigned char d = static_cast<unsigned char>(sql[i]);
        if (std::isspace(d) || std::strchr(",=?()*;[]\"'`", d)) break;
        ++i;
      }
      tokens.push_back(sql.substr(start, i - start));
    }
  }
  return tokens;
}

// Accepts SELECT (* | name {, name}) FROM name [WHERE [UCASE|UPPER(]name[)] (= | LIKE) ? {AND
// ...}] [;] and fails on any leftover token. "SELECT c_Moneda FROM catMoneda WHERE c_Moneda = ?"
// yields one column, file catMoneda and one Equal filter. The UCASE/UPPER wrapper is dropped since
// where() already compares text upper-cased.
ParsedSelect parseSelect(const std::string& sql) {
  auto tokens = tokenize(sql);
  size_t i = 0;
  auto fail = [&]() -> void { throw CatalogError("Sentencia no válida: " + sql, "SQL", {sql}); };
  auto peek = [&]() -> std::string { return i < tokens.size() ? tokens[i] : std::string(); };
  auto isWord = [&](const char* w) {
    return i < tokens.size() && core::equalsIgnoringAsciiCase(tokens[i], w);
  };
  auto name = [&]() -> std::string {
    std::string t = peek();
    if (t.empty() || (t.size() == 1 && std::strchr(",=?()*;", t[0]))) fail();
    ++i;
    return t[0] == '\x01' ? t.substr(1) : t;
  };
  ParsedSelect out;
  if (!isWord("SELECT")) fail();
  ++i;
  if (peek() == "*") {
    ++i;
  } else {
    for (;;) {
      out.columns.push_back(name());
      if (peek() != ",") break;
      ++i;
    }
  }
  if (!isWord("FROM")) fail();
  ++i;
  out.file = name();
  if (isWord("WHERE")) {
    ++i;
    for (;;) {
      CatalogFilter f;
      if (isWord("UCASE") || isWord("UPPER")) {
        ++i;
        if (peek() != "(") fail();
        ++i;
        f.column = name();
        if (peek() != ")") fail();
        ++i;
      } else {
        f.column = name();
      }
      if (peek() == "=") {
        f.op = CatalogFilter::Op::Equal;
      } else if (isWord("LIKE")) {
        f.op = CatalogFilter::Op::Like;
      } else {
        fail();
      }
      ++i;
      if (peek() != "?") fail();
      ++i;
      out.filters.push_back(std::move(f));
      if (!isWord("AND")) break;
      ++i;
    }
  }
  if (peek() == ";") ++i;
  if (i != tokens.size()) fail();
  return out;
}

}  // namespace

// An empty cache path is derived from the folder; open() throws when the cache cannot be made even
// after starting it again.
CatalogStore::CatalogStore(std::filesystem::path folder, std::filesystem::path cacheFile)
    : folder_(std::move(folder)), cacheFile_(std::move(cacheFile)), d_(std::make_unique<Impl>()) {
  if (cacheFile_.empty()) cacheFile_ = defaultCacheFile(folder_);
  open();
}

// sqlite3_close fails while statements are still prepared, so every cached one is finalized first.
CatalogStore::~CatalogStore() {
  for (auto& [sql, s] : d_->statements) sqlite3_finalize(s);
  if (db_) sqlite3_close(db_);
}

// One cache per catalog folder, in a private folder beside the temporary one, named "catsat-" plus
// 16 hex digits of the hash of the canonical folder path, so two spellings of a folder share a
// cache; if canonicalizing fails the path is used as given.
std::filesystem::path CatalogStore::defaultCacheFile(const std::filesystem::path& folder) {
  std::filesystem::path base = core::privateTemporaryFolder().parent_path() / "catsat";
  core::ensurePrivateFolder(base);
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
  if (ec) canonical = folder;
  char name[40];
  std::snprintf(name, sizeof name, "catsat-%016zx.sqlite", std::hash<std::string>{}(canonical.string()));
  return base / name;
}

// At most two attempts: a failure in the first deletes the database with its -wal and -shm files
// and starts empty; a failure in the second is thrown. The 10 s busy timeout lets another
// process's transaction finish before a call fails.
void CatalogStore::open() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (db_) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
    int rc = sqlite3_open_v2(cacheFile_.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    try {
      if (rc != SQLITE_OK) sqlFail(db_, "abrir");
      sqlite3_busy_timeout(db_, 10000);
      sqlite3_create_function(db_, "upper_es", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &upperEs,
                              nullptr, nullptr);
      // WAL lets readers go on while another connection writes.
      exec(db_, "PRAGMA journal_mode=WAL");
      // The cache is rebuilt from the files whenever it is lost: no need to wait for the disk.
      exec(db_, "PRAGMA synchronous=OFF");
      // Warm look-ups read pages through a mapping instead of a system call each.
      exec(db_, "PRAGMA mmap_size=268435456");
      // A new database reports user_version 0, so it takes the create branch below.
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr);
      int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
      sqlite3_finalize(s);
      // Only meta and cols are dropped; each catalog table is dropped by name when its file is
      // imported again.
      if (version != kCacheVersion) {
        // Takes the write lock at once, so two processes never build the tables together.
        exec(db_, "BEGIN IMMEDIATE");
        exec(db_, "DROP TABLE IF EXISTS meta");
        exec(db_, "DROP TABLE IF EXISTS cols");
        exec(db_,
             "CREATE TABLE meta(file TEXT PRIMARY KEY, tbl TEXT, fsize INT, fmtime INT, finode INT, ssize "
             "INT, "
             "smtime INT, sinode INT)");
        exec(db_, "CREATE TABLE cols(file TEXT, pos INT, name TEXT, type INT, PRIMARY KEY(file, pos))");
        exec(db_, "PRAGMA user_version=" + std::to_string(kCacheVersion));
        exec(db_, "COMMIT");
      }
      return;
    } catch (const CatalogError&) {
      if (attempt == 1) throw;
      // A damaged cache is only a copy: start it again.
      sqlite3_close(db_);
      db_ = nullptr;
      std::error_code ec;
      for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(cacheFile_.string() + suffix, ec);
    }
  }
}

// Each distinct SQL text is prepared once and kept until destruction; LIMIT and OFFSET are written
// as literals by select(), so each page shape gets its own statement.
sqlite3_stmt* CatalogStore::prepare(const std::string& sql) {
  auto it = d_->statements.find(sql);
  if (it != d_->statements.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) sqlFail(db_, "preparar");
  d_->statements.emplace(sql, s);
  return s;
}

namespace {
// The file `name` of `folder` (the name matched ignoring case) and its stamp, with one stat when the
// spelling is exact.
std::filesystem::path findFile(const std::filesystem::path& folder, const std::string& name, Stamp* stamp) {
  // Tries the exact spelling with one stat, then scans the folder comparing names ignoring ASCII
  // case and takes the first match. When nothing is found the stamp is left untouched, so a
  // caller's default stamp marks the file as missing.
  if (!plainName(name)) return {};
  std::filesystem::path exact = folder / name;
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (stamp)
      *stamp = {static_cast<long long>(st.st_size),
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                static_cast<long long>(st.st_ino)};
    return exact;
  }
  std::error_code ec;
  for (const auto& de : std::filesystem::directory_iterator(folder, ec)) {
    if (core::equalsIgnoringAsciiCase(de.path().filename().string(), name) && de.is_regular_file(ec)) {
      if (stamp) *stamp = stampOf(de.path());
      return de.path();
    }
  }
  return {};
}
}  // namespace

std::filesystem::path CatalogStore::fileOf(const std::string& file) const {
  return findFile(folder_, file, nullptr);
}

// Brings the entry up to date in three steps: the in-memory entry when both stamps match, else the
// meta and cols rows when their stamps match, else an import under the write lock. A name without
// '.' gets ".txt". A missing "schema.ini" keeps the default stamp, so adding or removing it later
// makes every catalog load again.
CatalogStore::Entry& CatalogStore::entry(const std::string& fileName) {
  std::string file = fileName.find('.') == std::string::npos ? fileName + ".txt" : fileName;
  Stamp fileStamp, schemaStamp;
  std::filesystem::path path = findFile(folder_, file, &fileStamp);
  if (path.empty())
    throw CatalogError("No existe el catálogo " + file + " en " + folder_.string(), "Catálogo", {file});
  findFile(folder_, "schema.ini", &schemaStamp);
  std::string key = core::asciiLower(path.filename().string());
  // operator[] makes an empty entry the first time a file is asked for.
  Entry& e = d_->entries[key];
  e.keyAlias = key.starts_with("catfraccionarancelaria");
  // Any change of size, time or inode in the catalog or in "schema.ini" forces a reload; a file
  // replaced by rename changes inode even with the same size and time.
  if (e.valid && e.file == fileStamp && e.schema == schemaStamp) return e;
  e.valid = false;
  e.indexed.clear();
  auto loadFromCache = [&]() -> bool {
    Statement s(prepare("SELECT tbl, fsize, fmtime, finode, ssize, smtime, sinode FROM meta WHERE file = ?"));
    sqlite3_bind_text(s.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return false;
    Stamp f{sqlite3_column_int64(s.get(), 1), sqlite3_column_int64(s.get(), 2),
            sqlite3_column_int64(s.get(), 3)};
    Stamp sc{sqlite3_column_int64(s.get(), 4), sqlite3_column_int64(s.get(), 5),
             sqlite3_column_int64(s.get(), 6)};
    if (!(f == fileStamp && sc == schemaStamp)) return false;
    e.table = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    e.columns.clear();
    Statement c(prepare("SELECT name, type FROM cols WHERE file = ? ORDER BY pos"));
    sqlite3_bind_text(c.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(c.get()) == SQLITE_ROW)
      e.columns.push_back({reinterpret_cast<const char*>(sqlite3_column_text(c.get(), 0)),
                           static_cast<CatalogColumnType>(sqlite3_column_int(c.get(), 1))});
    e.file = fileStamp;
    e.schema = schemaStamp;
    e.valid = true;
    return true;
  };
  if (loadFromCache()) return e;
  // Waits, up to the busy timeout, for another writer; the second look at the cache then sees what
  // it committed.
  exec(db_, "BEGIN IMMEDIATE");
  try {
    // Another program of this user may have imported it while we waited for the lock.
    if (!loadFromCache()) {
      e.file = fileStamp;
      e.schema = schemaStamp;
      import(key, path, e);
    }
    exec(db_, "COMMIT");
  } catch (...) {
    // The rollback undoes the partial table, cols and meta rows, and the entry is marked stale so
    // the next call tries again.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    e.valid = false;
    throw;
  }
  return e;
}

// Must run inside entry()'s transaction. Column i becomes c{i} of its SQL type; a text column also
// gets u{i} with its xbaseUpper form, for equality and LIKE that ignore case. Columns (clave Text,
// fecha Date) give c0 TEXT, u0 TEXT, c1 TEXT. The column list and stamps go to cols and meta
// afterwards.
void CatalogStore::import(const std::string& key, const std::filesystem::path& path, Entry& e) {
  std::string bytes = readAll(path);
  std::filesystem::path schemaPath = fileOf("schema.ini");
  std::map<std::string, CatalogTextFormat> schema;
  if (!schemaPath.empty()) schema = parseSchemaIni(readAll(schemaPath));
  CatalogTable table;
  try {
    table = readCatalogText(bytes, formatFor(schema, path.filename().string()));
  } catch (const CatalogError& err) {
    throw CatalogError(path.filename().string() + ": " + err.description(), "Importar", {path.string()});
  }
  if (table.columns.empty())
    throw CatalogError("El catálogo " + path.filename().string() + " está vacío", "Importar");
  // The name depends only on the key, so a new import drops and reuses the same table.
  e.table = tableNameOf(key);
  e.columns.clear();
  for (const auto& c : table.columns) e.columns.push_back({c.name, c.type});
  exec(db_, "DROP TABLE IF EXISTS " + e.table);
  std::string create = "CREATE TABLE " + e.table + "(";
  std::string insert = "INSERT INTO " + e.table + " VALUES(";
  for (size_t i = 0; i < e.columns.size(); ++i) {
    if (i) {
      create += ", ";
      insert += ", ";
    }
    create += "c" + std::to_string(i) + " " + sqlType(e.columns[i].type);
    insert += "?";
    if (e.columns[i].type == CatalogColumnType::Text) {
      create += ", u" + std::to_string(i) + " TEXT";
      insert += ", ?";
    }
  }
  exec(db_, create + ")");
  sqlite3_stmt* ins = nullptr;
  if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &ins, nullptr) != SQLITE_OK)
    sqlFail(db_, "importar");
  // Finalizes the insert statement on every way out, throws included.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(ins, &sqlite3_finalize);
  // One ISO string per column, so SQLITE_STATIC pointers stay valid until the row is stepped;
  // `upper` is bound TRANSIENT because it is reused for the next text column of the same row.
  std::vector<std::string> isoDates(e.columns.size());
  std::string upper;
  for (const auto& row : table.rows) {
    int pos = 1;
    for (size_t i = 0; i < e.columns.size(); ++i) {
      const std::string& v = row[i];
      switch (e.columns[i].type) {
        case CatalogColumnType::Text:
          sqlite3_bind_text(ins, pos++, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
          upper = core::xbaseUpper(v);
          sqlite3_bind_text(ins, pos++, upper.data(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
          break;
        case CatalogColumnType::Date:
          isoDates[i] = catalogDateToIso(v, formatFor(schema, path.filename().string()).dateFormat);
          // A value that is no date is kept as written; only empty text becomes NULL.
          if (isoDates[i].empty() && !v.empty()) isoDates[i] = v;  // kept as written when it is no date
          if (isoDates[i].empty())
            sqlite3_bind_null(ins, pos++);
          else
            sqlite3_bind_text(ins, pos++, isoDates[i].data(), static_cast<int>(isoDates[i].size()),
                              SQLITE_STATIC);
          break;
        // Integer and Real fields bind as text and SQLite's column affinity stores them as
        // numbers; empty fields become NULL.
        default:
          if (v.empty())
            sqlite3_bind_null(ins, pos++);
          else
            sqlite3_bind_text(ins, pos++, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
      }
    }
    if (sqlite3_step(ins) != SQLITE_DONE) sqlFail(db_, "importar");
    sqlite3_reset(ins);
  }
  // Replaces this file's column list; the meta row below is replaced through its primary key.
  exec(db_, "DELETE FROM cols WHERE file = '" + key + "'");
  {
    Statement c(prepare("INSERT INTO cols(file, pos, name, type) VALUES(?, ?, ?, ?)"));
    for (size_t i = 0; i < e.columns.size(); ++i) {
      sqlite3_bind_text(c.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(c.get(), 2, static_cast<int>(i));
      sqlite3_bind_text(c.get(), 3, e.columns[i].name.data(), static_cast<int>(e.columns[i].name.size()),
                        SQLITE_TRANSIENT);
      sqlite3_bind_int(c.get(), 4, static_cast<int>(e.columns[i].type));
      if (sqlite3_step(c.get()) != SQLITE_DONE) sqlFail(db_, "importar");
      sqlite3_reset(c.get());
    }
  }
  // The stamps were taken in entry() before the file was read, so a file changed during the import
  // stamps differently at the next call and is imported again.
  Statement m(prepare("INSERT OR REPLACE INTO meta VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
  sqlite3_bind_text(m.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(m.get(), 2, e.table.data(), static_cast<int>(e.table.size()), SQLITE_TRANSIENT);
  long long values[6] = {e.file.size,   e.file.mtime,   e.file.inode,
                         e.schema.size, e.schema.mtime, e.schema.inode};
  for (int i = 0; i < 6; ++i) sqlite3_bind_int64(m.get(), 3 + i, values[i]);
  if (sqlite3_step(m.get()) != SQLITE_DONE) sqlFail(db_, "importar");
  e.valid = true;
}

// Every public reader locks mutex_: the entries, the statement cache and the connection, opened
// without SQLite's own mutex, are shared.
std::vector<CatalogColumn> CatalogStore::columns(const std::string& file) {
  std::lock_guard lock(mutex_);
  return entry(file).columns;
}

// Returns the column's spelling as in the file header; on the fracción catalog "clave" may come
// back as "fraccionarancelaria".
std::string CatalogStore::column(const std::string& file, const std::string& name) {
  std::lock_guard lock(mutex_);
  Entry& e = entry(file);
  int i = e.indexOf(name);
  if (i < 0)
    throw CatalogError("El catálogo " + file + " no tiene la columna " + name, "Columna", {file, name});
  return e.columns[i].name;
}

// Builds the WHERE clause with one bind value and type per filter, in order; no filters give "".
// Equality on text compares u{i} with upper_es(?), so "a1" finds "A1", and other types compare
// c{i}; the column is indexed on first use. LIKE on text uses u{i}, on other types c{i} cast to
// text with the value bound as text.
std::string CatalogStore::where(const Entry& e, const std::vector<CatalogFilter>& filters,
                                std::vector<core::Value>& binds, std::vector<int>& bindTypes) {
  std::string sql;
  for (const auto& f : filters) {
    int i = e.indexOf(f.column);
    if (i < 0) throw CatalogError("El catálogo no tiene la columna " + f.column, "Columna", {f.column});
    std::string n = std::to_string(i);
    bool text = e.columns[i].type == CatalogColumnType::Text;
    std::string term;
    if (f.op == CatalogFilter::Op::Equal) {
      std::string col = (text ? "u" : "c") + n;
      term = text ? col + " = upper_es(?)" : col + " = ?";
      if (!e.indexed.count(col)) {
        exec(db_, "CREATE INDEX IF NOT EXISTS " + e.table + "_" + col + " ON " + e.table + "(" + col + ")");
        // The set of indexes is bookkeeping, not part of what the entry is, hence the const_cast.
        const_cast<Entry&>(e).indexed.insert(col);
      }
      bindTypes.push_back(static_cast<int>(e.columns[i].type));
    } else {
      term = text ? "u" + n + " LIKE upper_es(?) ESCAPE '\\'" : "CAST(c" + n + " AS TEXT) LIKE ? ESCAPE '\\'";
      bindTypes.push_back(static_cast<int>(CatalogColumnType::Text));
    }
    binds.push_back(f.value);
    sql += sql.empty() ? " WHERE " : " AND ";
    sql += term;
  }
  return sql;
}

// No columns means all; names resolve through indexOf, alias included, and the result keeps the
// header names. A negative limit reads every row, a negative offset counts as 0.
CatalogRows CatalogStore::select(const std::string& file, const std::vector<std::string>& columns,
                                 const std::vector<CatalogFilter>& filters, long limit, long offset,
                                 const std::string& orderBy, bool descending) {
  std::lock_guard lock(mutex_);
  Entry& e = entry(file);
  CatalogRows out;
  std::vector<int> picked;
  if (columns.empty()) {
    for (size_t i = 0; i < e.columns.size(); ++i) picked.push_back(static_cast<int>(i));
  } else {
    for (const auto& c : columns) {
      int i = e.indexOf(c);
      if (i < 0)
        throw CatalogError("El catálogo " + file + " no tiene la columna " + c, "Columna", {file, c});
      picked.push_back(i);
    }
  }
  std::string sql = "SELECT ";
  for (size_t k = 0; k < picked.size(); ++k) {
    sql += (k ? ", c" : "c") + std::to_string(picked[k]);
    out.columns.push_back(e.columns[picked[k]]);
  }
  sql += " FROM " + e.table;
  std::vector<core::Value> binds;
  std::vector<int> types;
  sql += where(e, filters, binds, types);
  if (!orderBy.empty()) {
    int o = e.indexOf(orderBy);
    if (o < 0) throw CatalogError("El catálogo " + file + " no tiene la columna " + orderBy, "Columna");
    // rowid as the last key keeps equal values in file order and pages stable from call to call.
    sql += " ORDER BY c" + std::to_string(o) + (descending ? " DESC" : "") + ", rowid";
  } else {
    sql += " ORDER BY rowid";
  }
  if (limit >= 0)
    sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(std::max(0L, offset));
  Statement s(prepare(sql));
  for (size_t k = 0; k < binds.size(); ++k)
    bindValue(s.get(), static_cast<int>(k + 1), binds[k], static_cast<CatalogColumnType>(types[k]));
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    std::vector<core::Value> row;
    row.reserve(picked.size());
    for (size_t k = 0; k < picked.size(); ++k)
      row.push_back(columnValue(s.get(), static_cast<int>(k), out.columns[k].type));
    out.rows.push_back(std::move(row));
  }
  // A step that ends with anything but SQLITE_DONE is an error, not the end of the rows.
  if (rc != SQLITE_DONE) sqlFail(db_, "leer");
  return out;
}

// Counts the rows the same filters would select.
long CatalogStore::count(const std::string& file, const std::vector<CatalogFilter>& filters) {
  std::lock_guard lock(mutex_);
  Entry& e = entry(file);
  std::vector<core::Value> binds;
  std::vector<int> types;
  std::string sql = "SELECT count(*) FROM " + e.table + where(e, filters, binds, types);
  Statement s(prepare(sql));
  for (size_t k = 0; k < binds.size(); ++k)
    bindValue(s.get(), static_cast<int>(k + 1), binds[k], static_cast<CatalogColumnType>(types[k]));
  if (sqlite3_step(s.get()) != SQLITE_ROW) sqlFail(db_, "contar");
  return static_cast<long>(sqlite3_column_int64(s.get(), 0));
}

// Counts every row, which imports the catalog if needed; throws when it is missing or unreadable.
long CatalogStore::verify(const std::string& file) {
  return count(file, {});
}

// Pairs each '?' with a parameter in order; the counts must match. Takes no lock itself: select()
// does.
CatalogRows CatalogStore::query(const std::string& statement, const core::Array& params) {
  ParsedSelect p = parseSelect(statement);
  if (p.filters.size() != params.size())
    throw CatalogError("La sentencia espera " + std::to_string(p.filters.size()) + " parámetros y recibió " +
                           std::to_string(params.size()),
                       "SQL", {statement});
  for (size_t i = 0; i < params.size(); ++i) p.filters[i].value = params[i];
  return select(p.file, p.columns, p.filters);
}

// Keyed by the folder path as given, and kept until the program ends; two spellings of a folder
// give two stores over one cache file.
std::shared_ptr<CatalogStore> catalogStoreFor(const std::filesystem::path& folder) {
  // One store per catalog folder for the whole run, like the list of open tables.
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<CatalogStore>> stores;
  std::lock_guard lock(mutex);
  auto& s = stores[folder.string()];
  if (!s) s = std::make_shared<CatalogStore>(folder);
  return s;
}

}  // namespace noravik::data
