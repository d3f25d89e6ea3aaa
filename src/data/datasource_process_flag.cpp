/*
 * Implements the system folder's process flag with two files: an INI file with the flag and its
 * owner's details, and a claim file held through a FileHold. raise takes the claim before writing
 * anything. read reports whether this object or another process holds the claim, and clearStale
 * writes only when nobody holds it. An object still holding its claim lowers the flag when it is
 * destroyed.
 */
#include "data/datasource_process_flag.h"

#include <fcntl.h>
#include <unistd.h>


#include "foundation/logs/debug.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/date.h"

namespace fs = std::filesystem;

namespace noravik::data {

namespace {

std::string hostName() {
  char name[256] = {};
  // One byte is kept back so a truncated name stays terminated; any failure gives "?".
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

int toInt(const std::optional<std::string>& s) {
  // A missing, empty or non-numeric entry reads 0, the same as "no process".
  if (!s) return 0;
  try {
    return std::stoi(*s);
  } catch (...) {
    return 0;
  }
}

}  // namespace

ZControlFlag::ZControlFlag(fs::path systemFolder) : folder_(std::move(systemFolder)) {}

ZControlFlag::~ZControlFlag() {
  // Only an object holding the claim lowers the flag; errors are swallowed because a destructor
  // must not throw.
  if (!raised()) return;
  try {
    lower();
  } catch (...) {
  }
}

fs::path ZControlFlag::file() const {
  return folder_ / kFile;
}

fs::path ZControlFlag::claimFile() const {
  return folder_ / kClaimFile;
}

ProcessFlagInfo ZControlFlag::read() const {
  const foundation::TIni ini(file());
  ProcessFlagInfo info;
  info.process = toInt(ini.entry(kSection, kKey));
  info.user = ini.entry(kSection, "Usuario").value_or("");
  info.workstation = ini.entry(kSection, "Terminal").value_or("");
  info.since = ini.entry(kSection, "Inicio").value_or("");
  info.pid = toInt(ini.entry(kSection, "PID"));
  // This object's hold counts, and so does another's hold on an existing claim file; without a
  // claim file nobody holds it.
  info.held = hold_.isHeld() || (fs::exists(claimFile()) && dbf::FileHold::isHeld(claimFile()));
  return info;
}

bool ZControlFlag::raise(int process, const std::string& user) {
  // When this object already holds the claim, the call only rewrites the owner details and the
  // number.
  if (!raised()) {
    // Made only where nothing is (a link planted under its name is never followed).
    if (const int fd = ::open(claimFile().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        fd >= 0)
      ::close(fd);
    hold_ = dbf::FileHold::acquire(claimFile(), true);
    // No hold means nothing is written, so a live owner's record stays intact.
    if (!hold_.isHeld()) return false;
  }
  foundation::TIni ini(file());
  ini.set(kSection, "Usuario", user);
  ini.set(kSection, "Terminal", hostName());
  ini.set(kSection, "Inicio", core::Value(core::Timestamp::now()).toDisplay());
  ini.set(kSection, "PID", std::to_string(::getpid()));
  // The flag itself last: a reader never sees it raised without its owner.
  ini.set(kSection, kKey, std::to_string(process));
  return true;
}

void ZControlFlag::lower() {
  // The flag drops to 0 before the claim is released, so no reader sees it raised after the claim
  // ends.
  foundation::TIni(file()).set(kSection, kKey, "0");
  hold_.release();
}

bool ZControlFlag::clearStale(const std::string& administrator) {
  const ProcessFlagInfo info = read();
  // A flag already at 0 counts as cleared; a held claim means a live owner, so nothing is written.
  if (info.process == 0) return true;
  if (info.held) return false;
  foundation::TIni ini(file());
  ini.set(kSection, kKey, "0");
  // Records who cleared the flag and when; the old owner's entries are left in place.
  ini.set(kSection, "Liberado", administrator + " " + core::Value(core::Timestamp::now()).toDisplay());
  foundation::LOGDEBUG("Proceso del Sistema liberado por " + administrator + ": " + describe(info));
  return true;
}

std::string ZControlFlag::describe(const ProcessFlagInfo& info) {
  // A missing user shows as "?", and an empty workstation or start time drops its part: user "ana"
  // with neither gives "Iniciado por ana".
  std::string text = "Iniciado por " + (info.user.empty() ? std::string("?") : info.user);
  if (!info.workstation.empty()) text += " en " + info.workstation;
  if (!info.since.empty()) text += " el " + info.since;
  return text;
}

}  // namespace noravik::data
