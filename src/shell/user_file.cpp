/*
 * Each user is one file, "<NAME>.AcZ", in the users folder. It holds a 78-byte header, the
 * password record, the level, the right flags and three assignment texts; a current-version file
 * ends in a signature from the installation's SecretStore, bound to the user's name and
 * generation. A signed register lists every accepted user with the generations whose signature
 * counts, and a counter that rises on each change; it is changed only under a lock file. A sealed
 * note beside the installation key keeps the highest counter this workstation saw for each
 * company, so a register replaced by an older copy is refused. ZUser::Open checks a file against
 * both, Save writes the register, then the file, then the register again, and Lock holds a
 * presence lock for a log-in.
 */
#include "shell/user_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>

#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/secret_store.h"
#include "shell/rights_tree.h"

namespace noravik::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotice = "Noravik - Control de Usuarios";
constexpr std::string_view kBanner = "Archivo de Control de Acceso de Usuarios ";
// 31 bytes of notice, 2 of CRLF, 41 of banner, 3 of version and the end mark make 78. Open reads
// the version at bytes 74 to 76 and the end mark at byte 77.
constexpr size_t kHeaderSize = 78;
constexpr size_t kNoticeSize = 31;
constexpr char kEof = 0x1A;

// scrypt with N = 2^14, r = 8, p = 2: 16 MB (which stays in a large cache, where 32 MB would make a
// check several times slower on a busy machine) done twice, about 0.1 to 0.2 s per check, so guessing
// is slow while a log-in is not. The parameters are stored with each hash: raising them later leaves
// existing files readable.
constexpr unsigned kCostLog2 = 14;
constexpr unsigned kBlockSize = 8;
constexpr unsigned kParallelism = 2;
// Open accepts stored salts of 8 bytes or more and hashes of exactly kHashSize bytes, so records
// with other salt sizes still read.
constexpr size_t kSaltSize = 16;
constexpr size_t kHashSize = 32;

std::string rightTrimmed(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

void putWord(std::string& out, size_t value) {
  // A 16-bit little-endian length: 300 is written as the bytes 0x2C and 0x01. Anything above 65535
  // is refused with an exception rather than truncated.
  if (value > 0xFFFF) throw UserFileError("Un dato del usuario es demasiado largo para su archivo");
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void putText(std::string& out, std::string_view utf8) {
  std::string bytes;
  try {
    // The text is stored as CP1252, and a character with no CP1252 form makes the save fail. The
    // length word counts CP1252 bytes, so "Almacén" counts 7.
    bytes = core::utf8ToCp1252(utf8, "usuario");
  } catch (const core::EncodingError& e) {
    throw UserFileError(e.description());
  }
  putWord(out, bytes.size());
  out += bytes;
}

// Reads the documented layout with every length checked against the bytes there are.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool word(size_t& value) {
    // When fewer than two bytes remain, it fails and the position does not move.
    if (pos_ + 2 > bytes_.size()) return false;
    value = static_cast<unsigned char>(bytes_[pos_]) | (static_cast<unsigned char>(bytes_[pos_ + 1]) << 8);
    pos_ += 2;
    return true;
  }
  bool take(size_t len, std::string_view& out) {
    // Written as len > size - pos so that a huge len cannot wrap around pos + len. This relies on
    // pos_ staying within the bytes, which holds because seek is given kHeaderSize only after the
    // size check.
    if (len > bytes_.size() - pos_) return false;
    out = bytes_.substr(pos_, len);
    pos_ += len;
    return true;
  }
  bool text(std::string_view& out) {
    size_t len = 0;
    return word(len) && take(len, out);
  }
  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// "$scrypt$ln=14,r=8,p=2$<salt>$<hash>", salt and hash in Base64.
struct HashRecord {
  unsigned costLog2 = 0, blockSize = 0, parallelism = 0;
  std::string salt, hash;
};

bool parseUnsigned(std::string_view text, std::string_view key, unsigned& out) {
  if (text.substr(0, key.size()) != key) return false;
  text.remove_prefix(key.size());
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parseHashRecord(std::string_view record, HashRecord& out) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // "$scrypt$ln=14,r=8,p=2$S$H" splits into "", "scrypt", "ln=14,r=8,p=2", "S" and "H". The empty
  // first part is required.
  for (size_t i = 0; i <= record.size(); ++i) {
    if (i == record.size() || record[i] == '$') {
      parts.push_back(record.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 5 || !parts[0].empty() || parts[1] != "scrypt") return false;
  const std::string_view params = parts[2];
  // When the first comma is missing, npos is passed on as the start of the second search, which
  // then also answers npos.
  const size_t c1 = params.find(','), c2 = params.find(',', c1 == params.npos ? c1 : c1 + 1);
  if (c1 == params.npos || c2 == params.npos) return false;
  // The parameters must come in the order ln, r, p, each a whole unsigned number: "r=8,ln=14,p=2"
  // is refused.
  if (!parseUnsigned(params.substr(0, c1), "ln=", out.costLog2) ||
      !parseUnsigned(params.substr(c1 + 1, c2 - c1 - 1), "r=", out.blockSize) ||
      !parseUnsigned(params.substr(c2 + 1), "p=", out.parallelism))
    return false;
  try {
    out.salt = crypto::base64Decode(parts[3]);
    out.hash = crypto::base64Decode(parts[4]);
  } catch (const crypto::CryptoError&) {
    return false;
  }
  return out.salt.size() >= 8 && out.hash.size() == kHashSize;
}

// The signature of a file binds its user's name and, once the register exists, its generation.
std::string purposeOf(std::string_view name, uint64_t generation) {
  // "ana" at generation 0 gives "usuario:ANA"; at generation 7 it gives "usuario:ANA#7". A file
  // renamed to another user, or signed for a generation the register no longer names, does not
  // verify.
  std::string purpose = "usuario:" + core::upperLetters(name);
  if (generation != 0) purpose += "#" + std::to_string(generation);
  return purpose;
}

// ---- the users' register ----

constexpr std::string_view kRegisterName = "Usuarios.reg";
// The sign, in the company's other shared folders, that it has had users.
constexpr std::string_view kUsersMark = "ConUsuarios.qvd";
constexpr std::string_view kRegisterTitle = "Noravik - Registro de Usuarios 1";
constexpr std::string_view kRegisterPurpose = "usuarios:registro";
constexpr std::string_view kNotedCompanies = "empresas-con-usuarios";

// A user's generations: the current file's, and the one a save under way is writing (0: none).
struct Generations {
  uint64_t current = 0;
  // pending is non-zero only between the two register writes of ZUser::Save, or after a save whose
  // file write failed.
  uint64_t pending = 0;
};

struct Register {
  enum class State { Missing, Valid, Invalid } state = State::Missing;
  uint64_t counter = 0;
  std::map<std::string, Generations> users;
};

bool parseNumber(std::string_view text, uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string registerText(const Register& reg, const crypto::SecretStore& secrets) {
  // One line per user, in the map's sorted order, such as "ANA=5" or "ANA=5,7" while a save is
  // pending. The signature covers every byte before "firma=".
  std::string body = std::string(kRegisterTitle) + "\r\ncontador=" + std::to_string(reg.counter) + "\r\n";
  for (const auto& [name, g] : reg.users) {
    body += name + "=" + std::to_string(g.current);
    if (g.pending != 0) body += "," + std::to_string(g.pending);
    body += "\r\n";
  }
  return body + "firma=" + crypto::base64Encode(secrets.authenticate(body, kRegisterPurpose)) + "\r\n";
}

Register parseRegister(std::string_view text, const crypto::SecretStore& secrets) {
  Register reg;
  reg.state = Register::State::Invalid;
  // The signature text lies between "firma=" (6 bytes) and the final CRLF (2 bytes).
  const size_t sign = text.rfind("firma=");
  if (sign == text.npos || !text.ends_with("\r\n")) return reg;
  const std::string_view body = text.substr(0, sign);
  std::string mac;
  try {
    mac = crypto::base64Decode(text.substr(sign + 6, text.size() - sign - 8));
    if (!secrets.verify(body, mac, kRegisterPurpose)) return reg;
  } catch (const crypto::CryptoError&) {
    return reg;
  }
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < body.size();) {
    const size_t end = body.find("\r\n", start);
    // A body line without its CRLF makes the whole register invalid.
    if (end == body.npos) return reg;
    lines.push_back(body.substr(start, end - start));
    start = end + 2;
  }
  if (lines.size() < 2 || lines[0] != kRegisterTitle || !lines[1].starts_with("contador=") ||
      !parseNumber(lines[1].substr(9), reg.counter))
    return reg;
  for (size_t i = 2; i < lines.size(); ++i) {
    // rfind is used because a name may contain '=' (the name rules do not forbid it); the numbers
    // come after the last one.
    const size_t eq = lines[i].rfind('=');
    if (eq == std::string_view::npos) return reg;
    const std::string name(lines[i].substr(0, eq));
    std::string_view numbers = lines[i].substr(eq + 1);
    Generations g;
    const size_t comma = numbers.find(',');
    // Each name must pass the same rules as a user name, upper case included.
    if (!userNameError(name).empty() || !parseNumber(numbers.substr(0, comma), g.current) ||
        (comma != numbers.npos && !parseNumber(numbers.substr(comma + 1), g.pending)))
      return reg;
    reg.users[name] = g;
  }
  // Every path out above leaves the state Invalid; Missing comes only from readRegister when
  // nothing is at the path.
  reg.state = Register::State::Valid;
  return reg;
}

std::string registerDamaged() {
  return "El registro de usuarios (" + std::string(kRegisterName) +
         ") fue modificado fuera del programa o está dañado";
}

Register readRegister(const UserFiles& files) {
  Register reg;
  const fs::path path = files.registerFile();
  std::error_code ec;
  // symlink_status makes a dangling link count as present, so it reads as Invalid rather than
  // Missing.
  if (!fs::exists(fs::symlink_status(path, ec))) return reg;
  reg.state = Register::State::Invalid;
  // Without the installation key, an existing register cannot be checked and counts as Invalid.
  if (!files.secrets) return reg;
  std::string text;
  try {
    dbf::RawFile in = dbf::RawFile::open(path, O_RDONLY | O_NOFOLLOW);
    const uint64_t size = in.size();
    if (size > 4 * 1024 * 1024) return reg;
    text.resize(size);
    in.readExact(0, text.data(), text.size());
  } catch (const core::Error&) {
    return reg;
  }
  return parseRegister(text, *files.secrets);
}

// Only one station changes the register at a time.
class RegisterLock {
 public:
  explicit RegisterLock(const UserFiles& files) {
    std::error_code ec;
    // The folder is made first, so the lock file beside the register can be created in a fresh
    // company.
    fs::create_directories(files.usersFolder, ec);
    fs::path lock = files.registerFile();
    lock += ".lck";
    try {
      file_ = dbf::RawFile::open(lock, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
      dbf::WaitPolicy wait;
      wait.timeout = std::chrono::seconds(20);
      // An exclusive lock on byte 0, waited for up to 20 seconds; a timeout becomes the message
      // that another terminal is saving. The destructor frees the lock by closing the file.
      if (file_.lockWaiting(0, 1, true, wait) == dbf::WaitResult::Acquired) return;
    } catch (const core::Error& e) {
      throw UserFileError("No se puede bloquear el registro de usuarios: " + e.description());
    }
    throw UserFileError("Otra terminal está grabando usuarios; intente de nuevo.");
  }
  ~RegisterLock() { file_.close(); }

 private:
  dbf::RawFile file_;
};

void writeRegister(const UserFiles& files, const Register& reg) {
  try {
    core::replaceFileDurably(files.registerFile(), registerText(reg, *files.secrets));
  } catch (const core::Error& e) {
    throw UserFileError("No se pudo grabar el registro de usuarios: " + e.description());
  }
  // Each successful write also leaves the users mark in the company's other folders.
  files.markUsers();
}

// Declared ahead because it needs the workstation's note, whose helpers follow.
std::string registerRolledBack(const UserFiles& files, const Register& reg);

// The register as it stands, under its lock; a company without one starts it with its signed files of
// before the register (generation 0).
Register registerForChange(const UserFiles& files) {
  if (!files.secrets)
    throw UserFileError("No hay llave de la instalación para firmar el registro de usuarios");
  Register reg = readRegister(files);
  if (reg.state == Register::State::Invalid)
    throw UserFileError(registerDamaged() + ": restaure la carpeta de usuarios de un respaldo.");
  // The rollback check runs before the register is used as the base of a change, so an older copy
  // put back is never raised into a current one.
  if (const std::string rolledBack = registerRolledBack(files, reg); !rolledBack.empty())
    throw UserFileError(rolledBack);
  if (reg.state == Register::State::Missing) {
    for (const std::string& name : files.names()) {
      ZUser user(files);
      // With no register, Open accepts only generation-0 signatures. Only current-version files
      // that open are listed; files of older versions join when they are next saved.
      if (user.Open(name) && user.cVersion == kUserFileVersion) reg.users[user.cName] = Generations{};
    }
    reg.state = Register::State::Valid;
  }
  return reg;
}

fs::path notedCompaniesFile(const UserFiles& files) {
  // Both the note and the legacy list live beside the key file; without one, there is nowhere to
  // keep them.
  if (!files.secrets || files.secrets->keyFile().empty()) return {};
  return files.secrets->keyFile().parent_path() / kNotedCompanies;
}

std::string companyMark(const UserFiles& files) {
  std::error_code ec;
  // weakly_canonical makes the same folder reached through different spellings give one mark; if
  // it fails, the folder as configured is used.
  const fs::path canonical = fs::weakly_canonical(files.usersFolder, ec);
  return (ec ? files.usersFolder : canonical).lexically_normal().string();
}

std::vector<std::string> notedCompanies(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  // One company per non-empty line; a missing file gives an empty list.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// ---- what this workstation saw of each company's users ----
//
// Kept beside the installation key, where no user of the shared folders can write, and sealed under
// the key: for each company (its users folder as this workstation reaches it) the highest register
// counter seen, or "nueva" for a company this workstation installed that has no users yet. A register
// older than the one seen here is a copy put back, and a company seen with users is never new again.
// The plain list of companies of earlier versions ("empresas-con-usuarios") still counts as seen.

constexpr std::string_view kSeenName = "usuarios-vistos";
constexpr std::string_view kSeenTitle = "Noravik - Usuarios Vistos 1";
constexpr std::string_view kSeenPurpose = "usuarios:vistos";
constexpr std::string_view kNewCompany = "nueva";

struct Seen {
  bool fresh = false;  // installed here, no users yet
  uint64_t counter = 0;
};

struct SeenCompanies {
  bool altered = false;  // the seal does not hold: every company counts as one that had users
  std::map<std::string, Seen> companies;
};

fs::path seenFile(const UserFiles& files) {
  if (!files.secrets || files.secrets->keyFile().empty()) return {};
  return files.secrets->keyFile().parent_path() / kSeenName;
}

SeenCompanies readSeen(const UserFiles& files) {
  SeenCompanies seen;
  const fs::path path = seenFile(files);
  if (path.empty()) return seen;
  // Companies on the legacy list enter as seen with users but counter 0: they are never new, and
  // they give no counter to compare against.
  for (const std::string& legacy : notedCompanies(notedCompaniesFile(files))) seen.companies[legacy] = Seen{};
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return seen;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t sign = text.rfind("firma=");
  bool valid = false;
  // The note must start with its title line, end with CRLF and carry a verifying seal; anything
  // else marks it altered.
  if (sign != text.npos && text.ends_with("\r\n") && text.starts_with(std::string(kSeenTitle) + "\r\n")) {
    try {
      valid = files.secrets->verify(std::string_view(text).substr(0, sign),
                                    crypto::base64Decode(text.substr(sign + 6, text.size() - sign - 8)),
                                    kSeenPurpose);
    } catch (const crypto::CryptoError&) {
      valid = false;
    }
  }
  if (!valid) {
    seen.altered = true;
    return seen;
  }
  std::map<std::string, Seen> companies;
  // Each line is a mark and a value separated by the last tab; a line that does not parse is
  // skipped rather than failing the note.
  for (size_t start = kSeenTitle.size() + 2; start < sign;) {
    const size_t end = text.find("\r\n", start);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 2;
    const size_t tab = line.rfind('\t');
    if (tab == line.npos) continue;
    Seen s;
    const std::string_view value = line.substr(tab + 1);
    if (value == kNewCompany) {
      s.fresh = true;
    } else if (!parseNumber(value, s.counter)) {
      continue;
    }
    companies[std::string(line.substr(0, tab))] = s;
  }
  for (auto& [mark, s] : companies) {
    const auto legacy = seen.companies.find(mark);
    // A company the old list names had users, whatever a later line says.
    if (legacy != seen.companies.end() && s.fresh) continue;
    seen.companies[mark] = s;
  }
  return seen;
}

void writeSeen(const UserFiles& files, const SeenCompanies& seen) {
  const fs::path path = seenFile(files);
  if (path.empty()) return;
  std::string body = std::string(kSeenTitle) + "\r\n";
  for (const auto& [mark, s] : seen.companies)
    body += mark + "\t" + (s.fresh ? std::string(kNewCompany) : std::to_string(s.counter)) + "\r\n";
  const std::string text =
      body + "firma=" + crypto::base64Encode(files.secrets->authenticate(body, kSeenPurpose)) + "\r\n";
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Failures propagate. noteSeen catches them, while noteNewCompany and adoptRestoredUsers pass
  // them to their callers.
  core::replaceFileDurably(path, text);
}

// Raises the counter this workstation saw for the company to `counter` (a company with users is
// never new again). Best effort: a workstation that cannot write beside its key keeps working.
void noteSeen(const UserFiles& files, uint64_t counter) {
  try {
    SeenCompanies seen = readSeen(files);
    if (seen.altered) {
      foundation::LOGDEBUG("Los usuarios vistos por esta estación (" + seenFile(files).string() +
                           ") fueron modificados; se empiezan de nuevo.");
      // An altered note is replaced; readSeen adds the legacy list again on the next read.
      seen = SeenCompanies{};
    }
    const std::string mark = companyMark(files);
    const auto it = seen.companies.find(mark);
    // Seen at 12 with counter 9: nothing is written. Seen at 12 with counter 15: 15 is written. A
    // fresh entry is always rewritten, so noteUsers (counter 0) makes the company no longer new.
    if (it != seen.companies.end() && !it->second.fresh && it->second.counter >= counter) return;
    seen.companies[mark] =
        Seen{false, std::max(counter, it == seen.companies.end() ? 0 : it->second.counter)};
    writeSeen(files, seen);
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("No se pudo anotar junto a la llave el registro de usuarios visto: " +
                         e.description());
  }
}

// Why the register read from the users folder cannot be the company's current one, from what this
// workstation saw: empty text when it can.
std::string registerRolledBack(const UserFiles& files, const Register& reg) {
  const SeenCompanies seen = readSeen(files);
  const auto it = seen.companies.find(companyMark(files));
  // With no entry, a fresh one or counter 0, there is nothing to compare, so any register (or
  // none) is accepted.
  if (it == seen.companies.end() || it->second.fresh || it->second.counter == 0) return {};
  const std::string restore =
      " Un usuario de la carpeta compartida la reemplazó por una copia anterior. Restaure la carpeta de "
      "usuarios del respaldo más reciente o avise a su supervisor.";
  if (reg.state == Register::State::Missing)
    return "Falta el registro de usuarios de la empresa (" + std::string(kRegisterName) +
           "), que esta estación ya vio:" + restore;
  // Seen at 12 with a register at 9: refused with "cambio 9 de 12". A counter equal to or above
  // what was seen is accepted.
  if (reg.state == Register::State::Valid && reg.counter < it->second.counter)
    return "El registro de usuarios de la empresa (" + std::string(kRegisterName) +
           ") es anterior al que esta estación ya vio (cambio " + std::to_string(reg.counter) + " de " +
           std::to_string(it->second.counter) + "):" + restore;
  return {};
}

std::string statusText(const std::string& name, std::string_view what) {
  return "El archivo del usuario " + name + " " + std::string(what);
}

}  // namespace

UserFiles UserFiles::fromSettings() {
  UserFiles files;
  // Both folders come from the settings, with the defaults shown when they are unset.
  files.usersFolder =
      foundation::localPath(foundation::appdataGet<std::string>("DIR_Usuarios", "Usuarios\\"));
  files.tempFolder = foundation::localPath(foundation::appdataGet<std::string>("DIR_Temp", "Temp\\"));
  // Only the folders that are set become places for the users mark.
  for (const char* member : {"DIR_Datos", "DIR_SAT"})
    if (const std::string folder = foundation::appdataGet<std::string>(member, ""); !folder.empty())
      files.markFolders.push_back(foundation::localPath(folder));
  files.secrets = std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile());
  return files;
}

fs::path UserFiles::fileOf(std::string_view name) const {
  // The path of "<name>.AcZ" in the users folder, as findFileIgnoringCase resolves it.
  return foundation::findFileIgnoringCase(usersFolder / (std::string(name) + ".AcZ"));
}

fs::path UserFiles::lockOf(const fs::path& userFile) {
  fs::path lock = userFile;
  lock += ".lck";
  return lock;
}

namespace {

bool isUserFileName(const std::string& fileName) {
  // ".acz" in any ASCII case, with at least one character before it.
  return fileName.size() > 4 &&
         core::equalsIgnoringAsciiCase(std::string_view(fileName).substr(fileName.size() - 4), ".acz");
}

}  // namespace

fs::path UserFiles::registerFile() const {
  return foundation::findFileIgnoringCase(usersFolder / std::string(kRegisterName));
}

void UserFiles::forget(std::string_view typed) const {
  const std::string name = core::upperLetters(typed);
  RegisterLock lock(*this);
  Register reg = registerForChange(*this);
  // An unknown name changes nothing once a register exists. Without one, registerForChange has
  // just seeded it, and it is written so the register comes to exist.
  if (reg.users.erase(name) == 0 && fs::exists(registerFile())) return;
  // The register of before the deletion, put back, is an earlier one.
  ++reg.counter;
  writeRegister(*this, reg);
  noteSeen(*this, reg.counter);
}

UserFiles::UsersSign UserFiles::usersSign() const {
  std::error_code ec;
  // A register at the path, even a dangling link, is enough.
  if (fs::exists(fs::symlink_status(registerFile(), ec))) return UsersSign::InCompany;
  for (const fs::path& folder : markFolders)
    if (!folder.empty() && fs::exists(fs::symlink_status(folder / kUsersMark, ec)))
      return UsersSign::InCompany;
  // A presence lock (made at a user's first log-in) or the register's lock outlives the files beside it.
  for (fs::directory_iterator it(usersFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= 4 || !name.ends_with(".lck")) continue;
    const std::string locked = name.substr(0, name.size() - 4);
    // For example "ANA.AcZ.lck" (a user file's lock) or "Usuarios.reg.lck" in any case.
    if (isUserFileName(locked) || core::equalsIgnoringAsciiCase(locked, kRegisterName))
      return UsersSign::InCompany;
  }
  const SeenCompanies seen = readSeen(*this);
  // A damaged note is reported apart. Otherwise a non-fresh entry, the legacy list's included,
  // means the company had users.
  if (seen.altered) return UsersSign::NoteDamaged;
  const auto it = seen.companies.find(companyMark(*this));
  return it != seen.companies.end() && !it->second.fresh ? UsersSign::SeenHere : UsersSign::None;
}

void UserFiles::markUsers() const {
  for (const fs::path& folder : markFolders) {
    std::error_code ec;
    // The mark is written once per folder and never rewritten; missing or non-directory folders
    // are skipped.
    if (folder.empty() || !fs::is_directory(folder, ec) ||
        fs::exists(fs::symlink_status(folder / kUsersMark, ec)))
      continue;
    try {
      core::replaceFileDurably(folder / kUsersMark,
                               "Esta empresa tiene usuarios desde " + core::Clock::current().now().toIso() +
                                   " (carpeta de usuarios " + usersFolder.string() +
                                   "). Sin este archivo, una carpeta de usuarios vacía se toma por la de una "
                                   "empresa nueva.\r\n");
    } catch (const core::Error& e) {
      // Failing to leave the mark is only logged; the save that called it has already succeeded.
      foundation::LOGDEBUG("No se pudo dejar en " + folder.string() +
                           " la señal de que la empresa tiene usuarios: " + e.description());
    }
  }
}

fs::path UserFiles::seenNoteFile() const {
  return seenFile(*this);
}

void UserFiles::adoptRestoredUsers() const {
  RegisterLock lock(*this);
  // The rollback check is skipped on purpose, so the restored register is accepted; a register
  // that fails its own signature is still refused.
  Register reg = readRegister(*this);
  if (reg.state == Register::State::Invalid)
    throw UserFileError(registerDamaged() + ": restaure la carpeta de usuarios de un respaldo.");
  SeenCompanies seen = readSeen(*this);
  if (seen.altered) seen = SeenCompanies{};
  const std::string mark = companyMark(*this);
  if (reg.state == Register::State::Missing) {
    // Users of before the register: nothing to compare them with from now on.
    seen.companies[mark] = Seen{};
    writeSeen(*this, seen);
    return;
  }
  // Past every change this workstation saw, so that it and the workstations that saw as much take
  // the restored register as the newest.
  reg.counter = std::max(reg.counter, seen.companies[mark].counter) + 1;
  writeRegister(*this, reg);
  seen.companies[mark] = Seen{false, reg.counter};
  writeSeen(*this, seen);
}

void UserFiles::noteUsers() const {
  // Counter 0 only turns a fresh entry into one with users, without raising any counter.
  noteSeen(*this, 0);
}

void UserFiles::noteNewCompany() const {
  if (seenFile(*this).empty()) return;
  const std::string mark = companyMark(*this);
  const fs::path noted = notedCompaniesFile(*this);
  std::vector<std::string> companies = notedCompanies(noted);
  // A name on the legacy list would override "nueva" in readSeen, so it is removed; the list is
  // rewritten only when it held the company.
  if (std::erase(companies, mark) != 0) {
    std::string text;
    for (const std::string& line : companies) text += line + "\n";
    core::replaceFileDurably(noted, text);
  }
  SeenCompanies seen = readSeen(*this);
  if (seen.altered) seen = SeenCompanies{};
  seen.companies[mark] = Seen{true, 0};
  writeSeen(*this, seen);
}

std::vector<std::string> UserFiles::names() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(usersFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string fileName = it->path().filename().string();
    // Four characters are dropped: "ANA.AcZ" gives "ANA". The names keep the case of the file
    // names and are not sorted.
    if (isUserFileName(fileName)) out.push_back(fileName.substr(0, fileName.size() - 4));
  }
  return out;
}

std::string userNameError(std::string_view name) {
  if (name.empty()) return "Ingrese el nombre del usuario.";
  // A name is a file name in the users folder: "." and any ".." are refused, as are separators and
  // control characters, so it stays a single entry of that folder.
  if (!core::isValidUtf8(name) || !core::fitsCp1252(name) || name == "." || name.find("..") != name.npos ||
      name.find_first_of("/\\:*?\"<>|") != name.npos || std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      }))
    return "El nombre del usuario no puede llevar separadores de carpeta, \"..\", caracteres de control ni "
           "los signos : * ? \" < > |.";
  // Characters, not bytes, are counted: "MUÑOZ" is 5.
  if (core::utf8Length(name) > 20) return "El nombre del usuario admite 20 caracteres como máximo.";
  if (name.front() == ' ' || name.back() == ' ')
    return "El nombre del usuario no puede empezar ni terminar con espacios.";
  // "ana" is refused; the name must be unchanged by upperLetters.
  if (core::upperLetters(name) != name) return "El nombre del usuario debe escribirse en mayúsculas.";
  return {};
}

int ZUSERLOGGED(const UserFiles& files) {
  // One pass over the folder; only lock files that exist beside a user file are probed (a user who
  // never logged in has none).
  std::vector<std::string> users, locks;
  std::error_code ec;
  for (fs::directory_iterator it(files.usersFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (isUserFileName(name)) {
      users.push_back(std::move(name));
    } else if (name.size() > 8 && name.ends_with(".lck") && isUserFileName(name.substr(0, name.size() - 4))) {
      locks.push_back(name.substr(0, name.size() - 4));
    }
  }
  std::sort(users.begin(), users.end());
  int count = 0;
  // A lock counts only when its user file exists and the lock is held at that moment.
  for (const std::string& user : locks)
    if (std::binary_search(users.begin(), users.end(), user) &&
        dbf::FileHold::isHeld(UserFiles::lockOf(files.usersFolder / user)))
      ++count;
  return count;
}

bool userLoggedIn(const UserFiles& files, std::string_view typed) {
  const std::string name = core::upperLetters(typed);
  // An invalid name is never logged in, and the disk is not touched.
  if (!userNameError(name).empty()) return false;
  const fs::path file = files.fileOf(name);
  return dbf::FileHold::isHeld(UserFiles::lockOf(file));
}

ZUser::ZUser(UserFiles files) : files_(std::move(files)) {
  Reset();
}

ZUser::~ZUser() = default;

void ZUser::Reset(std::string_view name) {
  cName = rightTrimmed(name);
  nGeneration = 0;
  nLevel = 1;
  access_.fill(false);
  password_ = Password::None;
  passwordText_.clear();
  cAlmacen.clear();
  cVendedor.clear();
  cCaja.clear();
  cCajero.clear();
  cTurno.clear();
  // Cargo is reset to 12 spaces.
  Cargo = std::string(12, ' ');
  cVersion = kUserFileVersion;
}

bool ZUser::Open(std::string_view name) {
  // Names are upper case; a name typed in another case finds the same file.
  const std::string wanted = core::upperLetters(name.empty() ? cName : rightTrimmed(name));
  Reset(wanted);
  cError.clear();
  const std::string nameError = userNameError(wanted);
  const fs::path path = nameError.empty() ? file() : fs::path();
  std::string bytes;
  // An invalid name is treated like a missing file: nStatus -1 and lNuevo, with the name rule as
  // the message.
  if (path.empty() || !fs::is_regular_file(path)) {
    nStatus = -1;
    lNuevo = true;
    cError = nameError.empty() ? statusText(wanted, "no existe.") : nameError;
    return false;
  }
  lNuevo = false;
  auto damaged = [&](std::string_view why) {
    // Resetting again drops whatever was read before the damage was found.
    Reset(wanted);
    nStatus = -2;
    cError = statusText(wanted, "está dañado (" + std::string(why) + ").");
    return false;
  };
  try {
    dbf::RawFile in = dbf::RawFile::open(path, O_RDONLY | O_NOFOLLOW);
    const uint64_t size = in.size();
    // Files above 64 KiB are taken as damaged rather than read.
    if (size > 64 * 1024) return damaged("demasiado grande");
    bytes.resize(size);
    in.readExact(0, bytes.data(), bytes.size());
  } catch (const core::Error& e) {
    Reset(wanted);
    nStatus = -2;
    cError = statusText(wanted, "no se puede leer: " + e.description());
    return false;
  }

  if (bytes.size() < kHeaderSize || bytes.compare(33, kBanner.size(), kBanner) != 0 || bytes[77] != kEof)
    return damaged("encabezado");
  const std::string version = bytes.substr(74, 3);
  Reader r(bytes);
  r.seek(kHeaderSize);
  std::string_view pass, rights;
  size_t level = 0, count = 0;
  // The order is the password record, level, flag count and then kRightsCount flag bytes; the flag
  // bytes taken do not depend on the count word.
  if (!r.text(pass) || !r.word(level) || !r.word(count) || !r.take(kRightsCount, rights))
    return damaged("datos incompletos");
  if (level < 1 || level > 5) return damaged("nivel");
  std::string_view texts[3];
  for (auto& text : texts) {
    if (!r.text(text)) {
      // Files of the old versions may end early: the assignments are optional there.
      if (version == kUserFileVersion) return damaged("asignaciones");
      text = {};
      break;
    }
  }
  if (version == kUserFileVersion) {
    // The signature covers every byte before its own length word, and nothing may follow it.
    const size_t signedEnd = r.pos();
    std::string_view mac;
    if (!r.text(mac) || r.pos() != bytes.size()) return damaged("firma");
    auto refused = [&](const std::string& why) {
      Reset(wanted);
      nStatus = -3;
      cError = why;
      return false;
    };
    // The register says which generations of the user's file are current; without a register only
    // the files of before it (generation 0) exist.
    const Register reg = readRegister(files_);
    // Without a register, only generation-0 files, those from before it, are accepted.
    std::vector<uint64_t> generations{0};
    if (reg.state == Register::State::Invalid)
      return refused(registerDamaged() +
                     ": no se acepta ningún usuario. Restaure la carpeta de usuarios de un respaldo.");
    if (const std::string rolledBack = registerRolledBack(files_, reg); !rolledBack.empty())
      return refused(rolledBack);
    // Each successful read of a valid register raises what this workstation saw.
    if (reg.state == Register::State::Valid) noteSeen(files_, reg.counter);
    if (reg.state == Register::State::Valid) {
      const auto entry = reg.users.find(wanted);
      if (entry == reg.users.end())
        return refused(statusText(wanted,
                                  "no está en el registro de usuarios de la empresa (un usuario eliminado o "
                                  "copiado de otro lugar) y no se acepta."));
      // Both generations are accepted. With "ANA=5,7", a file signed for "usuario:ANA#5" or
      // "usuario:ANA#7" opens, and nGeneration records which one matched. This keeps a user able
      // to log in at every step of a save.
      generations = {entry->second.current};
      if (entry->second.pending != 0) generations.push_back(entry->second.pending);
    }
    bool valid = false;
    try {
      for (uint64_t g : generations) {
        if (!files_.secrets ||
            !files_.secrets->verify(std::string_view(bytes).substr(0, signedEnd), mac, purposeOf(wanted, g)))
          continue;
        valid = true;
        nGeneration = g;
        break;
      }
    } catch (const crypto::CryptoError& e) {
      return refused(statusText(wanted, "no se puede verificar: " + e.description() + "."));
    }
    if (!valid)
      return refused(
          statusText(wanted,
                     "no es el vigente (una copia anterior) o fue modificado fuera del programa, y no "
                     "se acepta. Un supervisor debe grabar el usuario de nuevo."));
    HashRecord record;
    // An empty record means no password; a record that does not parse marks the file as damaged.
    if (!pass.empty() && !parseHashRecord(pass, record)) return damaged("contraseña");
    password_ = pass.empty() ? Password::None : Password::Hashed;
    // The stored record is kept, never a plain password.
    passwordText_ = crypto::Secret(std::string(pass));
  } else if (version == "3.1") {
    password_ = pass.empty() ? Password::None : Password::LegacyPlain;
    // Version 3.1 files keep the password in CP1252 text, converted to UTF-8; other older versions
    // keep one that is not read, which PassWOk never accepts.
    passwordText_ = crypto::Secret(core::cp1252ToUtf8(pass));
  } else {
    password_ = Password::LegacyCipher;
  }

  cVersion = version;
  nLevel = static_cast<int>(level);
  // Counts above 300 belong to a damaged file: only 300 flags exist.
  const size_t flags = std::min<size_t>(count, kRightsCount);
  // Flag byte i is right i + 1, and only the value 1 grants it.
  for (size_t i = 0; i < flags; ++i) access_[i + 1] = rights[i] == 1;
  // A file from before the mail server had a right of its own: it keeps the tick 120 carried for it
  // (its row came after "Mantenimiento" and decided). One from before the advanced data import had
  // one: the import keeps the tick of "Parámetros", 131, which it shared.
  if (!access_[kRightsLayoutMark]) access_[kRightMailServer] = access_[kRightMaintenance];
  if (!access_[kRightsImportsMark]) access_[kRightDataImports] = access_[ui::kRightParameters];
  auto code = [](std::string_view raw) {
    std::string text = core::cp1252ToUtf8(raw);
    // Encode appends a comma to each text, and it is removed here.
    std::erase(text, ',');
    return text;
  };
  cAlmacen = rightTrimmed(code(texts[0]));
  // The codes are cut to three characters after conversion, then trimmed.
  cVendedor = rightTrimmed(code(texts[1]).substr(0, 3));
  cCajero = rightTrimmed(code(texts[2]).substr(0, 3));
  nStatus = 0;
  return true;
}

std::string ZUser::Encode() const {
  if (!files_.secrets)
    throw UserFileError("No hay llave de la instalación para firmar el archivo del usuario");
  // Built to pass the header checks of Open.
  std::string out(kNotice);
  out.resize(kNoticeSize, ' ');
  out += "\r\n";
  out += kBanner;
  out += kUserFileVersion;
  out += kEof;
  std::string record = passwordRecord();
  putWord(out, record.size());
  out += record;
  crypto::cleanse(record);
  putWord(out, static_cast<size_t>(nLevel));
  putWord(out, kRightsCount);
  // Every flag from kFirstRightsMark on is written set, whatever access_ holds.
  for (int i = 1; i <= kRightsCount; ++i) out += access_[i] || i >= kFirstRightsMark ? '\1' : '\0';
  putText(out, cAlmacen + ",");
  putText(out, cVendedor + ",");
  putText(out, cCajero + ",");
  std::string mac;
  try {
    // Save sets nGeneration to the new generation before calling Encode, so the file is signed for
    // the generation the register names.
    mac = files_.secrets->authenticate(out, purposeOf(cName, nGeneration));
  } catch (const crypto::CryptoError& e) {
    throw UserFileError("No se puede firmar el archivo del usuario: " + e.description());
  }
  putWord(out, mac.size());
  out += mac;
  return out;
}

void ZUser::Save(std::string_view name) {
  if (!name.empty()) cName = rightTrimmed(name);
  if (const std::string error = userNameError(cName); !error.empty()) throw UserFileError(error);
  if (nLevel < 1 || nLevel > 5) throw UserFileError("El nivel del usuario debe estar entre 1 y 5.");
  // A 3.1 password is hashed on save, so the saved file holds a Hashed record.
  if (password_ == Password::LegacyPlain) SetPassword(passwordText_.reveal());
  // A password that could not be read from an old file is not carried over: a supervisor sets one.
  if (password_ == Password::LegacyCipher) {
    password_ = Password::None;
    passwordText_.clear();
  }
  if (!files_.secrets)
    throw UserFileError("No hay llave de la instalación para firmar el archivo del usuario");
  std::error_code ec;
  fs::create_directories(files_.usersFolder, ec);
  // The file gets the register's next generation. The register names it (as pending beside the
  // current one) before the file is written and alone after, so a save cut short at any point leaves
  // a user who still logs in, and an older copy of the file put back is refused.
  RegisterLock lock(files_);
  Register reg = registerForChange(files_);
  // Counter 8 with "ANA=5": the counter becomes 9, "ANA=5,9" is written, then the file signed for
  // #9, then counter 10 with "ANA=9". A new user gets "BEA=9" in a single write.
  const uint64_t generation = ++reg.counter;
  const auto entry = reg.users.find(cName);
  const bool replacing = entry != reg.users.end();
  if (replacing) {
    entry->second.pending = generation;
  } else {
    reg.users[cName] = Generations{generation, 0};
  }
  writeRegister(files_, reg);
  const uint64_t previous = nGeneration;
  nGeneration = generation;
  try {
    core::replaceFileDurably(file(), Encode());
  } catch (const core::Error& e) {
    // If the file write fails, the old generation is restored; the register keeps the pending
    // entry, which Open accepts beside the current one.
    nGeneration = previous;
    throw UserFileError("No se pudo grabar el usuario " + cName + ": " + e.description());
  }
  if (replacing) {
    // A counter of its own, so the register of the moment in between (the old file still current) is
    // an earlier one too.
    ++reg.counter;
    reg.users[cName] = Generations{generation, 0};
    writeRegister(files_, reg);
  }
  cVersion = kUserFileVersion;
  lNuevo = false;
  // The note is raised to the final counter, so a register put back from before this save is
  // refused here.
  noteSeen(files_, reg.counter);
}

bool ZUser::Lock() {
  // A hold already taken by this object is kept as it is.
  if (presence_.isHeld()) return true;
  const fs::path lock = UserFiles::lockOf(file());
  // The lock file is made once and never replaced, so saving the user's file cannot free the lock.
  int fd = ::open(lock.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    nStatus = errno;
    cError = "No se puede marcar al usuario " + cName + " como conectado: " + core::systemErrorText(errno);
    lOpen = false;
    return false;
  }
  ::close(fd);
  presence_ = dbf::FileHold::acquire(lock, true);
  lOpen = presence_.isHeld();
  if (lOpen) {
    nStatus = 0;
    cError.clear();
  } else if (dbf::FileHold::isHeld(lock)) {
    nStatus = kStatusInUse;
    cError = "Usuario ya Ingresado en otra Terminal.\r\nVerifique y Reintente";
  } else {
    nStatus = -4;
    cError = "No se puede marcar al usuario " + cName + " como conectado.";
  }
  return lOpen;
}

void ZUser::Close() {
  presence_.release();
  lOpen = false;
}

void ZUser::SetPassword(std::string_view plain) {
  // Trailing spaces are dropped before hashing, as PassWOk drops them, so "clave  " matches
  // "clave"; letter case counts.
  std::string trimmed = rightTrimmed(plain);
  // A new random salt each time, so the same password never gives the same record twice.
  const std::string salt = crypto::randomBytes(kSaltSize);
  std::string hash = crypto::scrypt(trimmed, salt, kCostLog2, kBlockSize, kParallelism, kHashSize);
  crypto::cleanse(trimmed);
  passwordText_ = crypto::Secret("$scrypt$ln=" + std::to_string(kCostLog2) +
                                 ",r=" + std::to_string(kBlockSize) + ",p=" + std::to_string(kParallelism) +
                                 "$" + crypto::base64Encode(salt) + "$" + crypto::base64Encode(hash));
  crypto::cleanse(hash);
  password_ = Password::Hashed;
}

bool ZUser::PassWOk(std::string_view input) const {
  // An empty input is refused whatever the stored kind.
  if (input.empty()) return false;
  switch (password_) {
    case Password::Hashed: {
      HashRecord record;
      if (!parseHashRecord(passwordText_.reveal(), record)) return false;
      std::string trimmed = rightTrimmed(input);
      std::string hash;
      try {
        // The hash is recomputed with the parameters and length stored in the record, not with the
        // current constants.
        hash = crypto::scrypt(trimmed, record.salt, record.costLog2, record.blockSize, record.parallelism,
                              record.hash.size());
      } catch (const crypto::CryptoError&) {
        crypto::cleanse(trimmed);
        return false;
      }
      crypto::cleanse(trimmed);
      const bool same = crypto::equalConstantTime(hash, record.hash);
      crypto::cleanse(hash);
      return same;
    }
    case Password::LegacyPlain: {
      std::string a = core::upperLetters(passwordText_.reveal());
      std::string b = core::upperLetters(input);
      // The 3.1 comparison ignores letter case, and an empty stored password matches nothing.
      const bool same = !a.empty() && crypto::equalConstantTime(a, b);
      crypto::cleanse(a);
      crypto::cleanse(b);
      return same;
    }
    case Password::None:
    case Password::LegacyCipher:
      return false;
  }
  return false;
}

std::string ZUser::passwordRecord() const {
  // Only a Hashed password is written; every other kind is written as an empty record.
  return password_ == Password::Hashed ? passwordText_.reveal() : std::string();
}

bool ZUser::ItemEnabled(int n) const {
  // Rights are numbered 1 to kRightsCount; 0 and anything outside that range answer false.
  return n >= 1 && n <= kRightsCount && access_[n];
}

void ZUser::ItemSet(int n, bool granted) {
  if (n >= 1 && n <= kRightsCount) access_[n] = granted;
}

void ZUser::OptionsDisable() {
  access_.fill(false);
}

void ZUser::OptionsEnable() {
  access_.fill(true);
  // Index 0 is no right: Open fills from index 1 on.
  access_[0] = false;
}

void ZUser::copyFrom(const ZUser& other) {
  // The name, generation and version are not copied; the copy gets its own Secret holding the same
  // password record.
  nLevel = other.nLevel;
  access_ = other.access_;
  cAlmacen = other.cAlmacen;
  cVendedor = other.cVendedor;
  cCaja = other.cCaja;
  cCajero = other.cCajero;
  cTurno = other.cTurno;
  Cargo = other.Cargo;
  password_ = other.password_;
  passwordText_ = crypto::Secret(std::string(other.passwordText_.reveal()));
}

}  // namespace noravik::shell
