#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/dbf/file_io.h"

namespace noravik::data {

// The process flag of the system folder: "ZControl.qvd", [Zystem] Proccess = "0" none, "1" a program
// update, "2" data maintenance. Start-up refuses to open the company while it is above 0.
//
// Whoever raises the flag also records who, where and when, and holds "ZControl.lck" open with a
// claim that ends with its process. A flag above 0 whose claim nobody holds was left by a process
// that died: it is stale, and an administrator can clear it (the run itself never clears another's).
struct ProcessFlagInfo {
  int process = 0;
  std::string user;
  std::string workstation;
  std::string since;  // dd/mm/yyyy hh:mm:ss
  long pid = 0;
  bool held = false;  // a live process holds the claim
  bool stale() const { return process > 0 && !held; }
};

class ZControlFlag {
 public:
  static constexpr const char* kFile = "ZControl.qvd";
  static constexpr const char* kClaimFile = "ZControl.lck";
  static constexpr const char* kSection = "Zystem";
  static constexpr const char* kKey = "Proccess";
  static constexpr int kUpdate = 1;
  static constexpr int kMaintenance = 2;

  explicit ZControlFlag(std::filesystem::path systemFolder);
  ~ZControlFlag();

  // The flag as the file has it now (a missing file or key reads 0).
  ProcessFlagInfo read() const;
  // True while start-up must not open the company.
  bool inProgress() const { return read().process > 0; }

  // Raises the flag for this process; false when a live process holds it.
  bool raise(int process, const std::string& user);
  // Lowers the flag this object raised.
  void lower();
  bool raised() const { return hold_.isHeld(); }

  // An administrator clears a flag left by a dead process; false (and nothing written) while its
  // process is alive.
  bool clearStale(const std::string& administrator);

  // "Iniciado por <user> en <workstation> el <since>" for the messages that refuse the start.
  static std::string describe(const ProcessFlagInfo& info);

 private:
  std::filesystem::path file() const;
  std::filesystem::path claimFile() const;

  std::filesystem::path folder_;
  dbf::FileHold hold_;
};

}  // namespace noravik::data
